#include "infrastructure/SignalBlocks.h"

#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"

const bool SignalBlock::registrator = SignalBlock::getClassDescriptor() != nullptr;

const Descriptor* SignalBlock::getDescriptor() const { return getClassDescriptor(); }

void SignalBlock::update() {}

const Descriptor* SignalBlock::getClassDescriptor() {
  return ClassDescriptor<SignalBlock>::get("SignalBlock", &Object::getClassDescriptor, [](Descriptor&) {});
}

const bool SignalBlocks::registrator = SignalBlocks::getClassDescriptor() != nullptr;

void SignalBlocks::getOwner(const String& name, String& owner) const {
  const Integer found = names.data.indexOf(name);
  if (found >= 0) owner = names.data.list[found].value;
}

void SignalBlocks::addItem(const String& name, const String& owner, SignalBlock* block) {
  if (hasItem(name)) return;
  names.insertItem(name, owner);
  items.pushBackItem(Link<SignalBlock>(block));
}

void SignalBlocks::clear() {
  names = OwnerMap();
  items = List<Link<SignalBlock>>();
}

const Descriptor* SignalBlocks::getClassDescriptor() {
  return ClassDescriptor<SignalBlocks>::get("SignalBlocks", nullptr, [](Descriptor& d) {
    d.addField("items", VORN_FIELD_PLACE(SignalBlocks, items))->transient = 1;
  });
}
