// Reflected classes of the serialization tests: a plain structure with a list and a
// sub-structure (Block), objects with links of every kind, polymorphic members and lists, an
// enumeration, and an encoder that records the serializer's calls.
#pragma once

#include <string>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/GenericEnumDescriptor.h"
#include "framework/reflection/InstanceList.h"
#include "framework/reflection/ValueDescriptors.h"
#include "framework/serialization/Encoder.h"
#include "framework/serialization/Serializer.h"
#include "platform/base/Stream.h"

namespace VornTest {

struct Range {
  I32 low = 0;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Range>::get("Range", nullptr,
                                       [](Descriptor& d) { d.addField("low", VORN_FIELD_PLACE(Range, low)); });
  }
};

// The example of the formats: count 3, range {low 0}, values 1 and 2.
struct Block {
  I32 count = 0;
  Range range;
  List<I32> values;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Block>::get("Block", nullptr, [](Descriptor& d) {
      d.addField("count", VORN_FIELD_PLACE(Block, count));
      d.addField("range", VORN_FIELD_PLACE(Block, range));
      d.addField("values", VORN_FIELD_PLACE(Block, values));
    });
  }
  static Block example() {
    Block block;
    block.count = 3;
    block.values.pushBackItem(1);
    block.values.pushBackItem(2);
    return block;
  }
};

class Shade {
 public:
  enum Type : I32 { DARK, LIGHT };
  static const char* getDeclaration() { return "DARK, LIGHT,"; }
  Shade() : data(DARK) {}
  static const Descriptor* getClassDescriptor() { return enumClassDescriptor<Shade>("Shade"); }
  Type data;
};

// Every kind of value: numbers, a Boolean, a text, a name, an enumeration, a list of texts; and
// a structure whose name sorts before them all.
struct Mixed {
  Range bounds;
  F64 ratio = 0.5;
  Boolean on = true;
  String text;
  Name reference;
  Shade shade;
  List<String> words;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Mixed>::get("Mixed", nullptr, [](Descriptor& d) {
      d.addField("bounds", VORN_FIELD_PLACE(Mixed, bounds));
      d.addField("ratio", VORN_FIELD_PLACE(Mixed, ratio));
      d.addField("on", VORN_FIELD_PLACE(Mixed, on));
      d.addField("text", VORN_FIELD_PLACE(Mixed, text));
      d.addField("reference", VORN_FIELD_PLACE(Mixed, reference));
      d.addField("shade", VORN_FIELD_PLACE(Mixed, shade));
      d.addField("words", VORN_FIELD_PLACE(Mixed, words));
    });
  }
};

// An object with links (one expendable, one not), a list of links, a polymorphic member and a
// list of structures.
class Part : public Object {
 public:
  Part() = default;
  explicit Part(const char* partName) : Object(String(partName)) {}
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Part>::get("Part", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("number", VORN_FIELD_PLACE(Part, number));
      d.addField("label", VORN_FIELD_PLACE(Part, label));
      d.addField("next", VORN_FIELD_PLACE(Part, next));
      d.addField("plain", VORN_FIELD_PLACE(Part, plain))->expendable = 0;
      d.addField("parts", VORN_FIELD_PLACE(Part, parts));
      d.addField("held", VORN_FIELD_PLACE(Part, held));
      d.addField("ranges", VORN_FIELD_PLACE(Part, ranges));
    });
  }

  I32 number = 0;
  String label;
  Link<Part> next;
  Link<Part> plain;
  List<Link<Part>> parts;
  UniquePtr<Object> held;
  List<Range> ranges;
};

// A subclass with a field of its own, for the order of fields up the superclass chain.
class Special : public Part {
 public:
  Special() = default;
  explicit Special(const char* partName) : Part(partName) {}
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Special>::get("Special", &Part::getClassDescriptor,
                                         [](Descriptor& d) { d.addField("extra", VORN_FIELD_PLACE(Special, extra)); });
  }
  I32 extra = 0;
};

// Two polymorphic items in a row, described as a list ("Shelf") of UniquePtr<Object>.
struct Shelf {
  UniquePtr<Object> items[2];
};

class ShelfDescriptor : public ListBasedDescriptor {
 public:
  ShelfDescriptor() : ListBasedDescriptor(String("Shelf")) { child = DescriptorHelper<UniquePtr<Object>>::getDescriptor(); }
  void getEnumerable(StoredEnumerator<Instance>& enumerator, const Instance& shelf) const override {
    enumerator.create<InstanceList::InstancesEnumerable>(static_cast<Shelf*>(shelf.instance)->items, 2,
                                                         static_cast<Integer>(sizeof(UniquePtr<Object>)), child);
  }
  static const Descriptor* get() {
    static const Descriptor* descriptor = new ShelfDescriptor();
    return descriptor;
  }
};

// The serializer's calls, one line each.
class RecordingEncoder : public Encoder {
 public:
  explicit RecordingEncoder(std::vector<std::string>* calls, bool start = true)
      : Encoder(static_cast<StreamProvider*>(nullptr), Serializer::Indentation::FULL, Serializer::NewLine::LINUX),
        mCalls(calls),
        mStart(start) {}

  bool writeStartDocument(const Instance&, const String& tag) override {
    add("start " + std::string(tag.get()));
    return mStart;
  }
  void writeEndDocument() override { add("end"); }
  void writeObjectHeader(const String& name, const Descriptor* type, bool isList, bool isListItem) override {
    add("header " + text(name) + " " + typeText(type) + flags(isList, isListItem));
  }
  void writeObjectFooter(const String& name, const Descriptor*, bool isList, bool isListItem) override {
    add("footer " + text(name) + flags(isList, isListItem));
  }
  void writeFieldValue(const String& name, const String& value, const Descriptor* type, bool isListItem) override {
    add("value " + text(name) + "=" + text(value) + " " + typeText(type) + flags(false, isListItem));
  }
  void writeLinkedObjectHeader(const String& name, const Descriptor* type, bool isListItem) override {
    add("linked " + text(name) + " " + typeText(type) + flags(false, isListItem));
  }
  void writeLinkedObjectFooter(const String& name, const Descriptor*, bool isListItem) override {
    add("linked-end " + text(name) + flags(false, isListItem));
  }
  Status close() override { return STATUS_SUCCESS; }

 private:
  static std::string text(const String& s) { return std::string(s.get(), static_cast<size_t>(s.getCount())); }
  static std::string typeText(const Descriptor* type) { return type != nullptr ? text(type->getClassName()) : "-"; }
  static std::string flags(bool isList, bool isListItem) {
    return std::string(isList ? " list" : "") + (isListItem ? " item" : "");
  }
  void add(const std::string& line) { mCalls->push_back(line); }
  std::vector<std::string>* mCalls;
  bool mStart;
};

inline std::string toStd(const String& s) { return std::string(s.get(), static_cast<size_t>(s.getCount())); }

// The document the serializer writes for the instance into a string.
inline std::string saved(Serializer& serializer, const Instance& instance, Context* context = nullptr,
                         Status* status = nullptr) {
  String out;
  StringStream stream(&out, 1024);
  const Status result = serializer.save(instance, &stream, context);
  if (status != nullptr) *status = result;
  return toStd(out);
}

inline std::vector<std::string> recorded(Serializer& serializer, const Instance& instance, Context* context = nullptr) {
  std::vector<std::string> calls;
  EXPECT_EQ(serializer.save(instance, new RecordingEncoder(&calls), context), STATUS_SUCCESS);
  return calls;
}

}  // namespace VornTest
