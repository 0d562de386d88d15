// The shared-memory base (pages, link-up, the slave's client), the bounded waits and the
// handshake of the four variants.
#include "exchange/exchangers/subsystem/SharedMemoryExchanger.h"

#include <new>

#include "exchange/SyncExchangerManager.h"
#include "framework/collections/CollectionDescriptors.h"
#include "framework/collections/ValueCollections.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "platform/base/Check.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "platform/base/Thread.h"
#include "platform/base/vorn_clock.h"

namespace {

constexpr const char* kSourcePath = "Common/SimCoreLib/SharedMemoryExchanger";

// How often a spinning side looks at the stop conditions, in polls; a yielding side more often.
constexpr unsigned kSpinPollsPerLook = 4096;
constexpr unsigned kYieldPollsPerLook = 64;
// A blocked side wakes this often to look at them.
constexpr long long kEventSliceMs = 10;

// A byte offset in decimal digits only (no sign, no blank), below the page size.
bool readOffset(const String& text, Integer& offset) {
  // Parsed into a local, so the caller's offset is untouched when the text is refused.
  Integer value = 0;
  if (!SubSystemProtocol::readDecimal(text, value)) return false;
  if (value >= static_cast<Integer>(BaseSharedMemoryExchanger::ExchangedData::PAGE_SIZE)) return false;
  offset = value;
  return true;
}

// A Guid that names a shared object: well formed and not the nil Guid.
bool namesAnObject(const Guid& id) { return id.isWellFormed() && !id.isNull(); }

// A flag word of the segment.
struct AtomicFlag {
  // This type and EventFlag offer the same two calls, so that one take() serves both kinds of
  // flag. waitSlice is there only for the template to compile, since the atomic variants pass SPIN
  // or YIELD and never reach the EVENT branch.
  Atomic* word;
  // The swap writes 0 where it finds 1. The plain read before it keeps a polling side from
  // claiming the cache line for writing on each poll while the flag is clear; the swap alone
  // decides who gets the flag.
  bool tryTake() { return word->get() != 0 && word->compare_and_swap(0, 1) == 1; }
  bool waitSlice() { return tryTake(); }
};

// A named event: a signal is taken by the wait that sees it.
struct EventFlag {
  // Borrowed from the exchanger's Sync record, which must keep the event alive for the length of
  // the wait.
  NamedEventPosix* event;
  // A time-out of 0 makes this a poll: it takes a signal that is already there and otherwise
  // returns at once.
  bool tryTake() { return event->waitForSignal(0) == STATUS_SUCCESS; }
  bool waitSlice() { return event->waitForSignal(kEventSliceMs) == STATUS_SUCCESS; }
};

// The assertion of a NON_UHP pair used before its link-up.
void requireLinked(const Guid& id, const char* what, const char* function, int line) {
  // A nil id is the mark of an end without events: the ids are filled just before the events are
  // set up and go back to nil when that fails.
  if (__builtin_expect(id.isNull(), 0)) VornPlatform::assertionFailed(what, function, kSourcePath, line);
}

}  // namespace

// ---- BaseSharedMemoryExchanger::ExchangedData ----

BaseSharedMemoryExchanger::ExchangedData::~ExchangedData() {
  // The addresses given out by addData point into these pages and end with them.
  for (std::unique_ptr<SharedPage>& page : mPages) page->memory.close();
  mPages.clear();
}

bool BaseSharedMemoryExchanger::ExchangedData::initialize() {
  mCurrentIndex = 0;
  return createNewPage() != nullptr;
}

// The new page becomes the one that is filled, and whatever was left of the previous page stays
// unused. On failure neither the list nor the index has changed, so smaller items can still go
// into the current page.
BaseSharedMemoryExchanger::SharedPage* BaseSharedMemoryExchanger::ExchangedData::createNewPage() {
  std::unique_ptr<SharedPage> page(new (std::nothrow) SharedPage());
  if (page == nullptr) return nullptr;
  page->memory.createName(Guid::getNew());
  if (page->memory.doCreate(PAGE_SIZE) != STATUS_SUCCESS) return nullptr;
  mPages.push_back(std::move(page));
  mCurrentIndex = 0;
  return mPages.back().get();
}

