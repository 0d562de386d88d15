// HttpClient: the client end of the HTTP API toward one server. It owns one persistent connection
// (HttpClientCommunication), settles the API version with the server when it connects (a probe,
// and toward a server that speaks only version 1 a fallback to it), and keeps the server's address
// to reconnect.
//
// Exchanges run on the caller's thread. A client busy with an exchange gives way to a temporary
// client of its own (version 2, negotiated) instead of waiting; a caller that is a processing
// thread hands its queue off for the exchange and takes it back after, also on failure.
// A GET, PUT or DELETE is tried three times, the connection reopened before each retry and a body
// read from a stream read again from where it began; a POST or PATCH is never sent again once its
// request went out (the creation or the method would run twice). After a time-out or a broken
// answer the connection is reopened before the next request goes, so a late answer is never read
// as the next one's. A reopening that fails ends the exchange and the client's processing thread.
//
// Queued commands (queueCommand) run one after the other on the client's processing thread, which
// connect starts and disconnect stops: two attempts each, then the callback, then the command is
// deleted. A queued command takes the connection only while no exchange holds it (it waits for
// the exchange to end), so two requests never share the connection.
//
// Bounded: each answer is awaited at most commandTimeOut (30000 ms unless set; -1 waits without
// limit), the negotiation's answers too; a queued command waits for the connection at most
// BaseCircularProcessor::LONG_WAIT_MS.
//
// connect, disconnect and reconnect take no lock: their callers serialise them, with queueCommand
// too. A client is never destroyed or disconnected from inside its own commands' callbacks.
#pragma once

#include <atomic>
#include <memory>

#include "framework/processing/CircularProcessing.h"
#include "framework/system/SharedPtr.h"
#include "network/http/HttpClientCommunication.h"
#include "platform/base/Delegate.h"
#include "platform/base/Event.h"

class HttpClient : public Vorn::RefCounted {
 public:
  static constexpr int VALID_RESULT_CODE = 200;
  static constexpr int INVALID_PROTOCOL = 426;
  static constexpr int COMMAND_TIMEOUT_MS = 30000;

  struct ConnectionResult {
    enum Type : int { CONNECTED = 0, NO_HOST = -1, UNABLE_TO_COMMUNICATE = -2, WRONG_PROTOCOL_VERSION = -3 };
  };
  // Whether a queued command keeps the answer's body.
  struct OutputBuffer {
    enum Type : int { SKIP = 0, RETREIVE = 1 };
  };

  // A request of this client; the processing thread deletes every queued one after running it.
  class Command {
   public:
    explicit Command(HttpClient* parent) : _parent(parent), _status(STATUS_FAILURE), _resultCode(0), _output(nullptr) {}
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    virtual void exec(HttpClientCommunication& comm) = 0;
    virtual void cancel() {}
    bool isAutoDelete() const { return true; }

    HttpClient* getParent() const { return _parent; }
    Status getStatus() const { return _status; }
    // The HTTP code of the last answer; -1 when none was read (0 for a queued command whose
    // answer broke off).
    Integer getResultCode() const { return _resultCode; }
    const String* getOutput() const { return _output; }

   protected:
    friend class HttpClient;
    HttpClient* _parent;
    Status _status;
    Integer _resultCode;
    String* _output;  // where the answer's body goes; null: the body is skipped
  };

  // The command of one synchronous exchange, on its sender's stack: _done is signalled when the
  // exchange's attempts are over. Never queued.
  class SyncCommand : public Command {
   public:
    explicit SyncCommand(HttpClient* parent) : Command(parent), _begin(false, false), _done(false, false) {}
    // Tells that it began, then waits for the exchange's end (at most LONG_WAIT_MS).
    void exec(HttpClientCommunication& comm) override;
    void cancel() override { _begin.setSignal(); }
    bool isDone() const { return _done.isSignalled(); }

   private:
    friend class HttpClient;
    Event _begin;
    Event _done;
  };

  typedef Delegate<void(const Command*)> CommandCompletedCallback;

  // A request for the processing thread. The body, when a stream is given, is contentSize bytes
  // of it; the stream stays the sender's and must live until the callback (or the deletion).
  class AsyncCommand : public Command {
   public:
    AsyncCommand(HttpClient* parent, const String& command, const String& url, StreamProvider* stream, int contentSize,
                 bool retreiveOutputBuffer, CommandCompletedCallback cb);
    // Two attempts, the connection reopened between them; the callback while still connected.
    void exec(HttpClientCommunication& comm) override;

    const String& getCommand() const { return _command; }
    const String& getUrl() const { return _url; }

   protected:
    String _command;
    String _url;
    StreamProvider* _stream;
    Integer _contentSize;
    CommandCompletedCallback _callback;
    String _outputData;
  };

  // An asynchronous command that carries its body itself.
  class AsyncCommandString : public AsyncCommand {
   public:
    AsyncCommandString(HttpClient* parent, const String& command, const String& url, const String& content,
                       bool retreiveOutputBuffer, CommandCompletedCallback cb);

   private:
    String _data;
    StringStream _dataStream;
  };

  // The queue of commands (1024 slots) and the thread that runs them.
  class CommandsProcessor : public AutoProcessedCircularProcessing<Command> {
   public:
    static constexpr Integer CAPACITY = 1024;

