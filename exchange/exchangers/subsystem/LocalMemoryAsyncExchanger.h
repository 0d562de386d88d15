// The asynchronous local-memory exchangers: each side of the pair runs at its own pace. A writer
// never waits for its data to be taken (it may overwrite data not read yet), a reader never
// waits for new data (it may read the same data again); the handshake only keeps a write and a
// read of the same buffers apart. Each side's record holds three flags of its own traffic:
//   writeDone       "not writing", cleared by the side before it writes, set after
//   readDone        "not reading", cleared by the side before it reads, set after
//   firstWriteDone  set after each write, never cleared: the side has written once
// All start clear; start() marks the side idle (writeDone, then readDone).
//
// A side announces before it checks, so the two can never both pass (W writes, R reads):
//   W waitUntilSendDone     clear W.writeDone; wait until R.readDone is set
//   W readyToSend           set W.writeDone, then W.firstWriteDone
//   R waitUntilReceiveDone  wait until W.firstWriteDone is set; then clear R.readDone and look
//                           at W.writeDone: set, R reads; clear (W is inside a write), R sets
//                           R.readDone again, waits until W.writeDone is set and tries again
//   R readyToReceive        set R.readDone
// Each announcement is a sequentially consistent exchange followed by a sequentially consistent
// read of the other side's flag: of two sides that announce at once, at least one sees the
// other's announcement and stands back. (Checking first and clearing after, a side could pass
// its check just before the other side's clear, and a read would overlap a write.)
//
// Waiting: the three atomic variants poll back to back, even on a NON_UHP side; the NON_UHP pair
// blocks on the records' events. Waits are bounded as in the synchronous variants: they end when
// either manager stops, when the peer is gone, or after kHandshakeTimeoutMs of a running peer
// without a handshake. A side that stops waiting leaves with its own flag cleared, and goes on at
// once only when the peer cannot be inside a transfer (gone, or it never ran start); otherwise it
// waits for the peer's transfer to end, under a second time-out.
#pragma once

#include <atomic>

#include "exchange/exchangers/subsystem/LocalMemoryExchanger.h"

class LocalMemoryAsyncExchanger : public BaseLocalMemoryExchanger {
 public:
  enum class Wait { SPIN, EVENT };
  typedef LocalMemoryPairs::AsyncSync Sync;

  LocalMemoryAsyncExchanger(const Vorn::ExchangerId& id, Wait wait);
  ~LocalMemoryAsyncExchanger() override = default;

  // The group is not used: all groups of the exchanger share its two records. Before the
  // link-up (no records) each one does nothing.
  void readyToSend(Vorn::ConnectionGroup* group) override;
  void waitUntilSendDone(Vorn::ConnectionGroup* group) override;
  void readyToReceive(Vorn::ConnectionGroup* group) override;
  void waitUntilReceiveDone(Vorn::ConnectionGroup* group) override;
  // Marks this side idle; repeated calls are harmless between two steps.
  void start() override;

  Status initializeExchanger() override;
  void getLinkData(List<U32>& linkData) override;
  Status linkToMaster(const List<U32>& args) override;

  // Test hook: called between a side's announcement and its look at the other side's flag, so a
  // test can widen that window. Null (the default) calls nothing.
  typedef void (*WindowHook)();
  static void setWindowHook(WindowHook hook);

  Sync* mSyncLocal;
  Sync* mSyncRemote;
  const Wait mWait;

 private:
  enum class Outcome { SET, STOP };
  // Polls flag for one look's worth (a run of polls, or one event slice): whether it is set.
  bool pollSlice(Atomic& flag, Event& wake);
  // Waits until flag is set, or until the wait should end (see judge).
  Outcome waitSet(Atomic& flag, Event& wake);
  // After a wait that ended without the flag, this side's own flag cleared: waits for flag
  // only while the peer may be inside a transfer, under a second time-out.
  void finishStopped(Atomic& flag, Event& wake);
  void set(Atomic& flag, Event& wake) {
    (void)flag.exchange(1);
    if (mWait == Wait::EVENT) wake.setSignal();
  }
  static void window() {
    if (const WindowHook hook = smWindowHook.load(std::memory_order_relaxed)) hook();
  }

  static std::atomic<WindowHook> smWindowHook;
};

class LocalMemoryExchangerUhpToUhpAsync : public LocalMemoryAsyncExchanger {
 public:
  explicit LocalMemoryExchangerUhpToUhpAsync(const Vorn::ExchangerId& id) : LocalMemoryAsyncExchanger(id, Wait::SPIN) {}
};
class LocalMemoryExchangerUhpToNonUhpAsync : public LocalMemoryAsyncExchanger {
 public:
  explicit LocalMemoryExchangerUhpToNonUhpAsync(const Vorn::ExchangerId& id)
      : LocalMemoryAsyncExchanger(id, Wait::SPIN) {}
};
class LocalMemoryExchangerNonUhpToUhpAsync : public LocalMemoryAsyncExchanger {
 public:
  explicit LocalMemoryExchangerNonUhpToUhpAsync(const Vorn::ExchangerId& id)
      : LocalMemoryAsyncExchanger(id, Wait::SPIN) {}
};
class LocalMemoryExchangerNonUhpToNonUhpAsync : public LocalMemoryAsyncExchanger {
 public:
  explicit LocalMemoryExchangerNonUhpToNonUhpAsync(const Vorn::ExchangerId& id)
      : LocalMemoryAsyncExchanger(id, Wait::EVENT) {}
};