// Only the last page is considered. With the index at PAGE_SIZE - 8, a request for 8 bytes still
// fits there, while one for 9 opens a new page.
BaseSharedMemoryExchanger::SharedPage* BaseSharedMemoryExchanger::ExchangedData::getPage(unsigned requiredSize) {
  if (!mPages.empty() && static_cast<unsigned>(mCurrentIndex) + requiredSize <= PAGE_SIZE) return mPages.back().get();
  return createNewPage();
}

// Reserves room for numDataPoint values in one page, one item directly behind the other: three
// 8-byte values on a fresh page take offset 0 and the next item starts at 24. sharedData is filled
// only on success. An item never spans two pages, so a size above PAGE_SIZE is refused.
bool BaseSharedMemoryExchanger::ExchangedData::addData(const Descriptor* descriptor, SharedData& sharedData,
                                                       int numDataPoint) {
  if (descriptor == nullptr) return false;
  // Compared unsigned, so that a negative count is too large as well.
  const unsigned long long size =
      static_cast<unsigned long long>(descriptor->getTypeSize()) * static_cast<unsigned long long>(static_cast<unsigned>(numDataPoint));
  // A count of -1 has become 4294967295 in the 64-bit product, but the signed test already refuses
  // it. The size limit also makes the narrowing to unsigned below lossless.
  if (numDataPoint < 1 || size == 0 || size > PAGE_SIZE) return false;
  SharedPage* const page = getPage(static_cast<unsigned>(size));
  if (page == nullptr) return false;
  sharedData.memoryId = page->memory.mId;
  // Read after getPage, because opening a new page puts the index back to 0.
  sharedData.offset = mCurrentIndex;
  sharedData.data = static_cast<char*>(page->memory.mBuffer) + mCurrentIndex;
  mCurrentIndex += static_cast<Integer>(size);
  return true;
}

// ---- BaseSharedMemoryExchanger ----

BaseSharedMemoryExchanger::BaseSharedMemoryExchanger(const Vorn::ExchangerId& id)
    : SubSystemExchanger(id), mHandshakeTimeoutMs(kHandshakeTimeoutMs), mManager(nullptr), mFailed(false) {}

BaseSharedMemoryExchanger::~BaseSharedMemoryExchanger() {
  // No call reaches this exchanger through its client any more; its pages close with it.
  deleteClient();
}

// Runs in a fixed order: data page, synchronisation objects, the peer's end, then "link". Each
// step needs the one before it, and the first failure ends the link-up. The list from getLinkData
// must have the form that linkToMaster of the same variant accepts at the other end.
Status BaseSharedMemoryExchanger::connect(SyncExchangerManager* manager, const ObjectRef& remoteManager,
                                          const Vorn::ExchangerId& localExchangerId) {
  mManager = manager;
  // A first page that cannot be had (a full /dev/shm) ends the link-up here rather than at the
  // first registration.
  if (mExchangedData.mPages.empty() && !mExchangedData.initialize()) {
    Log::error("SharedMemoryExchanger : %0 : no data page can be created", SyncExchangerManager::getUniqueID(id));
    return STATUS_FAILURE;
  }
  // The synchronisation objects exist before the slave does, so it can open them at "link".
  if (initializeExchanger() != STATUS_SUCCESS) return STATUS_FAILURE;
  if (connectToRemote(manager, remoteManager, localExchangerId) != STATUS_SUCCESS) return STATUS_FAILURE;
  List<Guid> linkData;
  getLinkData(linkData);
  const ObjectRef client = *mRemoteClient;
  // Dispatched by name to ExchangerClient::link in the peer, which reports success only once its
  // exchanger has opened the master's objects.
  return client.call(String("link"), linkData) == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_FAILURE;
}

Status BaseSharedMemoryExchanger::activate(SyncExchangerManager* manager, const Guid& clientId) {
  ExchangerClient* const client = new ExchangerClient();
  // Set before publishing, since a "link" call can arrive as soon as the client is published and
  // fails while this pointer is null.
  client->mSharedExchanger = this;
  if (publishClient(manager, clientId, client) != STATUS_SUCCESS) return STATUS_FAILURE;
  mManager = manager;
  return STATUS_SUCCESS;
}

