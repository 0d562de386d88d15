// The creators of the pairs between F64 and F32, in the five shapes.
#include "exchange/connections/WideAndSmallTypedPairs.h"

VORN_WIDE_AND_SMALL_DOUBLE_AND_FLOAT(VORN_TYPED_INSTANTIATE_PAIR)
