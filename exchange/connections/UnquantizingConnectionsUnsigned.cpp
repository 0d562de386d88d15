// The unquantizing creators of the Unsigned policies, and the connections they make.
#include "exchange/connections/UnquantizingConnections.h"

VORN_UNQUANTIZING_UNSIGNED(VORN_TYPED_INSTANTIATE_PAIR)
