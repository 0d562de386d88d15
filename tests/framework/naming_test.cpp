// The process-wide counters of object names, each seen from a fresh process: temporary names
// start at "_1_", and automatic child names share their numbers with Objects::generateID.
#include <gtest/gtest.h>

#include "framework/objects/AutoName.h"
#include "framework/objects/Objects.h"
#include "tests/support/fresh_process.h"

namespace {

TEST(NamingCountersTest, TemporaryNamesCountFromOne) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    EXPECT_EQ(AutoName::getTemporaryName(), "_1_");
    EXPECT_EQ(AutoName::getTemporaryName(), "_2_");
    EXPECT_EQ(AutoName::getTemporaryName(), "_3_");
  });
}

TEST(NamingCountersTest, AutomaticNamesTakeTheNextNumberOfGenerateId) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    EXPECT_EQ(Objects::generateID(), 1u);
    Objects root(String("root"));
    Object parentObject;
    parentObject.parent = &root;
    EXPECT_EQ(parentObject.setName(Name("p")), STATUS_SUCCESS);
    Object child;
    child.parent = &parentObject;
    EXPECT_EQ(child.setName(), STATUS_SUCCESS);
    EXPECT_EQ(child.getName(), Name("root/p/2"));
    EXPECT_EQ(root.getObject(Name("root/p/2")), &child);
    EXPECT_EQ(Objects::generateID(), 3u);
    // Temporary names count apart.
    EXPECT_EQ(AutoName::getTemporaryName(), "_1_");
  });
}

}  // namespace
