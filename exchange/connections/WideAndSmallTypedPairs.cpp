// The registration of the pairs of WideAndSmallTypedPairs.h; the creators are instantiated in
// the WideAndSmallPairs*.cpp units.
#include "exchange/connections/WideAndSmallTypedPairs.h"

namespace Vorn {

void registerWideAndSmallTypedPairs(ConnectionFactoryRegistrator& registrator) {
  WideAndSmallPairs::enterAll<WideAndSmallPairs::AllPairs>(registrator);
}

}  // namespace Vorn
