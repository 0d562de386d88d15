// The creators of the Boolean and byte pairs, and the connections they make.
#include "exchange/connections/BooleanAndBytePairs.h"

VORN_BOOLEAN_AND_BYTE_PAIRS(VORN_TYPED_INSTANTIATE_PAIR)
