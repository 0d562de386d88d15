/*
 * Carries requests over one kept connection, with two ways in. The sendCommand overloads run on
 * the caller's thread through exchange, while queueCommand passes a command to the processing
 * thread, which runs AsyncCommand::exec. Both ways meet in attempt, which sends the request, reads
 * the answer and decides on a retry. The _busy flag acts as the lock of the connection, and
 * mMustReopen carries the news of a broken answer over to the next request.
 */
#include "network/http/HttpClient.h"

#include "framework/processing/BaseCircularProcessor.h"
#include "platform/base/Log.h"
#include "platform/base/MonotonicDeadline.h"
#include "platform/base/Thread.h"

namespace {

// These count all tries, the first included: 3 allows two resends for a synchronous exchange, 2
// allows one for a queued command.
constexpr int kExchangeAttempts = 3;
constexpr int kQueuedAttempts = 2;

// Whether a request that went out may be sent again: not when it creates or runs something.
bool mayResend(const String& command) { return command != "POST" && command != "PATCH"; }

// Copies count bytes of the stream into the writer, counting what it read; false when the stream
// ends first.
bool copyBody(StreamProvider* stream, int count, Writer& writer, S64& read) {
  char chunk[4096];
  while (count > 0) {
    // No read asks for more than is left of the body, so the stream is not consumed beyond it:
    // 10000 bytes are requested as 4096, 4096 and 1808 when each read is filled.
    const int n = stream->read(chunk, count < static_cast<int>(sizeof chunk) ? count : static_cast<int>(sizeof chunk));
    if (n <= 0) return false;
    // The total must match what was taken from the stream, because attempt rewinds by this number
    // before it sends the body again.
    read += n;
    (void)writer.writeItems(chunk, n);
    count -= n;
  }
  return true;
}

// Null on a thread without a Thread object or without a circular processor; the callers take that
// as having no queue to hand off.
BaseCircularProcessor* currentProcessor() {
  Thread* const current = Thread::getCurrentThread();
  return current != nullptr ? current->getAsCircularProcessor() : nullptr;
}

}  // namespace

// ---- commands ----

void HttpClient::SyncCommand::exec(HttpClientCommunication&) {
  // Sends nothing itself: the exchange runs in exchangeOnConnection, which signals _done. A wait
  // that runs out is logged and leaves the command's status as it was.
  _begin.setSignal();
  if (_done.waitForSignal(BaseCircularProcessor::LONG_WAIT_MS) != STATUS_SUCCESS) {
    Log::error("HTTP client: an exchange did not end within %0 ms", BaseCircularProcessor::LONG_WAIT_MS);
  }
}

// Without a stream the size is forced to 0, whatever the caller passed, so no body length is given
// for a body that does not exist.
HttpClient::AsyncCommand::AsyncCommand(HttpClient* parent, const String& command, const String& url,
                                       StreamProvider* stream, int contentSize, bool retreiveOutputBuffer,
                                       CommandCompletedCallback cb)
    : Command(parent),
      _command(command),
      _url(url),
      _stream(stream),
      _contentSize(stream != nullptr ? contentSize : 0),
      _callback(cb) {
  // The answer is kept inside the command, so what getOutput returns dies with it; a callback has
  // to copy what it wants to keep.
  if (retreiveOutputBuffer) _output = &_outputData;
}

// Works on the parent's connection through attempt, which is why the parameter has no name. Result
// code -1 also covers a connection that could not be obtained in time.
void HttpClient::AsyncCommand::exec(HttpClientCommunication&) {
  HttpClient& client = *_parent;
  _status = STATUS_FAILURE;
  if (!client.takeConnection()) {
    _resultCode = -1;
    if (_callback && client.isConnected()) _callback(this);
    return;
  }
  if (!client.isConnected()) {  // closed by an exchange whose reopening failed meanwhile: dropped
    client.giveConnection();
    return;
  }
  const Outcome outcome = client.attempt(_command, _url, _stream, _contentSize, _output, kQueuedAttempts);
  // Given back before the callback runs, so a callback that sends a request of its own can find
  // this connection free.
  client.giveConnection();
  // A code read before the body broke off does not count: a 200 whose body was cut short on the
  // last attempt is reported as 0.
  _resultCode = outcome.broke ? 0 : outcome.code;
  if (_resultCode == INVALID_PROTOCOL) client.invalidProtocol();
  if (outcome.complete && _resultCode == VALID_RESULT_CODE) _status = STATUS_SUCCESS;
  if (_callback && client.isConnected()) _callback(this);
}

