#include "framework/processing/CircularProcessing.h"

#include "platform/base/Log.h"
#include "platform/base/MonotonicDeadline.h"
#include "platform/base/Thread.h"

namespace CircularProcessingSupport {

namespace {
constexpr int kYieldRounds = 256;  // then short sleeps: a full ring drains at the processor's pace
}

RoomWait::RoomWait() : mDeadlineMs(MonotonicDeadline::nowNs() / 1000000LL + BaseCircularProcessor::LONG_WAIT_MS), mRound(0) {}

bool RoomWait::waitMore() {
  if (MonotonicDeadline::nowNs() / 1000000LL >= mDeadlineMs) {
    Log::error("no room in a full processing queue within %0 ms", BaseCircularProcessor::LONG_WAIT_MS);
    return false;
  }
  if (++mRound <= kYieldRounds) {
    Thread::yield();
  } else {
    Thread::sleepMicro(50);
  }
  return true;
}

}  // namespace CircularProcessingSupport
