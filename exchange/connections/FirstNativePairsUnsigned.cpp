// The creators of double into unsigned short and unsigned char, unsigned short into double and
// unsigned int to itself, and the connections they make.
#include "exchange/connections/FirstNativePairs.h"

VORN_FIRST_NATIVE_PAIRS_UNSIGNED(VORN_TYPED_INSTANTIATE_PAIR)