Status BaseSharedMemoryExchanger::getBufferData(const Descriptor* type, int count, Instance& bufferData,
                                                List<String>& connectionData) {
  // Pages are created by connect and not by activate, so an end that was only activated is refused
  // here.
  if (mExchangedData.mPages.empty()) return STATUS_FAILURE;
  ExchangedData::SharedData item;
  if (!mExchangedData.addData(type, item, count)) return STATUS_FAILURE;
  // The page's Guid goes first and the decimal offset second, the order getExchangedDataPointFor
  // reads them in. They are appended, and that reader accepts a list of exactly two items.
  connectionData.pushBackItem(item.memoryId.toString());
  String offset;
  (void)valueToString(static_cast<int>(item.offset), offset);
  connectionData.pushBackItem(offset);
  bufferData = Instance(item.data, type);
  return STATUS_SUCCESS;
}

// Only this process's manager can be asked, so a peer that has died or hangs is noticed by elapsed
// time alone. A stop of the own manager ends the wait without marking the exchanger failed, so
// later handshakes wait normally again.
BaseSharedMemoryExchanger::Verdict BaseSharedMemoryExchanger::judge(unsigned long long& waitStartNs) {
  if (mManager != nullptr) {
    if (!mManager->mStarted.load()) return Verdict::GIVE_UP;
    // A paused model does not step: its time does not count.
    if (mManager->mRunning.get() == 0) waitStartNs = VornClock_NowNs();
  }
  // Widened to 64 bits because nanoseconds outgrow 32: 60000 ms are 60000000000 ns. A pause moves
  // waitStartNs forward, so after it the full time-out runs again, however long the wait had
  // lasted before.
  const unsigned long long timeoutNs = static_cast<unsigned long long>(mHandshakeTimeoutMs) * 1000000ull;
  if (VornClock_NowNs() - waitStartNs < timeoutNs) return Verdict::WAIT;
  Log::error("SharedMemoryExchanger : %0 : no handshake from the peer process for %1 ms; the exchanger no longer "
             "waits for it",
             SyncExchangerManager::getUniqueID(id), mHandshakeTimeoutMs);
  // Later calls of take read this and skip the waiting loop, so the time-out and its message are
  // not repeated at each step. Relaxed order is enough, as the flag guards no other data.
  mFailed.store(true, std::memory_order_relaxed);
  return Verdict::GIVE_UP;
}

// Waits for flag, which the peer sets, and falls back on slot, the flag that would let the peer
// into the buffers. For a sender these are its own dataAvailable and dataReady, for a receiver the
// peer's dataReady and dataAvailable. Nothing is returned, so the caller goes on in the same way
// whether the handshake came or was given up.
template <class Flag>
void BaseSharedMemoryExchanger::take(Flag flag, Flag slot, Wait kind) {
  // The usual case when the peer keeps pace: no clock is read and no stop condition looked at.
  if (flag.tryTake()) return;
  // A failed exchanger no longer waits: it only keeps the peer out of the slot it uses.
  if (mFailed.load(std::memory_order_relaxed)) {
    (void)slot.tryTake();
    return;
  }
  // An event wait already sleeps for a slice of kEventSliceMs, so it looks after each one. The
  // polling kinds look rarely, to keep clock reads and manager checks out of most polls.
  const unsigned pollsPerLook =
      kind == Wait::SPIN ? kSpinPollsPerLook : (kind == Wait::YIELD ? kYieldPollsPerLook : 1u);
  unsigned long long waitStartNs = VornClock_NowNs();
  // Set once the slot could not be taken: the peer is inside its transfer, and its end is waited
  // for (bounded by a second time-out).
  bool slotRefused = false;
  unsigned long long refusedAtNs = 0;
  unsigned polls = 0;
  for (;;) {
    if (kind == Wait::EVENT) {
      if (flag.waitSlice()) return;
    } else {
      if (flag.tryTake()) return;
      if (kind == Wait::YIELD) Thread::yield();
    }
    if (++polls < pollsPerLook) continue;
    polls = 0;
    // From here the stop conditions are not asked again and the slot is not tried again: the loop
    // only watches for the flag the peer sets when its transfer ends.
    if (slotRefused) {
      const unsigned long long timeoutNs = static_cast<unsigned long long>(mHandshakeTimeoutMs) * 1000000ull;
      if (VornClock_NowNs() - refusedAtNs >= timeoutNs) return;
      continue;
    }
    if (judge(waitStartNs) == Verdict::WAIT) continue;
    // For a sender, taking dataReady back succeeds only if the peer has not taken it, and then the
    // peer cannot begin to read. If it fails, the peer may be reading right now, and the loop goes
    // on polling for the dataAvailable that ends the read.
    if (slot.tryTake()) return;
    slotRefused = true;
    refusedAtNs = VornClock_NowNs();
  }
}

