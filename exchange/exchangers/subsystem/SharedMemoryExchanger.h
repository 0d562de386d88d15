// Shared-memory exchangers: the subsystem exchangers that link a manager of this process with a
// manager of another process of the node. The master (the end that connects) creates every
// shared object of the pair: the data pages, 4096-byte POSIX shared-memory objects named by
// Guids, in which the items of both directions lie back to back, and the synchronisation
// objects: a 512-byte segment of four flag words when a side is UHP, four named events
// ("<Guid>__dataReady", "<Guid>__dataAvailable" for each direction) when both are NON_UHP. The
// slave opens them by the Guids it is sent: the segment or event Guids with "link", each page by
// the connection data of a registration (page Guid text, decimal byte offset).
//
// Everything that comes from the other process is checked before it is used: link data and
// connection data of the wrong length, Guids or offsets that do not parse, and an item that
// would reach outside its page are refused (-1 from linkToMaster, null from the page lookup).
//
// The handshake, one mailbox of one slot per direction (X sends, Y receives):
//   X waitUntilSendDone     takes X.dataAvailable (waits until it is set, clears it)
//   X readyToSend           sets X.dataReady
//   Y waitUntilReceiveDone  takes X.dataReady
//   Y readyToReceive        sets X.dataAvailable
// Both directions start with dataAvailable set. An UHP side spins on the flag words, a NON_UHP
// side facing an UHP side yields between polls, and a NON_UHP pair blocks on the named events.
//
// Bounded waits: the other process cannot be watched, so a side stops waiting when its own
// manager is stopped, and after mHandshakeTimeoutMs (60 s) of running without a handshake (a
// peer process that died or hangs): one level-8 message, and the exchanger is marked failed and
// no longer waits. Time in which this side's model is paused does not count. A side that gives
// up takes the slot from the peer first (the flag that would let the peer in), so the pages are
// never written and read at once; when the peer is inside its transfer it waits for its end
// under a second time-out.
//
// Names: the creator removes each name when it closes it (platform/base), so nothing of the
// pair is left in /dev/shm once the master is gone; the slave's mappings stay valid until it
// closes them.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "exchange/exchangers/subsystem/SubSystemExchanger.h"
#include "platform/base/Event.h"
#include "platform/base/SharedMemoryPosix.h"

class BaseSharedMemoryExchanger : public SubSystemExchanger {
 public:
  typedef SharedMemoryPosix SharedMemory;
  typedef NamedEventPosix NamedEvent;

  // One data page, mapped.
  // One owner: relocated by move (the mapping passes, the old place is left closed).
  struct SharedPage {
    SharedMemory memory;
  };

  // The master's pages and how far the last one is filled.
  class ExchangedData {
   public:
    static constexpr unsigned PAGE_SIZE = 4096;

    // Where one reserved item lies.
    struct SharedData {
      Guid memoryId;
      Integer offset = 0;
      void* data = nullptr;
    };

    ExchangedData() : mCurrentIndex(0) {}
    // Closes every page, in order.
    ~ExchangedData();
    ExchangedData(const ExchangedData&) = delete;
    ExchangedData& operator=(const ExchangedData&) = delete;

    // Makes the first page; false when it cannot be created.
    bool initialize();
    // Reserves numDataPoint values of the type; false (nothing reserved) for a size outside 1
    // to PAGE_SIZE bytes or when no page can be created.
    bool addData(const Descriptor* descriptor, SharedData& sharedData, int numDataPoint);
    // The last page when requiredSize more bytes fit in it, else a new one; null when the page
    // cannot be created.
    SharedPage* getPage(unsigned requiredSize);
    // Appends a newly created page (mCurrentIndex 0); null, nothing appended, when it cannot be
    // created.
    SharedPage* createNewPage();

    // In creation order; the last one is being filled.
    std::vector<std::unique_ptr<SharedPage>> mPages;
    Integer mCurrentIndex;
  };

