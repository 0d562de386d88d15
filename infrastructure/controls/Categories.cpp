/*
 * Builds the form's controls for the parameters that categories name, and emphasises them later.
 * For one object, its parameters are indexed by name once; each category then looks up its names,
 * and the first parameter to take a name in the build keeps it for later objects too. Names won
 * during the pass wait in a sorted side list and enter the build's map together at the end. A
 * category remembers its controls by parameter, which is how emphasis finds them and how a second
 * control for the same parameter is avoided.
 */
#include "infrastructure/controls/Categories.h"

#include <algorithm>
#include <utility>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/controls/ListControl.h"
#include "infrastructure/controls/ValueControls.h"
#include "infrastructure/parameter_model/TypedParameter.h"
#include "platform/base/Log.h"

namespace {

const char kSource[] = "Common/Infrastructure/Parametrizable";

}  // namespace

// ---- ParameterIndex ----

namespace CategoryLists {

namespace {

// Any strict order does for the index: by length first settles most comparisons of short
// parameter names without comparing their characters.
bool shorterOrBefore(std::string_view one, std::string_view other) {
  // "Kp" sorts before "Gain" because 2 < 4, and "Gain" before "Mass" by characters. Sorting and
  // searching must both use this order, or the bisection misses entries.
  if (one.size() != other.size()) return one.size() < other.size();
  return one.compare(other) < 0;
}

bool byName(const std::pair<const String*, const Parameter*>& entry, const String& name) { return *entry.first < name; }

}  // namespace

ParameterIndex::ParameterIndex(const Parameters* parameters) {
  if (parameters == nullptr) return;
  const Parameters::ParameterList& list = parameters->getListParameters();
  mEntries.reserve(static_cast<size_t>(list.getCount()));
  for (Integer i = 0; i < list.getCount(); ++i) {
    // Empty links are skipped, so the index can be shorter than the list. The entry's name is a
    // view into the parameter's own text, not a copy.
    if (const Parameter* parameter = list.get(i)->get()) {
      mEntries.push_back(Entry{parameter->getName().getShortNameView(), parameter});
    }
  }
  // Stability matters here: parameters sharing a name keep their list order, so the lower bound in
  // find lands on the first of them.
  std::stable_sort(mEntries.begin(), mEntries.end(),
                   [](const Entry& a, const Entry& b) { return shorterOrBefore(a.name, b.name); });
}

const Parameter* ParameterIndex::find(const String& name) const {
  const std::string_view key(name.get(), static_cast<size_t>(name.getCount()));
  const auto found = std::lower_bound(mEntries.begin(), mEntries.end(), key, [](const Entry& entry, std::string_view wanted) {
    return shorterOrBefore(entry.name, wanted);
  });
  // The lower bound is only the first entry not ordered before the key. It may be the end or a
  // different name, hence both tests.
  return found != mEntries.end() && found->name == key ? found->parameter : nullptr;
}

const Parameter* NewWinners::find(const MergedParameters& map, const String& name) const {
  // The build's map is asked first, so a parameter that won the name from an earlier object
  // prevails over anything found in this pass.
  const Integer earlier = map.findIndexOf(name);
  if (earlier >= 0) return map.get(earlier)->value.get();
  const auto found = std::lower_bound(mWinners.begin(), mWinners.end(), name, byName);
  return found != mWinners.end() && *found->first == name ? found->second : nullptr;
}

void NewWinners::add(const String& name, const Parameter* parameter) {
  // Inserts at the sorted place, which find and enterInto both rely on. The caller must have seen
  // find return null for the name, otherwise it would be entered twice. Only the address of the
  // name is kept, so the category's names must not change before enterInto has run.
  mWinners.emplace(std::lower_bound(mWinners.begin(), mWinners.end(), name, byName), &name, parameter);
}

void NewWinners::enterInto(MergedParameters& map) {
  if (mWinners.empty()) return;
  typedef MergedParameters::PairType Entry;
  MergedParameters merged;
  List<Entry>& into = merged.data.data;
  into.setCapacity(map.getCount() + static_cast<Integer>(mWinners.size()));
  // The old entries move over (their keys are not copied): the old map is dropped afterwards.
  Integer old = 0;
  // Merges two sorted runs. With A and D in the map and B and E as winners, B first lets A over,
  // then E lets D over, giving A, B, D, E. No key occurs in both, since a name already in the map
  // is never added as a winner.
  for (const auto& [name, parameter] : mWinners) {
    for (; old < map.getCount() && map.get(old)->index < *name; ++old) into.pushBackItem(std::move(*map.get(old)));
    into.pushBackItem(Entry(*name, Link<Parameter>(parameter)));
  }
  // Old entries that sort after the last winner.
  for (; old < map.getCount(); ++old) into.pushBackItem(std::move(*map.get(old)));
  map.swap(merged);
  mWinners.clear();
}

}  // namespace CategoryLists

