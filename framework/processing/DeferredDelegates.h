// Deferred delegates: calls that any thread posts to be run on one processing thread, the one
// that owns an object tree. A poster either waits for its call (it then owns the delegate and
// deletes it after reading the result) or leaves auto-delete on and forgets it (the processing
// thread deletes it after running it).
//
// DeferredCommands runs a text command of the command table on such a thread and waits for
// its status and answer.
#pragma once

#include <type_traits>

#include "framework/processing/CircularProcessing.h"
#include "platform/base/Atomic.h"
#include "platform/base/CallOrigin.h"
#include "platform/base/Delegate.h"
#include "platform/base/Event.h"
#include "platform/base/String.h"

class DeferredDelegate {
 public:
  // The poster's call origin (CallOrigin.h) goes with the call: exec() runs under it.
  DeferredDelegate()
      : autoDelete(true), atomicDone(0), waitEvent(false, false), mOrigin(CallOrigin::current()), mClaim(UNCLAIMED) {}
  // Waits until exec() is done with the delegate, so a waiter woken by waitEvent may delete it
  // at once; a delegate that never runs must be abandoned first.
  virtual ~DeferredDelegate();
  DeferredDelegate(const DeferredDelegate&) = delete;
  DeferredDelegate& operator=(const DeferredDelegate&) = delete;

  // Runs the call, stores its result, then setCompleted().
  virtual void exec() = 0;

  void disableAutoDelete() { autoDelete = false; }
  bool isAutoDelete() const { return autoDelete; }
  // STATUS_FAILURE when the delegate has not run within milliseconds (-1: no limit).
  Status waitForComplete(long long milliseconds = -1) { return waitEvent.waitForSignal(milliseconds); }
  bool getIsCompleted() const { return atomicDone.get() != 0; }

  // The processing thread's claim before exec(); false for a delegate that its poster gave up.
  bool claim() { return mClaim.compare_and_swap(CLAIMED, UNCLAIMED) == UNCLAIMED; }
  // A poster that stops waiting (or whose post was refused) gives the delegate up; true when
  // it had not begun, so it will never run and the processing thread deletes it instead.
  bool abandon() { return mClaim.compare_and_swap(ABANDONED, UNCLAIMED) == UNCLAIMED; }
  bool isAbandoned() const { return mClaim.get() == ABANDONED; }
  uint32_t getOrigin() const { return mOrigin; }

  bool autoDelete;
  Atomic atomicDone;
  Event waitEvent;

 protected:
  // The event first, the done flag last: after that store the processing thread no longer
  // touches the delegate.
  void setCompleted() {
    waitEvent.setSignal();
    atomicDone.exchange(1);
  }

 private:
  enum : int { UNCLAIMED = 0, CLAIMED = 1, ABANDONED = 2 };
  const uint32_t mOrigin;
  Atomic mClaim;
};

class DeferredDelegates : public AutoProcessedCircularProcessing<DeferredDelegate> {
 public:
  static constexpr Integer CAPACITY = 1024;  // slots: at most 1023 delegates wait

  template <class R>
  class DeferredDelegateN : public DeferredDelegate {
   public:
    R result{};  // a Status starts as STATUS_FAILURE
  };

  template <class R, class P0, class P1>
  class DeferredDelegate2 : public DeferredDelegateN<R> {
   public:
    typedef Delegate<R(P0, P1)> Callback;

    DeferredDelegate2(const Callback& function, const std::remove_cvref_t<P0>& first, P1 second)
        : callback(function), p0(first), p1(second) {}

    void exec() override {
      this->result = callback(p0, p1);
      this->setCompleted();
    }

    Callback callback;
    std::remove_cvref_t<P0> p0;  // a copy: the poster's argument may be gone when it runs
    P1 p1;
  };

  // After a round that ran a call whose poster waits for it, the thread looks for the next call
  // this long before it sleeps: remote calls come back to back, and each wake-up of a sleeping
  // thread costs tens of microseconds.
  static constexpr long long NEXT_CALL_POLL_NS = 50000;

  DeferredDelegates() : AutoProcessedCircularProcessing<DeferredDelegate>(CAPACITY) {
    this->getProcessor().setPollBeforeWait(NEXT_CALL_POLL_NS);
  }

  // Posts a call that the caller waits for: auto-delete off, the caller deletes it. Null when
  // the queue refused it (processing stopped).
  template <class R, class P0, class P1>
  DeferredDelegate2<R, P0, P1>* enqueueCallAndMonitor(const Delegate<R(P0, P1)>& function,
                                                      const std::remove_cvref_t<P0>& first, P1 second) {
    DeferredDelegate2<R, P0, P1>* call = new DeferredDelegate2<R, P0, P1>(function, first, second);
    call->disableAutoDelete();
    if (addItem(call) != STATUS_SUCCESS) {
      call->abandon();
      delete call;
      return nullptr;
    }
    return call;
  }

 protected:
  void processItem(DeferredDelegate* item) override;
};

class DeferredCommands {
 public:
  // How long a poster looks for its command's completion (yielding) before it blocks.
  static constexpr long long COMPLETION_POLL_NS = 50000;

  // Runs the command (its name first, then its arguments) on the processing thread of
  // delegates and waits for it: the command's status, its text appended to answer.
  // STATUS_FAILURE with a message when the processing is stopped or the command did not start
  // within BaseCircularProcessor::LONG_WAIT_MS.
  static Status run(DeferredDelegates* delegates, const List<String>& command, String& answer);
  // The line split as String::parseParameters does, then as above.
  static Status run(DeferredDelegates* delegates, const String& line, String& answer);

 private:
  static Status runDeferred(const List<String>& command, String* answer);
};
