// Fuzz target: the control process's answer to an information exchange, read from a real
// socket by the same function that reads the launcher's (the input is what the peer sends,
// then the peer closes).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/base/PlatformLog.h"
#include "rtcore/control_process.h"

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    VornPlatform::setLogSink(quiet, nullptr);
    return true;
  }();
  (void)ready;
  if (size > 60000) return 0;  // what one socket buffer holds before the peer's close
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  int buffer = 1 << 20;
  setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  size_t written = 0;
  while (written < size) {
    const ssize_t n = write(ends[1], data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  shutdown(ends[1], SHUT_WR);
  tmpCtrlSock = ends[0];
  uint8_t* answer = nullptr;
  uint32_t length = 0;
  const uint8_t record[10] = {4, 0, 3, 0, 9, 9, 'a', 'b', 'c', 'd'};
  if (SendCommrtExtraInfo(0, record, &answer, &length) == 0 && answer != nullptr && length > 0) {
    volatile uint8_t last = answer[length - 1];  // the whole answer is readable
    (void)last;
  }
  std::free(answer);
  if (tmpCtrlSock > 0) close(tmpCtrlSock);
  tmpCtrlSock = 0;
  close(ends[1]);
  return 0;
}
