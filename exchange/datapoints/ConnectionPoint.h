// Vorn::ConnectionPoint: one end of a connection, a query result after array translation. The
// selected elements are regrouped into the one type that the typed connections handle:
//   1 element      a single value of the element type
//   2 to 4         one value of "Vector<element,count>"
//   more           count elements of "Vorn::LargeArray<element>"
//   bits of a word a bit field over the smallest word of 8, 16, 32 or 64 bits that holds them,
//                  starting at the byte of the lowest selected bit and never reaching past the
//                  word it was cut from
// and the address moves to the first selected element. Vectors and large arrays are first
// flattened into their elements. A regrouped type that is not registered leaves a null type.
#pragma once

#include "exchange/datapoints/DataPointInfo.h"
#include "exchange_types/QueryResult.h"

namespace Vorn {

class ConnectionPoint : public DataPoint::QueryResult {
 public:
  // The empty end: no instance, no group, no extra data, no element.
  ConnectionPoint();
  // queryResult with the elements that dataPoint selects (all when it selects none).
  ConnectionPoint(const DataPointInfo& dataPoint, const DataPoint::QueryResult& queryResult);
  // queryResult with the elements begin to end when isArrayItem, else all.
  ConnectionPoint(const DataPoint::QueryResult& queryResult, bool isArrayItem, int begin, int end);
  // other moved to another buffer: the same point at newData.
  ConnectionPoint(const ConnectionPoint& other, void* newData);

  void set(const DataPoint::QueryResult& queryResult, bool isArrayItem, int begin, int end);

  // Vectors become their elements, large arrays their element type.
  void explodeArray();
  // Selects the elements begin to end (DataPointInfo::END: the last) and regroups them; for a
  // bit field begin and end are bit numbers of its word. The range is not checked against the
  // point: it has been resolved before, or comes from a connection's own record.
  void arrayTranslation(int begin, int end);
  // The point as a query result and the id of a point of its element count: "__dummy", or
  // "__dummy[0:n-1]" for n elements.
  void extractDataPoint(DataPointInfo& dataPoint, DataPoint::QueryResult& queryResult) const;

  // The element type before regrouping (for a bit field, the bit-array type it was cut from).
  const Descriptor* itemDescriptor;
};

}  // namespace Vorn