// ---- BaseSharedMemoryExchanger::ExchangerClient ----

BaseSharedMemoryExchanger::ExchangerClient::~ExchangerClient() {
  // These are the slave's own mappings, opened by page Guid and separate from the pages in the
  // master's ExchangedData.
  for (auto& entry : mPages) entry.second->memory.close();
  mPages.clear();
}

// Pages are not shared between clients: the copy opens its own mapping of each page, so the same
// item can have a different address in each. The exchanger pointer is copied as it is, and both
// clients then lead to the same exchanger.
BaseSharedMemoryExchanger::ExchangerClient& BaseSharedMemoryExchanger::ExchangerClient::operator=(
    const ExchangerClient& other) {
  if (this == &other) return *this;
  SubSystemExchanger::Client::operator=(other);
  mSharedExchanger = other.mSharedExchanger;
  // This client's own pages stay mapped: connections made through it hold addresses inside them.
  openPagesOf(other);
  return *this;
}

void BaseSharedMemoryExchanger::ExchangerClient::openPagesOf(const ExchangerClient& other) {
  // A page that does not open is passed over; getExchangedDataPointFor tries it again when a
  // connection needs it.
  for (const auto& entry : other.mPages) (void)openPage(entry.first);
}

// Each page is mapped once per client, and later requests for the same Guid get that mapping. The
// map holds pointers, so a page stays where it is when others are added.
BaseSharedMemoryExchanger::SharedPage* BaseSharedMemoryExchanger::ExchangerClient::openPage(const Guid& pageId) {
  const auto found = mPages.find(pageId);
  if (found != mPages.end()) return found->second.get();
  std::unique_ptr<SharedPage> page(new (std::nothrow) SharedPage());
  if (page == nullptr) return nullptr;
  page->memory.createName(pageId);
  if (page->memory.doOpen(ExchangedData::PAGE_SIZE) != STATUS_SUCCESS) return nullptr;
  // Fetched before the move, which leaves page empty.
  SharedPage* const opened = page.get();
  mPages.emplace(pageId, std::move(page));
  return opened;
}

const Descriptor* BaseSharedMemoryExchanger::ExchangerClient::getDescriptor() const { return getClassDescriptor(); }

// Fails while no exchanger is set, which is the state of a client that activate has not prepared.
Status BaseSharedMemoryExchanger::ExchangerClient::link(const List<Guid>& args) {
  if (mSharedExchanger == nullptr) return STATUS_FAILURE;
  return mSharedExchanger->linkToMaster(args) == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_FAILURE;
}

// The size of the item is not known here, so only its first byte is required to lie inside the
// page. A caller that knows the size passes it to getExchangedDataPointFor.
void* BaseSharedMemoryExchanger::ExchangerClient::getExchangedDataPoint(const List<String>& connectionData) {
  return getExchangedDataPointFor(connectionData, 1);
}

void* BaseSharedMemoryExchanger::ExchangerClient::getExchangedDataPointFor(const List<String>& connectionData,
                                                                            MemSize byteSize) {
  if (connectionData.getCount() != 2) return nullptr;
  Guid pageId;
  Integer offset = 0;
  // The checks on the text and the range come before openPage, so a malformed request maps
  // nothing. The nil Guid is refused because it names no object.
  if (stringToValue(connectionData[0], pageId) != STATUS_SUCCESS || !namesAnObject(pageId)) return nullptr;
  if (!readOffset(connectionData[1], offset)) return nullptr;
  // Compared with the room left behind the offset: at offset 100 at most PAGE_SIZE - 100 bytes
  // pass. readOffset keeps the offset below PAGE_SIZE, so the subtraction cannot wrap, whereas a
  // sum of offset and a huge byteSize could.
  if (byteSize == 0 || byteSize > ExchangedData::PAGE_SIZE - static_cast<MemSize>(offset)) return nullptr;
  // Only a page that opened is kept: a later request never finds an unmapped one.
  SharedPage* const page = openPage(pageId);
  return page != nullptr ? static_cast<char*>(page->memory.mBuffer) + offset : nullptr;
}

