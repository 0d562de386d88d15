// Local-memory exchangers: the subsystem exchangers that link two managers of this process, one
// per simulation thread. The data of each connection lives in one buffer that both sides use in
// place, and the two synchronisation records through which the sides hand the buffers to each
// other are plain memory too. The master (the end that connects) claims an entry of the
// process-wide pair table (LocalMemoryPairs.h), which holds the records and the buffers; what
// crosses to the slave are handles into that entry, never addresses: "link" takes the handles of
// the pair's two records and a registration names its buffer by index, and both accept only
// what names their own pair. Extra data is shared by pointer, never serialised.
//
// The synchronous handshake, one mailbox of one slot per direction, governed by the writer's
// record (X writes, Y reads):
//   X waitUntilSendDone     takes X.dataAvailable (waits until it is set, clears it)
//   X readyToSend           sets X.dataReady
//   Y waitUntilReceiveDone  takes X.dataReady
//   Y readyToReceive        sets X.dataAvailable
// Both records start with dataAvailable set, so each side's first send is free. The variants
// differ only in how a side waits: UHP sides spin back to back, a NON_UHP side whose peer is UHP
// yields between polls, and a NON_UHP pair blocks on the records' events.
//
// Bounded waits: a side stops waiting when its own manager or the peer's is stopped, when the
// peer's exchanger is gone, and after kHandshakeTimeoutMs during which the peer runs without a
// handshake (one level-8 message; the exchanger is then marked failed and no longer waits for the
// peer). A side that gives up takes the slot from the peer first (a compare-and-swap of the
// flag that would let the peer in), so the buffers are never written and read at once: it reads
// its last data again, or overwrites data the peer has not read.
//
// The asynchronous form, where each side runs at its own pace, is in LocalMemoryAsyncExchanger.h.
#pragma once

#include "exchange/ExchangedData.h"
#include "exchange/exchangers/subsystem/LocalMemoryPairs.h"
#include "exchange/exchangers/subsystem/SubSystemExchanger.h"

class BaseLocalMemoryExchanger : public SubSystemExchanger {
 public:
  // The slave's client: the subsystem protocol, and "link", through which the master hands it
  // the pair.
  class ExchangerClient : public SubSystemExchanger::Client {
   public:
    ExchangerClient() : mLocalExchanger(nullptr) {}
    ~ExchangerClient() override = default;
    const Descriptor* getDescriptor() const override;

    // 0 when the two handles are the records of the pair this client was announced for: its
    // exchanger then uses them; -1 otherwise (nothing taken).
    Status link(const List<U32>& args);
    // The buffer of the pair whose index the one item gives; null for anything else.
    void* getExchangedDataPoint(const List<String>& connectionData) override;

    static const Descriptor* getClassDescriptor();
    static const bool registrator;

    BaseLocalMemoryExchanger* mLocalExchanger;
  };

  // How long a side waits in a handshake for a peer that runs without answering: far longer
  // than any step, so only a peer that is stuck trips it. Time in which the peer's model is
  // paused does not count.
  static constexpr int kHandshakeTimeoutMs = 60000;

  explicit BaseLocalMemoryExchanger(const Vorn::ExchangerId& id);
  // Leaves the pair: the slave's published client goes; the master's pages stay with the pair
  // while the slave lives.
  ~BaseLocalMemoryExchanger() override;

  // The master's link-up: the peer makes its end, the pair is claimed and its handles sent with
  // "link". -1 when any step fails (the factory deletes the exchanger).
  Status connect(SyncExchangerManager* manager, const ObjectRef& remoteManager,
                 const Vorn::ExchangerId& localExchangerId) override;
  // The slave's: publishes an ExchangerClient named by the Guid under the manager. -1 for a
  // text that is no Guid, or a name that cannot be had.
  Status activate(SyncExchangerManager* manager, const Guid& clientId) override;
  // A buffer of count values of type in the master's pages, named to the peer by its index in
  // the pair. -1 (nothing changed) when the block is empty or larger than a page, or on a side
  // that is not a linked master.
  Status getBufferData(const Descriptor* type, int count, Instance& bufferData, List<String>& connectionData) override;
  // The peer's extra data of the point, shared: 0, the pointer left empty without any; -1 when
  // the peer's client is not an object of this process.
  Status getRemoteExtraData(Vorn::DataPointId remoteDataPoint, Vorn::InOrOut::Type io,
                            Vorn::SharedPtr<Vorn::DataPoint::ExtraData>& remoteExtraData) override;

  // The pair's records: claimed by the master (-1 when the table is full).
  virtual Status initializeExchanger() = 0;
  // The handles of the master's record and of the slave's, in this order.
  virtual void getLinkData(List<U32>& linkData) = 0;
  // Exactly two handles, the master's record then the slave's, of one pair that no slave has
  // joined yet; -1 (nothing taken) otherwise.
  virtual Status linkToMaster(const List<U32>& args) = 0;
  virtual Vorn::DataPoint::QueryResult getDataQueryInExchangedData(const Vorn::DataPointId& id, const Instance& instance,
                                                                   Vorn::InOrOut::Type io);

