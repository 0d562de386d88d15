// The creators of unsigned int into unsigned long long and unsigned long long into double, and the
// connections they make.
#include "exchange/connections/FirstNativePairs.h"

VORN_FIRST_NATIVE_PAIRS_UNSIGNED_64(VORN_TYPED_INSTANTIATE_PAIR)