  // The slave's client: the subsystem protocol, "link", and the pages it has opened.
  class ExchangerClient : public SubSystemExchanger::Client {
   public:
    ExchangerClient() : mSharedExchanger(nullptr) {}
    // A copy (the reflection makes them) maps the source's pages anew, by their names: each
    // client closes only its own mappings, so neither ends a mapping the other uses. A page
    // that no longer opens is left out (a later lookup tries it again).
    ExchangerClient(const ExchangerClient& other)
        : SubSystemExchanger::Client(other), mSharedExchanger(other.mSharedExchanger) {
      openPagesOf(other);
    }
    // The object part and the pointers, then the source's pages that this client has not
    // mapped yet; its own stay until it goes.
    ExchangerClient& operator=(const ExchangerClient& other);
    // Closes every cached page, in order.
    ~ExchangerClient() override;
    const Descriptor* getDescriptor() const override;

    // The exchanger's linkToMaster: 0 when it took the link data, -1 otherwise.
    Status link(const List<Guid>& args);
    // The item's address for connection data [page Guid, decimal offset] of a one-byte item.
    void* getExchangedDataPoint(const List<String>& connectionData) override;
    // The same for an item of byteSize bytes: null when the data do not parse, the item would
    // not lie wholly inside the page, or the page cannot be opened.
    void* getExchangedDataPointFor(const List<String>& connectionData, MemSize byteSize) override;

    static const Descriptor* getClassDescriptor();
    static const bool registrator;

    // One entry per page opened, each opened once.
    std::map<Guid, std::unique_ptr<SharedPage>> mPages;
    BaseSharedMemoryExchanger* mSharedExchanger;

   private:
    // The page of that Guid mapped by this client; null when it does not open.
    SharedPage* openPage(const Guid& pageId);
    void openPagesOf(const ExchangerClient& other);
  };

  static constexpr int kHandshakeTimeoutMs = 60000;

  explicit BaseSharedMemoryExchanger(const Vorn::ExchangerId& id);
  // The slave's client (and its pages) goes, then the master's pages.
  ~BaseSharedMemoryExchanger() override;

  // The master's link-up: first page, synchronisation objects, the slave made by its manager,
  // then "link". -1 when a step fails (the factory deletes the exchanger).
  Status connect(SyncExchangerManager* manager, const ObjectRef& remoteManager,
                 const Vorn::ExchangerId& localExchangerId) override;
  // The slave's: publishes an ExchangerClient named by the Guid under the manager. -1 for a
  // text that is no Guid, or a name that cannot be had.
  Status activate(SyncExchangerManager* manager, const Guid& clientId) override;
  // An item of count values of type in the pages; connectionData gets [page Guid, offset].
  // -1 (nothing changed) for an empty item or one larger than a page, or on a side whose pages
  // were never made.
  Status getBufferData(const Descriptor* type, int count, Instance& bufferData, List<String>& connectionData) override;

  // The synchronisation objects, on the master: -1 when they cannot all be created.
  virtual Status initializeExchanger() = 0;
  // The Guids the slave opens them by.
  virtual void getLinkData(List<Guid>& args) = 0;
  // On the slave: opens them; -1 (nothing kept) for link data of the wrong form, objects that
  // cannot be opened, or a second link.
  virtual Status linkToMaster(const List<Guid>& args) = 0;

  // Set once a wait timed out: the peer is no longer waited for.
  bool hasFailed() const { return mFailed.load(std::memory_order_relaxed); }

  ExchangedData mExchangedData;
  // How long a wait lasts for a peer that runs without answering (tests shorten it).
  int mHandshakeTimeoutMs;

 protected:
  enum class Wait { SPIN, YIELD, EVENT };
  // Takes flag (1 to 0): at once when it is set, else waits as kind says, bounded; a wait that
  // gives up takes slot from the peer instead (Flag: tryTake, set, waitSlice).
  template <class Flag>
  void take(Flag flag, Flag slot, Wait kind);

  SyncExchangerManager* mManager;

 private:
  enum class Verdict { WAIT, GIVE_UP };
  Verdict judge(unsigned long long& waitStartNs);

  std::atomic<bool> mFailed;
};

template <>
struct TypeTraits<BaseSharedMemoryExchanger::SharedPage> : GenericTypeTraits<BaseSharedMemoryExchanger::SharedPage> {
  static constexpr bool hasMoveConstructor = true;
};

// The three variants with an UHP side: the flags of one 512-byte segment, spun on by an UHP side
// and polled with a yield by a NON_UHP one.
class SharedMemoryAtomicExchanger : public BaseSharedMemoryExchanger {
 public:
  // One direction.
  struct Sync {
    Atomic dataReady;
    Atomic dataAvailable;
  };
  // The segment: the master's direction at 0, the slave's at 256.
  struct CommonData {
    Sync master;
    Sync slave;
  };
  static constexpr unsigned SEGMENT_SIZE = 512;

