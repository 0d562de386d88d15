// ListControl: a list of item controls, each standing for an object, one of them selected. The
// item controls are children of the list named by their ids ("00000000", "00000001", ...), so
// the selected name leads back to the item; a list filled again reuses its children by id.
#pragma once

#include "framework/system/ListMap.h"
#include "infrastructure/controls/Control.h"

namespace ModelClasses {
struct Members;  // the class list, which points at every member
}  // namespace ModelClasses

class ListControl : public Control {
 public:
  typedef ListMap<Link<Control>, Link<Object>, LessThan<Link<Control>>> ItemMap;

  ListControl() = default;

  // ---- virtual operations ----

  const Descriptor* getDescriptor() const override;
  ~ListControl() override = default;
  // Selects defaultSelection when it is set (a failure is ignored).
  void onDeserialized() override;

  const ItemMap& getItems() const { return items; }
  // Forgets the items and the selection; the item controls stay children for reuse. 0.
  Status setEmpty();
  // The next item (id: the number of items), standing for item (null allowed): the child of
  // that id when it is a T (label kept), else a new transient T. Only TextControl and
  // ListControl items are made.
  template <class T>
  T* addItem(const Object* item);

  // Selects the item named name (an empty name clears the selection), takes its label and
  // runs update(). -1, nothing changed, for a name that is no item; update()'s failure is
  // logged and returned.
  Status setSelection(const String& itemName);
  // Selects, in map order, each item that stands for object; the last one stays selected. 0.
  Status setObjectSelection(const Object* object);
  // setSelection of the index's id; a failure is logged and returned.
  Status setSelectedIndex(Integer index);
  // setSelection of the first id; 0 whatever happened.
  Status setInitialSelection();
  // The selection and its label set without a check and without update().
  void setListSelection(const String& itemName);
  // The label of the selected item; "" without one.
  String getSelectionText() const;
  // The selected item's place in the map's order, or -1.
  Integer getSelectedIndex() const;
  // The object the selected item stands for, or null.
  const Object* getSelectedObject() const;

  // "ListControl" (superclass "Control"): "defaultSelection", "items", "selection"
  // (transient, setter setSelection).
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  ItemMap items;
  String defaultSelection;
  String selection;

 private:
  friend struct ModelClasses::Members;

  // The entry of the item control that is the child named itemName, or -1.
  Integer findItemNamed(const String& itemName) const;
  // selection set to itemName and the label to that of the entry found (none for -1).
  void applySelection(const String& itemName, Integer found);
  // The reusable child of the next id when it is of type; null otherwise (a child of another
  // type is deleted). The id is left in id.
  Control* findReusableItem(const Descriptor* type, String& id);
  // control made an item standing for item.
  void enterItem(Control* control, const Object* item);

  // Room kept between calls: the id of setSelectedIndex, the full name an item is sought by.
  String mIdScratch;
  mutable String mLookupScratch;
};
