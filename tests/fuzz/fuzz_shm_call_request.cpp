// Fuzz target: the command requests of a shared-memory session. The input is the byte stream of
// one session's request ring; requests are read and answered one after the other, as the session
// loop does, until the bytes run out, a request is cut short or a push or disconnect request
// comes. No delegates run the commands (each fails at once), so the framing alone is under test:
// every request read whole gets one whole reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "network/shm/SharedMemoryRequestParser.h"
#include "network/shm/SharedMemoryServer.h"
#include "platform/base/PlatformLog.h"

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

// The replies as a client reads them: a status byte, a 32-bit length and that many bytes.
int countReplies(const MemoryStream& output) {
  const Byte* p = output.getData();
  const Byte* const end = p + output.getSize();
  int replies = 0;
  while (p != end) {
    int32_t length = 0;
    if (end - p < 5) std::abort();
    __builtin_memcpy(&length, p + 1, 4);
    if (length < 0 || end - (p + 5) < length) std::abort();
    p += 5 + length;
    ++replies;
  }
  return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Vorn::SharedPtr<SharedMemoryServer>* server = [] {
    VornPlatform::setLogSink(quiet, nullptr);
    return new Vorn::SharedPtr<SharedMemoryServer>(new SharedMemoryServer());
  }();
  if (size > 1 << 20) return 0;
  MemoryStream input(data, static_cast<int>(size));
  MemoryStream output;
  Reader reader(&input);
  Writer writer(&output);
  int answered = 0;
  while (input.getRemaining() > 0) {
    unsigned char flags = 0;
    if (reader.readItem(flags) != STATUS_SUCCESS) break;
    if ((flags & (PacketFlags::SWITCH_PUSH | PacketFlags::DISCONNECT_REQUEST)) != 0) break;
    (void)SharedMemoryCallRequestParser::execute(*server, static_cast<PacketFlags::Type>(flags), &reader, &writer);
    if (reader.getStatus() != STATUS_SUCCESS) break;
    if ((flags & PacketFlags::NO_RESULT) == 0) ++answered;
  }
  if (countReplies(output) != answered) std::abort();
  return 0;
}
