// Work items that services process. Vorn::ProcessingItem is transient: items are work in
// flight, never part of a saved tree. Vorn::SynchronousProcessingItem lets the thread that
// queued it wait until a processing thread has run it (or until someone aborted it).
#pragma once

#include "framework/objects/Object.h"
#include "platform/base/Atomic.h"
#include "platform/base/Lock.h"

namespace ModelClasses {
struct Members;  // the class list, which points at every member
}  // namespace ModelClasses

namespace Vorn {

class ProcessingItem : public Object {
 public:
  ProcessingItem();
  ProcessingItem(const ProcessingItem& other);
  ProcessingItem& operator=(const ProcessingItem& other) = default;

  const Descriptor* getDescriptor() const override;
  ~ProcessingItem() override = default;

  // "Vorn::ProcessingItem" (superclass "Object"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};

// Pending from construction until run() or abort(), then done or aborted for good.
// executionLock is held while the item is pending and released exactly once, by whichever of
// run() and abort() comes first; waiters pass the released lock one after the other, so any
// number of threads may wait for one item.
class SynchronousProcessingItem : public ProcessingItem {
 public:
  SynchronousProcessingItem();
  // A copy is a new pending item: the state of a run belongs to the item that ran.
  SynchronousProcessingItem(const SynchronousProcessingItem& other);
  SynchronousProcessingItem& operator=(const SynchronousProcessingItem& other);

  // ---- virtual operations, in slot order after Object's ----

  const Descriptor* getDescriptor() const override;
  ~SynchronousProcessingItem() override = default;
  // The work itself; -1 here.
  virtual Status body(U64 argument);

  // Runs body(argument) once and releases the waiters; answers body's status. After abort()
  // it only marks the item done and answers 0; a second run calls nothing and answers -1.
  Status run(U64 argument);
  // 0 once the item is done or aborted, waiting at most timeout milliseconds (negative: without
  // limit); -1 on time-out, the item still pending.
  Status waitForCompletion(Integer timeout);
  bool isDone() const { return done.get() == 1; }
  bool isAborted() const { return aborted.get() == 1; }
  // Releases the waiters of a pending item, which will not run; on an item that runs or ran it
  // changes nothing. Always 0.
  Status abort();

  // "Vorn::SynchronousProcessingItem" (superclass "Vorn::ProcessingItem"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  Lock executionLock;
  Atomic aborted;
  Atomic done;

 private:
  friend struct ModelClasses::Members;

  // Who releases executionLock: 0 nobody yet, then kRun or kAborted, set once.
  static constexpr int kPending = 0;
  static constexpr int kRun = 1;
  static constexpr int kAborted = 2;
  Atomic mClaim;
};

}  // namespace Vorn
