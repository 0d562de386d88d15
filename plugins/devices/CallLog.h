// The call log of a simulated device service: its last kSize calls, each a code (an index into
// the service's table of call names) and up to two numbers, read by tests as one text, the
// names separated by blanks and the numbers of a call that has them in parentheses
// ("openBoard(1,3) update update"). Keeping a call is one store: a step allocates nothing.
#pragma once

#include <memory>

#include "platform/base/BasicTypes.h"
#include "platform/base/String.h"

namespace DeviceSim {

class CallLog {
 public:
  static constexpr U32 kSize = 4096;

  // names: the call names by code; arguments: how many numbers each code shows (0 to 2).
  CallLog(const char* const* names, const U8* arguments) : mNames(names), mArguments(arguments), mEntries(new Entry[kSize]()) {}

  void note(U8 call, I32 first = 0, I32 second = 0) { mEntries[mCount++ % kSize] = Entry{call, first, second}; }
  U64 count() const { return mCount; }

  String text() const {
    String text;
    const U64 from = mCount > kSize ? mCount - kSize : 0;
    for (U64 i = from; i < mCount; ++i) {
      const Entry& entry = mEntries[i % kSize];
      if (!text.isEmpty()) text.append(' ');
      text.append(mNames[entry.call]);
      if (mArguments[entry.call] == 1) text.append(String::format("(%0)", entry.first));
      if (mArguments[entry.call] == 2) text.append(String::format("(%0,%1)", entry.first, entry.second));
    }
    return text;
  }

 private:
  struct Entry {
    U8 call;
    I32 first;
    I32 second;
  };
  const char* const* mNames;
  const U8* mArguments;
  std::unique_ptr<Entry[]> mEntries;
  U64 mCount = 0;
};

}  // namespace DeviceSim
