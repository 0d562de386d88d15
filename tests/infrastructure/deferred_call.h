// Runs a call on a root's deferred-delegates thread and waits for it (at most 20 s), as the
// remote calls reach the tree: the tree is changed on that thread only while the root serves.
#pragma once

#include <functional>

#include "framework/processing/DeferredDelegates.h"

namespace VornTest {

class DeferredCall : public DeferredDelegate {
 public:
  explicit DeferredCall(std::function<void()> call) : mCall(std::move(call)) {}
  void exec() override {
    mCall();
    setCompleted();
  }

  // False when the queue refused the call or it did not run in time (then it never runs).
  static bool run(DeferredDelegates& delegates, std::function<void()> call) {
    DeferredCall* deferred = new DeferredCall(std::move(call));
    deferred->disableAutoDelete();
    if (delegates.addItem(deferred) != STATUS_SUCCESS) {
      deferred->abandon();
      delete deferred;
      return false;
    }
    if (deferred->waitForComplete(20000) != STATUS_SUCCESS) {
      // Still queued: given up, it never runs and the processing thread deletes it.
      if (deferred->abandon()) return false;
      (void)deferred->waitForComplete(-1);
    }
    delete deferred;
    return true;
  }

 private:
  std::function<void()> mCall;
};

}  // namespace VornTest
