// Fuzz target: the HTTP client's reader of answers as a server reaches it. The input is the byte
// stream that a server sends on one kept-alive connection, given through a real socket; answers
// are read one after the other, as the client's exchanges read them, until one fails or the
// bytes run out. Each body is also read as a version range, as the client's fallback reads it.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "network/http/HttpClientCommunication.h"
#include "platform/base/PlatformLog.h"

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

// What a socket pair holds without blocking the writer (its buffer is far larger).
constexpr size_t kMaxInput = 65536;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool silenced = [] {
    VornPlatform::setLogSink(quiet, nullptr);
    return true;
  }();
  (void)silenced;
  if (size > kMaxInput) return 0;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
  for (size_t written = 0; written < size;) {
    const ssize_t n = ::write(ends[1], data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(ends[1]);  // the server is done: the client reads to the end

  HttpClientCommunication client(HttpProtocol::V2);
  client.setResponseTimeOut(100);
  client.networkStream.socket.adopt(ends[0]);
  client.connected = true;
  int code = 0;
  String body;
  while (client.isConnected() && client.getContent(code, body) == STATUS_SUCCESS) {
    List<String> lines;
    (void)body.splitString('\n', lines);
    for (Integer i = 0; i < lines.getCount(); ++i) (void)getVersionNumber(lines[i]);
  }
  return 0;
}
