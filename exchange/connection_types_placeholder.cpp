// Placeholder until the registration of every type pair is built: the registration of all data
// types with the few keys that the exchange core needs first,
//
//   F64 -> F64   None, Copy, Scale      F32 -> F64   None      F64 -> F32   None
//   Vector<F64, N> -> Vector<F64, N> (N = 2 to 4) and LargeArray<F64> -> LargeArray<F64>:
//                None, Copy, Scale
//   the first half of the native pairs, in every shape (FirstNativePairs.h)
//
// each served by the typed connections' creator of its triple: single and consolidated
// connections and, under the Copy keys, the copies between exchangers; and the pairs of the
// 64-bit integers, of F64 and F32 and of the 8- and 16-bit integers (WideAndSmallTypedPairs.h),
// and the unquantizing connections of the quantized values into F64 (UnquantizingConnections.h)
// and the quantizing ones of F64 into them (QuantizingConnections.h).
#include "exchange/connections/ConnectionFactoryRegistrator.h"
#include "exchange/connections/FirstNativePairs.h"
#include "exchange/connections/QuantizingConnections.h"
#include "exchange/connections/UnquantizingConnections.h"
#include "exchange/connections/WideAndSmallTypedPairs.h"
#include "numeric/NumericTypes.h"
#include "platform/base/Log.h"

namespace Vorn {

namespace {

template <class S, class D, class M>
void enter(ConnectionFactoryRegistrator& registrator) {
  registrator.registerModifier<S, D, M>(DescriptorHelper<S>::getDescriptor(), DescriptorHelper<D>::getDescriptor(),
                                        M::getClassDescriptor());
}

}  // namespace

void ConnectionFactoryregisterAllDataTypes(ConnectionFactory& factory) {
  // The vector and large-array types, which connection points name when they regroup elements.
  if (VornNumeric::createDescriptors() != STATUS_SUCCESS) {
    Log::error("ConnectionFactory : some vector or large-array types could not be made");
  }
  ConnectionFactoryRegistrator registrator(factory);
  enter<F64, F64, Modifiers::None>(registrator);
  enter<F64, F64, Modifiers::Copy>(registrator);
  enter<F64, F64, Modifiers::Scale>(registrator);
  enter<F32, F64, Modifiers::None>(registrator);
  enter<F64, F32, Modifiers::None>(registrator);
  // Points that regroup F64 elements into vectors and runs.
  VornNumeric::forEachSize<VornNumeric::VectorSizes>([&registrator]<int N>() {
    enter<Vector<F64, N>, Vector<F64, N>, Modifiers::None>(registrator);
    enter<Vector<F64, N>, Vector<F64, N>, Modifiers::Copy>(registrator);
    enter<Vector<F64, N>, Vector<F64, N>, Modifiers::Scale>(registrator);
  });
  enter<LargeArray<F64>, LargeArray<F64>, Modifiers::None>(registrator);
  enter<LargeArray<F64>, LargeArray<F64>, Modifiers::Copy>(registrator);
  enter<LargeArray<F64>, LargeArray<F64>, Modifiers::Scale>(registrator);
  registerFirstNativePairs(registrator);
  registerWideAndSmallTypedPairs(registrator);
  registerUnquantizingConnections(registrator);
  registerQuantizingConnections(registrator);
}

}  // namespace Vorn