const Descriptor* BaseSharedMemoryExchanger::ExchangerClient::getClassDescriptor() {
  return ClassDescriptor<ExchangerClient>::get("BaseSharedMemoryExchanger::ExchangerClient",
                                               &SubSystemExchanger::Client::getClassDescriptor, [](Descriptor& d) {
                                                 MethodBuilder builder;
                                                 builder.create(&ExchangerClient::link);
                                                 // The name must stay the one that connect calls; a
                                                 // mismatch would show only when two ends link up.
                                                 d.addMethod("link", builder);
                                               });
}

// Registered during static initialisation: the master calls "link" by name.
const bool BaseSharedMemoryExchanger::ExchangerClient::registrator =
    BaseSharedMemoryExchanger::ExchangerClient::getClassDescriptor() != nullptr;

// ---- SharedMemoryAtomicExchanger ----

SharedMemoryAtomicExchanger::SharedMemoryAtomicExchanger(const Vorn::ExchangerId& id, bool spins)
    : BaseSharedMemoryExchanger(id), mSyncLocal(nullptr), mSyncRemote(nullptr), mSpins(spins) {}

SharedMemoryAtomicExchanger::~SharedMemoryAtomicExchanger() {
  // Both records lie inside the segment, so the pointers are dropped before it is closed.
  mSyncLocal = nullptr;
  mSyncRemote = nullptr;
  mSharedData.close();
}

Status SharedMemoryAtomicExchanger::initializeExchanger() {
  // A mapped segment means that this end is already set up, as master or as slave; a second one
  // would replace the records the peer is using.
  if (mSharedData.mBuffer != nullptr) return STATUS_FAILURE;
  mSharedData.createName(Guid::getNew());
  if (mSharedData.doCreate(SEGMENT_SIZE) != STATUS_SUCCESS) {
    Log::error("SharedMemoryExchanger : %0 : the synchronisation segment cannot be created",
               SyncExchangerManager::getUniqueID(id));
    return STATUS_FAILURE;
  }
  CommonData* const segment = static_cast<CommonData*>(mSharedData.mBuffer);
  // The master's local record is the slave's remote one, as linkToMaster assigns them the other
  // way round. Each record carries the traffic written by its owner.
  mSyncLocal = &segment->master;
  mSyncRemote = &segment->slave;
  // Each side may send once before the other has read.
  setFlag(mSyncLocal->dataAvailable);
  // Set for the slave as well, before it can know the segment, so linkToMaster has no flags to
  // prepare.
  setFlag(mSyncRemote->dataAvailable);
  return STATUS_SUCCESS;
}

// One Guid is enough, since the segment holds both records and the end that opens it takes the
// slave's.
void SharedMemoryAtomicExchanger::getLinkData(List<Guid>& args) {
  args.clear();
  args.pushBackItem(mSharedData.mId);
}

Status SharedMemoryAtomicExchanger::linkToMaster(const List<Guid>& args) {
  if (args.getCount() != 1 || !namesAnObject(args[0]) || mSharedData.mBuffer != nullptr) return STATUS_FAILURE;
  mSharedData.createName(args[0]);
  if (mSharedData.doOpen(SEGMENT_SIZE) != STATUS_SUCCESS) {
    // The name goes back to nil, so a failed open leaves no trace of the master's id.
    mSharedData.createName(Guid());
    return STATUS_FAILURE;
  }
  CommonData* const segment = static_cast<CommonData*>(mSharedData.mBuffer);
  // The flags are left as the master set them. Setting dataAvailable again here could give a side
  // a second free send, over data not yet read.
  mSyncLocal = &segment->slave;
  mSyncRemote = &segment->master;
  return STATUS_SUCCESS;
}

// The first call passes at once on the flag set at initialisation; each later one needs a
// readyToReceive from the peer. The group is ignored, so all groups of the exchanger share this
// one slot.
void SharedMemoryAtomicExchanger::waitUntilSendDone(Vorn::ConnectionGroup*) {
  if (mSyncLocal == nullptr) return;
  // Giving up takes back the data the peer has not begun to read.
  take(AtomicFlag{&mSyncLocal->dataAvailable}, AtomicFlag{&mSyncLocal->dataReady}, mSpins ? Wait::SPIN : Wait::YIELD);
}

