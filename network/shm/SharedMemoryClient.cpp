#include "network/shm/SharedMemoryClient.h"

#include <algorithm>

#include "framework/pointers/ObjectPtr.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/processing/DeferredDelegates.h"
#include "network/http/HttpClient.h"
#include "platform/base/Guid.h"
#include "platform/base/Log.h"
#include "platform/base/MonotonicDeadline.h"
#include "platform/base/Thread.h"

namespace {

constexpr const char* kNilGuid = "00000000-0000-0000-0000-000000000000";

long long nowMs() { return MonotonicDeadline::nowNs() / 1000000LL; }

// A command time-out of -1 waits without limit.
long long deadlineAfter(int timeoutMs) { return timeoutMs < 0 ? -1 : nowMs() + timeoutMs; }

bool passed(long long deadlineMs) { return deadlineMs >= 0 && nowMs() >= deadlineMs; }

int sliceUntil(long long deadlineMs, int slice) {
  if (deadlineMs < 0) return slice;
  return static_cast<int>(std::clamp<long long>(deadlineMs - nowMs(), 0, slice));
}

}  // namespace

// ---- commands -----------------------------------------------------------------------------------

void SharedMemoryClient::SyncCommand::exec() {
  Handover& handover = *mHandover;
  int expected = Handover::WAITING;
  if (!handover.state.compare_exchange_strong(expected, Handover::GRANTED)) return;  // its caller gave up
  handover._begin.setSignal();
  // The caller's own waits are bounded (its reply's time-out), so this one ends with them.
  while (handover._done.waitForSignal(BaseCircularProcessor::LONG_WAIT_MS) != STATUS_SUCCESS) {
    Log::error("shared-memory client: a caller has held the channel for more than %0 ms",
               BaseCircularProcessor::LONG_WAIT_MS);
  }
}

void SharedMemoryClient::SyncCommand::cancel() {
  Handover& handover = *mHandover;
  int expected = Handover::WAITING;
  if (handover.state.compare_exchange_strong(expected, Handover::CANCELLED)) handover._begin.setSignal();
}

void SharedMemoryClient::AsyncCommand::exec() {
  SharedMemoryClient& client = *_parent;
  _status = STATUS_SUCCESS;
  if (!client.isUsable()) {
    _status = STATUS_FAILURE;
    return;
  }
  const PacketFlags::Type flags = _output != nullptr ? PacketFlags::CALL_COMMAND : PacketFlags::NO_RESULT;
  if (client.writeRequest(_items, flags) != STATUS_SUCCESS) {
    _status = STATUS_FAILURE;
    return;
  }
  if (_output != nullptr) {
    const Status replied = client.receiveReply(*_output, false);
    if (replied == STATUS_FAILURE) {
      _status = STATUS_FAILURE;
      return;  // nothing whole was read: no callback
    }
    // 255 is the server's -1: a failed command is not reported as done.
    _status = replied == 255 ? STATUS_FAILURE : replied;
  }
  if (_callback && client.isConnected() && !client.mClosing.load()) _callback(this);
}

Status SharedMemoryClient::CommandsProcessor::initialize(SharedMemoryClient* client) {
  _sharedMemoryClient = client;
  return startAutoProcessing();
}

void SharedMemoryClient::CommandsProcessor::processItem(Command* item) {
  SharedMemoryClient& client = *_sharedMemoryClient;
  {
    std::lock_guard<std::mutex> channel(client.mChannel);
    client.mChannelOwner.store(std::this_thread::get_id());
    if (client.isConnected() && !client.mClosing.load()) {
      item->exec();
    } else {
      item->cancel();
    }
    client.mChannelOwner.store(std::thread::id());
  }
  client.mPending.fetch_sub(1);
}

// ---- the client ---------------------------------------------------------------------------------

SharedMemoryClient::SharedMemoryClient(DeferredDelegates* delegates, int protocolVersion)
    : mProtocolVersion(protocolVersion),
      mConnected(false),
      mClosing(false),
      mEverConnected(false),
      mConnectionId(0),
      mRequestWriter(&mStreamTx),
      mDelegates(delegates),
      mCommandTimeOut(HttpClient::COMMAND_TIMEOUT_MS),
      mPending(0) {}

SharedMemoryClient::~SharedMemoryClient() {
  disconnect();
  mStreamTx.close();
  mStreamRx.close();
}

ObjectPtr SharedMemoryClient::getRemoteMananager(int port) {
  const String name = String::format("127.0.0.1:%0/resources/root/shared_memory", port);
  return ObjectPtrsManager::getPointer(Name(name),
                                       static_cast<ObjectPtrsManager::Protocol::Type>(ObjectPtrsManager::Protocol::LOCAL |
                                                                                      ObjectPtrsManager::Protocol::REMOTE));
}

