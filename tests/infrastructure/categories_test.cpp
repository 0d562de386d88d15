// Category lists and parameter lists of parametrizable objects and their inherited chains:
// which control each category shows, which parameter each control is bound to, the emphasis,
// the selection, the merged parameter list, and chains that loop.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/commands/RootObjects.h"
#include "infrastructure/controls/Categories.h"
#include "infrastructure/controls/ListControl.h"
#include "infrastructure/controls/Parametrizable.h"
#include "infrastructure/controls/ValueControls.h"
#include "infrastructure/parameter_model/TypedParameter.h"
#include "tests/support/test_support.h"

namespace {

std::string str(const String& value) { return std::string(value.get(), static_cast<size_t>(value.getCount())); }

class TreeRoot : public RootObjects {
 public:
  TreeRoot() : RootObjects(String("root")) {}
  ~TreeRoot() override { deleteAllObjects(); }
};

// One parametrizable object: its parameters (doubles, by name) and its categories (by name,
// each with the names it lists).
struct Spec {
  std::vector<std::string> parameters;
  std::vector<std::pair<std::string, std::vector<std::string>>> categories;
};

class CategoryLists : public ::testing::Test {
 protected:
  void SetUp() override { list = root.createChildObject<ListControl>(Name("list")); }

  Parametrizable* make(const char* name, const Spec& spec) {
    Parametrizable* object = root.createChildObject<Parametrizable>(Name(name));
    Parameters* own = object->createChildObject<Parameters>(Name("parameters"));
    object->parameters = own;
    double value = 1;
    for (const std::string& each : spec.parameters) {
      auto* parameter = own->createChildObject<TypedParameter<double>>(Name(each.c_str()));
      parameter->value = value++;
      own->addItem(parameter);
      owners[parameter] = std::string(name) + "." + each;
    }
    if (!spec.categories.empty()) {
      Categories* categories = object->createChildObject<Categories>(Name("categories"));
      object->categories = categories;
      for (const auto& [categoryName, names] : spec.categories) {
        Category* category = categories->createChildObject<Category>(Name(categoryName.c_str()));
        for (const std::string& each : names) category->addName(String(each.c_str()));
        categories->items.pushBackItem(category);
      }
    }
    return object;
  }

  // "<id> <label>[*]: <label>-><owner.parameter>[*], ..." per item in map order; * marks emphasis.
  std::vector<std::string> describe() const {
    std::vector<std::string> lines;
    const ListControl::ItemMap& items = list->getItems();
    for (Integer i = 0; i < items.getCount(); ++i) {
      const Control* control = items.get(i)->index.get();
      const auto* category = static_cast<const ListControl*>(control);
      std::string line = str(control->getName().getShortName()) + " " + str(control->getLabel()) +
                         (control->isEmphasis() ? "*" : "") + ":";
      const ListControl::ItemMap& shown = category->getItems();
      for (Integer k = 0; k < shown.getCount(); ++k) {
        const auto* text = static_cast<const TextControl*>(shown.get(k)->index.get());
        const auto found = owners.find(text->getTargetObject());
        line += std::string(k == 0 ? " " : ", ") + str(text->getLabel()) + "->" +
                (found != owners.end() ? found->second : std::string("?")) + (text->isEmphasis() ? "*" : "");
      }
      lines.push_back(line);
    }
    return lines;
  }

  Category* category(Parametrizable* object, int index) { return object->categories->items[index].get(); }

