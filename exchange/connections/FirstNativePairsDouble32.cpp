// The creators between double and the 32-bit integers, and the connections they make.
#include "exchange/connections/FirstNativePairs.h"

VORN_FIRST_NATIVE_PAIRS_DOUBLE_32(VORN_TYPED_INSTANTIATE_PAIR)
