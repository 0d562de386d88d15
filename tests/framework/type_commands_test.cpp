// The registry's "type" and "type_search" commands are found by name in the command table.
#include <gtest/gtest.h>

#include "framework/reflection/Descriptors.h"
#include "platform/base/Command.h"

namespace {

TEST(TypeCommands, TheRegistryEntersItsCommandsInTheTableAgainAfterAClear) {
  Descriptors::get("NoSuchType");  // creates the registry
  Descriptors* registry = descriptors()->get();
  Commands* table = Commands::getCommands();
  EXPECT_EQ(table->find("type"), &registry->getCommand);
  EXPECT_EQ(table->find("type_search"), &registry->searchCommand);
  // A root empties the table, then lets the registry register again.
  table->clear();
  EXPECT_EQ(table->find("type"), nullptr);
  EXPECT_EQ(registry->setCommands(), STATUS_SUCCESS);
  EXPECT_EQ(table->find("type"), &registry->getCommand);
  EXPECT_EQ(table->find("type_search"), &registry->searchCommand);
}

}  // namespace
