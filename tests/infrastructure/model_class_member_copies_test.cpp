// A copy through the descriptor of each simulation-model, parameter, processing, user-interface,
// category, measurement, preset and solver class takes each of its members, its bases'
// included, as the member's kind says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/collections/ListBasedDescriptor.h"
#include "framework/reflection/Field.h"
#include "tests/infrastructure/model_class_members.h"
#include "tests/infrastructure/model_class_samples.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;
using namespace VornTest::ModelMembers;

TEST(ModelClassMembers, ACopyThroughEachClassesDescriptorTakesEachMemberByItsKind) {
  forEachClass([](const auto& tag) {
    using C = typename std::decay_t<decltype(tag)>::Type;
    forEachMemberOf<C>([&](const auto& row) {
      using Row = std::decay_t<decltype(row)>;
      using T = typename Row::Class;
      SCOPED_TRACE(std::string(tag.name) + " copies " + text(T::getClassDescriptor()->getClassName()) + "." + row.name);
      Made<C> source;
      Made<C> destination;
      T& from = *source.object;
      T& to = *destination.object;
      MemberCase<Row> member(from.*row.pointer, to.*row.pointer, source.object, destination.object);
      LogCapture log;
      ASSERT_EQ(C::getClassDescriptor()->set(destination.instance(), source.instance()), STATUS_SUCCESS);
      EXPECT_TRUE(log.texts().empty()) << "the copy runs no setter";
      member.expectCopied();
    });
  });
}

}  // namespace
