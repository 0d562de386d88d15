// The creators of the pairs between F64 and F32, in the five shapes.
#include "exchange/connections/WideAndSmallTypedPairs.h"

namespace Vorn {

VORN_WIDE_AND_SMALL_DOUBLE_AND_FLOAT(VORN_WIDE_AND_SMALL_INSTANTIATE)

}  // namespace Vorn
