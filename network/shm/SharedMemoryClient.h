// SharedMemoryClient: the client end of one shared-memory session with another process of this
// machine. connect(port) asks that process's "shared_memory" object (reached over HTTP on its
// port) for a session and opens its two rings; from then on requests go out on the Tx ring and
// replies come back on the Rx ring (SharedMemoryRequestParser.h for the framing).
//
// One exchange at a time: commands are queued to the client's processor thread (1024 slots,
// at most 1023 waiting; a caller facing a full queue waits for room without holding the lock).
// A synchronous command hands the channel to its caller: the processor signals _begin and
// blocks until the caller signals _done, so the caller writes the request and reads the reply
// on its own thread; a synchronous caller that finds nothing queued and nothing running takes
// the channel at once instead. An asynchronous command is written and answered on the processor
// thread. Replies are matched to requests by order alone.
//
// Bounded: a reply is awaited at most the command time-out (HttpClient::COMMAND_TIMEOUT_MS unless
// set): first looked for without blocking for REPLY_POLL_NS, then in slices of REPLY_SLICE_MS that
// look at the rings; a peer that closes or dies ends the
// wait within a slice of its monitor noticing. A reply that does not come in time, or whose
// length is out of range, closes the channel: a late reply would be taken for the next
// request's. A closed channel fails every later exchange.
//
// A caller on the root's deferred-delegates thread runs that thread's pending delegates while it
// waits for its turn or its reply: the process it calls may be calling back into this one.
//
// Commands of more than 255 strings, or with a string of more than 65535 bytes, are refused
// before anything is written.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/processing/CircularProcessing.h"
#include "network/remote/PushFrame.h"
#include "network/shm/SharedMemoryRequestParser.h"
#include "network/shm/SharedMemoryStream.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/Delegate.h"
#include "platform/base/Event.h"
#include "platform/base/List.h"
#include "platform/base/Name.h"
#include "platform/base/String.h"

class DeferredDelegates;
class ObjectPtr;

class SharedMemoryClient {
 public:
  static constexpr int CURRENT_PROTOCOL = 1;
  static constexpr Integer QUEUE_SIZE = 1024;
  static constexpr int MAX_STRINGS = 255;
  static constexpr int MAX_STRING_LENGTH = 65535;
  static constexpr int MAX_REPLY_LENGTH = 16 * 1024 * 1024;
  static constexpr int REPLY_SLICE_MS = 50;
  static constexpr int TURN_SLICE_MS = 1000;
  // How long a caller looks for its reply before it blocks on the ring's event.
  static constexpr long long REPLY_POLL_NS = 100000;

  class Command {
   public:
    explicit Command(SharedMemoryClient* parent) : _parent(parent), _status(STATUS_FAILURE), _output(nullptr) {}
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Runs on the processor thread while the client is connected.
    virtual void exec() = 0;
    // The processor skipped the command (the client is closing).
    virtual void cancel() {}
    // The processor deletes every command once it has run or skipped it.
    bool isAutoDelete() const { return true; }

    SharedMemoryClient* getParent() const { return _parent; }
    Status getStatus() const { return _status; }
    String* getOutput() const { return _output; }

   protected:
    friend class SharedMemoryClient;
    SharedMemoryClient* _parent;
    Status _status;
    String* _output;
  };

  // The hand-over of the channel between the processor and one caller. The events live as long
  // as either side holds them, so neither side ever touches a freed event.
  class SyncCommand : public Command {
   public:
    struct Handover {
      enum State : int { WAITING = 0, GRANTED = 1, CANCELLED = 2, ABANDONED = 3 };
      Handover() : _begin(false, false), _done(false, false), state(WAITING) {}
      Event _begin;
      Event _done;
      std::atomic<int> state;
    };

    explicit SyncCommand(SharedMemoryClient* parent) : Command(parent), mHandover(std::make_shared<Handover>()) {}
    // Grants the channel (unless the caller gave up), then waits until the caller is done.
    void exec() override;
    // Tells a waiting caller that its turn will not come.
    void cancel() override;

   private:
    friend class SharedMemoryClient;
    std::shared_ptr<Handover> mHandover;
  };

  typedef Delegate<void(const Command*)> CommandCompletedCallback;

  class AsyncCommand : public Command {
   public:
    AsyncCommand(SharedMemoryClient* parent, const List<String>& items, String* output, CommandCompletedCallback callback)
        : Command(parent), _items(items), _callback(callback) {
      _output = output;
    }
    // Writes the request, reads the reply into the output when there is one, then calls back
    // (only when the exchange was whole and the client is still connected).
    void exec() override;

   private:
    List<String> _items;
    CommandCompletedCallback _callback;
  };

  class CommandsProcessor : public AutoProcessedCircularProcessing<Command> {
   public:
    CommandsProcessor() : AutoProcessedCircularProcessing<Command>(QUEUE_SIZE), _sharedMemoryClient(nullptr) {}
    ~CommandsProcessor() override = default;
    // Records the client and starts the thread.
    Status initialize(SharedMemoryClient* client);
    using CircularProcessing<Command>::addItem;

   protected:
    void processItem(Command* item) override;

   private:
    SharedMemoryClient* _sharedMemoryClient;
  };

  SharedMemoryClient(DeferredDelegates* delegates, int protocolVersion);
  // Disconnects.
  ~SharedMemoryClient();
  SharedMemoryClient(const SharedMemoryClient&) = delete;
  SharedMemoryClient& operator=(const SharedMemoryClient&) = delete;

