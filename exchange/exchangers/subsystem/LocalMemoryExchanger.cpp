// The local-memory base (link-up, buffers, extra data), its client and the synchronous handshake.
#include "exchange/exchangers/subsystem/LocalMemoryExchanger.h"

#include "exchange/SyncExchangerManager.h"
#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "platform/base/Log.h"
#include "platform/base/Thread.h"
#include "platform/base/vorn_clock.h"

namespace {

using namespace LocalMemoryWaits;

}  // namespace

// ---- BaseLocalMemoryExchanger ----

BaseLocalMemoryExchanger::BaseLocalMemoryExchanger(const Vorn::ExchangerId& id)
    : SubSystemExchanger(id), mPairIndex(-1), mSide(-1), mManager(nullptr), mActive(false), mFailed(false) {}

// The client goes before the pair: its getExchangedDataPoint reaches the pair through this
// exchanger's index, which must stay valid while calls can arrive.
BaseLocalMemoryExchanger::~BaseLocalMemoryExchanger() {
  // No call can reach this exchanger through its client any more.
  deleteClient();
  if (mPairIndex >= 0) {
    // Only side 0 passes pages, since getBufferData allocates blocks on that side alone. An
    // exchanger that was never linked has index -1 and releases nothing.
    LocalMemoryPairs::release(mPairIndex, mSide, mSide == 0 ? &mExchangedData.mPages : nullptr);
    mPairIndex = -1;
  }
}

// The master's half of the link-up. The manager is stored first because claimPair, reached through
// initializeExchanger, hands it to the pair. A failure after the claim leaves the pair held until
// the destructor releases it, and a second connect is then refused by claimPair.
Status BaseLocalMemoryExchanger::connect(SyncExchangerManager* manager, const ObjectRef& remoteManager,
                                         const Vorn::ExchangerId& localExchangerId) {
  mManager = manager;
  if (connectToRemote(manager, remoteManager, localExchangerId) != STATUS_SUCCESS) return STATUS_FAILURE;
  if (initializeExchanger() != STATUS_SUCCESS) return STATUS_FAILURE;
  // The pair lives in this process: its peer's client is an object of it.
  const Object* const peer = mRemoteClient.ptrInterface->getLocalReference();
  if (peer == nullptr) return STATUS_FAILURE;
  // Must precede the call of "link": the peer's client compares itself with this pointer and
  // refuses the pair if it differs.
  LocalMemoryPairs::at(mPairIndex).expectedClient = peer;
  List<U32> linkData;
  getLinkData(linkData);
  const ObjectRef client = *mRemoteClient;
  return client.call(String("link"), linkData) == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_FAILURE;
}

// The slave's half: publishes a client that points back to this exchanger. The master's "link"
// call and the buffer requests arrive through that pointer; no pair is joined until then.
Status BaseLocalMemoryExchanger::activate(SyncExchangerManager* manager, const Guid& clientId) {
  ExchangerClient* const client = new ExchangerClient();
  client->mLocalExchanger = this;
  if (publishClient(manager, clientId, client) != STATUS_SUCCESS) return STATUS_FAILURE;
  mManager = manager;
  return STATUS_SUCCESS;
}

// Allocates a block on the master's side and describes it to the peer by its position in the
// pair's list, written as a decimal string. The third block has index 2, so connectionData becomes
// the single item "2", which getExchangedDataPoint turns back into the same address.
Status BaseLocalMemoryExchanger::getBufferData(const Descriptor* type, int count, Instance& bufferData,
                                               List<String>& connectionData) {
  if (mSide != 0 || mPairIndex < 0) return STATUS_FAILURE;
  void* const block = mExchangedData.addData(type, count);
  if (block == nullptr) return STATUS_FAILURE;
  LocalMemoryPairs::Pair& pair = LocalMemoryPairs::at(mPairIndex);
  Integer bufferIndex = 0;
  {
    // Count and append stay under one lock, otherwise two callers could be given the same index.
    // The lookup takes this lock as well.
    std::lock_guard<std::mutex> held(pair.buffersLock);
    bufferIndex = pair.buffers.getCount();
    pair.buffers.pushBackItem(block);
  }
  connectionData.clear();
  connectionData.pushBackItem(String::format("%0", bufferIndex));
  bufferData = Instance(block, type);
  return STATUS_SUCCESS;
}

