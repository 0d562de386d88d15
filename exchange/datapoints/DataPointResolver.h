// The pairing of the two ends of a connection element range by element range: the process side
// (the model or a driver interface, the master) and the exchanger side (the slave), each a
// parsed id over the query result of its lookup.
//
// Both sides are cut into their selected ranges; vectors count as their elements and bit arrays
// as the bits of their word, a single selected bit becoming a point of its own. The sides are
// then paired by element count: each pair covers the same number of elements on both sides,
// and every selected element of either side is in exactly one pair. Sides that select different
// numbers of elements, a range outside its point, a point without data or without elements are
// refused (-1).
#pragma once

#include "exchange/datapoints/DataPointInfo.h"
#include "exchange_types/QueryResult.h"

// One side.
class DataPointResolver {
 public:
  DataPointResolver(const DataPointInfo& dataId, const Vorn::DataPoint::QueryResult& data);

  // Takes count elements (at most those left in the current range) from the front of the
  // current range into dataPointInfo.
  void use(int count, DataPointInfo& dataPointInfo);
  // Rewrites mData and dataId for vectors and bit arrays; false when the selection cannot be
  // served (a selected bit outside its word).
  bool convertSpecialType(DataPointInfo& dataId);
  bool hasElementsLeft() const { return mCurrentDataSize > 0; }

  // The side's ranges, one info each, in order.
  List<DataPointInfo> mDataInfos;
  // The side's query result after the conversion (sharing the extra data of the one given).
  Vorn::DataPoint::QueryResult mData;
  // Elements selected over all ranges; -1 when a range lies outside the point.
  Integer mTotalSize;
  Integer mCurrentInfo;
  // Elements left in the current range (0 when all are used).
  Integer mCurrentDataSize;
};

class DataPointsResolver {
 public:
  struct DataPointPair {
    DataPointInfo masterDataPointInfo;
    DataPointInfo slaveDataPointInfo;
  };

  DataPointsResolver() = default;

  // 0 and the pairs in element order, or -1 (the pairs as far as they got).
  int resolve(const DataPointInfo& masterDataPointInfo, const Vorn::DataPoint::QueryResult& masterDataPointInstance,
              const DataPointInfo& slaveDataPointInfo, const Vorn::DataPoint::QueryResult& slaveDataPointInstance);

  Vorn::DataPoint::QueryResult mMasterDataPointInstance;
  Vorn::DataPoint::QueryResult mSlaveDataPointInstance;
  List<DataPointPair> mItems;
};
