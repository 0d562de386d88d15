#include "framework/processing/BaseCircularProcessor.h"

#include <algorithm>

#include "platform/base/Check.h"
#include "platform/base/Log.h"
#include "platform/base/MonotonicDeadline.h"

namespace {

constexpr int kReadyPollMs = 50;
constexpr int kFirstReadyPollUs = 20;

}  // namespace

BaseCircularProcessor::BaseCircularProcessor()
    : Thread(false), _ready(0), _closing(false, false), _closed(false, true), _newEvent(nullptr), mLoopEntered(0) {}

BaseCircularProcessor::~BaseCircularProcessor() { closeAndWait(); }

Status BaseCircularProcessor::run(Event* newEvent) {
  // A processor starts once: a second start must not change what its running body uses.
  if (isStarted()) return Log::report(STATUS_FAILURE, "start()", __PRETTY_FUNCTION__, VORN_CIRCULARPROCESSING_SOURCE, 40);
  _newEvent = newEvent;
  _ready.exchange(0);
  const Status started = start(DEFAULT_STACK);
  if (started != STATUS_SUCCESS) {
    return Log::report(started, "start()", __PRETTY_FUNCTION__, VORN_CIRCULARPROCESSING_SOURCE, 40);
  }
  // The loop may have ended already when a stop() came early: it has been entered all the same.
  // Short polls first: a thread usually gets there within microseconds, and starts (a client's
  // connect) should not take a whole poll period.
  const long long deadline = MonotonicDeadline::nowNs() + LONG_WAIT_MS * 1000000LL;
  for (int pollUs = kFirstReadyPollUs; mLoopEntered.get() == 0; pollUs = std::min(2 * pollUs, kReadyPollMs * 1000)) {
    if (MonotonicDeadline::nowNs() >= deadline) {
      Log::error("processing thread not ready after %0 ms", LONG_WAIT_MS);
      return STATUS_FAILURE;
    }
    Thread::sleepMicro(pollUs);
  }
  return STATUS_SUCCESS;
}

int BaseCircularProcessor::body() {
  (void)Thread::setCore(0);  // refused where the process may not use core 0: the thread runs anywhere
  if (_newEvent != nullptr && _newEvent->waitForSignal(0) != STATUS_FAILURE) process();
  // Neither _closing nor the work event is cleared here: a stop() or work given meanwhile
  // must not be lost. process() clears the work event when it finds no more work.
  Event* list[2] = {&_closing, _newEvent};
  const int count = _newEvent != nullptr ? 2 : 1;
  // Cleared before the ready flag, so a destructor that follows run() waits for this body.
  _closed.clearSignal();
  _ready.exchange(1);
  mLoopEntered.exchange(1);
  while (Event::waitForFirst(list, count, -1) != 0) {
    process();
    Thread::yield();
    pollBeforeWait();
  }
  process();  // the work that came with the close request
  _ready.exchange(0);
  _closed.setSignal();
  return 0;
}

void BaseCircularProcessor::pollBeforeWait() {
  if (mPollBeforeWaitNs <= 0 || _newEvent == nullptr) return;
  if (!mExpectMoreWork.exchange(false, std::memory_order_relaxed)) return;
  // Yields, not a bare spin: the poster may share this thread's CPU.
  const long long end = MonotonicDeadline::nowNs() + mPollBeforeWaitNs;
  while (!_newEvent->isSignalled() && !_closing.isSignalled() && MonotonicDeadline::nowNs() < end) Thread::yield();
}

Vorn::SharedPtr<HandedOffCircularProcessor> BaseCircularProcessor::getChild() {
  LockHolder held(mChildLock);
  return _child;
}

void BaseCircularProcessor::closeChild() {
  // The child stays in _child while it is joined, so a reclaim() that comes meanwhile still
  // finds it and lets it leave its take-over.
  Vorn::SharedPtr<HandedOffCircularProcessor> child = getChild();
  if (!child) return;
  child->close();
  LockHolder held(mChildLock);
  if (_child == child.get()) _child = nullptr;
}

void BaseCircularProcessor::stop() {
  _closing.setSignal();
  closeChild();
}

bool BaseCircularProcessor::handOff() {
  VORN_ASSERT(getCurrentThread() == this, VORN_CIRCULARPROCESSING_SOURCE);
  Vorn::SharedPtr<HandedOffCircularProcessor> child;
  {
    LockHolder held(mChildLock);
    if (!_child) {
      Vorn::SharedPtr<HandedOffCircularProcessor> fresh(new HandedOffCircularProcessor(this));
      if (fresh->start(DEFAULT_STACK) != STATUS_SUCCESS) {
        Log::error("the handed-off processing thread cannot start; processing waits for the blocking call");
        return false;
      }
      _child = fresh;
    }
    child = _child;
  }
  child->_takeOverEvent.setSignal();
  // A child that is being closed never takes over.
  Event* list[2] = {&child->_activeEvent, &child->_closeEvent};
  const Integer index = Event::waitForFirst(list, 2, LONG_WAIT_MS);
  if (index == 0) return true;
  if (index < 0) Log::error("the handed-off processor did not take over within %0 ms", LONG_WAIT_MS);
  child->_disableEvent.setSignal();  // a late take-over gives the work back at once
  return false;
}

void BaseCircularProcessor::reclaim() {
  VORN_ASSERT(getCurrentThread() == this, VORN_CIRCULARPROCESSING_SOURCE);
  Vorn::SharedPtr<HandedOffCircularProcessor> child = getChild();
  if (!child || !child->isRunning()) return;
  child->_disableEvent.setSignal();
  if (child->_idleEvent.waitForSignal(LONG_WAIT_MS) != STATUS_SUCCESS) {
    Log::error("the handed-off processor did not give the work back within %0 ms", LONG_WAIT_MS);
  }
}

void BaseCircularProcessor::closeAndWait() {
  stop();
  if (_closed.waitForSignal(LONG_WAIT_MS) != STATUS_SUCCESS) {
    Log::error("processing thread still busy after %0 ms; waiting for it to end", LONG_WAIT_MS);
    (void)_closed.waitForSignal(-1);  // its body still uses this object: it cannot be freed before
  }
  if (isStarted() && getCurrentThread() != this) (void)join();
}

// ---- HandedOffCircularProcessor -----------------------------------------------------------------

HandedOffCircularProcessor::HandedOffCircularProcessor(BaseCircularProcessor* parent)
    : _takeOverEvent(false, false),
      _disableEvent(false, false),
      _closeEvent(false, false),
      _activeEvent(false, false),
      _idleEvent(false, false),
      _parent(parent) {}

HandedOffCircularProcessor::~HandedOffCircularProcessor() { close(); }

void HandedOffCircularProcessor::close() {
  _closeEvent.setSignal();
  if (isStarted() && getCurrentThread() != this) (void)join();
}

int HandedOffCircularProcessor::body() {
  Event* waiting[2] = {&_closeEvent, &_takeOverEvent};
  while (Event::waitForFirst(waiting, 2, -1) != 0) {
    _takeOverEvent.clearSignal();
    _idleEvent.clearSignal();
    _activeEvent.setSignal();
    Event* busy[2] = {&_disableEvent, getNewEvent()};
    const int count = busy[1] != nullptr ? 2 : 1;
    while (Event::waitForFirst(busy, count, -1) != 0) {
      process();
      Thread::yield();
    }
    _disableEvent.clearSignal();
    _activeEvent.clearSignal();
    _idleEvent.setSignal();
    Thread::yield();
  }
  closeChild();  // a nested hand-off's processor works through this one
  return 0;
}
