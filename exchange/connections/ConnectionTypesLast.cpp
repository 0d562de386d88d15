// The last lines of the registration order: the 8-, 16- and 64-bit integers to themselves and
// with double.
#include "exchange/connections/ConnectionTypes.h"

namespace Vorn::ConnectionTypes {

template void registerLines<kLastLinesBegin, kLineCount>(ConnectionFactoryRegistrator&);

}  // namespace Vorn::ConnectionTypes
