// The creators of U16, I8 and I16 to the same type, in the five shapes.
#include "exchange/connections/WideAndSmallTypedPairs.h"

VORN_WIDE_AND_SMALL_SAME_TYPE(VORN_TYPED_INSTANTIATE_PAIR)
