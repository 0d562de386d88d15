// Vorn::DeferredQueueProcessor: a service fed through a lock-free queue that any thread fills
// without blocking or allocating (a real-time step included), drained by the service's own
// executor thread.
//
// The queue has 1024 nodes from the start (setCapacity adds more, during set-up). When every
// node holds a pending item, enqueue gives the oldest pending item up to make room: real time
// never waits for the executor. A displaced Vorn::SynchronousProcessingItem is aborted, so that
// whoever waits for it is released.
//
// Many producers, one consumer: the executor. getNextItem is for the executor (or for a
// processor whose executor has stopped); any other caller stops the process in debug builds.
//
// A derived class whose processItem uses its own members calls stopExecutor() first in its
// destructor: the base destructor would stop the thread only after those members are gone.
#pragma once

#include <atomic>
#include <memory>

#include "framework/system/LockFreeQueue.h"
#include "infrastructure/processing/ProcessingItem.h"
#include "infrastructure/services/Service.h"
#include "platform/base/Event.h"
#include "platform/base/List.h"
#include "platform/base/Thread.h"

namespace Vorn {

class DeferredQueueExecutor;

class DeferredQueueProcessor : public Service {
 public:
  static constexpr Integer kInitialCapacity = 1024;

  DeferredQueueProcessor();
  DeferredQueueProcessor(const DeferredQueueProcessor&) = delete;
  DeferredQueueProcessor& operator=(const DeferredQueueProcessor&) = delete;

  // ---- virtual operations, in slot order after Service's ----

  const Descriptor* getDescriptor() const override;
  // Stops and joins the executor; pending items are neither processed nor deleted.
  ~DeferredQueueProcessor() override;
  // 0 when the executor is to process the item; -1 here.
  virtual Status isValidItem(const ProcessingItem* item);
  // Processes one valid item on the executor thread; -1 here.
  virtual Status processItem(ProcessingItem* item);

  // Queues the item for the executor and wakes it: 0; -1 for null (nothing woken), and -1 when
  // no node can be had at this instant (the item is not queued).
  Status enqueue(ProcessingItem* item);
  // The oldest pending item and 0; -1, item untouched, when none is pending.
  Status getNextItem(ProcessingItem*& item);
  // Grows the pending plus free nodes to capacity; never shrinks. Allocates: not for real time.
  void setCapacity(Integer capacity);

  // Ends the executor thread and waits for it; idempotent. Items pending stay in the queue.
  void stopExecutor();

  // "Vorn::DeferredQueueProcessor" (superclass "Service"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  LockFreeQueueRT<ProcessingItem*> items;
  std::unique_ptr<DeferredQueueExecutor> executor;

 private:
  friend class DeferredQueueExecutor;
  // True from the first enqueue after the executor last looked until it looks again: enqueues
  // in between need not signal it again.
  std::atomic<bool> mWakeRequested;
};

// The thread that drains one processor: woken by executing, ended by closing. Each wake-up
// takes every pending item, so signals that coalesce strand nothing, and a signal given while
// it drains makes it look again.
class DeferredQueueExecutor : public Thread {
 public:
  static constexpr int kStackSize = 0x100000;
  static constexpr long long kIdleLookMs = 1000;

  explicit DeferredQueueExecutor(DeferredQueueProcessor& processor);
  ~DeferredQueueExecutor() override;

  void stop();
  void wake() { executing.setSignal(); }

  // How the thread pins itself to core 0: Thread::setCore. Tests put a refusing stand-in here
  // before they make a processor.
  static Status (*pinToCore)(int core);

  DeferredQueueProcessor& processor;
  List<Event*> events;
  Event closing;
  Event executing;

 protected:
  int body() override;

 private:
  void drain();

  std::atomic<bool> mClosing;
};

}  // namespace Vorn
