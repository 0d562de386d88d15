/*
 * Parses the text of a point id into a base id and a list of index ranges, and builds ids back
 * from them. The constructor from text fills mSubPoints with the ranges and mFirstIndex and
 * mLastIndex with the bounds around them. getSubPoints then turns each range into an info of its
 * own, which getElementCount can measure against a real point size. END stands for the last
 * element until that size is known.
 */
#include "exchange/datapoints/DataPointInfo.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The run of decimal digits at position: how many there are, and their value (saturated at
// END, so that an absurd index is dropped rather than wrapped).
int parseNumber(const String& text, int position, int& value) {
  // Wider than int on purpose: a value just below END, times ten plus a digit, must still fit
  // before the test stops the growth.
  long long number = 0;
  int n = 0;
  while (position + n < text.getCount() && isDigit(text[position + n])) {
    if (number < DataPointInfo::END) number = number * 10 + (text[position + n] - '0');
    ++n;
  }
  value = number < DataPointInfo::END ? static_cast<int>(number) : DataPointInfo::END;
  return n;
}

bool holdsAt(const String& text, int position, const char* word, int length) {
  return position + length <= text.getCount() && String::compare(text.getSubString(position, length).get(), word) == 0;
}

// The next "," or " " at or after from and before end, or -1.
int nextSeparator(const String& text, int from, int end) {
  for (int i = from; i < end; ++i) {
    if (text[i] == ',' || text[i] == ' ') return i;
  }
  return -1;
}

}  // namespace

DataPointInfo::DataPointInfo()
    : mFirstIndex(0), mLastIndex(0), isArrayItem(false), mPoviderType(DataPointProviders::MODEL) {}

DataPointInfo::DataPointInfo(const String& dataPoint)
    : mId(dataPoint), mFirstIndex(0), mLastIndex(END), isArrayItem(false), mPoviderType(DataPointProviders::MODEL) {
  const int open = dataPoint.lastIndexOf('[');
  const int close = dataPoint.lastIndexOf(']');
  List<IndexingData> ranges;
  if (open >= 0 && close >= 0 && open < close) {
    int item = open + 1;
    while (item >= 0) {
      int first = 0;
      int last = 0;
      const int after = item + parseNumber(dataPoint, item, first);
      if (after < dataPoint.getCount() && dataPoint[after] == ':') {
        // "end" is held as END - 1 for now, because END is what parseNumber gives for an oversized
        // number and the test below drops it. "signal[3:end]" gives {3, END - 1} here and {3, END}
        // when the ranges are copied to mSubPoints.
        if (parseNumber(dataPoint, after + 1, last) == 0) last = holdsAt(dataPoint, after + 1, "end", 3) ? END - 1 : 0;
      } else {
        last = first;
      }
      if (last >= first && last < END) ranges.pushBackItem(IndexingData{first, last});
      // Searching from the start of the item skips whatever parseNumber did not take. "0:1,4"
      // gives {0, 1}, then {4, 4}.
      const int separator = nextSeparator(dataPoint, item, close);
      item = separator >= 0 ? separator + 1 : -1;
    }
  }
  if (dataPoint.contains("DriverInterface")) mPoviderType = DataPointProviders::DRIVER_INTERFACE;
  if (open < 0 || mPoviderType == DataPointProviders::DRIVER_INTERFACE) {
    mBaseId = mId;
    mFirstIndex = 0;
    mLastIndex = 0;
    return;
  }
  isArrayItem = true;
  mBaseId = dataPoint.getSubString(0, open);
  mFirstIndex = END;
  mLastIndex = -1;
  for (Integer i = 0; i < ranges.getCount(); ++i) {
    IndexingData range = ranges[i];
    if (range.end == END - 1) range.end = END;
    mSubPoints.pushBackItem(range);
    // These bounds enclose all the ranges and hide the gaps: "0:1,4" gives 0 and 4, though element
    // 2 is not selected.
    if (range.begin < mFirstIndex) mFirstIndex = range.begin;
    if (range.end > mLastIndex) mLastIndex = range.end;
  }
}

DataPointInfo::DataPointInfo(const DataPointInfo& other, int newFirstIndex, int newLastIndex) : DataPointInfo(other) {
  isArrayItem = true;
  mFirstIndex = newFirstIndex;
  mLastIndex = newLastIndex;
  mId = reformatId(mBaseId, newFirstIndex, newLastIndex);
  mSubPoints.clear();
  mSubPoints.pushBackItem(IndexingData{newFirstIndex, newLastIndex});
}

void DataPointInfo::getSubPoints(List<DataPointInfo>& points) const {
  if (mSubPoints.isEmpty()) {
    DataPointInfo& whole = points.pushBackItem(DataPointInfo());
    whole.mId = mBaseId;
    whole.mBaseId = mBaseId;
    whole.mPoviderType = mPoviderType;
    return;
  }
  // A part carries its range in mFirstIndex and mLastIndex only; its own mSubPoints stays empty.
  for (Integer i = 0; i < mSubPoints.getCount(); ++i) {
    DataPointInfo& part = points.pushBackItem(DataPointInfo());
    part.mBaseId = mBaseId;
    part.mFirstIndex = mSubPoints[i].begin;
    part.mLastIndex = mSubPoints[i].end;
    part.isArrayItem = true;
    part.mPoviderType = mPoviderType;
    part.mId = reformatId(mBaseId, part.mFirstIndex, part.mLastIndex);
  }
}

Integer DataPointInfo::getElementCount(Integer count) const {
  if (!isArrayItem) return count;
  const bool toEnd = mLastIndex == END;
  // With count 10, "3:end" gives 9 - 3 + 1 = 7; with count 5, "2:5" gives -1 since the last index
  // is 4. An empty point refuses every range.
  if (mFirstIndex < 0 || mFirstIndex > count - 1 || mLastIndex < 0 || (!toEnd && mLastIndex > count - 1)) return -1;
  return (toEnd ? count - 1 : mLastIndex) - mFirstIndex + 1;
}

String DataPointInfo::reformatId(const String& baseId, int begin, int end) {
  if (begin == end) return String::format("%0[%1]", baseId, begin);
  if (end == END) return String::format("%0[%1:end]", baseId, begin);
  return String::format("%0[%1:%2]", baseId, begin, end);
}
