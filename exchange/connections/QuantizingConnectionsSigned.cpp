// The quantizing creators of the Signed policies, and the connections they make.
#include "exchange/connections/QuantizingConnections.h"

VORN_QUANTIZING_SIGNED(VORN_TYPED_INSTANTIATE_PAIR)