// The base is constructed before _data and _dataStream, so it may store the stream's address but
// not read from it yet, and the size comes from the content argument. _data has to stay declared
// before _dataStream, which points to it.
HttpClient::AsyncCommandString::AsyncCommandString(HttpClient* parent, const String& command, const String& url,
                                                   const String& content, bool retreiveOutputBuffer,
                                                   CommandCompletedCallback cb)
    : AsyncCommand(parent, command, url, &_dataStream, content.getCount(), retreiveOutputBuffer, cb),
      _data(content),
      _dataStream(&_data, 1024) {}

// The thread must end here and not in a base destructor: it calls the virtual processItem, and
// this class's override is gone once this destructor has finished.
HttpClient::CommandsProcessor::~CommandsProcessor() {
  stopAutoProcessing();
  joinAutoProcessing();
}

Status HttpClient::CommandsProcessor::initialize(HttpClient* client) {
  // Set before the thread starts, since processItem reads it there.
  _httpClient = client;
  const Status started = startAutoProcessing();
  if (started != STATUS_SUCCESS) refuseItems();  // nothing would run or delete them
  return started;
}

void HttpClient::CommandsProcessor::processItem(Command* item) {
  // A command dropped here does not reach exec, so its callback is not called.
  if (_httpClient == nullptr || !_httpClient->isConnected()) return;
  item->exec(_httpClient->_comm);
}

// ---- connection ----

HttpClient::HttpClient(HttpProtocol::Version version)
    : commandTimeOut(COMMAND_TIMEOUT_MS), _port(0), _comm(version), _connectedWithWrongProtocol(false) {
  _comm.setResponseTimeOut(COMMAND_TIMEOUT_MS);
}

HttpClient::~HttpClient() { disconnect(); }

// The time-out lives in two places that must change together: _comm applies it to its answers, and
// the field is what exchange copies to a temporary client.
void HttpClient::setCommandTimeOut(int milliseconds) {
  commandTimeOut.store(milliseconds, std::memory_order_relaxed);
  _comm.setResponseTimeOut(milliseconds);
}

// True means that an answer was read, whatever its code; callers compare the code themselves.
bool HttpClient::get(const char* url, const HttpClientCommunication::Headers& headers, int& code, String& body) {
  if (_comm.sendCommand(String("GET"), String(url), 0, headers) != STATUS_SUCCESS) return false;
  return _comm.getContent(code, body) == STATUS_SUCCESS;
}

