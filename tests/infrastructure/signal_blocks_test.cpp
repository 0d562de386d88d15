// Signal blocks and their registry, and the reflected classes of the infrastructure.
#include <gtest/gtest.h>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "infrastructure/SignalBlocks.h"
#include "infrastructure/services/ServiceLauncher.h"
#include "infrastructure/services/Services.h"
#include "tests/infrastructure/registry_fixture.h"

namespace {

class SignalBlocksTest : public ::testing::Test {
 protected:
  SignalBlock* block(const char* name) { return mTree.createChildObject<SignalBlock>(Name(name)); }

  VornTest::TestTree mTree;
  SignalBlocks mBlocks;
};

TEST_F(SignalBlocksTest, TheFirstRegistrationOfANameKeepsItsOwnerAndBlock) {
  SignalBlock* first = block("a1");
  SignalBlock* second = block("a2");
  mBlocks.addItem("a", "X", first);
  mBlocks.addItem("a", "Y", second);
  EXPECT_TRUE(mBlocks.hasItem("a"));
  String owner;
  mBlocks.getOwner("a", owner);
  EXPECT_EQ(owner, "X");
  ASSERT_EQ(mBlocks.items.getCount(), 1);
  EXPECT_EQ(mBlocks.items[0].get(), first);

  mBlocks.addItem("b", "Y", second);
  EXPECT_EQ(mBlocks.items.getCount(), 2);
  EXPECT_EQ(mBlocks.items[1].get(), second);
}

TEST_F(SignalBlocksTest, AnUnknownNameLeavesTheOwnerText) {
  mBlocks.addItem("a", "X", block("a"));
  String owner("kept");
  mBlocks.getOwner("b", owner);
  EXPECT_EQ(owner, "kept");
  EXPECT_FALSE(mBlocks.hasItem("b"));
}

TEST_F(SignalBlocksTest, ClearForgetsTheNamesAndLeavesTheBlocksInTheTree) {
  SignalBlock* a = block("a");
  mBlocks.addItem("a", "X", a);
  mBlocks.addItem("b", "X", block("b"));
  mBlocks.clear();
  EXPECT_FALSE(mBlocks.hasItem("a"));
  EXPECT_FALSE(mBlocks.hasItem("b"));
  EXPECT_EQ(mBlocks.items.getCount(), 0);
  EXPECT_EQ(mTree.getObject(Name("root/a")), a);
  EXPECT_NE(mTree.getObject(Name("root/b")), nullptr);
  // The block no longer counts the registry's link.
  EXPECT_EQ(a->links.getNext(), &a->links);
  // And the names may be registered again.
  mBlocks.addItem("a", "Z", a);
  String owner;
  mBlocks.getOwner("a", owner);
  EXPECT_EQ(owner, "Z");
}

TEST_F(SignalBlocksTest, AnAssignedRegistryHoldsTheSameNamesAndBlocks) {
  SignalBlock* a = block("a");
  mBlocks.addItem("a", "X", a);
  SignalBlocks copy;
  copy.addItem("other", "Y", block("other"));
  copy = mBlocks;
  EXPECT_FALSE(copy.hasItem("other"));
  String owner;
  copy.getOwner("a", owner);
  EXPECT_EQ(owner, "X");
  ASSERT_EQ(copy.items.getCount(), 1);
  EXPECT_EQ(copy.items[0].get(), a);
}

// ---- reflected classes ----

struct FieldRow {
  const char* name;
  const char* type;
  bool transient;
  bool setter;
};

struct ClassRow {
  const char* name;
  const char* superclass;  // "" for none
  std::vector<FieldRow> fields;
};

TEST(InfrastructureDescriptors, TheClassesHaveTheirSuperclassesFieldsAndSetters) {
  const ClassRow rows[] = {
      {"SignalBlock", "Object", {}},
      {"SignalBlocks", "", {{"items", "List<Link<SignalBlock>>", true, false}}},
      {"Service", "Object", {}},
      {"ServiceInfo",
       "",
       {{"service", "String", false, false},
        {"description", "String", false, false},
        {"category", "String", false, false},
        {"visible", "Boolean", false, false},
        {"autorun", "Boolean", false, false},
        {"instance", "Link<Service>", false, false},
        {"activated", "Boolean", false, true}}},
      {"Plugin",
       "Object",
       {{"libFileTime", "DateTime", false, false},
        {"services", "ListSet<ServiceInfo>", false, false},
        {"version", "String", false, false}}},
      {"Services",
       "Object",
       {{"plugins", "ListSet<Link<Plugin>>", false, false},
        {"mainService", "Link<Vorn::MainExecution>", false, false}}},
      {"Vorn::MainExecution", "Service", {{"running", "Boolean", false, true}}},
      {"ServiceLauncherSettings",
       "Object",
       {{"serviceToRun", "String", false, false}, {"dataPath", "Path", false, false}}},
  };
  for (const ClassRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Descriptor* descriptor = Descriptors::get(row.name);
    ASSERT_NE(descriptor, nullptr);
    const Descriptor* superclass = descriptor->getSuperclass();
    EXPECT_EQ(superclass != nullptr ? superclass->getName().getFullName() : String(), row.superclass);
    EXPECT_EQ(descriptor->fields.getCount(), static_cast<Integer>(row.fields.size()));
    for (const FieldRow& field : row.fields) {
      SCOPED_TRACE(field.name);
      const Field* found = descriptor->getField(field.name);
      ASSERT_NE(found, nullptr);
      ASSERT_NE(found->getType(), nullptr);
      EXPECT_EQ(found->getType()->getName().getFullName(), field.type);
      EXPECT_EQ(static_cast<bool>(found->transient), field.transient);
      EXPECT_EQ(found->getSetCallback() != nullptr, field.setter);
    }
  }
}

TEST(InfrastructureDescriptors, WritingRunningGoesThroughTheSetter) {
  Vorn::MainExecution main;
  EXPECT_TRUE(main.getRunning());
  EXPECT_EQ(main.setProperty("running", "false"), STATUS_SUCCESS);
  EXPECT_FALSE(main.getRunning());
  EXPECT_EQ(main.setProperty("running", "true"), STATUS_SUCCESS);
  EXPECT_TRUE(main.getRunning());
  main.stop();
  EXPECT_FALSE(main.getRunning());
  EXPECT_EQ(main.update(), STATUS_SUCCESS);
}

TEST(InfrastructureDescriptors, NewRecordsHoldTheirDefaults) {
  const ServiceInfo info;
  EXPECT_TRUE(info.visible);
  EXPECT_FALSE(info.autorun);
  EXPECT_TRUE(info.firstGet);
  EXPECT_FALSE(info.activated);
  EXPECT_EQ(info.plugin, nullptr);
  EXPECT_TRUE(Plugin().transient);
  EXPECT_TRUE(Services().transient);
  // Without a plug-in, activation does nothing.
  ServiceInfo idle;
  EXPECT_EQ(idle.setActivated(true), STATUS_SUCCESS);
  EXPECT_EQ(idle.getInstance(), nullptr);
}

}  // namespace
