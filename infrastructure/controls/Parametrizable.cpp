/*
 * Merges the categories and parameters of an object, of the objects it inherits from and of
 * further objects into one list control or one parameter list. The set methods create the merge
 * records and pass them to the merge methods, which recurse along inherited. These records are
 * shared by all the chains of one call, so a name taken from one chain is known to the next. The
 * list of walked objects is started afresh for each chain, and enterChain uses it to stop a chain
 * that loops.
 */
#include "infrastructure/controls/Parametrizable.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/controls/ListControl.h"
#include "platform/base/Log.h"

namespace {

const char kSource[] = "Common/Infrastructure/Parametrizable";

// The caller passes its own function and line, because __LINE__ expanded here would name this
// helper instead of the failed check.
Status report(const char* expression, const char* function, int line) {
  return Log::report(STATUS_FAILURE, expression, function, kSource, line);
}

}  // namespace

// Initialising this constant calls getClassDescriptor at start-up, so the class gets described
// even if no object of it is ever made.
const bool Parametrizable::registrator = Parametrizable::getClassDescriptor() != nullptr;

const Descriptor* Parametrizable::getDescriptor() const { return getClassDescriptor(); }

// Compares addresses, so two distinct objects with equal names do not count as a loop. For A -> B
// -> C -> B the walked list is A, B, C when B arrives again, and the log names A as the start and
// B as the point of return. walked[0] exists whenever a match is found, since the match itself is
// an entry.
bool Parametrizable::enterChain(Walked& walked) const {
  for (Integer i = 0; i < walked.getCount(); ++i) {
    if (walked[i] == this) {
      Log::error("The inherited chain of %0 comes back to %1", walked[0]->getName(), getName());
      return false;
    }
  }
  walked.pushBackItem(this);
  return true;
}

// ---- category list ----

Status Parametrizable::setCategoryList(ListControl* list, bool keepSelection) const {
  // Left empty, so the overload merges this object's own chain and nothing else.
  List<const Parametrizable*> inherits;
  if (setCategoryList(list, inherits, keepSelection) != STATUS_SUCCESS) {
    return report("setCategoryList(list, inherits, keepSelection)", __PRETTY_FUNCTION__, __LINE__);
  }
  return STATUS_SUCCESS;
}

Status Parametrizable::setCategoryList(ListControl* list, List<const Parametrizable*>& inherits,
                                       bool keepSelection) const {
  if (list == nullptr) return STATUS_SUCCESS;
  CategoryLists::MergedCategories merged;
  CategoryLists::MergedParameters mergedParameter;
  // Read before setEmpty, which drops the items the selection refers to. From here on the pointer
  // is only compared, never followed.
  const Object* selected = keepSelection ? list->getSelectedObject() : nullptr;
  (void)list->setEmpty();
  if (mergeCategoryList(list, merged, mergedParameter, true) != STATUS_SUCCESS) {
    return report("mergeCategoryList(list, merged, mergedParameter, true)", __PRETTY_FUNCTION__, __LINE__);
  }
  // Each further object starts a walked list of its own, so an object reached through two chains
  // is not mistaken for a loop. A failure here leaves the list with what was merged so far and
  // does not end the rebuild.
  for (Integer i = 0; i < inherits.getCount(); ++i) {
    if (inherits[i] != nullptr) (void)inherits[i]->mergeCategoryList(list, merged, mergedParameter, false);
  }
  // Stays empty when nothing was selected before or the selected object is gone; setSelection then
  // gets "00000000" instead.
  String selectedName;
  // Built from this object's parameters alone, without those of its chain, and applied to the
  // categories of the whole list once merging is over.
  const CategoryLists::ParameterIndex own(parameters.get());
  const ListControl::ItemMap& items = list->getItems();
  for (Integer i = 0; i < items.getCount(); ++i) {
    const ListControl::ItemMap::PairType* entry = items.get(i);
    const Object* object = entry->value.get();
    Category* category = object != nullptr ? static_cast<Category*>(object->getAsObject(Category::getClassDescriptor())) : nullptr;
    Control* control = entry->index.get();
    if (category != nullptr) (void)category->setEmphasis(own);
    // The rebuilt entries have new names, so the old selection is found by object identity and
    // turned into the short name its control has now. If the object occurs twice, the later entry
    // wins.
    if (selected != nullptr && object == selected && control != nullptr) {
      selectedName = control->getName().getShortName();
    }
  }
  (void)list->setSelection(selectedName.isEmpty() ? String("00000000") : selectedName);
  return STATUS_SUCCESS;
}

Status Parametrizable::mergeCategoryList(ListControl* list, CategoryLists::MergedCategories& merged,
                                         CategoryLists::MergedParameters& mergedParameter, bool emphasis) const {
  Walked walked;
  return mergeCategoryList(list, merged, mergedParameter, emphasis, walked);
}