Status HttpClient::tryConnection() {
  HttpClientCommunication::Headers headers;
  headers[String("Corvane-TryConnecting")] = String();
  if (_comm.sendCommand(String("GET"), String("/"), 0, headers) != STATUS_SUCCESS) {
    Log::dev("Try Connection: Failed to send command.");
    return STATUS_FAILURE;
  }
  int code = -1;
  String body;
  if (_comm.getContent(code, body) != STATUS_SUCCESS) {
    Log::dev("Try Connection: Failed to read content.");
    return STATUS_FAILURE;
  }
  // Any other code passes, even 404 or 500, because the probe asks only whether the server answers
  // and accepts the version. The mark set here lets connectWithResult tell a refused version from
  // a failed exchange.
  if (code == INVALID_PROTOCOL) {
    invalidProtocol();
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

bool HttpClient::tryOlderProtocol() {
  int code = -1;
  String body;
  if (!get("/protocol", {}, code, body) || code != VALID_RESULT_CODE) return false;
  List<String> lines;
  (void)body.splitString('\n', lines);
  // Exactly three lines are required; the second is read as the lowest version and the third as
  // the highest.
  if (lines.getCount() != 3) return false;
  const Integer minimum = getVersionNumber(lines[1]);
  const Integer maximum = getVersionNumber(lines[2]);
  // A range of 1 to 1 leads to the trial request; 1 to 2 is logged and refused.
  if (minimum > 0 && maximum <= 1 && tryProtocoleV1()) return true;
  Log::debug(String::format("HTTP server doesn't recognize your protocol version ! Supported version: %0 to %1",
                            minimum, maximum)
                 .get());
  return false;
}

bool HttpClient::tryProtocoleV1() {
  // Set before the request, so that the request itself goes out as version 1 and a 200 shows that
  // the server takes it.
  _comm.setProtocolVersion(HttpProtocol::V1);
  int code = -1;
  String body;
  return get("/resources/root&name", {}, code, body) && code == VALID_RESULT_CODE;
}

HttpClient::ConnectionResult::Type HttpClient::connectWithResult(const String& server, int port) {
  // Cleared first, so that a mark found after the probe comes from this probe. When the fallback
  // to version 1 succeeds the mark stays set on the connected client.
  _connectedWithWrongProtocol = false;
  if (isConnected()) return ConnectionResult::NO_HOST;
  if (_comm.connect(server, port) != STATUS_SUCCESS) return ConnectionResult::NO_HOST;
  if (tryConnection() != STATUS_SUCCESS) {
    if (!_connectedWithWrongProtocol) {
      (void)_comm.disconnect();
      return ConnectionResult::UNABLE_TO_COMMUNICATE;
    }
    if (!tryOlderProtocol()) {
      (void)_comm.disconnect();
      return ConnectionResult::WRONG_PROTOCOL_VERSION;
    }
  }
  // Stored once the version is settled, because reconnect and the temporary clients of exchange
  // use this address without checking it again.
  _server = server;
  _port = port;
  // The processor of an earlier connection has been stopped; its destructor joins it.
  _processor = std::make_unique<CommandsProcessor>();
  (void)_processor->initialize(this);  // a thread that cannot start refuses commands; the connection stands
  return ConnectionResult::CONNECTED;
}

void HttpClient::stopProcessing() {
  if (!_processor) return;
  _processor->stopAutoProcessing();
  // On its own thread (a command's callback that sent) it ends once the command returns, and is
  // joined by disconnect, the next connect or the destructor.
  if (Thread::getCurrentThread() != &_processor->getProcessor()) _processor->joinAutoProcessing();
}

void HttpClient::disconnect() {
  // Goes before the close, so that commands still queued can run on the open connection.
  stopProcessing();
  (void)_comm.disconnect();
  // isConnected also answers true for this flag; left set, it would make a closed client look
  // connected.
  mMustReopen = false;
}

Status HttpClient::reconnect() {
  (void)_comm.disconnect();
  // Cleared before the new connect, so that a failed reopening leaves the client not connected and
  // later requests fail at once instead of trying again.
  mMustReopen = false;
  if (_comm.connect(_server, _port) != STATUS_SUCCESS) {
    Log::dev("Failed to reconnect :(");
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

// ---- exchanges ----

Status HttpClient::sendCommand(const String& command, const String& url, String& output) {
  if (!isConnected()) return STATUS_FAILURE;
  SyncCommand cmd(this);
  return exchange(cmd, command, url, nullptr, 0, output);
}

Status HttpClient::sendCommand(const String& command, const String& url, const String& content, String& output) {
  if (!isConnected()) return STATUS_FAILURE;
  // The stream refers to the caller's string without owning it, which holds because the exchange
  // ends before this method returns.
  StringStream stream(&content, 1024);
  SyncCommand cmd(this);
  return exchange(cmd, command, url, &stream, content.getCount(), output);
}

Status HttpClient::sendCommand(const String& command, const String& url, StreamProvider* stream, int contentSize,
                               String& output) {
  if (!isConnected()) return STATUS_FAILURE;
  SyncCommand cmd(this);
  return exchange(cmd, command, url, stream, stream != nullptr ? contentSize : 0, output);
}

Status HttpClient::sendSyncCommand(SyncCommand& cmd, const String& command, const String& url, StreamProvider* stream,
                                   int contentSize, String& output) {
  return exchange(cmd, command, url, stream, stream != nullptr ? contentSize : 0, output);
}

bool HttpClient::handOffProcessing() {
  BaseCircularProcessor* const processor = currentProcessor();
  const bool handedOff = processor != nullptr && processor->handOff();
  // Stored on failure too, so that a false replaces the true of an earlier hand-off and
  // reclaimProcessing then does nothing.
  _processingHasBeenHandedOff.store(handedOff);
  return handedOff;
}

void HttpClient::reclaimProcessing() {
  BaseCircularProcessor* const processor = currentProcessor();
  if (processor != nullptr && _processingHasBeenHandedOff.load()) processor->reclaim();
}

Status HttpClient::exchange(SyncCommand& cmd, const String& command, const String& url, StreamProvider* stream,
                            int contentSize, String& output) {
  // The field is shared by every sender: each one reclaims after its own hand-off.
  const bool handedOff = handOffProcessing();
  Status result = STATUS_FAILURE;
  bool reopenFailed = false;
  // The call returns the flag's earlier value, so true means that the connection is held. Waiting
  // here instead would hang a thread that re-enters during its own exchange.
  if (_busy.test_and_set(std::memory_order_acquire)) {
    // Taken (by another thread, or by this one re-entering): a connection of its own.
    HttpClient temporary(HttpProtocol::V2);
    // Set before connecting, so that the probe of the temporary client obeys the same limit.
    temporary.setCommandTimeOut(getCommandTimeOut());
    (void)temporary.connect(_server, _port);
    (void)temporary._busy.test_and_set(std::memory_order_acquire);
    // The result of the connect needs no test of its own: exchangeOnConnection fails at once on a
    // client that is not connected.
    result = temporary.exchangeOnConnection(cmd, command, url, stream, contentSize, output, reopenFailed);
    temporary.giveConnection();
    temporary.disconnect();
    reopenFailed = false;  // the temporary client's own, gone with it
  } else {
    result = exchangeOnConnection(cmd, command, url, stream, contentSize, output, reopenFailed);
    giveConnection();  // first: the processing thread may be waiting for the connection
  }
  // Reclaimed before a stop: the handed-off thread ends only once it gave the work back.
  if (handedOff) currentProcessor()->reclaim();
  if (reopenFailed) stopProcessing();
  return result;
}

Status HttpClient::exchangeOnConnection(SyncCommand& cmd, const String& command, const String& url,
                                        StreamProvider* stream, int contentSize, String& output,
                                        bool& reopenFailed) {
  if (!isConnected()) return STATUS_FAILURE;
  cmd._output = &output;
  const Outcome outcome = attempt(command, url, stream, contentSize, &output, kExchangeAttempts);
  // Stored before the signal, so a thread woken by _done finds the code in place.
  cmd._resultCode = outcome.code;
  reopenFailed = outcome.reopenFailed;
  cmd._done.setSignal();
  if (outcome.code == INVALID_PROTOCOL) {
    invalidProtocol();
  } else if (outcome.complete && outcome.code == VALID_RESULT_CODE) {
    // The command started as a failure and becomes a success only here. A complete 404 therefore
    // returns failure, with its code in the command and its body in output.
    cmd._status = STATUS_SUCCESS;
  }
  return cmd._status;
}

HttpClient::Outcome HttpClient::attempt(const String& command, const String& url, StreamProvider* stream,
                                        int contentSize, String* output, int attempts) {
  Outcome outcome;
  S64 bodyRead = 0;
  String skipped;
  for (int i = 0; i < attempts && !outcome.complete; ++i) {
    // A late answer, or a server that closed the connection, waits on the socket: start afresh.
    bool pending = false;
    _comm.waitData(0, pending);
    // The first try keeps the open connection unless something is left over on it; each later try
    // reopens it first.
    if (mMustReopen || pending || i > 0) {
      if (reconnect() != STATUS_SUCCESS) {
        outcome.reopenFailed = true;
        break;
      }
    }
    // A count above 0 implies a stream, since only copyBody raises it. After a 10000-byte body
    // whose answer broke off, the stream is rewound by 10000 and the count starts again from 0.
    if (bodyRead > 0) {
      // The body goes again from where it began.
      if (!stream->rewind(bodyRead)) {
        Log::dev("the request body cannot be read again: the request is not sent again");
        break;
      }
      bodyRead = 0;
    }
    // Reset for each try, so that the outcome describes the last one: if the first try read a 200
    // and broke off, and the second could not be sent, the code is -1 and broke is false.
    outcome.code = -1;
    outcome.broke = false;
    // A request that could not be sent is tried again whatever its method, POST included, as
    // mayResend is asked only after the request went out.
    if (_comm.sendCommand(command, url, contentSize, HttpClientCommunication::Headers()) != STATUS_SUCCESS) continue;
    // There is no retry after a body that ended early. The code stays -1 and broke stays false, so
    // a queued command reports -1 here, not 0.
    if (stream != nullptr && !copyBody(stream, contentSize, _comm.msgWriter, bodyRead)) {
      mMustReopen = true;  // the server waits for the rest of the body
      break;
    }
    int size = 0;
    if (_comm.getResponse(outcome.code, size) != STATUS_SUCCESS) {
      Log::dev("getContent: getResponse failed");
    } else if (_comm.getContentString(size, output != nullptr ? *output : skipped) != STATUS_SUCCESS) {
      // getContentString said why
    } else {
      outcome.complete = true;
      break;
    }
    // Both failed reads arrive here. A GET then goes round again and reopens at the top of the
    // loop, while a POST leaves at once and the reopening falls to the next request.
    outcome.broke = true;
    mMustReopen = true;
    if (!mayResend(command)) break;
  }
  return outcome;
}

bool HttpClient::takeConnection() {
  // The limit is turned from milliseconds into nanoseconds; the LL factor makes the product at
  // least 64 bits wide.
  const long long deadline = MonotonicDeadline::nowNs() + BaseCircularProcessor::LONG_WAIT_MS * 1000000LL;
  // Acquire pairs with the release in giveConnection, so the new holder sees what the previous one
  // changed in _comm.
  while (_busy.test_and_set(std::memory_order_acquire)) {
    if (MonotonicDeadline::nowNs() >= deadline) {
      Log::error("HTTP client: the connection stayed busy for %0 ms; a queued command is not sent",
                 BaseCircularProcessor::LONG_WAIT_MS);
      // The flag is not held on this path, so the caller must not call giveConnection, which would
      // free another thread's hold.
      return false;
    }
    Thread::sleep(1);  // exchanges are short beside this; a queued command may wait
  }
  return true;
}

Status HttpClient::queueCommand(std::unique_ptr<AsyncCommand> command) {
  // A command made for another client is refused because exec works on its parent's connection,
  // not on that of the queue it sits in.
  if (!command || command->getParent() != this || !_processor || !isConnected()) return STATUS_FAILURE;
  // The pointer still owns the command during this call, so a refused one is deleted on return.
  if (_processor->addItem(command.get()) != STATUS_SUCCESS) return STATUS_FAILURE;
  // The thread may already have run and deleted the command by now; release only gives up the
  // pointer and does not touch the object.
  command.release();  // the processing thread deletes it
  return STATUS_SUCCESS;
}