  SharedMemoryAtomicExchanger(const Vorn::ExchangerId& id, bool spins);
  // Closes the segment.
  ~SharedMemoryAtomicExchanger() override;

  // Before the link-up (no segment) each one does nothing.
  void readyToSend(Vorn::ConnectionGroup* group) override;
  void waitUntilSendDone(Vorn::ConnectionGroup* group) override;
  void readyToReceive(Vorn::ConnectionGroup* group) override;
  void waitUntilReceiveDone(Vorn::ConnectionGroup* group) override;

  Status initializeExchanger() override;
  void getLinkData(List<Guid>& args) override;
  Status linkToMaster(const List<Guid>& args) override;

  SharedMemory mSharedData;
  Sync* mSyncLocal;
  Sync* mSyncRemote;
  const bool mSpins;
};

static_assert(sizeof(SharedMemoryAtomicExchanger::CommonData) == SharedMemoryAtomicExchanger::SEGMENT_SIZE,
              "the segment is 512 bytes");
static_assert(offsetof(SharedMemoryAtomicExchanger::CommonData, master.dataReady) == 0 &&
                  offsetof(SharedMemoryAtomicExchanger::CommonData, master.dataAvailable) == 128 &&
                  offsetof(SharedMemoryAtomicExchanger::CommonData, slave.dataReady) == 256 &&
                  offsetof(SharedMemoryAtomicExchanger::CommonData, slave.dataAvailable) == 384,
              "each flag word in its own 128-byte block, at the offsets both processes use");

class SharedMemoryExchangerUhpToUhp : public SharedMemoryAtomicExchanger {
 public:
  explicit SharedMemoryExchangerUhpToUhp(const Vorn::ExchangerId& id) : SharedMemoryAtomicExchanger(id, true) {}
};
class SharedMemoryExchangerUhpToNonUhp : public SharedMemoryAtomicExchanger {
 public:
  explicit SharedMemoryExchangerUhpToNonUhp(const Vorn::ExchangerId& id) : SharedMemoryAtomicExchanger(id, true) {}
};
class SharedMemoryExchangerNonUhpToUhp : public SharedMemoryAtomicExchanger {
 public:
  explicit SharedMemoryExchangerNonUhpToUhp(const Vorn::ExchangerId& id) : SharedMemoryAtomicExchanger(id, false) {}
};

// Both sides NON_UHP: blocking waits on named events, one pair per direction.
class SharedMemoryExchangerNonUhpToNonUhp : public BaseSharedMemoryExchanger {
 public:
  struct Sync {
    Guid id;
    std::unique_ptr<NamedEvent> dataReady;
    std::unique_ptr<NamedEvent> dataAvailable;
  };

  explicit SharedMemoryExchangerNonUhpToNonUhp(const Vorn::ExchangerId& id);
  // Deletes the remote pair's events, then the local pair's.
  ~SharedMemoryExchangerNonUhpToNonUhp() override;

  // Called before the link-up, each one stops the process ("mSyncLocal.id", "mSyncRemote.id").
  void readyToSend(Vorn::ConnectionGroup* group) override;
  void waitUntilSendDone(Vorn::ConnectionGroup* group) override;
  void readyToReceive(Vorn::ConnectionGroup* group) override;
  void waitUntilReceiveDone(Vorn::ConnectionGroup* group) override;

  Status initializeExchanger() override;
  void getLinkData(List<Guid>& args) override;
  Status linkToMaster(const List<Guid>& args) override;

  // "<id>__dataReady" and "<id>__dataAvailable".
  static String dataReadyName(const Guid& id);
  static String dataAvailableName(const Guid& id);

  Sync mSyncLocal;
  Sync mSyncRemote;

 private:
  // The four events (created when owned, else opened); false, none kept, unless all four are
  // usable.
  bool setupEvents(Sync& syncLocal, Sync& syncRemote, bool owned);
  static void releaseEvents(Sync& sync);
};

// The class the interface selector makes for a variant.
template <class Variant>
class SharedMemoryExchanger : public Variant {
 public:
  explicit SharedMemoryExchanger(const Vorn::ExchangerId& id) : Variant(id) {}
  ~SharedMemoryExchanger() override = default;
};
