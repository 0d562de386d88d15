// Vorn::TypedConnectionPoint<T, M>: what a typed connection knows of one of its ends, for the
// element type T under the modifier M, besides the element's address:
//   Data                                       the element type
//   ExtraData                                  the constant record the end needs at each step
//                                              (Vorn::NoType for the native types)
//   SerializedExtraData                        that record as peers send it
//   retreiveExtraDataFromQueryResult(p, extra) fills the record from a connection point
//   rebuildDataPoint(address, extra)           the end as a query result again
//   acceptsPoint(p)                            optional: false (logged) when p cannot be an end
//                                              of this type; the creators ask it of every end
//                                              before they build (Internal::acceptsEnd)
//
// The primary template serves the eleven native element types; vectors, large arrays, quantized
// values and bits specialise it.
#pragma once

#include "exchange/datapoints/ConnectionPoint.h"
#include "exchange/modifiers/Modifiers.h"
#include "framework/reflection/DescriptorHelper.h"
#include "numeric/TypeLists.h"

namespace Vorn {

namespace Internal {

// One element of type at address (no type for a null address), no group, no extra data.
DataPoint::QueryResult nativeDataPoint(void* address, const Descriptor* type);

template <class T>
inline constexpr bool isNativeElement = VornNumeric::isInList<T, VornNumeric::NativeElementTypes>;

}  // namespace Internal

template <class T, class M>
struct TypedConnectionPoint {
  static_assert(Internal::isNativeElement<T>, "no connection-point policy for this type");

  typedef T Data;
  typedef NoType ExtraData;
  typedef NoType SerializedExtraData;

  static void retreiveExtraDataFromQueryResult(const ConnectionPoint&, ExtraData&) {}
  static DataPoint::QueryResult rebuildDataPoint(void* const& address, const ExtraData&) {
    return Internal::nativeDataPoint(address, DescriptorHelper<T>::getDescriptor());
  }
};

namespace Internal {

// Whether point may be an end of Policy's type: the policy's acceptsPoint, or true for a policy
// whose ends need nothing of their points.
template <class Policy>
bool acceptsEnd(const ConnectionPoint& point) {
  if constexpr (requires { Policy::acceptsPoint(point); }) {
    return Policy::acceptsPoint(point);
  } else {
    return true;
  }
}

// Every point of points may be an end of Policy's type.
template <class Policy>
bool acceptsEnds(const List<ConnectionPoint>& points) {
  if constexpr (requires(const ConnectionPoint& point) { Policy::acceptsPoint(point); }) {
    for (Integer i = 0; i < points.getCount(); ++i) {
      if (!Policy::acceptsPoint(points[i])) return false;
    }
  }
  return true;
}

}  // namespace Internal

}  // namespace Vorn
