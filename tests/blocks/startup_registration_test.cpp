// What the block framework and the block library register before main, in their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/StartupRegistration.h"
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
  EXPECT_EQ(names, (std::vector<std::string>{"SimulinkGlobalRoot", "g_simulinkHook"}));
  // Only the modelling tool's side makes its root: on the target the name stays unbound.
  EXPECT_EQ(Globals::getInstance()->get("SimulinkGlobalRoot"), nullptr);
  // None of the library's registrations is built yet.
  EXPECT_TRUE(BlocksStartup::getLibraryRegistrations().empty());
}

}  // namespace