  // The handshake over HTTP, then both rings opened and the processor started. -1 (nothing
  // logged) when no "shared_memory" answers on that port; -1 when "connect" or a ring fails. A
  // client connects once.
  Status connect(int port);
  // Ends the channel: commands still waiting are not run (their callers get -1), the one in
  // progress ends first; then the disconnect request goes out and both rings close. On a
  // client that never connected it only stops the processor.
  void disconnect();
  Status getSupportedProtocol(int port, int& minimum, int& maximum);
  // "127.0.0.1:<port>/resources/root/shared_memory" resolved over LOCAL and REMOTE.
  static ObjectPtr getRemoteMananager(int port);

  // A command without reply: 0 once the request is flushed.
  Status callCommand(const List<String>& command);
  // A command with reply: the reply's status byte (0 to 255; 255 is the server's -1) and text,
  // or -1 when the exchange failed.
  Status callCommand(const List<String>& command, String& output);
  // Queued for the processor: 0, or -1 when not connected or the command cannot be carried.
  // output, when given, must live until the callback ran or the client is disconnected.
  Status callCommandAsync(const List<String>& command, CommandCompletedCallback callback);
  Status callCommandAsync(const List<String>& command, String& output, CommandCompletedCallback callback);
  // The synchronous exchange; takes command (a new SyncCommand of this client).
  Status sendSyncCommand(SyncCommand* command, const List<String>& items, PacketFlags::Type flags, String& output);

  // One request packet, flushed: 0, or -1 when the ring took it not whole.
  Status sendCommand(const List<String>& items, PacketFlags::Type flags);
  void writeString(const String& text);
  // The switch to push mode (128, 0), flushed.
  Status openPushMode();
  // The end-of-push record (0xFFFFFFFF, 0), flushed.
  void closePushMode();

  // Whether a command of these strings fits the packet format.
  static bool canCarry(const List<String>& items);

  bool isConnected() const { return mConnected.load(std::memory_order_acquire); }
  // Connected, not closing, and both rings open.
  bool isUsable() const;
  unsigned int getConnectionId() const { return mConnectionId; }
  int getCommandTimeOut() const { return mCommandTimeOut.load(std::memory_order_relaxed); }
  void setCommandTimeOut(int milliseconds) { mCommandTimeOut.store(milliseconds, std::memory_order_relaxed); }
  SharedMemoryStream& getTransmitStream() { return mStreamTx; }
  SharedMemoryStream& getReceiveStream() { return mStreamRx; }
  Writer& getRequestWriter() { return mRequestWriter; }

 private:
  // Whether the caller is the processing thread of the root's delegates.
  bool onDelegatesThread() const;
  // Runs what waits on the root's delegates, when the caller is their thread.
  void runPendingDelegates() const;
  // Waits for the caller's turn: true when granted, false when cancelled, given up or closing.
  bool waitForTurn(SyncCommand::Handover& handover);
  // Waits until the reply has bytes to read: false when the rings closed, the client is closing
  // or the deadline passed (then the channel is closed).
  bool waitForReply(long long deadlineMs, bool runDelegates);
  // Reads exactly size bytes of the reply; false as waitForReply.
  bool readReply(void* destination, int size, long long deadlineMs, bool runDelegates);
  // The status byte and the text after a request with reply; -1 on failure.
  Status receiveReply(String& output, bool runDelegates);
  // Closes both rings: the peer's session ends, this client fails every later exchange.
  void closeChannel(const char* why);
  Status writeRequest(const List<String>& items, PacketFlags::Type flags);
  // The exchange of a caller that holds the channel.
  Status exchange(const List<String>& items, PacketFlags::Type flags, String& output);
  Status queue(Command* command);

  int mProtocolVersion;
  std::atomic<bool> mConnected;
  std::atomic<bool> mClosing;
  bool mEverConnected;
  unsigned int mConnectionId;
  SharedMemoryStream mStreamTx;
  SharedMemoryStream mStreamRx;
  Writer mRequestWriter;
  DeferredDelegates* mDelegates;
  std::atomic<int> mCommandTimeOut;
  // Whoever uses the channel holds it: the processor for each command it runs, or a synchronous
  // caller that found nothing queued and nothing running, which then skips the processor.
  std::mutex mChannel;
  std::atomic<std::thread::id> mChannelOwner;
  std::atomic<int> mPending;  // commands queued or running
  CommandsProcessor _processor;
};

// The push channel: a session of its own, switched to push mode, that carries push records one
// way. No lock: one thread at a time writes through beginSend ... endSend.
class SharedMemoryPushCommunication {
 public:
  explicit SharedMemoryPushCommunication(DeferredDelegates* delegates);
  ~SharedMemoryPushCommunication();
  SharedMemoryPushCommunication(const SharedMemoryPushCommunication&) = delete;
  SharedMemoryPushCommunication& operator=(const SharedMemoryPushCommunication&) = delete;

  // The handshake on its own channel, then the switch to push mode; 0 at once when connected.
  Status connect(int port);
  // Flushes what is pending, writes the record header and hands out the writer for the values.
  void beginSend(unsigned int pushId, int count, Writer*& writer);
  // Flushes the values; 0, or -1 when the ring did not take them.
  Status endSend();
  // The end-of-push record, then the channel ends. Nothing when not connected.
  void disconnect();
  // One whole frame onto the channel, under the channel's lock: the push connections to one
  // process share it from any thread. -1 when not connected or the ring did not take it.
  Status send(const PushFrame& frame);

  bool isConnected() const { return connected; }
  SharedMemoryClient& getClient() { return mComm; }

 private:
  std::atomic<bool> connected;
  SharedMemoryClient mComm;
  std::mutex mLock;  // one frame at a time
};
