#include "framework/processing/DeferredDelegates.h"

#include "platform/base/Check.h"
#include "platform/base/Command.h"
#include "platform/base/Log.h"
#include "platform/base/MonotonicDeadline.h"

DeferredDelegate::~DeferredDelegate() {
  // A delegate given up never runs. Any other may be deleted only once exec() is done with it:
  // a woken waiter finds exec()'s last store a few instructions away.
  if (mClaim.get() == ABANDONED) return;
  const long long deadline = MonotonicDeadline::after(BaseCircularProcessor::LONG_WAIT_MS);
  while (atomicDone.get() == 0) {
    timespec left;
    const bool runsSoon = MonotonicDeadline::left(deadline, &left);
    VORN_ASSERT(runsSoon, "Common/Framework/DeferredDelegates");  // deleted before it ran
    Thread::yield();
  }
}

void DeferredDelegates::processItem(DeferredDelegate* item) {
  if (!item->claim()) {
    // Its poster gave up waiting; nobody else holds it.
    if (!item->isAutoDelete()) delete item;
    return;
  }
  // A poster that waits (a remote call) usually sends its next call at once; one that does not
  // wait gives no such hint, and a look would only take the CPU from its threads.
  if (!item->isAutoDelete()) getProcessor().expectMoreWork();
  const CallOrigin::Scope origin(item->getOrigin());
  item->exec();
}

namespace {

typedef DeferredDelegates::DeferredDelegate2<Status, const List<String>&, String*> CommandCall;

}  // namespace

Status DeferredCommands::runDeferred(const List<String>& command, String* answer) {
  return Commands::run(command, *answer);
}

Status DeferredCommands::run(DeferredDelegates* delegates, const List<String>& command, String& answer) {
  if (delegates == nullptr) return STATUS_FAILURE;
  CommandCall* call =
      delegates->enqueueCallAndMonitor(CommandCall::Callback(&DeferredCommands::runDeferred), command, &answer);
  if (call == nullptr) {
    answer.append("command processing is stopped\n");
    return STATUS_FAILURE;
  }
  // The call usually runs within microseconds, often on the poster's own CPU (both threads on the
  // framework's cores): looking for it with yields lets it run and be seen without the wake-up
  // of a blocking wait and its contended hand-back of the event's lock.
  const long long pollEnd = MonotonicDeadline::nowNs() + COMPLETION_POLL_NS;
  while (!call->getIsCompleted() && MonotonicDeadline::nowNs() < pollEnd) Thread::yield();
  if (call->waitForComplete(BaseCircularProcessor::LONG_WAIT_MS) != STATUS_SUCCESS) {
    if (call->abandon()) {
      // Still queued: it will never run, and the processing thread deletes it.
      Log::error("a deferred command did not start within %0 ms", BaseCircularProcessor::LONG_WAIT_MS);
      answer.append("command timed out\n");
      return STATUS_FAILURE;
    }
    // Running already: it writes into answer, so the wait goes on until it is done.
    Log::error("a deferred command is still running after %0 ms", BaseCircularProcessor::LONG_WAIT_MS);
    (void)call->waitForComplete(-1);
  }
  const Status result = call->result;
  delete call;
  return result;
}

Status DeferredCommands::run(DeferredDelegates* delegates, const String& line, String& answer) {
  List<String> words;
  if (line.parseParameters(words) != STATUS_SUCCESS) {
    answer.append(String::format("unbalanced quote or bracket in command: %0", line));
    answer.append('\n');
    return STATUS_FAILURE;
  }
  return run(delegates, words, answer);
}