Status SharedMemoryClient::connect(int port) {
  if (mEverConnected) return STATUS_FAILURE;  // the processor thread starts once
  const ObjectPtr manager = getRemoteMananager(port);
  if (!manager) return STATUS_FAILURE;

  unsigned int id = 0;
  Guid tx{String(kNilGuid)};
  Guid rx{String(kNilGuid)};
  String error;
  if ((*manager).call(String("connect"), mProtocolVersion, &id, &tx, &rx, &error) == STATUS_FAILURE) {
    if (error.getCount() > 0 && error == String("InvalidProtocol")) {
      Log::debug("Shared memory server doesn't recognize your protocol version !");
    } else if (error == String("TooManyPendingSessions")) {
      Log::warning(String::format("shared-memory client: the server on port %0 has too many sessions not opened yet; "
                                  "none is made now",
                                  port)
                       .get());
    }
    return STATUS_FAILURE;
  }
  // The names come from the other process: only the Guid form may name a ring.
  if (!tx.isWellFormed() || !rx.isWellFormed()) {
    Log::error("shared-memory client: the server on port %0 answered ring names that are no Guids", port);
    return STATUS_FAILURE;
  }
  if (mStreamTx.open(tx) != STATUS_SUCCESS) return STATUS_FAILURE;
  if (mStreamRx.open(rx) != STATUS_SUCCESS) return STATUS_FAILURE;
  mConnectionId = id;
  mEverConnected = true;
  mConnected.store(true, std::memory_order_release);
  if (_processor.initialize(this) != STATUS_SUCCESS) {
    mConnected.store(false, std::memory_order_release);
    closeChannel(nullptr);
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

Status SharedMemoryClient::getSupportedProtocol(int port, int& minimum, int& maximum) {
  const ObjectPtr manager = getRemoteMananager(port);
  if (!manager) return STATUS_FAILURE;
  return (*manager).call(String("getSupportedProtocol"), &minimum, &maximum) == STATUS_FAILURE ? STATUS_FAILURE
                                                                                              : STATUS_SUCCESS;
}

void SharedMemoryClient::disconnect() {
  // From here on the processor skips what waits (its callers get -1) and a caller waiting for a
  // reply gives up within a slice; the exchange in progress ends before the thread does.
  mClosing.store(true);
  _processor.stopAutoProcessing();
  _processor.joinAutoProcessing();
  if (!isConnected()) return;
  std::lock_guard<std::mutex> channel(mChannel);  // a direct caller leaves within a slice
  List<String> none;
  (void)writeRequest(none, PacketFlags::DISCONNECT_REQUEST);
  mStreamTx.close();
  mStreamRx.close();
  mConnected.store(false, std::memory_order_release);
}

bool SharedMemoryClient::isUsable() const {
  return isConnected() && !mClosing.load() && mStreamTx.isOpen() && mStreamRx.isOpen();
}

bool SharedMemoryClient::canCarry(const List<String>& items) {
  if (items.getCount() > MAX_STRINGS) return false;
  for (Integer i = 0; i < items.getCount(); ++i) {
    if (items[i].getCount() > MAX_STRING_LENGTH) return false;
  }
  return true;
}

// ---- writing ----

void SharedMemoryClient::writeString(const String& text) {
  (void)mRequestWriter.writeItem(static_cast<unsigned short>(text.getCount()));
  if (text.getCount() > 0) (void)mRequestWriter.writeText(text);
}

Status SharedMemoryClient::writeRequest(const List<String>& items, PacketFlags::Type flags) {
  if (!canCarry(items)) return STATUS_FAILURE;
  (void)mRequestWriter.writeItem(static_cast<unsigned char>(flags));
  (void)mRequestWriter.writeItem(static_cast<unsigned char>(items.getCount()));
  for (Integer i = 0; i < items.getCount(); ++i) writeString(items[i]);
  // A ring that closed drops what it could not take: the writer's status says so from then on.
  return mRequestWriter.flushBuffer() == STATUS_SUCCESS && mRequestWriter.getStatus() == STATUS_SUCCESS
             ? STATUS_SUCCESS
             : STATUS_FAILURE;
}

Status SharedMemoryClient::sendCommand(const List<String>& items, PacketFlags::Type flags) {
  return writeRequest(items, flags);
}

Status SharedMemoryClient::openPushMode() {
  List<String> none;
  return writeRequest(none, PacketFlags::SWITCH_PUSH);
}

void SharedMemoryClient::closePushMode() {
  (void)mRequestWriter.writeItem(static_cast<unsigned int>(SharedMemoryPushRequestParser::END_OF_BATCH));
  (void)mRequestWriter.writeItem(static_cast<unsigned int>(0));
  (void)mRequestWriter.flushBuffer();
}

// ---- waiting ----

bool SharedMemoryClient::onDelegatesThread() const {
  return mDelegates != nullptr && Thread::getCurrentThread() == &mDelegates->getProcessor();
}

void SharedMemoryClient::runPendingDelegates() const {
  if (onDelegatesThread()) mDelegates->process();
}

bool SharedMemoryClient::waitForTurn(SyncCommand::Handover& handover) {
  // On the delegates thread the wait also wakes for their work, which it runs.
  Event* delegatesWork = onDelegatesThread() ? mDelegates->getProcessor().getNewEvent() : nullptr;
  const long long deadline = nowMs() + BaseCircularProcessor::LONG_WAIT_MS;
  for (;;) {
    if (delegatesWork != nullptr) {
      Event* events[2] = {&handover._begin, delegatesWork};
      if (Event::waitForFirst(events, 2, TURN_SLICE_MS) == 1) runPendingDelegates();
    } else {
      (void)handover._begin.waitForSignal(TURN_SLICE_MS);
    }
    const int state = handover.state.load();
    if (state == SyncCommand::Handover::GRANTED) return true;
    if (state == SyncCommand::Handover::CANCELLED) return false;
    if (!isConnected() || mClosing.load() || nowMs() >= deadline) {
      int expected = SyncCommand::Handover::WAITING;
      if (handover.state.compare_exchange_strong(expected, SyncCommand::Handover::ABANDONED)) {
        if (nowMs() >= deadline) {
          Log::error("shared-memory client: no turn on the channel within %0 ms", BaseCircularProcessor::LONG_WAIT_MS);
        }
        return false;
      }
      return handover.state.load() == SyncCommand::Handover::GRANTED;
    }
  }
}

bool SharedMemoryClient::waitForReply(long long deadlineMs, bool runDelegates) {
  bool polled = false;
  for (;;) {
    if (mStreamRx.hasUnreadData()) return true;
    if (!mStreamRx.isOpen() || mClosing.load()) return false;
    if (runDelegates) runPendingDelegates();
    if (passed(deadlineMs)) {
      closeChannel("no reply came within the command time-out");
      return false;
    }
    // A reply usually comes within tens of microseconds: looked for first, it is taken without
    // the futex wait and its wake-up (the server then skips its wake too).
    if (!polled) {
      polled = true;
      if (mStreamRx.pollData(REPLY_POLL_NS)) continue;
    }
    (void)mStreamRx.waitData(sliceUntil(deadlineMs, REPLY_SLICE_MS));
  }
}

bool SharedMemoryClient::readReply(void* destination, int size, long long deadlineMs, bool runDelegates) {
  Byte* to = static_cast<Byte*>(destination);
  while (size > 0) {
    if (!waitForReply(deadlineMs, runDelegates)) return false;
    const int n = mStreamRx.read(to, size);
    if (n <= 0) return false;
    to += n;
    size -= n;
  }
  return true;
}

Status SharedMemoryClient::receiveReply(String& output, bool runDelegates) {
  const long long deadline = deadlineAfter(getCommandTimeOut());
  uint8_t status = 0;
  int32_t length = 0;
  if (!readReply(&status, 1, deadline, runDelegates) || !readReply(&length, 4, deadline, runDelegates)) {
    return STATUS_FAILURE;
  }
  if (length < 0 || length > MAX_REPLY_LENGTH) {
    Log::error("shared-memory client: a reply of %0 bytes is out of range", length);
    closeChannel(nullptr);
    return STATUS_FAILURE;
  }
  output.set(static_cast<int>(length));
  if (length > 0 && !readReply(output.getBuffer(), length, deadline, runDelegates)) {
    output.clear();
    return STATUS_FAILURE;
  }
  return static_cast<Status>(status);
}

void SharedMemoryClient::closeChannel(const char* why) {
  if (why != nullptr) Log::error("shared-memory client: %0; the channel is closed", why);
  mStreamTx.close();
  mStreamRx.close();
}

// ---- exchanges ----

Status SharedMemoryClient::sendSyncCommand(SyncCommand* command, const List<String>& items, PacketFlags::Type flags,
                                           String& output) {
  std::unique_ptr<SyncCommand> owned(command);
  if (!canCarry(items) || !isConnected() || mClosing.load()) return STATUS_FAILURE;
  // Nothing queued and nothing running: the caller takes the channel without the processor's
  // hand-over. A caller that holds it already (a delegate run during its own wait) queues.
  if (mPending.load() == 0 && mChannelOwner.load() != std::this_thread::get_id() && mChannel.try_lock()) {
    std::unique_lock<std::mutex> channel(mChannel, std::adopt_lock);
    if (mPending.load() == 0) {
      mChannelOwner.store(std::this_thread::get_id());
      const Status result = exchange(items, flags, output);
      mChannelOwner.store(std::thread::id());
      return result;
    }
  }
  const std::shared_ptr<SyncCommand::Handover> handover = command->mHandover;
  if (queue(command) != STATUS_SUCCESS) return STATUS_FAILURE;  // closing, or no room in time
  owned.release();  // the processor's now

  if (!waitForTurn(*handover)) {
    handover->_done.setSignal();
    return STATUS_FAILURE;
  }
  const Status result = exchange(items, flags, output);
  handover->_done.setSignal();
  return result;
}

Status SharedMemoryClient::exchange(const List<String>& items, PacketFlags::Type flags, String& output) {
  if (!isUsable() || writeRequest(items, flags) != STATUS_SUCCESS) return STATUS_FAILURE;
  return (flags & PacketFlags::NO_RESULT) != 0 ? STATUS_SUCCESS : receiveReply(output, true);
}

Status SharedMemoryClient::queue(Command* command) {
  mPending.fetch_add(1);
  if (_processor.addItem(command) == STATUS_SUCCESS) return STATUS_SUCCESS;
  mPending.fetch_sub(1);
  return STATUS_FAILURE;
}

Status SharedMemoryClient::callCommand(const List<String>& command) {
  String scratch;
  return sendSyncCommand(new SyncCommand(this), command, PacketFlags::NO_RESULT, scratch);
}

Status SharedMemoryClient::callCommand(const List<String>& command, String& output) {
  return sendSyncCommand(new SyncCommand(this), command, PacketFlags::CALL_COMMAND, output);
}

Status SharedMemoryClient::callCommandAsync(const List<String>& command, CommandCompletedCallback callback) {
  if (!isConnected() || mClosing.load() || !canCarry(command)) return STATUS_FAILURE;
  AsyncCommand* queued = new AsyncCommand(this, command, nullptr, callback);
  if (queue(queued) != STATUS_SUCCESS) {
    delete queued;
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

Status SharedMemoryClient::callCommandAsync(const List<String>& command, String& output,
                                            CommandCompletedCallback callback) {
  if (!isConnected() || mClosing.load() || !canCarry(command)) return STATUS_FAILURE;
  AsyncCommand* queued = new AsyncCommand(this, command, &output, callback);
  if (queue(queued) != STATUS_SUCCESS) {
    delete queued;
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

// ---- the push channel ---------------------------------------------------------------------------

SharedMemoryPushCommunication::SharedMemoryPushCommunication(DeferredDelegates* delegates)
    : connected(false), mComm(delegates, SharedMemoryClient::CURRENT_PROTOCOL) {}

SharedMemoryPushCommunication::~SharedMemoryPushCommunication() { disconnect(); }

Status SharedMemoryPushCommunication::connect(int port) {
  if (connected) return STATUS_SUCCESS;
  if (mComm.connect(port) != STATUS_SUCCESS) return STATUS_FAILURE;
  if (mComm.openPushMode() != STATUS_SUCCESS) {
    mComm.disconnect();
    return STATUS_FAILURE;
  }
  connected = true;
  return STATUS_SUCCESS;
}

void SharedMemoryPushCommunication::beginSend(unsigned int pushId, int count, Writer*& writer) {
  Writer& data = mComm.getRequestWriter();
  (void)data.flushBuffer();
  (void)data.writeItem(pushId);
  (void)data.writeItem(static_cast<unsigned int>(count));
  writer = &data;
}

Status SharedMemoryPushCommunication::endSend() {
  Writer& data = mComm.getRequestWriter();
  return data.flushBuffer() == STATUS_SUCCESS && data.getStatus() == STATUS_SUCCESS ? STATUS_SUCCESS
                                                                                    : STATUS_FAILURE;
}

Status SharedMemoryPushCommunication::send(const PushFrame& frame) {
  std::lock_guard<std::mutex> hold(mLock);
  if (!connected || !mComm.isUsable()) return STATUS_FAILURE;
  return frame.writeTo(mComm.getRequestWriter());
}

void SharedMemoryPushCommunication::disconnect() {
  std::lock_guard<std::mutex> hold(mLock);
  if (!connected) return;
  mComm.closePushMode();
  mComm.disconnect();
  connected = false;
}