void SharedMemoryAtomicExchanger::readyToSend(Vorn::ConnectionGroup*) {
  // To be called only once the buffers are completely written: the peer may start reading as soon
  // as it sees the flag.
  if (mSyncLocal != nullptr) setFlag(mSyncLocal->dataReady);
}

// Works on the peer's record, because the writer's record governs a direction. When it returns
// with dataReady taken, the buffers belong to this side until readyToReceive.
void SharedMemoryAtomicExchanger::waitUntilReceiveDone(Vorn::ConnectionGroup*) {
  if (mSyncRemote == nullptr) return;
  // Giving up keeps the peer from beginning a write while the last data is read again.
  take(AtomicFlag{&mSyncRemote->dataReady}, AtomicFlag{&mSyncRemote->dataAvailable},
       mSpins ? Wait::SPIN : Wait::YIELD);
}

void SharedMemoryAtomicExchanger::readyToReceive(Vorn::ConnectionGroup*) {
  // Ends the read: the peer may overwrite the buffers from this moment, so values still needed
  // must have been copied out.
  if (mSyncRemote != nullptr) setFlag(mSyncRemote->dataAvailable);
}

// ---- SharedMemoryExchangerNonUhpToNonUhp ----

SharedMemoryExchangerNonUhpToNonUhp::SharedMemoryExchangerNonUhpToNonUhp(const Vorn::ExchangerId& id)
    : BaseSharedMemoryExchanger(id) {}

SharedMemoryExchangerNonUhpToNonUhp::~SharedMemoryExchangerNonUhpToNonUhp() {
  releaseEvents(mSyncRemote);
  releaseEvents(mSyncLocal);
}

// Both processes build the event names from the Guid alone, so the suffixes here and in
// dataAvailableName are part of what the two ends agree on. Changing one on a single side would
// keep the pair from linking.
String SharedMemoryExchangerNonUhpToNonUhp::dataReadyName(const Guid& id) {
  return String::format("%0__dataReady", id);
}

String SharedMemoryExchangerNonUhpToNonUhp::dataAvailableName(const Guid& id) {
  return String::format("%0__dataAvailable", id);
}

// Leaves the id alone; callers that want the end to count as unlinked again reset it themselves.
void SharedMemoryExchangerNonUhpToNonUhp::releaseEvents(Sync& sync) {
  sync.dataReady.reset();
  sync.dataAvailable.reset();
}

namespace {

// Null when there is no memory. An event that could not be created or opened still comes back as
// an object, which is why usable also asks isValid.
std::unique_ptr<NamedEventPosix> newEvent(const String& name, bool owned, const char* tag) {
  void* const memory = createNew(sizeof(NamedEventPosix), 1, tag, kSourcePath, __LINE__);
  if (memory == nullptr) return nullptr;
  return std::unique_ptr<NamedEventPosix>(new (memory) NamedEventPosix(name, owned));
}

bool usable(const std::unique_ptr<NamedEventPosix>& event) { return event != nullptr && event->isValid(); }

}  // namespace

// All four events or none: one that fails releases the others, so no half-linked end remains. Both
// ids must be set before the call, since the names derive from them. The master passes owned as
// true, the slave as false.
bool SharedMemoryExchangerNonUhpToNonUhp::setupEvents(Sync& syncLocal, Sync& syncRemote, bool owned) {
  syncLocal.dataReady = newEvent(dataReadyName(syncLocal.id), owned, "Local Data Ready Event for Shared memory Exchanger");
  syncLocal.dataAvailable =
      newEvent(dataAvailableName(syncLocal.id), owned, "Local Data Available Event for Shared memory Exchanger");
  syncRemote.dataReady =
      newEvent(dataReadyName(syncRemote.id), owned, "Remote Data Ready Event for Shared memory Exchanger");
  syncRemote.dataAvailable =
      newEvent(dataAvailableName(syncRemote.id), owned, "Remote Data Available Event for Shared memory Exchanger");
  if (usable(syncLocal.dataReady) && usable(syncLocal.dataAvailable) && usable(syncRemote.dataReady) &&
      usable(syncRemote.dataAvailable)) {
    return true;
  }
  releaseEvents(syncRemote);
  releaseEvents(syncLocal);
  return false;
}

