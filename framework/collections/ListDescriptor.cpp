#include "framework/collections/ListDescriptor.h"

void* ListDescriptorCode::addInstance(const Field* field, void* object, void* item) const {
  // The callback runs on the owning object (a member-function setter of its class), typed as
  // this list.
  const Instance owner(object, object != nullptr ? this : nullptr);
  const Instance added(item, item != nullptr ? child : nullptr);
  if (field != nullptr) field->onInsert(owner, added);
  return item;
}

void* ListDescriptorCode::itemAt(const Instance& list, Integer index) const {
  if (list.instance == nullptr || !Collections::isOfType(list, this)) return nullptr;
  // Every List<T> is laid out as ListBase: the buffer, then the count word.
  const ListBase<Byte>& items = *static_cast<const ListBase<Byte>*>(list.instance);
  if (index < 0 || static_cast<Natural>(index) >= items.countBits()) return nullptr;
  return items.data + static_cast<MemSize>(index) * mItemSize;
}

bool ListDescriptorCode::getListItemInstance(const Instance& list, Integer index, Instance& item) const {
  void* at = itemAt(list, index);
  if (at == nullptr) return false;
  item.set(at, child);
  return true;
}

Status ListDescriptorCode::setListItemInstance(const Instance& list, Integer index, const Instance& value) const {
  void* at = itemAt(list, index);
  if (at == nullptr || child == nullptr) return STATUS_FAILURE;
  // The item is left as the item descriptor's set left it; callers that must refuse a value
  // check it before (the set command does).
  (void)child->set(Instance(at, child), value);
  return STATUS_SUCCESS;
}

int valueToString(const List<String>& list, String& text) {
  return Collections::appendText(DescriptorHelper<List<String>>::getDescriptor(), &list, text);
}

int RTvalueToString(const List<String>& list, unsigned size, char* buffer) {
  return Collections::writeTextRT(DescriptorHelper<List<String>>::getDescriptor(), &list, size, buffer);
}
