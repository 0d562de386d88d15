// Categories of parameters on a form: a category names the parameters it shows; a list build
// gives each category an item list control holding one text control per parameter, bound to
// the parameter's value. The working maps of one build (which category has which item control,
// which parameter won which name) are passed by reference to every step of the build.
//
// Unguarded: builds run on the thread that owns the tree (the root's deferred-delegates thread).
#pragma once

#include <string_view>
#include <vector>

#include "framework/objects/Link.h"
#include "framework/objects/Object.h"
#include "framework/system/ListMap.h"
#include "framework/system/ListSet.h"
#include "infrastructure/parameter_model/Parameter.h"
#include "infrastructure/parameter_model/Parameters.h"
#include "platform/base/String.h"

class Category;
class Control;
class ListControl;
class TextControl;

namespace CategoryLists {
// Each category of a build with its item control.
typedef ListMap<Link<Category>, Link<ListControl>, LessThan<Link<Category>>> MergedCategories;
// Each parameter name of a build with the parameter that won it.
typedef ListMap<String, Link<Parameter>, LessThan<String>> MergedParameters;

// The parameters of a list by short name, so that a category finds the first parameter of
// each of its names by bisection rather than by a walk of the list. Valid while the list and
// the parameters' names stay as they are (during one step of a build).
class ParameterIndex {
 public:
  explicit ParameterIndex(const Parameters* parameters);
  // The first parameter of the list with that short name, or null.
  const Parameter* find(const String& name) const;
  bool isEmpty() const { return mEntries.empty(); }

 private:
  struct Entry {
    std::string_view name;
    const Parameter* parameter;
  };
  std::vector<Entry> mEntries;  // by length and name; among equal names, in list order
};

// The names won by the categories of one object, kept aside and entered into the build's map
// in one merge at the end: entering them one by one would shift the map's later entries (and
// relink their links) once per name. The names are those of the categories (stable during a
// build).
class NewWinners {
 public:
  // The parameter that won name: in map, else among the new winners; null when none did.
  const Parameter* find(const MergedParameters& map, const String& name) const;
  void add(const String& name, const Parameter* parameter);
  // The new winners entered into map, then forgotten.
  void enterInto(MergedParameters& map);

 private:
  std::vector<std::pair<const String*, const Parameter*>> mWinners;  // by name
};
}  // namespace CategoryLists

class Category : public Object {
 public:
  typedef ListMap<Link<Object>, Link<Control>, LessThan<Link<Object>>> MergedControls;

  Category() = default;

  const Descriptor* getDescriptor() const override;
  ~Category() override = default;

  void addName(const String& text) { names.insertItem(text); }
  Status resetMergedList();
  // For each name, the first parameter of that name in parameters: the name goes to it unless
  // an earlier object of the build won it; the winner gets a control in list unless this
  // category shows it already. Names no parameter bears add nothing. 0.
  Status setParameterList(ListControl* list, const Parameters* parameters,
                          CategoryLists::MergedParameters& mergedParameter);
  Status setParameterList(ListControl* list, const CategoryLists::ParameterIndex& parameters,
                          const CategoryLists::MergedParameters& mergedParameter, CategoryLists::NewWinners& won);
  // A text control for the parameter of item (a group: the last item it holds), labelled, bound
  // to its value and recorded in merged. -1, nothing added, when item is no parameter.
  Status addEditControlParameter(const Link<Object>& item, ListControl* list, const String& label);
  // The controls of the parameters of parameters that this category names emphasised, in name
  // order; -1 at the first such parameter without a control here (later names stay as they are).
  Status setEmphasis(ListControl* list, const Parameters* parameters);
  Status setEmphasis(const CategoryLists::ParameterIndex& parameters);

  // The control shown for parameter in the current build, or null.
  Control* getMergedControl(const Object* parameter) const;

  // "Category" (superclass "Object"): "names".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  ListSet<String, LessThan<String>> names;
  MergedControls merged;  // working state of the current build, not reflected
};

class Categories : public Object {
 public:
  Categories() = default;

  const Descriptor* getDescriptor() const override;
  ~Categories() override = default;

  // Each category in order: one new item per category not met before in the build (label: the
  // category's short name, emphasis as given), then the category's parameters from parameters
  // added to its item. 0.
  Status mergeCategoryList(ListControl* list, CategoryLists::MergedCategories& merged,
                           CategoryLists::MergedParameters& mergedParameter, bool emphasis,
                           const Parameters* parameters);

  // "Categories" (superclass "Object"): "items".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  List<Link<Category>> items;
};

// Notes the typed parameter a parameter stands for (a group: its last item) and whether its
// value is a list, then makes its edit control. Every value type is accepted.
class ParameterVisitorUIImpl : public ParameterVisitor {
 public:
  ParameterVisitorUIImpl() = default;
  ~ParameterVisitorUIImpl() override = default;

  Status aggregateValues(const TypedParameter<double>& parameter) override;
  Status aggregateValues(const TypedParameter<float>& parameter) override;
  Status aggregateValues(const TypedParameter<int>& parameter) override;
  Status aggregateValues(const TypedParameter<String>& parameter) override;
  Status aggregateValues(const TypedParameter<unsigned char>& parameter) override;
  Status aggregateValues(const TypedParameter<bool>& parameter) override;
  Status aggregateValues(const TypedParameter<List<double>>& parameter) override;
  Status aggregateValues(const TypedParameter<List<float>>& parameter) override;
  Status aggregateValues(const TypedParameter<List<int>>& parameter) override;
  Status aggregateValues(const TypedParameter<List<String>>& parameter) override;
  Status aggregateValues(const TypedParameter<List<unsigned char>>& parameter) override;
  Status aggregateValues(const TypedParameter<List<bool>>& parameter) override;
  Status aggregateValues(const ArrayTypedParameter<double>& parameter) override;

  // A text control item of list for the visited parameter, labelled, not emphasised, bound to
  // its "value" (lists and arrays are edited as one text too).
  TextControl* createEditControl(ListControl* list, const String& label);
  TextControl* createTextControl(ListControl* list, const String& label);

  const Parameter* itemParam = nullptr;
  bool isArray = false;

 private:
  Status visit(const Parameter& parameter, bool array);
};
