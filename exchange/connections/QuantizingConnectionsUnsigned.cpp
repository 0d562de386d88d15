// The quantizing creators of the Unsigned policies, and the connections they make.
#include "exchange/connections/QuantizingConnections.h"

VORN_QUANTIZING_UNSIGNED(VORN_TYPED_INSTANTIATE_PAIR)
