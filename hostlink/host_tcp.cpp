/*
 * Bounded waits and peer filtering for one listening socket, plus the error record its contexts
 * share with other threads. A caller first waits for a pending connection, then accepts it. Both
 * waits run in short slices, so stop and exit flags are noticed between them.
 */
#include "hostlink/host_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/base/vorn_clock.h"
#include "os/vorn_sys.h"

void HostTcp_FormatError(std::atomic<int32_t>* code, char* text, size_t size, int value, const char* format,
                         va_list args) {
  std::vsnprintf(text, size, format, args);
  // Stored after the text with release order: a reader that acquires a nonzero code also sees its
  // message.
  code->store(value, std::memory_order_release);
}

bool HostTcp_PendingWithin(int listener, int waitMs, const std::atomic<uint8_t>* abortWait) {
  const uint64_t start = VornClock_NowNs();
  for (;;) {
    if (ReceiveAvail(listener, waitMs < VORN_HOST_WAIT_SLICE_MS ? waitMs : VORN_HOST_WAIT_SLICE_MS) > 0) return true;
    // Tested after the first poll, so a waitMs of 0 still polls once, and a negative one never
    // reaches the unsigned cast below.
    if (waitMs <= 0 || VornOs_StopRequested() != 0) return false;
    if (abortWait != nullptr && abortWait->load(std::memory_order_acquire) != 0) return false;
    if (VornClock_NowNs() - start >= static_cast<uint64_t>(waitMs) * 1000000u) return false;
  }
}

int HostTcp_AcceptPeer(int listener, char* peer, size_t peerSize) {
  int socket = VornAcceptNC(listener, 0);
  if (socket == -2) return 0;
  if (socket < 0) return -1;
  sockaddr_in address = {};
  if (VornPeer_IsAllowedSocket(socket, &address.sin_addr.s_addr) == 0) {
    // Stays in place if inet_ntop fails, for instance when peerSize is too small.
    std::snprintf(peer, peerSize, "?");
    inet_ntop(AF_INET, &address.sin_addr, peer, static_cast<socklen_t>(peerSize));
    VornSys_Close(socket);
    return VORN_HOST_PEER_REFUSED;
  }
  return socket;
}

void HostTcp_AwaitConnected(const std::atomic<uint8_t>& connected, int waitMs, const std::atomic<uint8_t>& threadExited) {
  const uint64_t start = VornClock_NowNs();
  const uint64_t limit = static_cast<uint64_t>(waitMs) * 1000000u;
  while (connected.load(std::memory_order_acquire) == 0 && VornClock_NowNs() - start < limit &&
         VornOs_StopRequested() == 0 && threadExited.load(std::memory_order_acquire) == 0) {
    VornClock_SleepMs(VORN_HOST_WAIT_SLICE_MS);
  }
}
