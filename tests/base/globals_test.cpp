// Globals: one table per process, usable from static initialisers, shared with dlopen'ed plug-ins.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "platform/base/Globals.h"
#include "tests/base/globals_static.h"

namespace {

int gFromThisUnit = 1;

// Runs during this unit's static initialisation, in whatever order the units come.
struct RegisterAtStart {
  RegisterAtStart() { Globals::getInstance()->set("globals_test.thisUnit", &gFromThisUnit); }
} gRegisterAtStart;

TEST(Globals, UsableDuringEveryUnitsStaticInitialisation) {
  EXPECT_EQ(Globals::getInstance()->get("globals_test.thisUnit"), &gFromThisUnit);
  EXPECT_EQ(Globals::getInstance()->get("globals_test.otherUnit"), globalsStaticOtherUnitObject());
  EXPECT_EQ(globalsStaticTableSeenByOtherUnit(), Globals::getInstance());
}

TEST(Globals, FirstObjectStoredUnderAKeyStays) {
  int first = 0, second = 0;
  Globals* globals = Globals::getInstance();
  EXPECT_EQ(globals->get("globals_test.first"), nullptr);
  EXPECT_EQ(globals->set("globals_test.first", &first), &first);
  EXPECT_EQ(globals->set("globals_test.first", &second), &first);  // the object stored before
  EXPECT_EQ(globals->get("globals_test.first"), &first);
  EXPECT_EQ(globals->get(nullptr), nullptr);
}

TEST(Globals, APluginLoadedWithDlopenSharesTheTable) {
  void* plugin = dlopen(VORN_GLOBALS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  using TableFunction = void* (*)();
  using GetFunction = void* (*)(const char*);
  auto pluginTable = reinterpret_cast<TableFunction>(dlsym(plugin, "vornTestPluginGlobals"));
  auto pluginGet = reinterpret_cast<GetFunction>(dlsym(plugin, "vornTestPluginGet"));
  ASSERT_NE(pluginTable, nullptr);
  ASSERT_NE(pluginGet, nullptr);
  EXPECT_EQ(pluginTable(), Globals::getInstance());
  EXPECT_EQ(pluginGet("globals_test.thisUnit"), &gFromThisUnit);
  // The plug-in's own static initialiser stored an object that the executable finds.
  void* fromPlugin = Globals::getInstance()->get("globals_plugin.object");
  ASSERT_NE(fromPlugin, nullptr);
  EXPECT_EQ(*static_cast<int*>(fromPlugin), 4711);
  dlclose(plugin);
}

}  // namespace
