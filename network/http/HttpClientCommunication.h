// HttpClientCommunication: the wire layer of the HTTP client, one persistent TCP connection to
// one server of the HTTP API. It writes a request line with its headers, and reads a status line
// with its headers and a body of the announced length; it knows nothing of routes or commands.
// The caller writes a request body itself through msgWriter, between sendCommand and getResponse.
//
// Bounded: opening waits at most the connect time-out, and each answer at most the response
// time-out (RESPONSE_TIMEOUT_MS unless set; -1 waits without limit). A url or header that holds a
// CR, LF or NUL is refused before any byte is written: it would change the request.
//
// One thread uses a connection at a time.
#pragma once

#include <atomic>

#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "network/http/HttpProtocol.h"
#include "network/http/NetworkStream.h"
#include "platform/base/BinaryStream.h"

class HttpClientCommunication {
 public:
  typedef ListMap<String, String, LessThan<String>> Headers;

  static constexpr int RESPONSE_TIMEOUT_MS = 30000;
  // Content lengths a server may announce; a longer one fails the exchange.
  static constexpr int MAX_CONTENT = 16 * 1024 * 1024;
  // Bytes of an answer's status line and headers; a longer head fails the exchange.
  static constexpr int MAX_HEAD = 64 * 1024;

  explicit HttpClientCommunication(HttpProtocol::Version version);
  // Flushes and closes a connection still open.
  ~HttpClientCommunication();
  HttpClientCommunication(const HttpClientCommunication&) = delete;
  HttpClientCommunication& operator=(const HttpClientCommunication&) = delete;

  void setProtocolVersion(HttpProtocol::Version version) { mProtocolVersion = version; }
  HttpProtocol::Version getProtocolVersion() const { return mProtocolVersion; }
  void setResponseTimeOut(int milliseconds) { mResponseTimeOutMs.store(milliseconds, std::memory_order_relaxed); }
  bool isConnected() const { return connected; }

  // -1 when already connected or when the socket does not open within connectTimeOutMs.
  Status connect(const String& host, int port, int connectTimeOutMs = Socket::CONNECT_TIMEOUT_MS);
  // Flushes and closes; 0 when not connected.
  Status disconnect();
  void waitData(int timeOutMs, bool& available) { networkStream.waitData(timeOutMs, available); }

  // The request line ("%0 %1 HTTP/1.1", each blank of the url written "%20"), the length line
  // when contentLength is not 0, "Requested-Format: json", the version header when the version
  // is known, one line per header in the map's order, the empty line; flushed. The writer's
  // status; -1 when not connected or for a url or header with CR, LF or NUL (nothing written).
  Status sendCommand(const String& method, const String& url, int contentLength, const Headers& headers);
  // The status line and the headers of the answer: its code and its Content-Length (0 without).
  // No answer within the response time-out, a broken status line, a head over MAX_HEAD bytes or
  // one that does not reach its empty line in time fails and closes the connection.
  Status getResponse(int& resultCode, int& contentSize);
  // getResponse, then the body; a body cut short also closes the connection.
  Status getContent(int& resultCode, String& content);
  Status getContentString(int count, String& content);

  // One word: LF, CR and blanks skipped first; -1 at the end of the data or when not connected.
  Status readWord(TextReader& reader, String& word);

  HttpProtocol::Version mProtocolVersion;
  std::atomic<bool> connected;  // read by the client's other threads before they take the connection
  NetworkStream networkStream;
  Writer msgWriter;
  TextReader msgReader;

 private:
  void close();
  // Logs why (developer log), closes the connection and answers STATUS_FAILURE.
  Status failAnswer(const char* why);
  std::atomic<int> mResponseTimeOutMs;  // set by the owning client from any thread
};
