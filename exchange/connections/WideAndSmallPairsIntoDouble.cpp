// The creators of U8, I8, I16 and S64 to F64, in the five shapes.
#include "exchange/connections/WideAndSmallTypedPairs.h"

VORN_WIDE_AND_SMALL_INTO_DOUBLE(VORN_TYPED_INSTANTIATE_PAIR)
