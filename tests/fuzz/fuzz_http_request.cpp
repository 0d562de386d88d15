// Fuzz target: the HTTP request parser as a client reaches it. The input is the byte stream of one
// keep-alive connection; requests are parsed and answered one after the other, as the
// connection's loop does, until the bytes run out or a limit closes the connection. The route
// table behind it is the server's own: every handler is reached, with a root container and its
// deferred thread behind the server (the command table holds only the type commands, so the
// object commands fail as for an unknown object), and a push stream is read from the same bytes.
#include <cstddef>
#include <cstdint>

#include "framework/objects/Objects.h"
#include "framework/processing/DeferredDelegates.h"
#include "network/http/HttpRequestParser.h"
#include "network/http/HttpServer.h"
#include "platform/base/PlatformLog.h"

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Vorn::SharedPtr<HttpServer> server = [] {
    VornPlatform::setLogSink(quiet, nullptr);
    // Made before the server, so they go after it.
    static DeferredDelegates delegates;
    static Objects root(String("127.0.0.1:2525/resources/root"));
    (void)delegates.startAutoProcessing();
    auto* http = new HttpServer(1, 2);
    http->objects = &root;
    http->delegates = &delegates;
    return Vorn::SharedPtr<HttpServer>(http);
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
    (void)parser.doRequest();
    (void)writer.flushBuffer();
    if (parser.mustClose()) break;
  }
  return 0;
}
