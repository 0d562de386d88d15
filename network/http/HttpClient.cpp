#include "network/http/HttpClient.h"

#include "platform/base/Log.h"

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