    CommandsProcessor() : AutoProcessedCircularProcessing<Command>(CAPACITY), _httpClient(nullptr) {}
    // The thread ends (after running or dropping what is queued) before the queue goes.
    ~CommandsProcessor() override;
    // Binds the processor to its client and starts its thread.
    Status initialize(HttpClient* client);

   protected:
    // Runs the command on the client's connection; drops it when the client is not connected.
    void processItem(Command* item) override;

   private:
    HttpClient* _httpClient;
  };

  explicit HttpClient(HttpProtocol::Version version);
  ~HttpClient() override;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Opens, probes and settles the version; 0 or -1.
  Status connect(const String& server, int port) {
    return connectWithResult(server, port) == ConnectionResult::CONNECTED ? STATUS_SUCCESS : STATUS_FAILURE;
  }
  // The same with the reason of a failure: NO_HOST (already connected, or no socket),
  // UNABLE_TO_COMMUNICATE (the probe failed without a 426), WRONG_PROTOCOL_VERSION (426 and no
  // older version agreed). A failed connect leaves the connection closed (an open one stays).
  // Connected, the processing thread runs.
  ConnectionResult::Type connectWithResult(const String& server, int port);
  // The probe "GET /" with "Corvane-TryConnecting": 0 unless sending or reading fails or the
  // answer is 426 (which marks the client).
  Status tryConnection();
  // Version 1 when the server's range is 1 to 1 and a request at 1 is answered 200.
  bool tryOlderProtocol();
  bool tryProtocoleV1();
  // Stops the processing thread (what is queued runs first) and waits for it, then closes.
  void disconnect();
  // Closes and reopens the socket to the stored server without negotiating again.
  Status reconnect();

  // One exchange: the answer's body in output whatever its code; 0 only for 200, -1 at once when
  // not connected. A 426 marks the client and fails without negotiating again.
  Status sendCommand(const String& command, const String& url, String& output);
  Status sendCommand(const String& command, const String& url, const String& content, String& output);
  Status sendCommand(const String& command, const String& url, StreamProvider* stream, int contentSize,
                     String& output);
  // The same with the sender's command, whose _done tells the end of the attempts.
  Status sendSyncCommand(SyncCommand& cmd, const String& command, const String& url, StreamProvider* stream,
                         int contentSize, String& output);

  // Queues a command for the processing thread. -1, and the command deleted without running or
  // calling back, when the client is not connected or its queue takes no more (stopped, or full
  // for BaseCircularProcessor::LONG_WAIT_MS).
  Status queueCommand(std::unique_ptr<AsyncCommand> command);

  // On a processing thread, hands its queue to another thread (false elsewhere, or when that
  // failed); reclaimProcessing takes it back after a successful hand-off.
  bool handOffProcessing();
  void reclaimProcessing();

  int getCommandTimeOut() const { return commandTimeOut.load(std::memory_order_relaxed); }
  void setCommandTimeOut(int milliseconds);
  HttpClient* invalidProtocol() {
    _connectedWithWrongProtocol = true;
    return this;
  }
  bool isConnectedWithWrongProtocol() const { return _connectedWithWrongProtocol; }
  // Connected, or to be reopened before the next request (a failed answer closed the socket).
  bool isConnected() const { return _comm.isConnected() || mMustReopen.load(std::memory_order_relaxed); }
  HttpProtocol::Version getProtocolVersion() const { return _comm.getProtocolVersion(); }
  const String& getServer() const { return _server; }
  int getPort() const { return _port; }
  HttpClientCommunication& getCommunication() { return _comm; }
  // The processor of the current connection; null before the first connect.
  CommandsProcessor* getProcessor() { return _processor.get(); }

 private:
  // How the attempts of one request ended.
  struct Outcome {
    int code = -1;          // of the last answer read
    bool complete = false;  // the last attempt read a whole answer
    bool broke = false;     // the last attempt's answer did not come or broke off
    bool reopenFailed = false;
  };

  // The exchange on this client's connection (or a temporary one when busy), with the hand-off.
  Status exchange(SyncCommand& cmd, const String& command, const String& url, StreamProvider* stream,
                  int contentSize, String& output);
  // The exchange on _comm, which the caller holds; _done signalled after the attempts.
  Status exchangeOnConnection(SyncCommand& cmd, const String& command, const String& url, StreamProvider* stream,
                              int contentSize, String& output, bool& reopenFailed);
  // Up to attempts tries of one request on _comm, which the caller holds.
  Outcome attempt(const String& command, const String& url, StreamProvider* stream, int contentSize, String* output,
                  int attempts);
  // Ends the processing thread after a failed reopening (not joined from that thread itself).
  void stopProcessing();
  // The processing thread's hold of _comm: waits while an exchange has it.
  bool takeConnection();
  void giveConnection() { _busy.clear(std::memory_order_release); }
  // A GET without body: its code and body; false when sending or reading failed.
  bool get(const char* url, const HttpClientCommunication::Headers& headers, int& code, String& body);

  std::atomic<Integer> commandTimeOut;
  String _server;
  Integer _port;
  HttpClientCommunication _comm;
  // A fresh one per connection: a processing thread starts only once.
  std::unique_ptr<CommandsProcessor> _processor;
  std::atomic<bool> _connectedWithWrongProtocol;
  std::atomic_flag _busy = ATOMIC_FLAG_INIT;
  std::atomic<bool> _processingHasBeenHandedOff{false};
  // The last answer timed out or broke (its socket is closed): reopen before the next request.
  // Read by other threads through isConnected.
  std::atomic<bool> mMustReopen{false};
};
