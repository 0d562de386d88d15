#include "infrastructure/processing/DeferredQueueProcessor.h"

#include "framework/reflection/ClassDescriptor.h"
#include "platform/base/Check.h"
#include "platform/base/Log.h"

namespace Vorn {

const bool DeferredQueueProcessor::registrator = DeferredQueueProcessor::getClassDescriptor() != nullptr;

DeferredQueueProcessor::DeferredQueueProcessor() : mWakeRequested(false) {
  (void)items.setCapacity(kInitialCapacity);
  executor = std::make_unique<DeferredQueueExecutor>(*this);
  if (executor->start(DeferredQueueExecutor::kStackSize) != STATUS_SUCCESS) {
    Log::error("Deferred queue processor: the executor thread did not start, queued items wait");
  }
}

DeferredQueueProcessor::~DeferredQueueProcessor() { stopExecutor(); }

const Descriptor* DeferredQueueProcessor::getDescriptor() const { return getClassDescriptor(); }

Status DeferredQueueProcessor::isValidItem(const ProcessingItem*) { return STATUS_FAILURE; }

Status DeferredQueueProcessor::processItem(ProcessingItem*) { return STATUS_FAILURE; }

Status DeferredQueueProcessor::enqueue(ProcessingItem* item) {
  if (item == nullptr) return STATUS_FAILURE;
  ProcessingItem* displaced = nullptr;
  bool wasDisplaced = false;
  if (!items.pushItem(item, displaced, wasDisplaced)) return STATUS_FAILURE;
  if (wasDisplaced) {
    // Its waiter would otherwise wait for a run that never comes.
    if (auto* synchronous = dynamic_cast<SynchronousProcessingItem*>(displaced)) (void)synchronous->abort();
  }
  // The plain read keeps the flag's cache line shared while producers find it set; only the
  // first enqueue after the executor looked writes it and signals.
  if (!mWakeRequested.load() && !mWakeRequested.exchange(true) && executor != nullptr) executor->wake();
  return STATUS_SUCCESS;
}

Status DeferredQueueProcessor::getNextItem(ProcessingItem*& item) {
#ifndef NDEBUG
  static const char* const kSource = "Common/Infrastructure/QueueProcessor/DeferredQueueProcessor";
  const bool oneConsumer = executor == nullptr || !executor->isRunning() || Thread::getCurrentThread() == executor.get();
  VORN_ASSERT(oneConsumer, kSource);
#endif
  return items.popItem(item) ? STATUS_SUCCESS : STATUS_FAILURE;
}

void DeferredQueueProcessor::setCapacity(Integer capacity) {
  if (items.setCapacity(capacity) != STATUS_SUCCESS) {
    Log::error("Deferred queue processor: no memory for more queue nodes");
  }
}

void DeferredQueueProcessor::stopExecutor() {
  if (executor == nullptr) return;
  executor->stop();
  (void)executor->join();
  executor.reset();
}

const Descriptor* DeferredQueueProcessor::getClassDescriptor() {
  return ClassDescriptor<DeferredQueueProcessor>::get("Vorn::DeferredQueueProcessor", &Service::getClassDescriptor,
                                                      [](Descriptor&) {});
}

// ---- executor ----

Status (*DeferredQueueExecutor::pinToCore)(int core) = &Thread::setCore;

DeferredQueueExecutor::DeferredQueueExecutor(DeferredQueueProcessor& processor)
    : Thread(), processor(processor), closing(false, false), executing(false, false), mClosing(false) {}

DeferredQueueExecutor::~DeferredQueueExecutor() {
  stop();
  (void)join();  // the body uses this object's members until it returns
}

void DeferredQueueExecutor::stop() {
  mClosing.store(true);
  closing.setSignal();
}

int DeferredQueueExecutor::body() {
  if (pinToCore(0) != STATUS_SUCCESS) {
    Log::warning("Deferred queue executor: the thread may not run on core 0 and runs where the system puts it");
  }
  events.pushBackItem(&closing);
  events.pushBackItem(&executing);
  for (;;) {
    // Woken by enqueue or stop(); the time-out only bounds the wait: an idle executor looks at
    // its queue once per period, so a wake-up an enqueue skipped cannot strand an item for good.
    const Integer signalled = Event::waitForFirst(events, kIdleLookMs);
    if (signalled == 0) return 0;
    if (signalled == 1) {
      // Cleared before looking: a signal given from here on makes the next wait return at once.
      executing.clearSignal();
      processor.mWakeRequested.exchange(false);
    }
    drain();
  }
}

void DeferredQueueExecutor::drain() {
  ProcessingItem* item = nullptr;
  while (!mClosing.load(std::memory_order_relaxed) && processor.getNextItem(item) == STATUS_SUCCESS) {
    if (processor.isValidItem(item) == STATUS_SUCCESS) (void)processor.processItem(item);
  }
}

}  // namespace Vorn
