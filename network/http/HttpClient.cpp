#include "network/http/HttpClient.h"

#include "framework/processing/BaseCircularProcessor.h"
#include "platform/base/Log.h"
#include "platform/base/Thread.h"

namespace {

constexpr int kAttempts = 3;

// Whether a request that went out may be sent again: not when it creates or runs something.
bool mayResend(const String& command) { return command != "POST" && command != "PATCH"; }

// Copies count bytes of the stream into the writer; false when the stream ends first.
bool copyBody(StreamProvider* stream, int count, Writer& writer) {
  char chunk[4096];
  while (count > 0) {
    const int n = stream->read(chunk, count < static_cast<int>(sizeof chunk) ? count : static_cast<int>(sizeof chunk));
    if (n <= 0) return false;
    writer.writeItems(chunk, n);
    count -= n;
  }
  return true;
}

}  // namespace

HttpClient::HttpClient(HttpProtocol::Version version)
    : commandTimeOut(COMMAND_TIMEOUT_MS), _port(0), _comm(version), _connectedWithWrongProtocol(false) {
  _comm.setResponseTimeOut(commandTimeOut);
}

HttpClient::~HttpClient() { disconnect(); }

void HttpClient::setCommandTimeOut(int milliseconds) {
  commandTimeOut = milliseconds;
  _comm.setResponseTimeOut(milliseconds);
}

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
  body.splitString('\n', lines);
  if (lines.getCount() != 3) return false;
  const Integer minimum = getVersionNumber(lines[1]);
  const Integer maximum = getVersionNumber(lines[2]);
  if (minimum > 0 && maximum <= 1 && tryProtocoleV1()) return true;
  Log::debug(String::format("HTTP server doesn't recognize your protocol version ! Supported version: %0 to %1",
                            minimum, maximum)
                 .get());
  return false;
}

bool HttpClient::tryProtocoleV1() {
  _comm.setProtocolVersion(HttpProtocol::V1);
  int code = -1;
  String body;
  return get("/resources/root&name", {}, code, body) && code == VALID_RESULT_CODE;
}

HttpClient::ConnectionResult::Type HttpClient::connectWithResult(const String& server, int port) {
  _connectedWithWrongProtocol = false;
  if (_comm.isConnected()) return ConnectionResult::NO_HOST;
  if (_comm.connect(server, port) != STATUS_SUCCESS) return ConnectionResult::NO_HOST;
  if (tryConnection() != STATUS_SUCCESS) {
    if (!_connectedWithWrongProtocol) {
      _comm.disconnect();
      return ConnectionResult::UNABLE_TO_COMMUNICATE;
    }
    if (!tryOlderProtocol()) {
      _comm.disconnect();
      return ConnectionResult::WRONG_PROTOCOL_VERSION;
    }
  }
  _server = server;
  _port = port;
  return ConnectionResult::CONNECTED;
}

void HttpClient::disconnect() { _comm.disconnect(); }

Status HttpClient::reconnect() {
  _comm.disconnect();
  if (_comm.connect(_server, _port) != STATUS_SUCCESS) {
    Log::dev("Failed to reconnect :(");
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

Status HttpClient::sendCommand(const String& command, const String& url, String& output) {
  if (!_comm.isConnected()) return STATUS_FAILURE;
  return exchange(command, url, nullptr, 0, output);
}

Status HttpClient::sendCommand(const String& command, const String& url, const String& content, String& output) {
  if (!_comm.isConnected()) return STATUS_FAILURE;
  StringStream stream(&content, 1024);
  return exchange(command, url, &stream, content.getCount(), output);
}

Status HttpClient::sendCommand(const String& command, const String& url, StreamProvider* stream, int contentSize,
                               String& output) {
  if (!_comm.isConnected()) return STATUS_FAILURE;
  return exchange(command, url, stream, stream != nullptr ? contentSize : 0, output);
}

Status HttpClient::exchange(const String& command, const String& url, StreamProvider* stream, int contentSize,
                            String& output) {
  Thread* const current = Thread::getCurrentThread();
  BaseCircularProcessor* const processor = current != nullptr ? current->getAsCircularProcessor() : nullptr;
  const bool handedOff = processor != nullptr && processor->handOff();
  _processingHasBeenHandedOff = handedOff;
  Status result = STATUS_FAILURE;
  if (_busy.test_and_set(std::memory_order_acquire)) {
    // Taken (by another thread, or by this one re-entering): a connection of its own.
    HttpClient temporary(HttpProtocol::V2);
    temporary.setCommandTimeOut(commandTimeOut);
    temporary.connect(_server, _port);
    result = temporary.exchangeOn(temporary._comm, command, url, stream, contentSize, output);
    temporary.disconnect();
  } else {
    result = exchangeOn(_comm, command, url, stream, contentSize, output);
    _busy.clear(std::memory_order_release);
  }
  if (handedOff) processor->reclaim();
  return result;
}

Status HttpClient::exchangeOn(HttpClientCommunication& comm, const String& command, const String& url,
                              StreamProvider* stream, int contentSize, String& output) {
  if (!comm.isConnected()) return STATUS_FAILURE;
  int code = -1;
  bool complete = false;
  for (int attempt = 0; attempt < kAttempts && !complete; ++attempt) {
    // A late answer, or a server that closed the connection, waits on the socket: start afresh.
    bool pending = false;
    comm.waitData(0, pending);
    if (mMustReopen || pending || attempt > 0) {
      if (reconnect() != STATUS_SUCCESS) return STATUS_FAILURE;
      mMustReopen = false;
    }
    code = -1;
    if (comm.sendCommand(command, url, contentSize, HttpClientCommunication::Headers()) != STATUS_SUCCESS) continue;
    if (stream != nullptr && !copyBody(stream, contentSize, comm.msgWriter)) {
      mMustReopen = true;  // the server waits for the rest of the body
      break;
    }
    int contentSizeRead = 0;
    if (comm.getResponse(code, contentSizeRead) != STATUS_SUCCESS) {
      Log::dev("getContent: getResponse failed");
      mMustReopen = true;
      if (!mayResend(command)) break;
      continue;
    }
    if (comm.getContentString(contentSizeRead, output) != STATUS_SUCCESS) {
      mMustReopen = true;
      if (!mayResend(command)) break;
      continue;
    }
    complete = true;
  }
  if (code == INVALID_PROTOCOL) {
    invalidProtocol();
    return STATUS_FAILURE;
  }
  return complete && code == VALID_RESULT_CODE ? STATUS_SUCCESS : STATUS_FAILURE;
}
