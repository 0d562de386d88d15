// Parametrizable: an object with parameters, the categories that show them, and the object it
// inherits parameters and categories from (which may inherit in turn). Its chain, and any
// further objects a caller names, are merged into a category list (a list control of one item
// list per category, the object's own categories and parameters emphasised) or into one
// parameter list. Objects merge in the order: the object, its chain, then each further object
// with its chain; the first parameter of each name wins.
//
// A chain that comes back to an object already walked (a remote "set" of "inherited" can make
// one) ends the merge with -1 and a report, instead of recursing without end.
#pragma once

#include "infrastructure/controls/Categories.h"

class Parametrizable : public Object {
 public:
  Parametrizable() = default;
  explicit Parametrizable(const String& text) : Object(text) {}

  const Descriptor* getDescriptor() const override;
  ~Parametrizable() override = default;

  // Rebuilds list from this object's chain (and each non-null object of inherits with its own
  // chain, whose failures are logged and ignored). With keepSelection the category selected
  // before stays selected under its new id; otherwise, or when it is gone, the first item is
  // selected. 0 for a null list; -1 when this object's own chain fails.
  Status setCategoryList(ListControl* list, bool keepSelection) const;
  Status setCategoryList(ListControl* list, List<const Parametrizable*>& inherits, bool keepSelection) const;
  // This object's categories (with emphasis as given), then its chain's (without).
  Status mergeCategoryList(ListControl* list, CategoryLists::MergedCategories& merged,
                           CategoryLists::MergedParameters& mergedParameter, bool emphasis) const;

  // Appends to param's list the winning parameter of each name not met yet: the parameters
  // themselves, not copies. Entries param held before stay and are not consulted. 0 for a null
  // param; -1 when a merge fails (the entries appended so far stay).
  Status setParameterList(Parameters* param) const;
  Status setParameterList(Parameters* param, List<const Parametrizable*>& inherits) const;
  Status mergeParameterList(Parameters* param, CategoryLists::MergedParameters& mergedParameter) const;

  // "Parametrizable" (superclass "Object"): "inherited", "parameters", "categories".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  Link<Parametrizable> inherited;
  Link<Parameters> parameters;
  Link<Categories> categories;

 private:
  // The objects of the chain walked so far in one merge.
  typedef List<const Parametrizable*> Walked;

  Status mergeCategoryList(ListControl* list, CategoryLists::MergedCategories& merged,
                           CategoryLists::MergedParameters& mergedParameter, bool emphasis, Walked& walked) const;
  Status mergeParameterList(Parameters* param, CategoryLists::MergedParameters& mergedParameter,
                            Walked& walked) const;
  // Enters this object into walked; false (reported) when it is there already.
  bool enterChain(Walked& walked) const;
};
