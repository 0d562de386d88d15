#include "infrastructure/processing/ProcessingItem.h"

#include "framework/reflection/ClassDescriptor.h"

namespace Vorn {

const bool ProcessingItem::registrator = ProcessingItem::getClassDescriptor() != nullptr;

ProcessingItem::ProcessingItem() { transient = 1; }

ProcessingItem::ProcessingItem(const ProcessingItem& other) : Object(other) { transient = 1; }

const Descriptor* ProcessingItem::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* ProcessingItem::getClassDescriptor() {
  return ClassDescriptor<ProcessingItem>::get("Vorn::ProcessingItem", &Object::getClassDescriptor,
                                              [](Descriptor&) {});
}

// ---- SynchronousProcessingItem ----

const bool SynchronousProcessingItem::registrator = SynchronousProcessingItem::getClassDescriptor() != nullptr;

SynchronousProcessingItem::SynchronousProcessingItem() : aborted(0), done(0), mClaim(kPending) {
  (void)executionLock.acquire(-1);  // a fresh lock: taken at once
}

SynchronousProcessingItem::SynchronousProcessingItem(const SynchronousProcessingItem& other)
    : ProcessingItem(other), aborted(0), done(0), mClaim(kPending) {
  (void)executionLock.acquire(-1);
}

SynchronousProcessingItem& SynchronousProcessingItem::operator=(const SynchronousProcessingItem& other) {
  ProcessingItem::operator=(other);  // the run state stays this item's own
  return *this;
}

const Descriptor* SynchronousProcessingItem::getDescriptor() const { return getClassDescriptor(); }

Status SynchronousProcessingItem::body(U64) { return STATUS_FAILURE; }

Status SynchronousProcessingItem::run(U64 argument) {
  const int claimed = mClaim.compare_and_swap(kRun, kPending);
  if (claimed == kAborted) {
    done = 1;  // the abort released the waiters already
    return STATUS_SUCCESS;
  }
  if (claimed == kRun) return STATUS_FAILURE;  // ran already: the lock is released once only
  const Status status = body(argument);
  done = 1;
  executionLock.release();
  return status;
}

Status SynchronousProcessingItem::waitForCompletion(Integer timeout) {
  if (executionLock.acquire(timeout < 0 ? -1 : static_cast<long long>(timeout)) != STATUS_SUCCESS) {
    return STATUS_FAILURE;
  }
  executionLock.release();  // the next waiter passes too
  return STATUS_SUCCESS;
}

Status SynchronousProcessingItem::abort() {
  if (mClaim.compare_and_swap(kAborted, kPending) != kPending) return STATUS_SUCCESS;
  aborted = 1;
  executionLock.release();
  return STATUS_SUCCESS;
}

const Descriptor* SynchronousProcessingItem::getClassDescriptor() {
  return ClassDescriptor<SynchronousProcessingItem>::get("Vorn::SynchronousProcessingItem",
                                                         &ProcessingItem::getClassDescriptor, [](Descriptor&) {});
}

}  // namespace Vorn
