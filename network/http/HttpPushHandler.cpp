// The push route: after its fixed 200 the connection carries a push stream (PushStream.h),
// read frame by frame from the bytes the request reader already holds and then from the socket;
// frames are read whole before the process-wide delivery lock is taken, so a slow peer holds
// nobody else's pushes.
#include <mutex>

#include "framework/pointers/PushConnectionsManager.h"
#include "framework/pointers/PushStream.h"
#include "network/http/HttpAnswer.h"
#include "network/http/HttpRequestHandlers.h"
#include "network/http/NetworkStream.h"
#include "platform/base/Log.h"

namespace {

// Bytes of whole frames collected before they are delivered, while more are already there.
constexpr Integer kBurstBytes = 65536;

// One burst of frames delivered at a time in the whole process.
std::mutex& pushMutex() {
  static std::mutex mutex;
  return mutex;
}

// The stream's bytes: first those that came with the request and wait in the request reader,
// then the socket's. Without a socket (a request stream in memory) the reader's stream goes on.
class PushSource : public StreamProvider {
 public:
  PushSource(TextReader* request, NetworkStream* network) : mRequest(request), mNetwork(network) {}

  int read(void* buffer, int size) override {
    if (buffer == nullptr || size < 0) return -1;
    char* out = static_cast<char*>(buffer);
    int n = 0;
    while (n < size && mRequest->hasBuffered() && mRequest->readItem(out[n]) == STATUS_SUCCESS) ++n;
    if (n > 0 || size == 0) return n;
    if (mNetwork != nullptr) return mNetwork->read(buffer, size);
    while (n < size && mRequest->readItem(out[n]) == STATUS_SUCCESS) ++n;
    return n;
  }
  int write(const void*, int) override { return -1; }

  // Whether bytes can be read without waiting for the socket.
  bool hasBuffered() {
    if (mRequest->hasBuffered()) return true;
    return mNetwork != nullptr ? mNetwork->getSize() > 0 : !mRequest->isEnd();
  }

 private:
  TextReader* mRequest;
  NetworkStream* mNetwork;
};

}  // namespace

Status HttpPutPushRequestParser::executeRequest(const Vorn::SharedPtr<HttpServer>& httpServer,
                                                TextReader* requestReader, Writer* responseWriter, const String&,
                                                const String&, const HttpRequestParts::Params&, const String&,
                                                const String&) {
  (void)responseWriter->writeText(HttpAnswer::PUSH_ACCEPTED,
                            static_cast<int>(std::char_traits<char>::length(HttpAnswer::PUSH_ACCEPTED)));
  (void)responseWriter->flushBuffer();
  PushConnectionsManager* manager = httpServer->getPushConnectionsManager();
  if (manager != nullptr && !manager->canWrite()) manager = manager->editAs<PushConnectionsManager>();

  NetworkStream* const network = dynamic_cast<NetworkStream*>(responseWriter->getStream());
  PushSource source(requestReader, network);
  PushFrameCollector collector(manager);
  PushStreamReader frames(manager);
  String burst;
  while (httpServer->isRunning()) {
    if (!source.hasBuffered()) {
      if (network == nullptr) break;
      if (!network->socket.isOpen()) {
        Log::dev("No data available because socket is closed");
        break;
      }
      // In slices, so a stopped server is seen; shutdown also wakes the wait.
      bool available = false;
      if (network->socket.waitForData(available, WAIT_SLICE_MS) != STATUS_SUCCESS) break;
      if (!available) continue;
    }
    // Data came: at least one frame is read, so a peer that closed is seen as the end here. Whole
    // frames are read first, from a peer as slow as it likes; the lock is held only to deliver
    // them from memory.
    burst.clear();
    PushStreamReader::Result collected = PushStreamReader::Result::FRAME;
    do {
      collected = collector.collectFrame(&source, burst);
    } while (collected == PushStreamReader::Result::FRAME && source.hasBuffered() && burst.getCount() < kBurstBytes);
    // Frames carry no lengths: after a refused or broken one the next cannot be found, and a
    // stream that ends inside a frame ends it too.
    bool ended = collected != PushStreamReader::Result::FRAME;
    if (!burst.isEmpty()) {
      MemoryStream bytes(burst.get(), burst.getCount());
      Reader reader(&bytes);
      std::lock_guard<std::mutex> deliver(pushMutex());
      PushStreamReader::Result delivered = PushStreamReader::Result::FRAME;
      while (delivered == PushStreamReader::Result::FRAME) delivered = frames.readFrame(reader);
      if (delivered == PushStreamReader::Result::CLOSE) ended = true;
    }
    if (ended) {
      // The peer sees its stream closed; the descriptor is the connection's to release.
      if (network != nullptr) network->interrupt();
      break;
    }
  }
  return STATUS_SUCCESS;
}