Status SharedMemoryExchangerNonUhpToNonUhp::initializeExchanger() {
  // A non-nil id shows that this end already has its events, as master or slave.
  if (!mSyncLocal.id.isNull()) return STATUS_FAILURE;
  mSyncLocal.id = Guid::getNew();
  mSyncRemote.id = Guid::getNew();
  if (!setupEvents(mSyncLocal, mSyncRemote, true)) {
    Log::error("SharedMemoryExchanger : %0 : the named events cannot be created", SyncExchangerManager::getUniqueID(id));
    // Back to nil, so that requireLinked still reports this end as unlinked and a later attempt is
    // not refused.
    mSyncLocal.id = Guid();
    mSyncRemote.id = Guid();
    return STATUS_FAILURE;
  }
  // Each side may send once before the other has read.
  mSyncLocal.dataAvailable->setSignal();
  // Only the two dataAvailable events start signalled. With dataReady signalled too, the first
  // receive would read buffers nobody has written.
  mSyncRemote.dataAvailable->setSignal();
  return STATUS_SUCCESS;
}

// The order matters: the master's own id first, then the one meant for the slave. linkToMaster
// relies on it to swap them.
void SharedMemoryExchangerNonUhpToNonUhp::getLinkData(List<Guid>& args) {
  args.clear();
  args.pushBackItem(mSyncLocal.id);
  args.pushBackItem(mSyncRemote.id);
}

Status SharedMemoryExchangerNonUhpToNonUhp::linkToMaster(const List<Guid>& args) {
  // Equal ids would give both directions the same event names, and one side could then take its
  // own signal for the peer's.
  if (args.getCount() != 2 || !namesAnObject(args[0]) || !namesAnObject(args[1]) || args[0] == args[1] ||
      !mSyncLocal.id.isNull()) {
    return STATUS_FAILURE;
  }
  // The master's receiving direction is this side's sending one.
  mSyncLocal.id = args[1];
  mSyncRemote.id = args[0];
  if (!setupEvents(mSyncLocal, mSyncRemote, false)) {
    mSyncLocal.id = Guid();
    mSyncRemote.id = Guid();
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

// Unlike the atomic variants, which return quietly before the link-up, this one reports an
// assertion. The wait consumes the signal, so each readyToReceive of the peer allows one send.
void SharedMemoryExchangerNonUhpToNonUhp::waitUntilSendDone(Vorn::ConnectionGroup*) {
  requireLinked(mSyncLocal.id, "mSyncLocal.id", __PRETTY_FUNCTION__, __LINE__);
  take(EventFlag{mSyncLocal.dataAvailable.get()}, EventFlag{mSyncLocal.dataReady.get()}, Wait::EVENT);
}

void SharedMemoryExchangerNonUhpToNonUhp::readyToSend(Vorn::ConnectionGroup*) {
  requireLinked(mSyncLocal.id, "mSyncLocal.id", __PRETTY_FUNCTION__, __LINE__);
  // The signal stays pending if the peer is not waiting yet, so the peer may arrive later without
  // missing it.
  mSyncLocal.dataReady->setSignal();
}

void SharedMemoryExchangerNonUhpToNonUhp::waitUntilReceiveDone(Vorn::ConnectionGroup*) {
  requireLinked(mSyncRemote.id, "mSyncRemote.id", __PRETTY_FUNCTION__, __LINE__);
  // On giving up, the peer's dataAvailable is consumed in its place, which holds back its next
  // write while the old data is read again.
  take(EventFlag{mSyncRemote.dataReady.get()}, EventFlag{mSyncRemote.dataAvailable.get()}, Wait::EVENT);
}

void SharedMemoryExchangerNonUhpToNonUhp::readyToReceive(Vorn::ConnectionGroup*) {
  requireLinked(mSyncRemote.id, "mSyncRemote.id", __PRETTY_FUNCTION__, __LINE__);
  // Comes last in a receive, for the peer's blocked waitUntilSendDone can wake and write at once.
  mSyncRemote.dataAvailable->setSignal();
}
