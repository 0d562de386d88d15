// The creators of F64 to I8, I16 and S64, in the five shapes.
#include "exchange/connections/WideAndSmallTypedPairs.h"

VORN_WIDE_AND_SMALL_FROM_DOUBLE(VORN_TYPED_INSTANTIATE_PAIR)
