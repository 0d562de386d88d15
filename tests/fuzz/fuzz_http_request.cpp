// Fuzz target: the HTTP request parser as a client reaches it. The input is the byte stream of one
// keep-alive connection; requests are parsed and answered one after the other, as the
// connection's loop does, until the bytes run out or a limit closes the connection. The route
// table behind it is the server's own (no handler of objects is reached).
#include <cstddef>
#include <cstdint>

#include "network/http/HttpRequestParser.h"
#include "network/http/HttpServer.h"
#include "platform/base/PlatformLog.h"

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Vorn::SharedPtr<HttpServer> server = [] {
    VornPlatform::setLogSink(quiet, nullptr);
    return Vorn::SharedPtr<HttpServer>(new HttpServer(1, 2));
  }();
  if (size > 1 << 20) return 0;
  MemoryStream input(data, static_cast<int>(size));
  MemoryStream output;
  TextReader reader(&input);
  Writer writer(&output);
  HttpProtocol::Version version = HttpProtocol::UNKNOWN;
  // Each pass consumes at least one byte, or finds the input at its end.
  while (reader.hasBuffered() || input.getRemaining() > 0) {
    HttpRequestParser parser(server, &reader, &writer, version);
    parser.doRequest();
    writer.flushBuffer();
    if (parser.mustClose()) break;
  }
  return 0;
}
