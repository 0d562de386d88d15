/*
 * Walks the type lists, asks for each type's descriptor so that it gets made, and folds the
 * outcomes into one status.
 */
#include "numeric/NumericTypes.h"

#include "numeric/LargeArray.h"
#include "numeric/QuantizedValue.h"
#include "numeric/TypeLists.h"
#include "numeric/Vector.h"

namespace VornNumeric {

Status createDescriptors() {
  bool complete = true;
  forEachVectorType<VectorElementTypes, VectorSizes>([&complete]<class T, int N>() {
    // The lookup stands left of &&, so it still runs once complete is false.
    complete = DescriptorHelper<Vector<T, N>>::getDescriptor() != nullptr && complete;
  });
  forEachType<LargeArrayElementTypes>([&complete]<class T>() {
    complete = DescriptorHelper<Vorn::LargeArray<T>>::getDescriptor() != nullptr && complete;
  });
  return complete ? STATUS_SUCCESS : STATUS_FAILURE;
}

}  // namespace VornNumeric