Status BaseLocalMemoryExchanger::getRemoteExtraData(Vorn::DataPointId remoteDataPoint, Vorn::InOrOut::Type io,
                                                    Vorn::SharedPtr<Vorn::DataPoint::ExtraData>& remoteExtraData) {
  if (!mRemoteClient) return STATUS_FAILURE;
  const Object* const object = mRemoteClient.ptrInterface->getLocalReference();
  if (object == nullptr) return STATUS_FAILURE;
  // The static_cast below relies on this check that the object really is a Client.
  Object* const asClient = const_cast<Object*>(object)->editAsObject(Client::getClassDescriptor());
  if (asClient == nullptr) return STATUS_FAILURE;
  const Vorn::DataPoint::QueryResult found = static_cast<Client*>(asClient)->getDataPointInProcess(remoteDataPoint, io);
  // Success means that the peer's client was asked; the extra data found is passed on unchecked.
  remoteExtraData = found.instanceExtraData;
  return STATUS_SUCCESS;
}

Vorn::DataPoint::QueryResult BaseLocalMemoryExchanger::getDataQueryInExchangedData(const Vorn::DataPointId&,
                                                                                   const Instance& instance,
                                                                                   Vorn::InOrOut::Type) {
  return Vorn::DataPoint::QueryResult(instance, nullptr, Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), 1);
}

// The pair was given the former manager when it was claimed or joined, so it must be told of the
// new one too. Before the link-up only the field changes, and the later claim or join passes it
// on.
void BaseLocalMemoryExchanger::handOverTo(SyncExchangerManager* manager) {
  mManager = manager;
  if (mPairIndex >= 0) LocalMemoryPairs::watch(mPairIndex, mSide, manager);
}

// The side that claims is side 0, the master. Index and side change only on success, and an
// exchanger holds at most one pair.
Status BaseLocalMemoryExchanger::claimPair(LocalMemoryPairs::Form form) {
  if (mPairIndex >= 0) return STATUS_FAILURE;
  const Integer index = LocalMemoryPairs::claim(mManager, form);
  if (index < 0) return STATUS_FAILURE;
  mPairIndex = index;
  mSide = 0;
  return STATUS_SUCCESS;
}

// The master's handle comes first and the slave's second, the order joinPair insists on. Without a
// pair, or on side 1, the list stays empty and link refuses it by its count.
void BaseLocalMemoryExchanger::pairLinkData(List<U32>& linkData) const {
  linkData.clear();
  if (mPairIndex < 0 || mSide != 0) return;
  linkData.pushBackItem(LocalMemoryPairs::makeHandle(mPairIndex, 0));
  linkData.pushBackItem(LocalMemoryPairs::makeHandle(mPairIndex, 1));
}

// Checks everything before it changes anything, so a refused join leaves exchanger and pair as
// they were. Both handles must resolve to one pair, as sides 0 and 1 in that order: for pair 3
// they give (3, 0) and (3, 1), and the same two swapped are refused.
LocalMemoryPairs::Pair* BaseLocalMemoryExchanger::joinPair(const List<U32>& args, LocalMemoryPairs::Form form) {
  if (args.getCount() != 2 || mPairIndex >= 0) return nullptr;
  Integer masterIndex = -1;
  Integer slaveIndex = -1;
  int masterSide = -1;
  int slaveSide = -1;
  LocalMemoryPairs::Pair* const pair = LocalMemoryPairs::resolve(args[0], masterIndex, masterSide);
  if (pair == nullptr || LocalMemoryPairs::resolve(args[1], slaveIndex, slaveSide) != pair) return nullptr;
  if (masterSide != 0 || slaveSide != 1 || pair->attached[1].load()) return nullptr;
  // A synchronous end and an asynchronous one would never meet in their records.
  if (pair->form.load() != static_cast<int>(form)) return nullptr;
  LocalMemoryPairs::attachSlave(slaveIndex, mManager);
  mPairIndex = slaveIndex;
  mSide = 1;
  return pair;
}

// mActive is this side's own note; the flag in the pair is the one the other end can read, as
// finishStopped of the asynchronous form does before it leaves a wait.
void BaseLocalMemoryExchanger::markActiveSlow() {
  mActive = true;
  if (mPairIndex >= 0) LocalMemoryPairs::at(mPairIndex).active[mSide] = true;
}

