// The creators of float to float and int to int, and the connections they make.
#include "exchange/connections/FirstNativePairs.h"

VORN_FIRST_NATIVE_PAIRS_SAME_TYPE(VORN_TYPED_INSTANTIATE_PAIR)
