// The unquantizing creators of the Signed policies, and the connections they make.
#include "exchange/connections/UnquantizingConnections.h"

VORN_UNQUANTIZING_SIGNED(VORN_TYPED_INSTANTIATE_PAIR)
