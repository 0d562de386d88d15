/*
 * Splits two selections into pairs of ranges of equal length. The DataPointResolver constructor
 * first converts vectors and bit arrays, then cuts the id into ranges and adds up their elements.
 * DataPointsResolver::resolve builds one such side for each end, compares the totals and calls use
 * on both with the same count until neither has elements left. The converted query results are
 * kept beside the pairs, since the indexes in the pairs refer to them.
 */
#include "exchange/datapoints/DataPointResolver.h"

#include "framework/reflection/BitDescriptor.h"
#include "framework/reflection/UniqueDescriptor.h"
#include "numeric/BitArray.h"
#include "numeric/Vector.h"

namespace {

using Vorn::DataPoint::QueryResult;

const Descriptor* bitArrayBase() { return getUniqueDescriptor<BitArrayDescriptor>(String("BitArray")); }

// Elements of info on data, -1 when info is invalid there.
Integer countOf(const DataPointInfo& info, const QueryResult& data) { return info.getElementCount(data.numDataPoint); }

}  // namespace

DataPointResolver::DataPointResolver(const DataPointInfo& dataId, const QueryResult& data)
    : mData(data), mTotalSize(-1), mCurrentInfo(0), mCurrentDataSize(-1) {
  // Conversion comes before the cut because it can change both the id and the number of elements
  // the ranges are checked against. A return before the end leaves mTotalSize at -1, which resolve
  // refuses.
  DataPointInfo converted(dataId);
  if (!convertSpecialType(converted)) return;
  converted.getSubPoints(mDataInfos);
  // The elements of every range, gaps between ranges not counted.
  long long total = 0;
  for (Integer i = 0; i < mDataInfos.getCount(); ++i) {
    const Integer count = countOf(mDataInfos[i], mData);
    if (count < 0) return;
    total += count;
  }
  if (total > DataPointInfo::END) return;
  mTotalSize = static_cast<Integer>(total);
  // Index 0 exists because getSubPoints appends at least one info.
  mCurrentDataSize = countOf(mDataInfos[0], mData);
}

void DataPointResolver::use(int count, DataPointInfo& dataPointInfo) {
  DataPointInfo& current = mDataInfos[mCurrentInfo];
  if (count >= mCurrentDataSize) {
    dataPointInfo = current;
    ++mCurrentInfo;
    mCurrentDataSize = mCurrentInfo < mDataInfos.getCount() ? countOf(mDataInfos[mCurrentInfo], mData) : 0;
    return;
  }
  // A whole point that is split is the range of all its elements (its own indexes are 0).
  if (!current.isArrayItem) current = DataPointInfo(current, 0, mData.numDataPoint - 1);
  // Taking 2 elements from 2:5 hands out 2:3 and leaves 4:5. An open range stays open: 3:end hands
  // out 3:4 and leaves 5:end, whose size is worked out again below.
  const int first = current.mFirstIndex;
  dataPointInfo = DataPointInfo(current, first, first + count - 1);
  current = DataPointInfo(current, first + count, current.mLastIndex);
  mCurrentDataSize = countOf(current, mData);
}

bool DataPointResolver::convertSpecialType(DataPointInfo& dataId) {
  const Descriptor* type = mData.instance.descriptor;
  if (type == nullptr) return true;
  if (type->isADescriptor(VectorCode::baseDescriptor())) {
    const BaseVectorDescriptor* vector = dynamic_cast<const BaseVectorDescriptor*>(type);
    if (vector == nullptr) return true;
    mData.numDataPoint = vector->getVectorSize();
    mData.instance.descriptor = vector->getVectorItemDescriptor();
    // A vector of 3 elements named without a selection becomes the range 0:2.
    if (!dataId.isArrayItem) dataId = DataPointInfo(dataId, 0, mData.numDataPoint - 1);
    return true;
  }
  if (!type->isADescriptor(bitArrayBase())) return true;
  const BaseBitArrayExtraData* bits = dynamic_cast<const BaseBitArrayExtraData*>(mData.instanceExtraData.get());
  if (bits == nullptr) return true;
  int firstBit = 0;
  int lastBit = 0;
  int width = 0;
  bits->getRange(firstBit, lastBit, width);
  mData.numDataPoint = width;
  if (!dataId.isArrayItem) {
    // A field on bits 4 to 7 of a 16-bit word becomes the range 4:7 over a point of 16 elements.
    dataId = DataPointInfo(dataId, firstBit, lastBit);
    return true;
  }
  if (dataId.mFirstIndex != dataId.mLastIndex) return true;
  // One bit, counted from the field's first bit; never one outside the word.
  const long long bit = static_cast<long long>(dataId.mFirstIndex) + firstBit;
  if (bit < 0 || bit >= width) return false;
  mData.instance = Bit::getOffsetInstance(static_cast<unsigned char*>(mData.instance.instance),
                                          static_cast<unsigned>(width), static_cast<unsigned>(bit));
  mData.group = nullptr;
  mData.instanceExtraData = nullptr;
  mData.numDataPoint = 1;
  // The instance now leads to the bit itself, so the index has to go: index 2 on a point of one
  // element would make getElementCount return -1.
  dataId = DataPointInfo(dataId.mBaseId);
  return true;
}

int DataPointsResolver::resolve(const DataPointInfo& masterDataPointInfo, const QueryResult& masterDataPointInstance,
                                const DataPointInfo& slaveDataPointInfo, const QueryResult& slaveDataPointInstance) {
  if (!masterDataPointInstance.hasData() || !slaveDataPointInstance.hasData()) return -1;
  DataPointResolver master(masterDataPointInfo, masterDataPointInstance);
  DataPointResolver slave(slaveDataPointInfo, slaveDataPointInstance);
  if (master.mTotalSize <= 0 || slave.mTotalSize <= 0 || master.mTotalSize != slave.mTotalSize) return -1;
  mItems.clear();
  // Equal totals: both sides run out together, each pass takes at least one element of each.
  while (master.hasElementsLeft() || slave.hasElementsLeft()) {
    if (!master.hasElementsLeft() || !slave.hasElementsLeft()) return -1;
    // The shorter range sets the step. "a[0:1,4]" against "b[2:4]" first pairs a[0:1] with b[2:3],
    // then a[4] with b[4].
    const int count = master.mCurrentDataSize < slave.mCurrentDataSize ? master.mCurrentDataSize : slave.mCurrentDataSize;
    DataPointPair& pair = mItems.pushBackItem(DataPointPair());
    master.use(count, pair.masterDataPointInfo);
    slave.use(count, pair.slaveDataPointInfo);
  }
  mMasterDataPointInstance = master.mData;
  mSlaveDataPointInstance = slave.mData;
  return 0;
}
