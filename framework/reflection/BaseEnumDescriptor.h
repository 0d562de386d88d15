// BaseEnumDescriptor: the descriptor of an enumeration, a reflected class E whose one member
// `data` is a value of a nested enumerated type stored in 32 bits. Its items (a value and a text
// each) are parsed once from E's declaration text when the descriptor is made; the text of an
// item is the one given with ENUM_ITEM_ARGS, else its name. Items without a value are numbered
// as enumerators are: 0 first, then one more than the item before; a value restarts the count.
//
// GenericEnumDescriptor<E> (GenericEnumDescriptor.h) is the descriptor of one enumeration type:
//
//   get(value, destination)  an E: copied; a String: the text of the first item of the value
//                            (unchanged when no item has it); anything else -1
//   set(value, source)       a String: the value of the first item of that text; a text that
//                            names no item stores the first item's value (a developer-log
//                            line says so) and still answers 0; an enumeration without items,
//                            or any other source (an E included), -1 and nothing changed
//   getAsStringRT            the item's text with "%s" into the caller's buffer
//
// Enumeration descriptors are made once, on the first request for their type, and only read
// afterwards.
#pragma once

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/EnumCodeParser.h"
#include "framework/system/SharedPtr.h"

class BaseEnumDescriptor : public Descriptor {
 public:
  class EnumItem : public Vorn::RefCounted {
   public:
    EnumItem() : value(0) {}
    EnumItem(int itemValue, const String& itemText) : value(itemValue), text(itemText) {}
    // A copy has its own reference count.
    EnumItem(const EnumItem& other) : Vorn::RefCounted(), value(other.value), text(other.text) {}
    EnumItem& operator=(const EnumItem& other) {
      value = other.value;
      text = other.text;
      return *this;
    }
    ~EnumItem() override = default;

    const Descriptor* getDescriptor() const { return getClassDescriptor(); }
    static const Descriptor* getClassDescriptor();
    static const bool registrator;

    Integer value;
    String text;
  };

  // Turns the parser's items into enumeration items, numbering those without a value.
  class SerializeEnumCodeParser : public EnumCodeParser {
   public:
    explicit SerializeEnumCodeParser(List<EnumItem>& items) : mValue(0), mItems(items) {}
    virtual ~SerializeEnumCodeParser() = default;

    void addItem(const String& name, int value);

   protected:
    void onItem(const String& name) override;
    void onItem(const String& name, int value) override;
    void onItem(const String& name, const String& text) override;
    void onItem(const String& name, int value, const String& text) override;

   private:
    Integer mValue;
    List<EnumItem>& mItems;
  };

  // Unnamed and not registered.
  BaseEnumDescriptor() = default;
  // Named, registered, with a superclass.
  BaseEnumDescriptor(const String& name, const Descriptor* superclass) : Descriptor(name, superclass) {}
  BaseEnumDescriptor(const BaseEnumDescriptor&) = delete;
  // The Descriptor part, then the items (each a new item of its own).
  BaseEnumDescriptor& operator=(const BaseEnumDescriptor& other);
  ~BaseEnumDescriptor() override = default;

  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  // A new empty String (the form in which the get command handles enumeration values).
  void* createInstance() const override;
  void deleteInstance(void* instance) const override;
  bool isEnum() const override { return true; }

  // Appends the items declared in text to items (name is not used).
  static void serializeEnum(const String& name, const String& text, List<EnumItem>& items);

  const List<EnumItem>& getItems() const { return mItems; }
  // The text of the first item of value, or null.
  const String* findText(Integer value) const;

  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  List<EnumItem> mItems;

 protected:
  // The conversions of GenericEnumDescriptor<E>, the E being a 32-bit value at the instance;
  // own is E's descriptor.
  Status getEnum(const Instance& value, const Instance& destination, const Descriptor* own) const;
  Status setEnum(const Instance& value, const Instance& source) const;
  Status getEnumAsStringRT(const Instance& value, Integer size, char* buffer, Integer& count) const;
};

// The item's reflected text appended to text; "[BaseEnumDescriptor::EnumItem]" when it cannot be
// produced. The length appended.
int valueToString(const BaseEnumDescriptor::EnumItem& item, String& text);
