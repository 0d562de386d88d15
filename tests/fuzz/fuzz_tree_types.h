// The reflected classes that the fuzz targets of stored object trees read into: an object with
// links of every kind (expendable or not, a list of links), a polymorphic member, a list of
// structures, a subclass with a field of its own, and a structure of every kind of value.
#pragma once

#include <set>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/ObjectHistory.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/GenericEnumDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"

namespace VornFuzz {

struct Range {
  I32 low = 0;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Range>::get("Range", nullptr,
                                       [](Descriptor& d) { d.addField("low", VORN_FIELD_PLACE(Range, low)); });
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

struct Mixed {
  Range bounds;
  F64 ratio = 0.5;
  Boolean on = true;
  String text;
  Name reference;
  Shade shade;
  List<String> words;
  List<F64> values;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Mixed>::get("Mixed", nullptr, [](Descriptor& d) {
      d.addField("bounds", VORN_FIELD_PLACE(Mixed, bounds));
      d.addField("ratio", VORN_FIELD_PLACE(Mixed, ratio));
      d.addField("on", VORN_FIELD_PLACE(Mixed, on));
      d.addField("text", VORN_FIELD_PLACE(Mixed, text));
      d.addField("reference", VORN_FIELD_PLACE(Mixed, reference));
      d.addField("shade", VORN_FIELD_PLACE(Mixed, shade));
      d.addField("words", VORN_FIELD_PLACE(Mixed, words));
      d.addField("values", VORN_FIELD_PLACE(Mixed, values));
    });
  }
};

class Part : public Object {
 public:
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
      d.addField("mixed", VORN_FIELD_PLACE(Part, mixed));
    });
  }

  I32 number = 0;
  String label;
  Link<Part> next;
  Link<Part> plain;
  List<Link<Part>> parts;
  UniquePtr<Object> held;
  List<Range> ranges;
  Mixed mixed;
};

class Special : public Part {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Special>::get("Special", &Part::getClassDescriptor,
                                         [](Descriptor& d) { d.addField("extra", VORN_FIELD_PLACE(Special, extra)); });
  }
  I32 extra = 0;
};

// Releases a loaded tree: the caller owns the top object and the targets of its links, every
// object's own parent and history links among them (those of the objects it holds, too); held
// objects go with their holder.
inline void collectTree(const Object* object, std::set<const Object*>& linked, std::set<const Object*>& held,
                        std::set<const Object*>& seen) {
  if (object == nullptr || !seen.insert(object).second) return;
  const auto target = [&](const Object* linkedObject) {
    if (linkedObject == nullptr) return;
    linked.insert(linkedObject);
    collectTree(linkedObject, linked, held, seen);
  };
  target(object->getParent());
  target(object->history.get());
  const Part* part = dynamic_cast<const Part*>(object);
  if (part == nullptr) return;
  target(part->next.get());
  target(part->plain.get());
  for (Integer i = 0; i < part->parts.getCount(); ++i) target(part->parts[i].get());
  if (part->held.get() != nullptr) {
    held.insert(part->held.get());
    collectTree(part->held.get(), linked, held, seen);
  }
}

inline void deleteTree(const Object* top) {
  std::set<const Object*> linked, held, seen;
  collectTree(top, linked, held, seen);
  for (const Object* object : linked) {
    if (object != top && held.count(object) == 0) delete object;
  }
  delete top;
}

// Known before the first input, so that an input may name them.
inline void registerTreeTypes() {
  (void)Special::getClassDescriptor();
  (void)Mixed::getClassDescriptor();
}

}  // namespace VornFuzz