// Decides whether a wait goes on. Stopped managers and a vanished peer are looked at before the
// clock, so they end a wait at once. The start time is passed by reference because a paused peer
// moves it forward: a peer that pauses after nine tenths of the time-out has the whole time-out
// again once it resumes.
BaseLocalMemoryExchanger::Verdict BaseLocalMemoryExchanger::judge(unsigned long long& waitStartNs) {
  if (mManager != nullptr && !mManager->mStarted.load()) return Verdict::GIVE_UP;
  switch (LocalMemoryPairs::peerState(mPairIndex, mSide)) {
    case LocalMemoryPairs::PeerState::GONE:
      return Verdict::PEER_GONE;
    case LocalMemoryPairs::PeerState::STOPPED:
      return Verdict::GIVE_UP;
    case LocalMemoryPairs::PeerState::PAUSED:
      // A paused model does not step: its time does not count.
      waitStartNs = VornClock_NowNs();
      break;
    case LocalMemoryPairs::PeerState::RUNNING:
    case LocalMemoryPairs::PeerState::NOT_STARTED:
      break;
  }
  // Set by an earlier time-out: later waits give up at their first look instead of each lasting
  // the full time-out and logging again.
  if (mFailed.load(std::memory_order_relaxed)) return Verdict::GIVE_UP;
  if (VornClock_NowNs() - waitStartNs < kTimeoutNs) return Verdict::WAIT;
  Log::error("LocalMemoryExchanger : %0 : no handshake from the peer for %1 ms; the exchanger no longer waits for it",
             SyncExchangerManager::getUniqueID(id), kHandshakeTimeoutMs);
  mFailed.store(true, std::memory_order_relaxed);
  return Verdict::GIVE_UP;
}

// ---- BaseLocalMemoryExchanger::ExchangerClient ----

const Descriptor* BaseLocalMemoryExchanger::ExchangerClient::getDescriptor() const { return getClassDescriptor(); }

// Reached by name from the master's connect. Only the first handle is resolved here, to find the
// pair and its expected client; joinPair checks both.
Status BaseLocalMemoryExchanger::ExchangerClient::link(const List<U32>& args) {
  if (mLocalExchanger == nullptr || args.getCount() != 2) return STATUS_FAILURE;
  Integer index = -1;
  int side = -1;
  const LocalMemoryPairs::Pair* const pair = LocalMemoryPairs::resolve(args[0], index, side);
  // Only the client the master announced takes the pair.
  if (pair == nullptr || pair->expectedClient.load() != this) return STATUS_FAILURE;
  return mLocalExchanger->linkToMaster(args);
}

// The reverse of getBufferData. With three buffers in the pair, "2" gives the third and "3" gives
// null. The address belongs to the master's side; the caller does not own it.
void* BaseLocalMemoryExchanger::ExchangerClient::getExchangedDataPoint(const List<String>& connectionData) {
  if (mLocalExchanger == nullptr || connectionData.getCount() != 1) return nullptr;
  const Integer pairIndex = mLocalExchanger->getPairIndex();
  Integer bufferIndex = 0;
  if (pairIndex < 0 || !SubSystemProtocol::readDecimal(connectionData[0], bufferIndex)) return nullptr;
  LocalMemoryPairs::Pair& pair = LocalMemoryPairs::at(pairIndex);
  std::lock_guard<std::mutex> held(pair.buffersLock);
  return bufferIndex < pair.buffers.getCount() ? pair.buffers[bufferIndex] : nullptr;
}

const Descriptor* BaseLocalMemoryExchanger::ExchangerClient::getClassDescriptor() {
  return ClassDescriptor<ExchangerClient>::get("BaseLocalMemoryExchanger::ExchangerClient",
                                               &SubSystemExchanger::Client::getClassDescriptor, [](Descriptor& d) {
                                                 MethodBuilder builder;
                                                 builder.create(&ExchangerClient::link);
                                                 // The name must match the string that connect passes
                                                 // to call.
                                                 d.addMethod("link", builder);
                                               });
}

// The initialiser builds the descriptor during static initialisation, without waiting for a first
// client.
const bool BaseLocalMemoryExchanger::ExchangerClient::registrator =
    BaseLocalMemoryExchanger::ExchangerClient::getClassDescriptor() != nullptr;

// ---- LocalMemorySyncExchanger ----

LocalMemorySyncExchanger::LocalMemorySyncExchanger(const Vorn::ExchangerId& id, Wait wait)
    : BaseLocalMemoryExchanger(id), mSyncLocal(nullptr), mSyncRemote(nullptr), mWait(wait) {}

Status LocalMemorySyncExchanger::initializeExchanger() {
  if (claimPair(LocalMemoryPairs::Form::SYNCHRONOUS) != STATUS_SUCCESS) return STATUS_FAILURE;
  LocalMemoryPairs::Pair& pair = LocalMemoryPairs::at(mPairIndex);
  // Each record serves one direction: a sender works on its local record, a reader on its remote
  // one, so the master's sends and the slave's reads meet in records[0].
  mSyncLocal = &pair.records[0];
  mSyncRemote = &pair.records[1];
  // Each side may send once before the other has read.
  setFlag(mSyncLocal->dataAvailable);
  // The master sets both flags before the peer is linked. linkToMaster sets none: a repeated set
  // after a first write would let a second write overwrite unread data.
  setFlag(mSyncRemote->dataAvailable);
  return STATUS_SUCCESS;
}

