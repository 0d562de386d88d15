// CircularQueue<T>: a ring of size slots holding at most size - 1 items: empty when head equals
// tail, full when the slot after tail is head. Items are copied in and out.
//
// ThreadSafeCircularQueue<T, ProducerLock, ConsumerLock>: the same ring for threads: pushes take
// the producer lock, pops the consumer lock, so one producer and one consumer work at once;
// head and tail are handed between them with acquire and release order. A push or pop that finds
// the ring full or empty retries until its time-out: 0 tries once, -1 without limit, any other
// positive value for that many nanoseconds (a negative one tries once).
#pragma once

#include <atomic>
#include <new>
#include <type_traits>

#include "platform/base/BasicTypes.h"
#include "platform/base/Check.h"
#include "platform/base/Status.h"

#define VORN_CIRCULARQUEUE_SOURCE "Common/System/CircularQueue"

namespace CircularQueueSupport {

// Slot memory of the base library (its failure hook included); null when it cannot be had.
void* allocateSlots(MemSize bytes);
void releaseSlots(void* slots);

// Waits of a push or pop that found the ring full or empty: starts a deadline and paces the
// retries (spin, then yield, then short sleeps).
class Retry {
 public:
  explicit Retry(long long timeoutNs);
  // False when the time-out has passed (at once for a time-out of 0).
  bool waitMore();

 private:
  long long mTimeoutNs;
  long long mDeadlineNs;
  int mRound;
};

}  // namespace CircularQueueSupport

template <class T>
class CircularQueue {
 public:
  CircularQueue() : data(nullptr), size(0), head(0), tail(0) {}
  explicit CircularQueue(Integer slots) : CircularQueue() { (void)setCapacity(slots); }
  CircularQueue(const CircularQueue&) = delete;
  CircularQueue& operator=(const CircularQueue&) = delete;
  ~CircularQueue() { freeSlots(); }

  // A ring of slots slots (holding slots - 1 items), keeping the items queued in order;
  // STATUS_FAILURE, and the ring unchanged, when they would not fit or memory is short.
  Status setCapacity(Integer slots) {
    if (slots < 0 || (slots > 0 && getCount() > slots - 1) || (slots == 0 && !isEmpty())) return STATUS_FAILURE;
    T* fresh = nullptr;
    if (slots > 0) {
      fresh = static_cast<T*>(CircularQueueSupport::allocateSlots(sizeof(T) * static_cast<MemSize>(slots)));
      if (fresh == nullptr) return STATUS_FAILURE;
    }
    Integer n = 0;
    T item;
    while (popItem(item)) {
      new (&fresh[n]) T(item);
      ++n;
    }
    freeSlots();
    data = fresh;
    size = slots;
    head.store(0, std::memory_order_relaxed);
    tail.store(n, std::memory_order_relaxed);
    for (Integer i = n; i < slots; ++i) new (&data[i]) T();
    return STATUS_SUCCESS;
  }
  // Items it can hold.
  Integer getCapacity() const { return size > 0 ? size - 1 : 0; }

  bool isFull() const {
    VORN_ASSERT(size > 0, VORN_CIRCULARQUEUE_SOURCE);
    return next(tail.load(std::memory_order_relaxed)) == head.load(std::memory_order_acquire);
  }
  bool isEmpty() const { return head.load(std::memory_order_acquire) == tail.load(std::memory_order_acquire); }
  Integer getCount() const {
    const Integer h = head.load(std::memory_order_acquire);
    const Integer t = tail.load(std::memory_order_acquire);
    return h <= t ? t - h : size - h + t;
  }

  // False when the ring is full.
  bool pushItem(const T& item) {
    if (isFull()) return false;
    const Integer t = tail.load(std::memory_order_relaxed);
    data[t] = item;
    tail.store(next(t), std::memory_order_release);
    return true;
  }
  // False, item untouched, when the ring is empty.
  bool popItem(T& item) {
    const Integer h = head.load(std::memory_order_relaxed);
    if (h == tail.load(std::memory_order_acquire)) return false;
    item = data[h];
    head.store(next(h), std::memory_order_release);
    return true;
  }

  // Drops every item; the slots stay.
  void clear() { head.store(tail.load(std::memory_order_acquire), std::memory_order_release); }

 protected:
  Integer next(Integer slot) const { return slot + 1 == size ? 0 : slot + 1; }

  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "slots have the heap's alignment");

  T* data;
  Integer size;
  std::atomic<Integer> head;  // next slot to read; written by the consumer only
  std::atomic<Integer> tail;  // next slot to write; written by the producer only

 private:
  void freeSlots() {
    if (data == nullptr) return;
    for (Integer i = 0; i < size; ++i) data[i].~T();
    CircularQueueSupport::releaseSlots(data);
    data = nullptr;
  }
};

template <class T, class ProducerLock, class ConsumerLock>
class ThreadSafeCircularQueue : public CircularQueue<T> {
  typedef CircularQueue<T> Base;

 public:
  ThreadSafeCircularQueue() = default;
  explicit ThreadSafeCircularQueue(Integer slots) : Base(slots) {}

  bool pushItem(const T& item, long long timeoutNs) {
    CircularQueueSupport::Retry retry(timeoutNs);
    do {
      if (!Base::isFull()) {
        (void)producer.acquire(-1);
        const bool pushed = Base::pushItem(item);  // tests fullness again under the lock
        producer.release();
        if (pushed) return true;
      }
    } while (retry.waitMore());
    return false;
  }

  bool popItem(T& item, long long timeoutNs) {
    CircularQueueSupport::Retry retry(timeoutNs);
    do {
      if (!Base::isEmpty()) {
        (void)consumer.acquire(-1);
        const bool popped = Base::popItem(item);
        consumer.release();
        if (popped) return true;
      }
    } while (retry.waitMore());
    return false;
  }

  // setCapacity and clear are not for concurrent use: owners call them before threads start.

 private:
  ProducerLock producer;
  ConsumerLock consumer;
};
