// AutoName: the generator of object names: temporary names "_1_", "_2_", ... from a process-wide
// counter, and permanent names made of a prefix and a new Guid. The one AutoName of the process
// is the named global "autoName".
#pragma once

#include <atomic>

#include "framework/system/Global.h"
#include "platform/base/BasicTypes.h"
#include "platform/base/String.h"

class AutoName {
 public:
  AutoName() = default;
  AutoName(const AutoName&) = delete;
  AutoName& operator=(const AutoName&) = delete;

  // "_<n>_" with the next number (1 first).
  static String getTemporaryName();
  // The prefix directly followed by the text of a new Guid.
  static String getPermanentName(const String& prefix);

 private:
  // Returns the next number and counts on; atomic, since objects are named on several threads.
  U32 getNext() { return next.fetch_add(1); }

  std::atomic<U32> next{1};
};

// The access object of the process's AutoName, under "autoName".
Global<AutoName>& autoName();
