// Category lists: Parametrizable::setCategoryList over a chain of three objects with 200
// parameters in 10 categories (the list and its item controls reused from build to build, as
// a form is refreshed), beside adding the same number of category lists and text controls with
// addItem directly, in one run; the target is build/direct <= 3.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "framework/objects/Objects.h"
#include "infrastructure/controls/ListControl.h"
#include "infrastructure/controls/Parametrizable.h"
#include "infrastructure/controls/ValueControls.h"
#include "infrastructure/parameter_model/TypedParameter.h"

namespace {

constexpr int kParameters = 200;
constexpr int kCategories = 10;
constexpr int kPerCategory = kParameters / kCategories;

class Root : public Objects {
 public:
  Root() : Objects(String("root")) {}
  ~Root() override { deleteAllObjects(); }
};

String parameterName(int i) { return String::format("p%0", i); }

// Three objects, each inheriting from the next. Object k defines the parameters of categories
// 3k to 3k+3 (the fourth shared with its neighbour, whose definition it overrides) and lists
// those categories; the last one lists the tenth as well.
struct Chain {
  explicit Chain(Root& root) {
    Parametrizable* previous = nullptr;
    std::vector<Category*> categories(kCategories, nullptr);
    for (int k = 2; k >= 0; --k) {
      Parametrizable* object = root.createChildObject<Parametrizable>(Name(String::format("object%0", k)));
      Parameters* own = object->createChildObject<Parameters>(Name("parameters"));
      Categories* shown = object->createChildObject<Categories>(Name("categories"));
      object->parameters = own;
      object->categories = shown;
      object->inherited = previous;
      const int last = k == 2 ? kCategories - 1 : 3 * k + 3;
      for (int c = 3 * k; c <= last; ++c) {
        if (categories[c] == nullptr) {
          categories[c] = shown->createChildObject<Category>(Name(String::format("category%0", c)));
          for (int i = c * kPerCategory; i < (c + 1) * kPerCategory; ++i) categories[c]->addName(parameterName(i));
        }
        shown->items.pushBackItem(categories[c]);
        for (int i = c * kPerCategory; i < (c + 1) * kPerCategory; ++i) {
          auto* parameter = own->createChildObject<TypedParameter<double>>(Name(parameterName(i)));
          parameter->value = i * 0.5;
          own->addItem(parameter);
        }
      }
      previous = object;
    }
    top = previous;
  }
  Parametrizable* top = nullptr;
};

// The text controls of the list's categories.
int countControls(const ListControl& list) {
  int count = 0;
  for (Integer i = 0; i < list.getItems().getCount(); ++i) {
    count += static_cast<const ListControl*>(list.getItems().get(i)->index.get())->getItems().getCount();
  }
  return count;
}

void BM_SetCategoryListOverAChainOfThree(benchmark::State& state) {
  Root root;
  Chain chain(root);
  ListControl* list = root.createChildObject<ListControl>(Name("list"));
  if (chain.top->setCategoryList(list, true) != STATUS_SUCCESS) state.SkipWithError("the build fails");
  for (auto _ : state) benchmark::DoNotOptimize(chain.top->setCategoryList(list, true));
  state.counters["categories"] = static_cast<double>(list->getItems().getCount());
  state.counters["controls"] = static_cast<double>(countControls(*list));
  if (list->getItems().getCount() != kCategories || countControls(*list) != kParameters) {
    state.SkipWithError("the list does not hold one control per parameter");
  }
}
BENCHMARK(BM_SetCategoryListOverAChainOfThree);

void BM_AddItemsDirectly(benchmark::State& state) {
  Root root;
  Chain chain(root);
  // The same winning parameters, with their names as labels.
  Parameters* merged = root.createChildObject<Parameters>(Name("merged"));
  if (chain.top->setParameterList(merged) != STATUS_SUCCESS || merged->parameters.getCount() != kParameters) {
    state.SkipWithError("the parameter list is not the chain's 200");
    return;
  }
  std::vector<const Object*> parameters;
  std::vector<String> labels;
  for (Integer i = 0; i < merged->parameters.getCount(); ++i) {
    parameters.push_back(merged->parameters[i].get());
    labels.push_back(merged->parameters[i]->getName().getShortName());
  }
  ListControl* list = root.createChildObject<ListControl>(Name("list"));
  for (auto _ : state) {
    (void)list->setEmpty();
    for (int c = 0; c < kCategories; ++c) {
      ListControl* category = list->addItem<ListControl>(nullptr);
      (void)category->setEmpty();
      for (int i = c * kPerCategory; i < (c + 1) * kPerCategory; ++i) {
        category->addItem<TextControl>(parameters[static_cast<size_t>(i)])->setLabel(labels[static_cast<size_t>(i)]);
      }
    }
    benchmark::DoNotOptimize(list);
  }
  state.counters["controls"] = static_cast<double>(countControls(*list));
}
BENCHMARK(BM_AddItemsDirectly);

}  // namespace
