#include "framework/reflection/BaseEnumDescriptor.h"

#include <cstring>
#include <new>

#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "platform/base/Log.h"
#include "platform/base/Stream.h"

// ---- collecting the items ----

void BaseEnumDescriptor::SerializeEnumCodeParser::addItem(const String& name, int value) {
  mItems.pushBackItem(EnumItem(value, name));
  mValue = value + 1;
}

void BaseEnumDescriptor::SerializeEnumCodeParser::onItem(const String& name) { addItem(name, mValue); }

void BaseEnumDescriptor::SerializeEnumCodeParser::onItem(const String& name, int value) { addItem(name, value); }

void BaseEnumDescriptor::SerializeEnumCodeParser::onItem(const String&, const String& text) { addItem(text, mValue); }

void BaseEnumDescriptor::SerializeEnumCodeParser::onItem(const String&, int value, const String& text) {
  addItem(text, value);
}

void BaseEnumDescriptor::serializeEnum(const String&, const String& text, List<EnumItem>& items) {
  StringStream stream(&text, 1024);
  SerializeEnumCodeParser parser(items);
  (void)parser.parse(&stream);
}

// ---- the descriptor ----

BaseEnumDescriptor& BaseEnumDescriptor::operator=(const BaseEnumDescriptor& other) {
  if (this == &other) return *this;
  Descriptor::operator=(other);
  mItems = other.mItems;
  return *this;
}

void* BaseEnumDescriptor::createInstance() const { return new (std::nothrow) String(); }

void BaseEnumDescriptor::deleteInstance(void* instance) const { delete static_cast<String*>(instance); }

const String* BaseEnumDescriptor::findText(Integer value) const {
  for (const EnumItem* item = mItems.getBegin(); item != mItems.getEnd(); ++item) {
    if (item->value == value) return &item->text;
  }
  return nullptr;
}

namespace {

Integer loadValue(const void* at) {
  Integer value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

Status BaseEnumDescriptor::getEnum(const Instance& value, const Instance& destination, const Descriptor* own) const {
  if (Collections::isOfType(destination, own)) {
    std::memcpy(destination.instance, value.instance, sizeof(Integer));
    return STATUS_SUCCESS;
  }
  if (!Collections::isText(destination)) return STATUS_FAILURE;
  if (const String* text = findText(loadValue(value.instance))) *static_cast<String*>(destination.instance) = *text;
  return STATUS_SUCCESS;
}

Status BaseEnumDescriptor::setEnum(const Instance& value, const Instance& source) const {
  if (!Collections::isText(source) || mItems.isEmpty()) return STATUS_FAILURE;
  const String& text = *static_cast<const String*>(source.instance);
  Integer stored = mItems[0].value;
  bool found = false;
  for (const EnumItem* item = mItems.getBegin(); item != mItems.getEnd(); ++item) {
    if (item->text == text) {
      stored = item->value;
      found = true;
      break;
    }
  }
  if (!found) {
    Log::dev(String::format("%0: no item is named \"%1\"; the first item's value is stored", getClassName(), text).get());
  }
  std::memcpy(value.instance, &stored, sizeof stored);
  return STATUS_SUCCESS;
}

Status BaseEnumDescriptor::getEnumAsStringRT(const Instance& value, Integer size, char* buffer, Integer& count) const {
  if (const String* text = findText(loadValue(value.instance))) {
    count = RTvalueToString(*text, static_cast<unsigned>(size), buffer, "%s");
  }
  return STATUS_SUCCESS;
}

const Descriptor* BaseEnumDescriptor::getClassDescriptor() {
  return ClassDescriptor<BaseEnumDescriptor>::get("BaseEnumDescriptor", &Descriptor::getClassDescriptor,
                                                  [](Descriptor& d) {
                                                    d.addField("mItems", VORN_FIELD_PLACE(BaseEnumDescriptor, mItems));
                                                  });
}

const Descriptor* BaseEnumDescriptor::EnumItem::getClassDescriptor() {
  return ClassDescriptor<EnumItem, BaseEnumDescriptor>::get("BaseEnumDescriptor::EnumItem", nullptr, [](Descriptor& d) {
    d.addField("value", VORN_FIELD_PLACE(EnumItem, value));
    d.addField("text", VORN_FIELD_PLACE(EnumItem, text));
  });
}

int valueToString(const BaseEnumDescriptor::EnumItem& item, String& text) {
  return Collections::appendText(BaseEnumDescriptor::EnumItem::getClassDescriptor(), &item, text);
}