  // The pair's entry and this side (0 master, 1 slave); -1 before the link-up.
  Integer getPairIndex() const { return mPairIndex; }
  int getSide() const { return mSide; }
  // Set once a wait timed out: the peer is no longer waited for.
  bool hasFailed() const { return mFailed.load(std::memory_order_relaxed); }
  // The manager that steps this end from now on, when it is not the one that made it (the end
  // of a slave link that its owner steps): its stop ends this end's waits, and the peer watches
  // it instead.
  void handOverTo(SyncExchangerManager* manager);

  ExchangedData mExchangedData;

 protected:
  // The master's claim of a pair entry of that form: -1 when this end has one or the table is
  // full.
  Status claimPair(LocalMemoryPairs::Form form);
  // The master's handles, the master's record then the slave's; empty on any other end.
  void pairLinkData(List<U32>& linkData) const;
  // The slave's join: the pair whose two records args names, of that form, that no slave has
  // joined yet; null (nothing taken) otherwise.
  LocalMemoryPairs::Pair* joinPair(const List<U32>& args, LocalMemoryPairs::Form form);

  // The first handshake marks this side active for the peer's watch.
  void markActive() {
    if (!mActive) markActiveSlow();
  }
  // Whether a wait should end: this side's manager stopped, or the peer stopped or gone, or the
  // time-out passed (logged once; the exchanger is then marked failed).
  enum class Verdict { WAIT, GIVE_UP, PEER_GONE };
  Verdict judge(unsigned long long& waitStartNs);

  Integer mPairIndex;
  int mSide;
  SyncExchangerManager* mManager;

 private:
  void markActiveSlow();

  bool mActive;
  std::atomic<bool> mFailed;
};

// How long a wait polls before it looks at the stop conditions, and how long a blocked side
// sleeps between looks.
namespace LocalMemoryWaits {
constexpr unsigned kSpinPollsPerLook = 4096;
constexpr unsigned kYieldPollsPerLook = 64;
constexpr long long kEventSliceMs = 10;
constexpr unsigned long long kTimeoutNs =
    static_cast<unsigned long long>(BaseLocalMemoryExchanger::kHandshakeTimeoutMs) * 1000000ull;
}  // namespace LocalMemoryWaits

// The synchronous handshake over one of three ways of waiting; the four variants below pick one.
class LocalMemorySyncExchanger : public BaseLocalMemoryExchanger {
 public:
  enum class Wait { SPIN, YIELD, EVENT };
  typedef LocalMemoryPairs::Sync Sync;

  LocalMemorySyncExchanger(const Vorn::ExchangerId& id, Wait wait);
  ~LocalMemorySyncExchanger() override = default;

  // The group is not used: all groups of the exchanger share its two records. Before the
  // link-up (no records) each one does nothing.
  void readyToSend(Vorn::ConnectionGroup* group) override;
  void waitUntilSendDone(Vorn::ConnectionGroup* group) override;
  void readyToReceive(Vorn::ConnectionGroup* group) override;
  void waitUntilReceiveDone(Vorn::ConnectionGroup* group) override;

  Status initializeExchanger() override;
  void getLinkData(List<U32>& linkData) override;
  Status linkToMaster(const List<U32>& args) override;

  Sync* mSyncLocal;
  Sync* mSyncRemote;
  const Wait mWait;

 private:
  // Takes flag (1 to 0): at once when it is set, else the wait of the variant, bounded; when the
  // wait gives up it takes the slot from the peer through slotToTake instead.
  void take(Atomic& flag, Event& wake, Atomic& slotToTake) {
    if (flag.compare_and_swap(0, 1) == 1) return;
    waitAndTake(flag, wake, slotToTake);
  }
  void waitAndTake(Atomic& flag, Event& wake, Atomic& slotToTake);
  void set(Atomic& flag, Event& wake) {
    (void)flag.exchange(1);
    if (mWait == Wait::EVENT) wake.setSignal();
  }
};

class LocalMemoryExchangerUhpToUhp : public LocalMemorySyncExchanger {
 public:
  explicit LocalMemoryExchangerUhpToUhp(const Vorn::ExchangerId& id) : LocalMemorySyncExchanger(id, Wait::SPIN) {}
};
class LocalMemoryExchangerUhpToNonUhp : public LocalMemorySyncExchanger {
 public:
  explicit LocalMemoryExchangerUhpToNonUhp(const Vorn::ExchangerId& id) : LocalMemorySyncExchanger(id, Wait::SPIN) {}
};
class LocalMemoryExchangerNonUhpToUhp : public LocalMemorySyncExchanger {
 public:
  explicit LocalMemoryExchangerNonUhpToUhp(const Vorn::ExchangerId& id) : LocalMemorySyncExchanger(id, Wait::YIELD) {}
};
class LocalMemoryExchangerNonUhpToNonUhp : public LocalMemorySyncExchanger {
 public:
  explicit LocalMemoryExchangerNonUhpToNonUhp(const Vorn::ExchangerId& id)
      : LocalMemorySyncExchanger(id, Wait::EVENT) {}
};

// The class the interface selector makes for a variant.
template <class Variant>
class LocalMemoryExchanger : public Variant {
 public:
  explicit LocalMemoryExchanger(const Vorn::ExchangerId& id) : Variant(id) {}
  ~LocalMemoryExchanger() override = default;
};
