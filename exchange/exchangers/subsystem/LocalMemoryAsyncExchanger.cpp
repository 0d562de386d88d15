// The asynchronous handshake of the local-memory pairs.
#include "exchange/exchangers/subsystem/LocalMemoryAsyncExchanger.h"

#include "platform/base/vorn_clock.h"

using namespace LocalMemoryWaits;

namespace {

// The look at the other side's flag after an announcement: sequentially consistent, so it cannot
// be ordered before the announcing exchange (an acquire read could).
int lookAt(Atomic& flag) { return __atomic_load_n(flag.getAddress(), __ATOMIC_SEQ_CST); }

}  // namespace

std::atomic<LocalMemoryAsyncExchanger::WindowHook> LocalMemoryAsyncExchanger::smWindowHook{nullptr};

void LocalMemoryAsyncExchanger::setWindowHook(WindowHook hook) { smWindowHook.store(hook, std::memory_order_relaxed); }

LocalMemoryAsyncExchanger::LocalMemoryAsyncExchanger(const Vorn::ExchangerId& id, Wait wait)
    : BaseLocalMemoryExchanger(id), mSyncLocal(nullptr), mSyncRemote(nullptr), mWait(wait) {}

Status LocalMemoryAsyncExchanger::initializeExchanger() {
  if (claimPair(LocalMemoryPairs::Form::ASYNCHRONOUS) != STATUS_SUCCESS) return STATUS_FAILURE;
  LocalMemoryPairs::Pair& pair = LocalMemoryPairs::at(mPairIndex);
  // Every flag stays clear until each side's start.
  mSyncLocal = &pair.asyncRecords[0];
  mSyncRemote = &pair.asyncRecords[1];
  return STATUS_SUCCESS;
}

void LocalMemoryAsyncExchanger::getLinkData(List<U32>& linkData) { pairLinkData(linkData); }

Status LocalMemoryAsyncExchanger::linkToMaster(const List<U32>& args) {
  LocalMemoryPairs::Pair* const pair = joinPair(args, LocalMemoryPairs::Form::ASYNCHRONOUS);
  if (pair == nullptr) return STATUS_FAILURE;
  mSyncLocal = &pair->asyncRecords[1];
  mSyncRemote = &pair->asyncRecords[0];
  return STATUS_SUCCESS;
}

void LocalMemoryAsyncExchanger::start() {
  if (mSyncLocal == nullptr || mSyncRemote == nullptr) return;
  // Active before idle: a peer that gives up while this side is not active yet knows it cannot be
  // inside a transfer.
  markActive();
  set(mSyncLocal->writeDone, mSyncLocal->writeDoneWake);
  set(mSyncLocal->readDone, mSyncLocal->readDoneWake);
}

void LocalMemoryAsyncExchanger::waitUntilSendDone(Vorn::ConnectionGroup*) {
  if (mSyncLocal == nullptr || mSyncRemote == nullptr) return;
  markActive();
  Sync& peer = *mSyncRemote;
  (void)mSyncLocal->writeDone.exchange(0);
  window();
  if (lookAt(peer.readDone) != 0) return;
  // The reader is inside a read (or has not run start yet).
  if (waitSet(peer.readDone, peer.readDoneWake) == Outcome::STOP) finishStopped(peer.readDone, peer.readDoneWake);
}

void LocalMemoryAsyncExchanger::readyToSend(Vorn::ConnectionGroup*) {
  if (mSyncLocal == nullptr || mSyncRemote == nullptr) return;
  set(mSyncLocal->writeDone, mSyncLocal->writeDoneWake);
  set(mSyncLocal->firstWriteDone, mSyncLocal->firstWriteDoneWake);
}

void LocalMemoryAsyncExchanger::waitUntilReceiveDone(Vorn::ConnectionGroup*) {
  if (mSyncLocal == nullptr || mSyncRemote == nullptr) return;
  markActive();
  Sync& own = *mSyncLocal;
  Sync& peer = *mSyncRemote;
  // Nothing to read before the writer's first write. A wait that ends without it goes on below,
  // where the read is kept apart from a write all the same.
  if (lookAt(peer.firstWriteDone) == 0) (void)waitSet(peer.firstWriteDone, peer.firstWriteDoneWake);
  for (;;) {
    (void)own.readDone.exchange(0);
    window();
    if (lookAt(peer.writeDone) != 0) return;
    // The writer is inside a write: stand back until it is done, then try again.
    set(own.readDone, own.readDoneWake);
    if (waitSet(peer.writeDone, peer.writeDoneWake) == Outcome::STOP) {
      (void)own.readDone.exchange(0);
      finishStopped(peer.writeDone, peer.writeDoneWake);
      return;
    }
  }
}

void LocalMemoryAsyncExchanger::readyToReceive(Vorn::ConnectionGroup*) {
  if (mSyncLocal == nullptr || mSyncRemote == nullptr) return;
  set(mSyncLocal->readDone, mSyncLocal->readDoneWake);
}

bool LocalMemoryAsyncExchanger::pollSlice(Atomic& flag, Event& wake) {
  if (mWait == Wait::SPIN) {
    for (unsigned poll = 0; poll < kSpinPollsPerLook; ++poll) {
      if (lookAt(flag) != 0) return true;
    }
    return false;
  }
  if (lookAt(flag) != 0) return true;
  // Cleared, then looked at again: a set between the two is seen, a later one signals.
  wake.clearSignal();
  if (lookAt(flag) != 0) return true;
  (void)wake.waitForSignal(kEventSliceMs);
  return lookAt(flag) != 0;
}

LocalMemoryAsyncExchanger::Outcome LocalMemoryAsyncExchanger::waitSet(Atomic& flag, Event& wake) {
  unsigned long long waitStartNs = VornClock_NowNs();
  for (;;) {
    if (pollSlice(flag, wake)) return Outcome::SET;
    if (judge(waitStartNs) != Verdict::WAIT) return Outcome::STOP;
  }
}

void LocalMemoryAsyncExchanger::finishStopped(Atomic& flag, Event& wake) {
  const LocalMemoryPairs::Pair& pair = LocalMemoryPairs::at(mPairIndex);
  const int other = 1 - mSide;
  const unsigned long long sinceNs = VornClock_NowNs();
  for (;;) {
    if (pollSlice(flag, wake)) return;
    // Read after this side's announcement: a peer that became active before it may be inside a
    // transfer; one that did not cannot pass its check any more.
    if (!pair.attached[other].load() || !pair.active[other].load()) return;
    if (VornClock_NowNs() - sinceNs >= kTimeoutNs) return;
  }
}