void LocalMemorySyncExchanger::getLinkData(List<U32>& linkData) { pairLinkData(linkData); }

Status LocalMemorySyncExchanger::linkToMaster(const List<U32>& args) {
  LocalMemoryPairs::Pair* const pair = joinPair(args, LocalMemoryPairs::Form::SYNCHRONOUS);
  if (pair == nullptr) return STATUS_FAILURE;
  mSyncLocal = &pair->records[1];
  mSyncRemote = &pair->records[0];
  return STATUS_SUCCESS;
}

// Takes the free slot before a write. One cycle of a record, as (dataAvailable, dataReady): (1, 0)
// at rest, (0, 0) while writing, (0, 1) after readyToSend, (0, 0) while the peer reads, (1, 0)
// after its readyToReceive.
void LocalMemorySyncExchanger::waitUntilSendDone(Vorn::ConnectionGroup*) {
  if (mSyncLocal == nullptr) return;
  markActive();
  // Giving up takes back the data the peer has not begun to read.
  take(mSyncLocal->dataAvailable, mSyncLocal->dataAvailableWake, mSyncLocal->dataReady);
}

// Call it after the write is complete: from this set on the peer may begin to read.
void LocalMemorySyncExchanger::readyToSend(Vorn::ConnectionGroup*) {
  if (mSyncLocal == nullptr) return;
  set(mSyncLocal->dataReady, mSyncLocal->dataReadyWake);
}

void LocalMemorySyncExchanger::waitUntilReceiveDone(Vorn::ConnectionGroup*) {
  if (mSyncRemote == nullptr) return;
  markActive();
  // Giving up keeps the peer from beginning a write while the last data is read again.
  take(mSyncRemote->dataReady, mSyncRemote->dataReadyWake, mSyncRemote->dataAvailable);
}

// Call it after the read is complete: it frees the slot, and the peer may overwrite the data at
// once.
void LocalMemorySyncExchanger::readyToReceive(Vorn::ConnectionGroup*) {
  if (mSyncRemote == nullptr) return;
  set(mSyncRemote->dataAvailable, mSyncRemote->dataAvailableWake);
}

// Waits for flag and clears it in one atomic step, so one set admits one transfer. Nothing tells
// the caller how the wait ended; it goes on with its transfer in each case, which is why giving up
// must first shut the peer out by taking slotToTake.
void LocalMemorySyncExchanger::waitAndTake(Atomic& flag, Event& wake, Atomic& slotToTake) {
  // Spinning and yielding waits look at the clock and the peer only once per run of polls; an
  // event wait does so after each slice, which is long enough already.
  const unsigned pollsPerLook =
      mWait == Wait::SPIN ? kSpinPollsPerLook : (mWait == Wait::YIELD ? kYieldPollsPerLook : 1u);
  unsigned long long waitStartNs = VornClock_NowNs();
  // Set once the slot could not be taken: the peer is inside its transfer, and its end is waited
  // for (bounded by a second time-out).
  bool slotRefused = false;
  unsigned long long refusedAtNs = 0;
  unsigned polls = 0;
  for (;;) {
    if (flag.compare_and_swap(0, 1) == 1) return;
    if (mWait == Wait::YIELD) {
      Thread::yield();
    } else if (mWait == Wait::EVENT) {
      // Cleared, then looked at again: a set between the two is seen, a later one signals.
      wake.clearSignal();
      if (flag.compare_and_swap(0, 1) == 1) return;
      (void)wake.waitForSignal(kEventSliceMs);
    }
    if (++polls < pollsPerLook) continue;
    polls = 0;
    // judge has already ended the ordinary wait, so only the peer's disappearance or the second
    // time-out counts now. The flag is still tried at the top of each round, and the end of the
    // peer's transfer normally ends the wait there.
    if (slotRefused) {
      if (LocalMemoryPairs::peerState(mPairIndex, mSide) == LocalMemoryPairs::PeerState::GONE) return;
      if (VornClock_NowNs() - refusedAtNs >= kTimeoutNs) return;
      continue;
    }
    const Verdict verdict = judge(waitStartNs);
    if (verdict == Verdict::WAIT) continue;
    if (verdict == Verdict::PEER_GONE) return;
    // A sender giving up tries dataReady. If it is 1, the peer has not begun to read; clearing it
    // to 0 keeps the peer out while the data is rewritten. If it is 0, the peer has taken it and
    // may be reading, so the sender must wait on.
    if (slotToTake.compare_and_swap(0, 1) == 1) return;
    slotRefused = true;
    refusedAtNs = VornClock_NowNs();
  }
}
