// The creators of double to double, and the connections they make.
#include "exchange/connections/FirstNativePairs.h"

VORN_FIRST_NATIVE_PAIRS_DOUBLE(VORN_TYPED_INSTANTIATE_PAIR)