Status Parametrizable::mergeCategoryList(ListControl* list, CategoryLists::MergedCategories& merged,
                                         CategoryLists::MergedParameters& mergedParameter, bool emphasis,
                                         Walked& walked) const {
  // Comes before any merging, so an object met a second time adds nothing before the walk fails.
  if (!enterChain(walked)) return report("enterChain(walked)", __PRETTY_FUNCTION__, __LINE__);
  if (Categories* item = categories.get()) {
    if (item->mergeCategoryList(list, merged, mergedParameter, emphasis, parameters.get()) != STATUS_SUCCESS) {
      return report("item->mergeCategoryList(list, merged, mergedParameter, emphasis, parameters.get())",
                    __PRETTY_FUNCTION__, __LINE__);
    }
  }
  if (const Parametrizable* next = inherited.get()) {
    // Passes false whatever this call was given: only the object at the head of a chain can be
    // merged with emphasis. A failure deep in the chain is reported again at each level on the way
    // back.
    if (next->mergeCategoryList(list, merged, mergedParameter, false, walked) != STATUS_SUCCESS) {
      return report("next->mergeCategoryList(list, merged, mergedParameter, false)", __PRETTY_FUNCTION__, __LINE__);
    }
  }
  return STATUS_SUCCESS;
}

// ---- parameter list ----

Status Parametrizable::setParameterList(Parameters* param) const {
  List<const Parametrizable*> inherits;
  if (setParameterList(param, inherits) != STATUS_SUCCESS) {
    return report("setParameterList(param, inherits)", __PRETTY_FUNCTION__, __LINE__);
  }
  return STATUS_SUCCESS;
}

Status Parametrizable::setParameterList(Parameters* param, List<const Parametrizable*>& inherits) const {
  CategoryLists::MergedParameters mergedParameter;
  if (param == nullptr) return STATUS_SUCCESS;
  if (mergeParameterList(param, mergedParameter) != STATUS_SUCCESS) {
    return report("mergeParameterList(param, mergedParameter)", __PRETTY_FUNCTION__, __LINE__);
  }
  // Unlike in setCategoryList, a further object that fails ends the call, and the objects after it
  // are not merged.
  for (Integer i = 0; i < inherits.getCount(); ++i) {
    const Parametrizable* item = inherits[i];
    if (item != nullptr && item->mergeParameterList(param, mergedParameter) != STATUS_SUCCESS) {
      return report("item->mergeParameterList(param, mergedParameter)", __PRETTY_FUNCTION__, __LINE__);
    }
  }
  return STATUS_SUCCESS;
}

Status Parametrizable::mergeParameterList(Parameters* param, CategoryLists::MergedParameters& mergedParameter) const {
  Walked walked;
  return mergeParameterList(param, mergedParameter, walked);
}

Status Parametrizable::mergeParameterList(Parameters* param, CategoryLists::MergedParameters& mergedParameter,
                                          Walked& walked) const {
  if (!enterChain(walked)) return report("enterChain(walked)", __PRETTY_FUNCTION__, __LINE__);
  if (const Parameters* own = parameters.get()) {
    // A copy: param may be this very list.
    const Parameters::ParameterList copy(own->getListParameters());
    for (Integer i = 0; i < copy.getCount(); ++i) {
      const Parameter* parameter = copy.get(i)->get();
      if (parameter == nullptr) continue;
      const String shortName = parameter->getName().getShortName();
      // With a and b here and b and c in the next object, param receives a, b and c, and the
      // second b is skipped. Only the short name counts, so parameters that differ in the rest of
      // their names are still duplicates.
      if (mergedParameter.findIndexOf(shortName) >= 0) continue;
      param->addItem(Link<Parameter>(parameter));
      // Recorded at once, so that a repeat later in this list, in the chain or in a further object
      // is skipped too.
      mergedParameter.insertItem(shortName, Link<Parameter>(parameter));
    }
  }
  if (const Parametrizable* next = inherited.get()) {
    if (next->mergeParameterList(param, mergedParameter, walked) != STATUS_SUCCESS) {
      return report("next->mergeParameterList(param, mergedParameter)", __PRETTY_FUNCTION__, __LINE__);
    }
  }
  return STATUS_SUCCESS;
}

const Descriptor* Parametrizable::getClassDescriptor() {
  return ClassDescriptor<Parametrizable>::get("Parametrizable", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("inherited", VORN_FIELD_PLACE(Parametrizable, inherited));
    d.addField("parameters", VORN_FIELD_PLACE(Parametrizable, parameters));
    d.addField("categories", VORN_FIELD_PLACE(Parametrizable, categories));
  });
}
