#include "infrastructure/controls/ListControl.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/controls/ValueControls.h"
#include "platform/base/Log.h"
#include "platform/base/Values.h"

namespace {
const char kSource[] = "Common/Infrastructure/ListControl";
}  // namespace

const bool ListControl::registrator = ListControl::getClassDescriptor() != nullptr;

const Descriptor* ListControl::getDescriptor() const { return getClassDescriptor(); }

void ListControl::onDeserialized() {
  if (!defaultSelection.isEmpty()) (void)setSelection(defaultSelection);
}

Status ListControl::setEmpty() {
  items.data.data.clear();
  selection.clear();
  return STATUS_SUCCESS;
}

Control* ListControl::findReusableItem(const Descriptor* type, String& id) {
  valueToId(items.getCount(), id);
  Object* child = editChildObject(Name(id));
  if (child == nullptr) return nullptr;
  if (Object* reusable = child->editAsObject(type)) return static_cast<Control*>(reusable);
  // An item of another kind from an earlier filling holds the id: it gives way, since the new
  // item could not take the name and would be an item that the tree does not know.
  if (Objects* root = child->getRoot()) root->deleteObject(child);
  return nullptr;
}

void ListControl::enterItem(Control* control, const Object* item) { items[Link<Control>(control)] = item; }

template <class T>
T* ListControl::addItem(const Object* item) {
  String id;
  T* control = static_cast<T*>(findReusableItem(T::getClassDescriptor(), id));
  if (control == nullptr) {
    control = createChildObject<T>(Name(id));
    // Made items belong to the filled form, not to a stored one.
    control->transient = 1;
  }
  enterItem(control, item);
  return control;
}

template TextControl* ListControl::addItem<TextControl>(const Object* item);
template ListControl* ListControl::addItem<ListControl>(const Object* item);

Integer ListControl::findItemNamed(const String& itemName) const {
  if (itemName.isEmpty()) return -1;
  // The child's full name, as a child lookup builds it, in room kept between calls; the map is
  // ordered by its controls' names, so one bisection finds the item without a lookup in the
  // root (and without allocating once the room has grown).
  if (name.hasVersion()) {
    mLookupScratch = name.getBaseName();
  } else {
    mLookupScratch = name.toString();
  }
  if (!mLookupScratch.isEmpty()) mLookupScratch.append('/');
  mLookupScratch.append(itemName);
  Integer low = 0;
  Integer high = items.getCount();
  while (low < high) {
    const Integer middle = low + (high - low) / 2;
    const Control* control = items.get(middle)->index.get();
    if (control == nullptr || control->name.isEmpty() || control->name.toString().compare(mLookupScratch) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == items.getCount()) return -1;
  const Control* found = items.get(low)->index.get();
  return found != nullptr && found->name.toString().compare(mLookupScratch) == 0 ? low : -1;
}

Status ListControl::setSelection(const String& itemName) {
  const Integer found = findItemNamed(itemName);
  if (!itemName.isEmpty() && found < 0) return STATUS_FAILURE;
  applySelection(itemName, found);
  VORN_CHECK_STATUS(update(), kSource);
  return STATUS_SUCCESS;
}

Status ListControl::setObjectSelection(const Object* object) {
  for (Integer i = 0; i < items.getCount(); ++i) {
    const ItemMap::PairType* entry = items.get(i);
    if (entry->value.get() != object || entry->index.get() == nullptr) continue;
    (void)setSelection(entry->index->getName().getShortName());
  }
  return STATUS_SUCCESS;
}

Status ListControl::setSelectedIndex(Integer index) {
  valueToId(index, mIdScratch);
  if (setSelection(mIdScratch) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "setSelection(index)", __PRETTY_FUNCTION__, kSource, __LINE__);
  }
  return STATUS_SUCCESS;
}

Status ListControl::setInitialSelection() {
  (void)setSelection(String("00000000"));
  return STATUS_SUCCESS;
}

void ListControl::setListSelection(const String& itemName) { applySelection(itemName, findItemNamed(itemName)); }

void ListControl::applySelection(const String& itemName, Integer found) {
  selection = itemName;
  if (found >= 0) {
    text = items.get(found)->index->text;
  } else {
    text.clear();
  }
}

String ListControl::getSelectionText() const {
  const Integer found = findItemNamed(selection);
  return found >= 0 ? items.get(found)->index->text : String();
}

Integer ListControl::getSelectedIndex() const { return findItemNamed(selection); }

const Object* ListControl::getSelectedObject() const {
  const Integer found = findItemNamed(selection);
  return found >= 0 ? items.get(found)->value.get() : nullptr;
}

const Descriptor* ListControl::getClassDescriptor() {
  return ClassDescriptor<ListControl>::get("ListControl", &Control::getClassDescriptor, [](Descriptor& d) {
    d.addField("defaultSelection", VORN_FIELD_PLACE(ListControl, defaultSelection));
    d.addField("items", VORN_FIELD_PLACE(ListControl, items));
    if (Field* field = d.addField("selection", VORN_FIELD_PLACE(ListControl, selection))) {
      field->transient = 1;
      field->setCustomSetter<String, ListControl>(&ListControl::setSelection);
    }
  });
}