// ---- Category ----

const bool Category::registrator = Category::getClassDescriptor() != nullptr;

const Descriptor* Category::getDescriptor() const { return getClassDescriptor(); }

Status Category::resetMergedList() {
  // Forgets the controls recorded by the previous build; the controls themselves are not touched
  // here.
  merged.data.data.clear();
  return STATUS_SUCCESS;
}

Control* Category::getMergedControl(const Object* parameter) const {
  const Integer found = merged.findIndexOf(Link<Object>(parameter));
  return found >= 0 ? merged.get(found)->value.get() : nullptr;
}

Status Category::setParameterList(ListControl* list, const Parameters* parameters,
                                  CategoryLists::MergedParameters& mergedParameter) {
  // With one category there is nobody to share the index or the winners with, so both live for
  // this call only and the winners are entered into the map before it returns.
  if (names.getCount() == 0 || parameters == nullptr) return STATUS_SUCCESS;
  CategoryLists::NewWinners won;
  (void)setParameterList(list, CategoryLists::ParameterIndex(parameters), mergedParameter, won);
  won.enterInto(mergedParameter);
  return STATUS_SUCCESS;
}

Status Category::setParameterList(ListControl* list, const CategoryLists::ParameterIndex& parameters,
                                  const CategoryLists::MergedParameters& mergedParameter,
                                  CategoryLists::NewWinners& won) {
  if (names.getCount() == 0 || parameters.isEmpty() || list == nullptr) return STATUS_SUCCESS;
  for (const String* name = names.getBegin(); name != names.getEnd(); ++name) {
    const Parameter* found = parameters.find(*name);
    if (found == nullptr) continue;
    // Three outcomes follow. An unclaimed name goes to the parameter just found. A claimed name
    // whose winner has no control in this category gets one for the winner, not for the parameter
    // found. If the winner is already shown here, nothing is added.
    const Parameter* winner = won.find(mergedParameter, *name);
    if (winner == nullptr) {
      won.add(*name, found);
      (void)addEditControlParameter(Link<Object>(found), list, *name);
    } else if (getMergedControl(winner) == nullptr) {
      (void)addEditControlParameter(Link<Object>(winner), list, *name);
    }
  }
  return STATUS_SUCCESS;
}

Status Category::addEditControlParameter(const Link<Object>& item, ListControl* list, const String& label) {
  const Object* object = item.get();
  // The check comes before the visitor and the list are used, so a refused item leaves both the
  // form and the map as they were.
  const Parameter* parameter = object != nullptr ? object->getAs<Parameter>() : nullptr;
  VORN_CHECK(parameter != nullptr, kSource);
  ParameterVisitorUIImpl visitor;
  (void)parameter->accept(visitor);
  TextControl* control = visitor.createEditControl(list, label);
  // Recorded under the item passed in, even when the visitor bound the control to a parameter
  // inside a group. Later lookups with the outer parameter therefore find it.
  merged[item] = control;
  return STATUS_SUCCESS;
}

Status Category::setEmphasis(ListControl*, const Parameters* parameters) {
  if (names.getCount() == 0 || parameters == nullptr) return STATUS_SUCCESS;
  return setEmphasis(CategoryLists::ParameterIndex(parameters));
}

Status Category::setEmphasis(const CategoryLists::ParameterIndex& parameters) {
  for (const String* name = names.getBegin(); name != names.getEnd(); ++name) {
    const Parameter* found = parameters.find(*name);
    if (found == nullptr) continue;
    // Looks up by parameter, not by name: if another object's parameter won this name, the one
    // found here has no control and the walk ends with -1. Controls emphasised before that stay
    // emphasised.
    Control* control = getMergedControl(found);
    if (control == nullptr) return STATUS_FAILURE;
    // A control that is not a text control is passed over without failing.
    if (TextControl* text = static_cast<TextControl*>(control->getAsObject(TextControl::getClassDescriptor()))) {
      text->setEmphasis(true);
    }
  }
  return STATUS_SUCCESS;
}

const Descriptor* Category::getClassDescriptor() {
  // The registrator's initialiser calls this during static initialisation, so the class is
  // described before any Category is made.
  return ClassDescriptor<Category>::get("Category", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("names", VORN_FIELD_PLACE(Category, names));
  });
}

// ---- Categories ----

const bool Categories::registrator = Categories::getClassDescriptor() != nullptr;

const Descriptor* Categories::getDescriptor() const { return getClassDescriptor(); }