  TreeRoot root;
  ListControl* list = nullptr;
  std::map<const Object*, std::string> owners;
};

typedef std::vector<std::string> Lines;

TEST_F(CategoryLists, OwnCategoriesAndParametersAreEmphasisedAndTheFirstCategoryIsSelected) {
  Parametrizable* own = make("O", {{"x", "y"}, {{"A", {"x", "y"}}}});
  Parametrizable* inherited = make("I", {{"y", "z"}, {{"B", {"y", "z"}}}});
  own->inherited = inherited;
  ASSERT_EQ(own->setCategoryList(list, false), STATUS_SUCCESS);
  EXPECT_EQ(describe(), (Lines{"00000000 A*: x->O.x*, y->O.y*", "00000001 B: y->O.y*, z->I.z"}));
  EXPECT_EQ(str(list->selection), "00000000");
  EXPECT_EQ(str(list->getSelectionText()), "A");
  EXPECT_EQ(list->getSelectedObject(), category(own, 0));
  // The controls edit the parameters they are bound to.
  auto* x = static_cast<TextControl*>(list->getItems().get(0)->index->getAs<ListControl>()->getItems().get(0)->index.get());
  EXPECT_EQ(str(x->value), "1");
  ASSERT_EQ(x->setValue(String("2.5")), STATUS_SUCCESS);
  EXPECT_EQ(own->parameters->parameters[0]->getAs<TypedParameter<double>>()->value, 2.5);
}

TEST_F(CategoryLists, ACategorySharedWithTheInheritedObjectIsListedOnceWithTheParametersOfBoth) {
  Parametrizable* own = make("O", {{"x"}, {{"C", {"x", "z"}}}});
  Parametrizable* inherited = make("I", {{"x", "z"}, {}});
  Categories* shared = inherited->createChildObject<Categories>(Name("categories"));
  shared->items.pushBackItem(category(own, 0));
  inherited->categories = shared;
  own->inherited = inherited;
  ASSERT_EQ(own->setCategoryList(list, false), STATUS_SUCCESS);
  EXPECT_EQ(describe(), (Lines{"00000000 C*: x->O.x*, z->I.z"}));
}

TEST_F(CategoryLists, AnOwnParameterOutsideTheOwnCategoriesLosesToTheInheritedOneAndStopsTheEmphasis) {
  // O defines y but lists it nowhere; the emphasis pass over B stops at y, so z (sorted after
  // y, defined by O and shown in B bound to O's z) is not emphasised there.
  Parametrizable* own = make("O", {{"x", "y", "z"}, {{"A", {"x", "z"}}}});
  Parametrizable* inherited = make("I", {{"y", "z"}, {{"B", {"y", "z"}}}});
  own->inherited = inherited;
  ASSERT_EQ(own->setCategoryList(list, false), STATUS_SUCCESS);
  EXPECT_EQ(describe(), (Lines{"00000000 A*: x->O.x*, z->O.z*", "00000001 B: y->I.y, z->O.z"}));
}

TEST_F(CategoryLists, NamesNoParameterBearsAndParametersNoCategoryNamesShowNothing) {
  Parametrizable* own = make("O", {{"x", "hidden"}, {{"A", {"ghost", "x"}}, {"E", {"nobody"}}}});
  ASSERT_EQ(own->setCategoryList(list, false), STATUS_SUCCESS);
  EXPECT_EQ(describe(), (Lines{"00000000 A*: x->O.x*", "00000001 E*:"}));
}

TEST_F(CategoryLists, ANameInTwoCategoriesOfOneObjectIsBoundToTheSameWinnerInBoth) {
  Parametrizable* own = make("O", {{"x"}, {{"A", {"x"}}, {"B", {"x", "y"}}}});
  Parametrizable* inherited = make("I", {{"x", "y"}, {{"C", {"x", "y"}}}});
  own->inherited = inherited;
  ASSERT_EQ(own->setCategoryList(list, false), STATUS_SUCCESS);
  EXPECT_EQ(describe(), (Lines{"00000000 A*: x->O.x*", "00000001 B*: x->O.x*", "00000002 C: x->O.x*, y->I.y"}));
}

TEST_F(CategoryLists, KeepSelectionFollowsTheCategoryToItsNewIdOrFallsBackToTheFirst) {
  Parametrizable* own = make("O", {{"x"}, {{"A", {"x"}}}});
  Parametrizable* inherited = make("I", {{"z"}, {{"B", {"z"}}}});
  own->inherited = inherited;
  ASSERT_EQ(own->setCategoryList(list, true), STATUS_SUCCESS);
  ASSERT_EQ(list->setSelection(String("00000001")), STATUS_SUCCESS);
  // A new first category moves B to the third place.
  Category* front = own->categories->createChildObject<Category>(Name("F"));
  front->addName(String("x"));
  own->categories->items.insertItem(own->categories->items.getBegin(), Link<Category>(front));

  ASSERT_EQ(own->setCategoryList(list, true), STATUS_SUCCESS);
  EXPECT_EQ(describe(), (Lines{"00000000 F*: x->O.x*", "00000001 A*: x->O.x*", "00000002 B: z->I.z"}));
  EXPECT_EQ(str(list->selection), "00000002");
  EXPECT_EQ(str(list->text), "B");

  ASSERT_EQ(own->setCategoryList(list, false), STATUS_SUCCESS);
  EXPECT_EQ(str(list->selection), "00000000");

  ASSERT_EQ(list->setSelection(String("00000002")), STATUS_SUCCESS);
  own->inherited = nullptr;
  ASSERT_EQ(own->setCategoryList(list, true), STATUS_SUCCESS);
  EXPECT_EQ(describe().size(), 2u);
  EXPECT_EQ(str(list->selection), "00000000");
}

TEST_F(CategoryLists, ARebuildReusesTheItemControls) {
  Parametrizable* own = make("O", {{"x", "y"}, {{"A", {"x", "y"}}}});
  ASSERT_EQ(own->setCategoryList(list, false), STATUS_SUCCESS);
  const Control* first = list->getItems().get(0)->index.get();
  const Control* text = first->getAs<ListControl>()->getItems().get(1)->index.get();
  ASSERT_EQ(own->setCategoryList(list, false), STATUS_SUCCESS);
  EXPECT_EQ(list->getItems().get(0)->index.get(), first);
  EXPECT_EQ(first->getAs<ListControl>()->getItems().get(1)->index.get(), text);
  EXPECT_EQ(describe(), (Lines{"00000000 A*: x->O.x*, y->O.y*"}));
}

TEST_F(CategoryLists, AnObjectWithoutCategoriesLeavesTheListAndTheSelectionEmpty) {
  Parametrizable* full = make("F", {{"x"}, {{"A", {"x"}}}});
  ASSERT_EQ(full->setCategoryList(list, false), STATUS_SUCCESS);
  ASSERT_EQ(describe().size(), 1u);
  Parametrizable* bare = make("O", {{"x"}, {}});
  EXPECT_EQ(bare->setCategoryList(list, true), STATUS_SUCCESS);
  EXPECT_TRUE(describe().empty());
  EXPECT_TRUE(list->selection.isEmpty());
  EXPECT_EQ(bare->setCategoryList(nullptr, true), STATUS_SUCCESS);
}

TEST_F(CategoryLists, FurtherObjectsMergeWithTheirChainsAfterTheOwnChainAndTheirFailuresAreIgnored) {
  Parametrizable* own = make("O", {{"x"}, {{"A", {"x", "w"}}}});
  Parametrizable* further = make("P", {{"x", "w"}, {{"D", {"x", "w"}}}});
  Parametrizable* furtherBase = make("Q", {{"v"}, {{"V", {"v"}}}});
  further->inherited = furtherBase;
  Parametrizable* looping = make("L", {{"u"}, {{"U", {"u"}}}});
  looping->inherited = looping;
  List<const Parametrizable*> inherits;
  inherits.pushBackItem(looping);
  inherits.pushBackItem(nullptr);
  inherits.pushBackItem(further);
  VornTest::LogCapture log;
  ASSERT_EQ(own->setCategoryList(list, inherits, false), STATUS_SUCCESS);
  // The looping object's own category made it in before its chain came back to it.
  EXPECT_EQ(describe(), (Lines{"00000000 A*: x->O.x*", "00000001 U: u->L.u", "00000002 D: w->P.w, x->O.x*",
                               "00000003 V: v->Q.v"}));
  EXPECT_TRUE(log.contains("next->mergeCategoryList(list, merged, mergedParameter, false)"));
}

// ---- parameter lists ----

class ParameterLists : public CategoryLists {
 protected:
  std::vector<std::string> names(const Parameters& merged) const {
    std::vector<std::string> result;
    for (Integer i = 0; i < merged.parameters.getCount(); ++i) {
      const auto found = owners.find(merged.parameters[i].get());
      result.push_back(found != owners.end() ? found->second : "?");
    }
    return result;
  }
};

TEST_F(ParameterLists, TheObjectThenItsChainThenEachFurtherObjectWithItsChainAndTheFirstOfEachNameWins) {
  Parametrizable* own = make("O", {{"x", "y"}, {}});
  Parametrizable* inherited = make("I", {{"x", "z"}, {}});
  own->inherited = inherited;
  Parametrizable* further = make("P", {{"z", "w"}, {}});
  further->inherited = make("Q", {{"v", "x"}, {}});
  Parameters* merged = root.createChildObject<Parameters>(Name("merged"));
  Parametrizable* before = make("B", {{"kept"}, {}});
  merged->addItem(before->parameters->parameters[0]);
  List<const Parametrizable*> inherits;
  inherits.pushBackItem(nullptr);
  inherits.pushBackItem(further);
  ASSERT_EQ(own->setParameterList(merged, inherits), STATUS_SUCCESS);
  // An entry held before stays and does not hide a name.
  EXPECT_EQ(names(*merged), (Lines{"B.kept", "O.x", "O.y", "I.z", "P.w", "Q.v"}));
  // Shared, not copied.
  EXPECT_EQ(merged->parameters[1].get(), own->parameters->parameters[0].get());
  EXPECT_EQ(root.getChildObject(Name("merged"))->getAs<Parameters>()->parameters.getCount(), 6);
  EXPECT_EQ(own->setParameterList(nullptr), STATUS_SUCCESS);
}

TEST_F(ParameterLists, AFailingFurtherObjectFailsTheParameterListButNotTheCategoryList) {
  Parametrizable* own = make("O", {{"x"}, {{"A", {"x"}}}});
  Parametrizable* looping = make("L", {{"u"}, {{"U", {"u"}}}});
  Parametrizable* partner = make("M", {{"m"}, {}});
  looping->inherited = partner;
  partner->inherited = looping;
  List<const Parametrizable*> inherits;
  inherits.pushBackItem(looping);
  Parameters* merged = root.createChildObject<Parameters>(Name("merged"));
  VornTest::LogCapture log;
  EXPECT_EQ(own->setParameterList(merged, inherits), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("item->mergeParameterList(param, mergedParameter)"));
  EXPECT_TRUE(log.contains("next->mergeParameterList(param, mergedParameter)"));
  EXPECT_EQ(names(*merged), (Lines{"O.x", "L.u", "M.m"}));
  EXPECT_EQ(own->setCategoryList(list, inherits, false), STATUS_SUCCESS);
}

TEST_F(ParameterLists, ALoopInTheOwnChainEndsBothMergesWithAFailure) {
  Parametrizable* own = make("O", {{"x"}, {{"A", {"x"}}}});
  Parametrizable* inherited = make("I", {{"z"}, {{"B", {"z"}}}});
  own->inherited = inherited;
  inherited->inherited = own;
  Parameters* merged = root.createChildObject<Parameters>(Name("merged"));
  VornTest::LogCapture log;
  EXPECT_EQ(own->setParameterList(merged), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("comes back to")) << ::testing::PrintToString(log.texts());
  EXPECT_TRUE(log.contains("setParameterList(param, inherits)"));
  EXPECT_EQ(own->setCategoryList(list, false), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("mergeCategoryList(list, merged, mergedParameter, true)"));
  EXPECT_TRUE(log.contains("setCategoryList(list, inherits, keepSelection)"));
  // A chain that only meets an object twice through different further objects is no loop.
  List<const Parametrizable*> inherits;
  inherits.pushBackItem(inherited);
  inherited->inherited = nullptr;
  Parameters* again = root.createChildObject<Parameters>(Name("again"));
  EXPECT_EQ(own->setParameterList(again, inherits), STATUS_SUCCESS);
  EXPECT_EQ(names(*again), (Lines{"O.x", "I.z"}));
}

// ---- the visitor ----

template <class T>
void expectVisited(bool array) {
  TypedParameter<T> parameter;
  ParameterVisitorUIImpl visitor;
  EXPECT_EQ(parameter.accept(visitor), STATUS_SUCCESS);
  EXPECT_EQ(visitor.itemParam, &parameter);
  EXPECT_EQ(visitor.isArray, array);
}

TEST(ParameterVisitorUI, EveryValueTypeIsAcceptedAndListsCountAsArrays) {
  expectVisited<double>(false);
  expectVisited<float>(false);
  expectVisited<int>(false);
  expectVisited<String>(false);
  expectVisited<unsigned char>(false);
  expectVisited<bool>(false);
  expectVisited<List<double>>(true);
  expectVisited<List<float>>(true);
  expectVisited<List<int>>(true);
  expectVisited<List<String>>(true);
  expectVisited<List<unsigned char>>(true);
  expectVisited<List<bool>>(true);
  ArrayTypedParameter<double> array;
  ParameterVisitorUIImpl visitor;
  EXPECT_EQ(static_cast<ParameterVisitor&>(visitor).aggregateValues(array), STATUS_SUCCESS);
  EXPECT_TRUE(visitor.isArray);
  EXPECT_EQ(visitor.itemParam, &array);
}

TEST_F(CategoryLists, AGroupIsShownByItsLastItemAndAListValueAsOneText) {
  Parametrizable* own = make("O", {{}, {{"A", {"g", "list"}}}});
  Parameters* parameters = own->parameters.get();
  auto* group = parameters->createChildObject<ParameterGroup>(Name("g"));
  auto* first = group->createChildObject<TypedParameter<double>>(Name("first"));
  auto* last = group->createChildObject<TypedParameter<String>>(Name("last"));
  last->value = String("on");
  group->items.pushBackItem(first);
  group->items.pushBackItem(last);
  auto* values = parameters->createChildObject<TypedParameter<List<double>>>(Name("list"));
  values->value.pushBackItem(1.5);
  values->value.pushBackItem(-2);
  parameters->addItem(group);
  parameters->addItem(values);
  owners[last] = "O.g/last";
  owners[values] = "O.list";
  ASSERT_EQ(own->setCategoryList(list, false), STATUS_SUCCESS);
  EXPECT_EQ(describe(), (Lines{"00000000 A*: g->O.g/last*, list->O.list*"}));
  const ListControl* shown = list->getItems().get(0)->index->getAs<ListControl>();
  EXPECT_EQ(str(static_cast<const TextControl*>(shown->getItems().get(0)->index.get())->value), "on");
  EXPECT_EQ(str(static_cast<const TextControl*>(shown->getItems().get(1)->index.get())->value), "[1.5 -2]");
  // The group's control is found under the group itself.
  EXPECT_NE(category(own, 0)->getMergedControl(group), nullptr);
  EXPECT_EQ(category(own, 0)->getMergedControl(last), nullptr);
  // Something that is no parameter gets no control.
  VornTest::LogCapture log;
  EXPECT_EQ(category(own, 0)->addEditControlParameter(Link<Object>(list), list, String("no")), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("parameter != nullptr"));
}

}  // namespace
