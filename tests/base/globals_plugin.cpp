// A plug-in that is not linked with the base library: its references to Globals resolve to the
// executable that loads it.
#include "platform/base/Globals.h"

namespace {

int gPluginObject = 4711;

struct RegisterAtLoad {
  RegisterAtLoad() { Globals::getInstance()->set("globals_plugin.object", &gPluginObject); }
} gRegisterAtLoad;

}  // namespace

extern "C" void* vornTestPluginGlobals() { return Globals::getInstance(); }
extern "C" void* vornTestPluginGet(const char* key) { return Globals::getInstance()->get(key); }
