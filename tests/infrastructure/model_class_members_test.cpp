// The member list of the simulation-model, parameter, processing, user-interface, category,
// measurement, preset and solver classes against their descriptors: every reflected member is
// a field of its class at the member's place and of the member's type, every unreflected one is
// in no descriptor, and every own field of a class is a reflected member of the list. (Beside
// this: the copies through each class's descriptor, and the texts, which carry no unreflected
// member.)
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

// ---- the fields ----

TEST(ModelClassMembers, EachReflectedMemberIsAFieldOfItsClassAtItsPlaceOfItsType) {
  forEachMember([](const auto& row) {
    using Row = std::decay_t<decltype(row)>;
    using T = typename Row::Class;
    using M = typename Row::Type;
    const Descriptor* const type = T::getClassDescriptor();
    SCOPED_TRACE(text(type->getClassName()) + "." + row.name);
    const Field* const field = type->getField(String(row.name));
    if constexpr (!Row::reflected) {
      EXPECT_TRUE(field == nullptr) << "not a field of the class nor of a base";
    } else {
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->getParent(), type) << "the class's own field";
      EXPECT_EQ(static_cast<std::size_t>(field->getOffset()), row.offset);
      // The field reaches the member itself.
      Made<T> made;
      EXPECT_EQ(field->getMemberInstance(made.instance()).instance, &(made.object->*row.pointer));
      const Descriptor* const fieldType = field->getType();
      ASSERT_NE(fieldType, nullptr);
      EXPECT_EQ(fieldType, DescriptorHelper<M>::getDescriptor());
      const auto* const container = dynamic_cast<const ListBasedDescriptor*>(fieldType);
      switch (Row::kind) {
        case Kind::Value:
          EXPECT_FALSE(fieldType->isArray() || fieldType->isLink());
          break;
        case Kind::Link:
          EXPECT_TRUE(fieldType->isLink());
          break;
        case Kind::Links:
          ASSERT_NE(container, nullptr);
          EXPECT_FALSE(container->isMapArray() || container->isKeyBased());
          ASSERT_NE(container->child, nullptr);
          EXPECT_TRUE(container->child->isLink());
          break;
        case Kind::Set:
          ASSERT_NE(container, nullptr);
          EXPECT_TRUE(container->isKeyBased());
          EXPECT_FALSE(container->isMapArray());
          ASSERT_NE(container->child, nullptr);
          EXPECT_FALSE(container->child->isLink());
          break;
        case Kind::Integers:
          ASSERT_NE(container, nullptr);
          EXPECT_FALSE(container->isMapArray() || container->isKeyBased());
          EXPECT_EQ(container->child, DescriptorHelper<I32>::getDescriptor());
          break;
        case Kind::LinkMap:
          EXPECT_TRUE(fieldType->isMapArray());
          break;
        case Kind::Own:
        case Kind::Scratch:
          ADD_FAILURE() << "an own resource or scratch room is reflected";
          break;
      }
    }
  });
}

// The other way round: a field of a class's own is a reflected member of the list.
TEST(ModelClassMembers, EveryOwnFieldOfAClassIsAReflectedMemberOfTheList) {
  forEachClass([](const auto& tag) {
    using C = typename std::decay_t<decltype(tag)>::Type;
    SCOPED_TRACE(tag.name);
    std::vector<std::string> listed;
    forEachMember([&](const auto& row) {
      using Row = std::decay_t<decltype(row)>;
      if constexpr (std::is_same_v<typename Row::Class, C> && Row::reflected) listed.emplace_back(row.name);
    });
    const Descriptor::FieldMap& fields = C::getClassDescriptor()->getFields();
    EXPECT_EQ(static_cast<size_t>(fields.getCount()), listed.size());
    for (Integer i = 0; i < fields.getCount(); ++i) {
      const std::string name = text(fields.getValueAt(i).getName());
      EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
    }
  });
}

}  // namespace
