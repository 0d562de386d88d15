// A second unit that uses the table from its static initialiser.
#include "platform/base/Globals.h"
#include "tests/base/globals_static.h"

namespace {

int gFromOtherUnit = 2;
Globals* gSeen = nullptr;

struct RegisterAtStart {
  RegisterAtStart() {
    gSeen = Globals::getInstance();
    gSeen->set("globals_test.otherUnit", &gFromOtherUnit);
  }
} gRegisterAtStart;

}  // namespace

void* globalsStaticOtherUnitObject() { return &gFromOtherUnit; }
Globals* globalsStaticTableSeenByOtherUnit() { return gSeen; }
