// The middle lines of the registration order: double with float, the Boolean and byte pairs and
// the single bits.
#include "exchange/connections/ConnectionTypes.h"

namespace Vorn::ConnectionTypes {

template void registerLines<kMiddleLinesBegin, kLastLinesBegin>(ConnectionFactoryRegistrator&);

}  // namespace Vorn::ConnectionTypes
