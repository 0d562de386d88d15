// Circular processors: threads that sleep until an event says work is waiting, call process(),
// and go on until they are stopped. A processor that has to block inside process() (a command
// waiting for another process) hands its processing to a second thread, the handed-off
// processor, and reclaims it afterwards, so its queue keeps moving meanwhile.
//
// The work event stays signalled until process() finds no more work and clears it; the loops
// call process() again at once while it is signalled. A processor is started once (run) and
// never restarted. Derived classes stop and join the thread in their own destructor, before
// the members that process() uses are gone.
#pragma once

#include <atomic>

#include "framework/system/SharedPtr.h"
#include "platform/base/Atomic.h"
#include "platform/base/Event.h"
#include "platform/base/Lock.h"
#include "platform/base/Thread.h"

#define VORN_CIRCULARPROCESSING_SOURCE "Common/Framework/CircularProcessing"

class HandedOffCircularProcessor;

class BaseCircularProcessor : public Thread {
 public:
  // Waits on another thread's progress (the hand-off's take-over and give-back, the end of a
  // body in the destructor) give up after this long with an error: long enough for a command
  // that waits on peers with their own 30 s limits.
  static constexpr long long LONG_WAIT_MS = 120000;

  BaseCircularProcessor();
  ~BaseCircularProcessor() override;
  BaseCircularProcessor(const BaseCircularProcessor&) = delete;
  BaseCircularProcessor& operator=(const BaseCircularProcessor&) = delete;

  BaseCircularProcessor* getAsCircularProcessor() override { return this; }
  virtual Event* getNewEvent() { return _newEvent; }

  // Asks the loop to end (the work still waiting is processed first); closes and joins the
  // handed-off processor. Does not wait for this processor's own thread: join() does.
  void stop();
  // On this processor's own thread, inside process(), before a call that blocks: another thread
  // processes the work meanwhile. False, and nothing handed off, when that thread cannot start
  // or does not take over in time; the caller then blocks as without a hand-off.
  bool handOff();
  // On this processor's own thread, after the blocking call that followed a successful
  // handOff(): returns once the handed-off processor has left process().
  void reclaim();

  // Before start: after a round of process() that called expectMoreWork(), the thread looks for
  // new work (or the stop) for at most ns, yielding between looks, before it blocks on the events
  // again. 0 (the default) blocks at once.
  void setPollBeforeWait(long long ns) { mPollBeforeWaitNs = ns; }
  // From process(): the round served a caller that waits for its answer, whose next call is
  // likely to follow at once.
  void expectMoreWork() { mExpectMoreWork.store(true, std::memory_order_relaxed); }

  bool isReady() const { return _ready.get() != 0; }
  // Whether no body runs (before run and after the loop ended).
  bool isClosed() const { return _closed.isSignalled(); }

 protected:
  // Starts the thread on newEvent's work; returns once the loop runs. STATUS_FAILURE when the
  // thread cannot start (reported) or does not get ready in time.
  Status run(Event* newEvent);
  int body() override;
  virtual void process() = 0;

  // Closes the handed-off processor and waits until no body runs; for destructors.
  void closeAndWait();

  Atomic _ready;
  Event _closing;
  Event _closed;
  Event* _newEvent;
  Vorn::SharedPtr<HandedOffCircularProcessor> _child;

 private:
  friend class HandedOffCircularProcessor;

  // _child is read and written under mChildLock, since stop() may come from another thread.
  Vorn::SharedPtr<HandedOffCircularProcessor> getChild();
  // Closes and joins the handed-off processor, then forgets it.
  void closeChild();
  Lock mChildLock;
  Atomic mLoopEntered;  // set once, when the body has reached its loop
  long long mPollBeforeWaitNs = 0;
  std::atomic<bool> mExpectMoreWork{false};  // set by process(), also on a handed-off thread
  // Yields until new work or the stop is signalled, at most mPollBeforeWaitNs.
  void pollBeforeWait();
};

// Works for its parent: waits on the parent's work event and runs the parent's process() while
// it has taken over. Reference counted, as the parent shares it through _child.
class HandedOffCircularProcessor : public BaseCircularProcessor, public Vorn::RefCounted {
 public:
  explicit HandedOffCircularProcessor(BaseCircularProcessor* parent);
  ~HandedOffCircularProcessor() override;

  Event* getNewEvent() override { return _parent->getNewEvent(); }

 protected:
  int body() override;
  void process() override { _parent->process(); }

 private:
  friend class BaseCircularProcessor;
  // Ends the thread (it leaves its take-over first) and joins it.
  void close();

  Event _takeOverEvent;
  Event _disableEvent;
  Event _closeEvent;
  Event _activeEvent;
  Event _idleEvent;
  BaseCircularProcessor* _parent;
};
