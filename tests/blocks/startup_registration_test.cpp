// What the block framework and the block library register before main, in their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/StartupRegistration.h"
#include "framework/reflection/Descriptors.h"
#include "platform/base/Globals.h"

namespace {

using BlocksStartup::Registration;

TEST(BlocksStartup, TheFrameworkUnitRegistersAtLoadInItsOrder) {
  std::vector<std::string> names;
  for (const Registration& each : BlocksStartup::getFrameworkRegistrations()) {
    SCOPED_TRACE(each.name);
    EXPECT_TRUE(each.registered);
    names.push_back(each.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"SimulinkGlobalRoot", "g_simulinkHook", "AsyncBlock",
                                             "Pin::dummyGroup", "Pin", "Pins", "Pinout", "Block",
                                             "LogSimulinkDelegates"}));
  // Only the modelling tool's side makes its root: on the target the name stays unbound.
  EXPECT_EQ(Globals::getInstance()->get("SimulinkGlobalRoot"), nullptr);
}

TEST(BlocksStartup, TheLibraryUnitRegistersItsClassesAndSetsUpTheBlockRegistriesUnbound) {
  std::vector<std::string> names;
  for (const Registration& each : BlocksStartup::getLibraryRegistrations()) {
    SCOPED_TRACE(each.name);
    EXPECT_TRUE(each.registered);
    if (each.kind == Registration::Kind::ReflectedClass) {
      ASSERT_NE(each.describe, nullptr);
      EXPECT_EQ(Descriptors::get(each.name), each.describe());
    } else if (each.kind == Registration::Kind::StaticObject) {
      // The record the hook hands the modelling tool's adapter.
      EXPECT_STREQ(each.name, "VnConnect");
    } else {
      EXPECT_EQ(each.kind, Registration::Kind::NamedGlobal);
    }
    names.push_back(each.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Matlab::SeparateCommand", "Matlab::SingleCommand", "VnConnect",
                                             "RFM::Settings", "RFM::Functor", "VnOutputList", "VnInputList"}));
  // The items' own types wait for a block's size set-up.
  EXPECT_EQ(Descriptors::get("RFM::Data<F64>"), nullptr);
  EXPECT_EQ(Descriptors::get("RFM::Data"), nullptr);
  // The registries were set up unbound: no map stood under either name at load (each entry's
  // registered says so). Whether one exists now depends on the blocks that started since, in
  // this process.
}

}  // namespace
