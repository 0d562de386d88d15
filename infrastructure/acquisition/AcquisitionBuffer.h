// AcquisitionBuffer<S>: the sample buffer of one acquisition source, between the real-time step
// thread (the one writer: addValue) and one reader at a time on another thread (getNextValue).
//
// A thin layer over the real-time queue: its nodes are made in advance by setCapacity and never
// freed while the buffer lives, so the writer never allocates, never locks and never calls the
// operating system. A buffer with k nodes keeps the newest k samples: once every node holds a
// sample, each new one takes the node of the oldest. That writer and the reader both remove
// from the same queue then; the queue's consumer gate keeps them apart without a wait on either
// side, and a read that finds the gate taken ends early (getNextValue false): the next read
// takes the rest.
#pragma once

#include "framework/system/LockFreeQueue.h"
#include "infrastructure/acquisition/AcquisitionSample.h"
#include "platform/base/Status.h"

namespace Vorn {

template <class S>
class AcquisitionBuffer {
 public:
  // The step thread is the one writer.
  AcquisitionBuffer() : capacity(0) { buffer.setSingleProducer(); }
  // Owners decide what a copy of their queued samples is; nodes are never shared.
  AcquisitionBuffer(const AcquisitionBuffer&) = delete;
  AcquisitionBuffer& operator=(const AcquisitionBuffer&) = delete;
  // Runs when no other thread uses the buffer: the queued samples are dropped, every node freed.
  virtual ~AcquisitionBuffer() = default;

  // 0 when the sample was queued (a full buffer gives up its oldest one for it); -1 when it is
  // lost: no node at all yet, or none obtainable at this moment.
  Status addValue(const S& sample) { return buffer.pushItem(sample) ? STATUS_SUCCESS : STATUS_FAILURE; }
  // The oldest sample; false, sample unchanged, when none is queued.
  bool getNextValue(S& sample) { return buffer.popItem(sample); }
  Integer getCount() const { return buffer.getCount(); }
  Integer getCapacity() const { return capacity; }
  // Adds free nodes until queued samples and free nodes number newCapacity; never removes any.
  // -1 only when memory ran out before that.
  Status setCapacity(const Integer& newCapacity) {
    capacity = newCapacity;
    return buffer.setCapacity(newCapacity);
  }

 protected:
  LockFreeQueueRT<S, GrowButMissPool<S>> buffer;
  Integer capacity;  // the capacity last asked for; the buffer itself never reads it
};

}  // namespace Vorn
