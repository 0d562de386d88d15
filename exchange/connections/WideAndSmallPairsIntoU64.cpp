// The creators of the pairs into U64 and of S64 to S64, in the five shapes.
#include "exchange/connections/WideAndSmallTypedPairs.h"

VORN_WIDE_AND_SMALL_INTO_U64(VORN_TYPED_INSTANTIATE_PAIR)
