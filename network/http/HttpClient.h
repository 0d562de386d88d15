// HttpClient: the client end of the HTTP API toward one server. It owns one persistent connection
// (HttpClientCommunication), settles the API version with the server when it connects (a probe,
// and toward a server that speaks only version 1 a fallback to it), and keeps the server's address
// to reconnect.
//
// Exchanges run on the caller's thread. A client busy with an exchange gives way to a temporary
// client of its own (version 2, negotiated) instead of waiting; a caller that is a processing
// thread hands its queue off for the exchange and takes it back after, also on failure.
// A GET, PUT or DELETE is tried three times, the connection reopened before each retry; a POST or
// PATCH is never sent again once its request went out (the creation or the method would run
// twice). After a time-out or a broken answer the connection is reopened before the next request
// goes, so a late answer is never read as the next one's.
//
// Bounded: each answer is awaited at most commandTimeOut (30000 ms unless set; -1 waits without
// limit), the negotiation's answers too.
//
// connect, disconnect and reconnect take no lock: their callers serialise them.
#pragma once

#include <atomic>

#include "framework/system/SharedPtr.h"
#include "network/http/HttpClientCommunication.h"

class HttpClient : public Vorn::RefCounted {
 public:
  static constexpr int VALID_RESULT_CODE = 200;
  static constexpr int INVALID_PROTOCOL = 426;
  static constexpr int COMMAND_TIMEOUT_MS = 30000;

  struct ConnectionResult {
    enum Type : int { CONNECTED = 0, NO_HOST = -1, UNABLE_TO_COMMUNICATE = -2, WRONG_PROTOCOL_VERSION = -3 };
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
  ConnectionResult::Type connectWithResult(const String& server, int port);
  // The probe "GET /" with "Corvane-TryConnecting": 0 unless sending or reading fails or the
  // answer is 426 (which marks the client).
  Status tryConnection();
  // Version 1 when the server's range is 1 to 1 and a request at 1 is answered 200.
  bool tryOlderProtocol();
  bool tryProtocoleV1();
  void disconnect();
  // Closes and reopens the socket to the stored server without negotiating again.
  Status reconnect();

  // One exchange: the answer's body in output whatever its code; 0 only for 200, -1 at once when
  // not connected. A 426 marks the client and fails without negotiating again.
  Status sendCommand(const String& command, const String& url, String& output);
  Status sendCommand(const String& command, const String& url, const String& content, String& output);
  Status sendCommand(const String& command, const String& url, StreamProvider* stream, int contentSize,
                     String& output);

  int getCommandTimeOut() const { return commandTimeOut; }
  void setCommandTimeOut(int milliseconds);
  HttpClient* invalidProtocol() {
    _connectedWithWrongProtocol = true;
    return this;
  }
  bool isConnectedWithWrongProtocol() const { return _connectedWithWrongProtocol; }
  bool isConnected() const { return _comm.isConnected(); }
  HttpProtocol::Version getProtocolVersion() const { return _comm.getProtocolVersion(); }
  const String& getServer() const { return _server; }
  int getPort() const { return _port; }
  HttpClientCommunication& getCommunication() { return _comm; }

 private:
  // The exchange on this client's connection (or a temporary one when busy), with the hand-off.
  Status exchange(const String& command, const String& url, StreamProvider* stream, int contentSize,
                  String& output);
  // The attempts on comm.
  Status exchangeOn(HttpClientCommunication& comm, const String& command, const String& url, StreamProvider* stream,
                    int contentSize, String& output);
  // A GET without body: its code and body; false when sending or reading failed.
  bool get(const char* url, const HttpClientCommunication::Headers& headers, int& code, String& body);

  Integer commandTimeOut;
  String _server;
  Integer _port;
  HttpClientCommunication _comm;
  bool _connectedWithWrongProtocol;
  std::atomic_flag _busy = ATOMIC_FLAG_INIT;
  bool _processingHasBeenHandedOff = false;
  bool mMustReopen = false;  // the last answer timed out or broke: reopen before the next request
};
