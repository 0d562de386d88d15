// The registration of the first half of the native pairs; the creators are instantiated in the
// list's other source files.
#include "exchange/connections/FirstNativePairs.h"

namespace Vorn {

void registerFirstNativePairs(ConnectionFactoryRegistrator& registrator) {
  VORN_FIRST_NATIVE_PAIRS(VORN_REGISTER_TYPED_PAIR)
}

}  // namespace Vorn
