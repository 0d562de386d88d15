// The text forms of the simulation-model, parameter, processing, user-interface, category,
// measurement, preset and solver classes leave out their unreflected members.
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

// The text forms leave out the unreflected members: a class's text holds no key of their names,
// and a set from it keeps them (but for the one a field's setter stores into).
TEST(ModelClassMembers, NoTextCarriesAnUnreflectedMember) {
  forEachClass([](const auto& tag) {
    using C = typename std::decay_t<decltype(tag)>::Type;
    ModelTargets targets;
    const ModelClass* const sampleRow = modelClass(tag.name);
    ASSERT_NE(sampleRow, nullptr);
    MadeModel sample(*sampleRow);
    sample.fill(targets);
    forEachMemberOf<C>([&](const auto& row) {
      using Row = std::decay_t<decltype(row)>;
      using T = typename Row::Class;
      if constexpr (!Row::reflected && Row::kind != Kind::Scratch) {
        SCOPED_TRACE(std::string(tag.name) + " keeps " + text(T::getClassDescriptor()->getClassName()) + "." + row.name);
        EXPECT_EQ(C::getClassDescriptor()->getField(String(row.name)), nullptr);
        Made<C> source;
        Made<C> destination;
        T& from = *source.object;
        T& to = *destination.object;
        MemberCase<Row> member(from.*row.pointer, to.*row.pointer, source.object, destination.object);
        // The sample's text, and the text of an instance whose member is set.
        for (const std::string& json : {sample.json(), modelJsonOf(source.instance())}) {
          const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
          ASSERT_TRUE(document.is_array() && document.size() >= 2 && document[1].contains(tag.name)) << json;
          EXPECT_FALSE(document[1][tag.name].contains(row.name)) << json;
          LogCapture log;  // a run read from text runs its command fields' setters
          const String value(json.c_str());
          ASSERT_EQ(C::getClassDescriptor()->set(destination.instance(),
                                                 Instance(&value, DescriptorHelper<String>::getDescriptor())),
                    STATUS_SUCCESS);
          if constexpr (!Row::readFromText) member.expectKept();
        }
      }
    });
  });
}

}  // namespace