Status Categories::mergeCategoryList(ListControl* list, CategoryLists::MergedCategories& merged,
                                     CategoryLists::MergedParameters& mergedParameter, bool emphasis,
                                     const Parameters* parameters) {
  if (list == nullptr) return STATUS_SUCCESS;
  const CategoryLists::ParameterIndex index(parameters);
  // Shared by all categories of this call, so a name won in the first one is already taken when
  // the second names it.
  CategoryLists::NewWinners won;
  for (Integer i = 0; i < items.getCount(); ++i) {
    Category* category = items.get(i)->get();
    if (category == nullptr) continue;
    const Integer found = merged.findIndexOf(Link<Category>(category));
    // The category got its item for an earlier object, or earlier in this list. Its recorded
    // controls are kept, so only parameters it does not show yet are added, and the item keeps its
    // emphasis.
    if (found >= 0) {
      ListControl* control = merged.get(found)->value.get();
      if (control != nullptr) (void)category->setParameterList(control, index, mergedParameter, won);
      continue;
    }
    ListControl* control = list->addItem<ListControl>(category);
    control->setLabel(category->getName().getShortName());
    control->setEmphasis(emphasis);
    // Entered before the parameters are added, so a repeat of the category later in the list
    // reuses this item. The category's old controls must be dropped before setParameterList, which
    // would otherwise take parameters of the previous build as already shown.
    merged[Link<Category>(category)] = control;
    (void)category->resetMergedList();
    (void)control->setEmpty();
    (void)category->setParameterList(control, index, mergedParameter, won);
  }
  // Has to follow the loop: until then the categories find this call's winners only in the side
  // list, and the next object's call would not see them in the map.
  won.enterInto(mergedParameter);
  return STATUS_SUCCESS;
}

const Descriptor* Categories::getClassDescriptor() {
  return ClassDescriptor<Categories>::get("Categories", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("items", VORN_FIELD_PLACE(Categories, items));
  });
}

// ---- ParameterVisitorUIImpl ----

Status ParameterVisitorUIImpl::visit(const Parameter& parameter, bool array) {
  // Each visit overwrites the one before, which is why a group ends up standing for its last item.
  // Only the address is kept, so the parameter must outlive the visitor's use.
  itemParam = &parameter;
  isArray = array;
  return STATUS_SUCCESS;
}

Status ParameterVisitorUIImpl::aggregateValues(const TypedParameter<double>& p) { return visit(p, false); }
Status ParameterVisitorUIImpl::aggregateValues(const TypedParameter<float>& p) { return visit(p, false); }
Status ParameterVisitorUIImpl::aggregateValues(const TypedParameter<int>& p) { return visit(p, false); }
Status ParameterVisitorUIImpl::aggregateValues(const TypedParameter<String>& p) { return visit(p, false); }
Status ParameterVisitorUIImpl::aggregateValues(const TypedParameter<unsigned char>& p) { return visit(p, false); }
Status ParameterVisitorUIImpl::aggregateValues(const TypedParameter<bool>& p) { return visit(p, false); }
Status ParameterVisitorUIImpl::aggregateValues(const TypedParameter<List<double>>& p) { return visit(p, true); }
Status ParameterVisitorUIImpl::aggregateValues(const TypedParameter<List<float>>& p) { return visit(p, true); }
Status ParameterVisitorUIImpl::aggregateValues(const TypedParameter<List<int>>& p) { return visit(p, true); }
Status ParameterVisitorUIImpl::aggregateValues(const TypedParameter<List<String>>& p) { return visit(p, true); }
Status ParameterVisitorUIImpl::aggregateValues(const TypedParameter<List<unsigned char>>& p) { return visit(p, true); }
Status ParameterVisitorUIImpl::aggregateValues(const TypedParameter<List<bool>>& p) { return visit(p, true); }
// An array parameter counts as a list although its element type is a plain double.
Status ParameterVisitorUIImpl::aggregateValues(const ArrayTypedParameter<double>& p) { return visit(p, true); }

TextControl* ParameterVisitorUIImpl::createEditControl(ListControl* list, const String& label) {
  return createTextControl(list, label);
}

TextControl* ParameterVisitorUIImpl::createTextControl(ListControl* list, const String& label) {
  // Built once, at the first call, and reused for every control.
  static const String kValueField("value");
  if (list == nullptr) return nullptr;
  TextControl* control = list->addItem<TextControl>(itemParam);
  control->setLabel(label);
  control->setEmphasis(false);
  // Binds to the visited parameter's field, so the edit control must be made after accept has run.
  control->setTargetObject(itemParam, kValueField);
  return control;
}
