// CircularProcessing<T>: a bounded queue of T* processed one at a time in arrival order by
// process(), the drain loop. AutoProcessedCircularProcessing<T> adds the processing thread.
//
// Locks, always in this order: _lock (around every insertion, removal and emptiness check),
// then the ring's producer or consumer lock. _newItemEvent is set only by the insertion that
// made the queue non-empty and cleared only under _lock by the drain that found it empty, so
// no wake-up is lost. No lock is held while an item runs or while a poster waits for room.
//
// T provides isAutoDelete(): such an item is deleted right after processItem(). Items still
// queued when the queue is destroyed are neither run nor deleted.
#pragma once

#include "framework/processing/BaseCircularProcessor.h"
#include "framework/system/CircularQueue.h"
#include "framework/system/SharedPtr.h"
#include "platform/base/Event.h"
#include "platform/base/Lock.h"

namespace CircularProcessingSupport {

// Paces the retries of a poster that found the ring full, up to LONG_WAIT_MS.
class RoomWait {
 public:
  RoomWait();
  // False (and the failure logged) once the wait has lasted too long.
  bool waitMore();

 private:
  long long mDeadlineMs;
  int mRound;
};

}  // namespace CircularProcessingSupport

template <class T>
class CircularProcessing : public Vorn::RefCounted {
 public:
  explicit CircularProcessing(Integer capacity) : _newItemEvent(false, false), _items(capacity), _accepting(true) {}
  ~CircularProcessing() override = default;
  CircularProcessing(const CircularProcessing&) = delete;
  CircularProcessing& operator=(const CircularProcessing&) = delete;

  // Posts item; waits while the ring is full. STATUS_FAILURE when the queue takes no more items
  // (its processing was stopped) or no room came in time: the caller keeps the item then.
  Status addItem(T* item) {
    CircularProcessingSupport::RoomWait room;
    for (;;) {
      (void)_lock.acquire(-1);
      if (!_accepting) {
        _lock.release();
        return STATUS_FAILURE;
      }
      if (_items.pushItem(item, 0)) {
        if (_items.getCount() == 1) _newItemEvent.setSignal();
        _lock.release();
        return STATUS_SUCCESS;
      }
      _lock.release();  // the drain takes _lock to make room
      if (!room.waitMore()) return STATUS_FAILURE;
    }
  }

  // Runs every queued item, one at a time, until the queue is empty.
  void process() {
    for (;;) {
      T* item = nullptr;
      (void)_lock.acquire(-1);
      if (_items.isEmpty()) {
        _newItemEvent.clearSignal();
      } else {
        _items.popItem(item, -1);
      }
      _lock.release();
      if (item == nullptr) return;
      const bool autoDelete = item->isAutoDelete();
      processItem(item);
      if (autoDelete) delete item;
    }
  }

  Integer getCount() const { return _items.getCount(); }

 protected:
  virtual void processItem(T* item) = 0;
  Event* getNewItemEvent() { return &_newItemEvent; }

  // From now on addItem refuses; what is queued already stays and is still drained.
  void refuseItems() {
    (void)_lock.acquire(-1);
    _accepting = false;
    _lock.release();
  }

  Lock _lock;
  Event _newItemEvent;
  ThreadSafeCircularQueue<T*, Lock, Lock> _items;

 private:
  bool _accepting;  // under _lock
};

template <class T>
class AutoProcessedCircularProcessing : public CircularProcessing<T> {
 public:
  class Processor : public BaseCircularProcessor {
   public:
    Processor() : _parent(nullptr) {}
    ~Processor() override { closeAndWait(); }
    using BaseCircularProcessor::closeAndWait;

   protected:
    friend class AutoProcessedCircularProcessing;
    void process() override {
      if (_parent != nullptr) _parent->process();
    }

    AutoProcessedCircularProcessing* _parent;
  };

  explicit AutoProcessedCircularProcessing(Integer capacity) : CircularProcessing<T>(capacity) {}
  // The thread ends (after its last drain) before the queue it drains is destroyed.
  ~AutoProcessedCircularProcessing() override {
    this->refuseItems();
    _processor.stop();
    _processor.closeAndWait();
  }

  // Starts the processing thread; items posted before are run first. STATUS_FAILURE when the
  // thread cannot start.
  Status startAutoProcessing() {
    _processor._parent = this;
    return _processor.run(this->getNewItemEvent());
  }
  // Refuses new items and asks the thread to end after draining what is queued; join with
  // joinAutoProcessing (or the destructor).
  void stopAutoProcessing() {
    this->refuseItems();
    _processor.stop();
  }
  void joinAutoProcessing() { _processor.closeAndWait(); }

  Processor& getProcessor() { return _processor; }

 private:
  Processor _processor;
};
