// DataPointInfo: the parsed form of a data point id, the text that names a signal of the model,
// a point of a driver interface or a point of an exchanger, optionally followed by a bracketed
// selection of its elements: "signal[2:5]", "signal[0:1,4]", "signal[3:end]".
//
// Grammar of the selection (between the last "[" and the last "]" of the id):
//   item   = [digits] [":" (digits | "end")]   an item without digits reads as index 0
//   items are separated by "," or " "; a range whose last is below its first is dropped
// A malformed selection never fails the parse: what it selects is then refused when the point
// is resolved. Ids naming a driver interface ("DriverInterface" anywhere) keep their brackets as
// part of the name and select nothing.
#pragma once

#include <limits>

#include "platform/base/List.h"
#include "platform/base/String.h"

// One selected range; end is inclusive, DataPointInfo::END for "end".
struct IndexingData {
  int begin;
  int end;
};

class DataPointInfo {
 public:
  struct DataPointProviders {
    enum Type { MODEL = 0, DRIVER_INTERFACE = 1 };
  };

  // The last element of a point, written "end" in ids.
  static constexpr int END = std::numeric_limits<int>::max();

  // Empty strings, no ranges; assigned before use.
  DataPointInfo();
  explicit DataPointInfo(const String& dataPoint);
  // other cut to the one range newFirstIndex to newLastIndex (END for the last element).
  DataPointInfo(const DataPointInfo& other, int newFirstIndex, int newLastIndex);

  // Appends one info per selected range, in the order written; one info of the whole point
  // when the id selects nothing.
  void getSubPoints(List<DataPointInfo>& points) const;
  // Elements this info selects of a point of count elements; -1 when the selection does not
  // lie inside the point.
  Integer getElementCount(Integer count) const;

  // "base[begin]", "base[begin:end]" or "base[begin:last]".
  static String reformatId(const String& baseId, int begin, int end);

  // The id as written, or rebuilt from the base id and the range of a cut.
  String mId;
  // The id without its selection.
  String mBaseId;
  Integer mFirstIndex;
  Integer mLastIndex;
  List<IndexingData> mSubPoints;
  bool isArrayItem;
  DataPointProviders::Type mPoviderType;
};
