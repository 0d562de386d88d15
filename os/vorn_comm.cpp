/*
 * Opens, accepts, reads, writes and closes IPv4 sockets through the VornSys calls. A server goes
 * through VornListenEx and then VornAcceptNC or VornAcceptAllowed; a client goes through
 * VornInitializeSend, which retries until its budget is spent. Waiting for input is done by
 * waitReadable, and a TCP connection that fails or ends is mostly closed by gracefulClose. Several
 * data functions close the socket themselves on failure, so a caller must look at the result
 * before using or closing that descriptor again: its number may by then belong to another file.
 */
#include "os/vorn_comm.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/vorn_sys.h"
#include "platform/base/PlatformLog.h"
#include "platform/base/vorn_clock.h"

int InitSendDebug = 0;
int InitReceiveDebug = 0;
int receiveAvailRetryOnInfinite = 0;

namespace {

int gListenRetries = 30;

#define VORN_TRACE(enabled, format, value)                                     \
  do {                                                                         \
    if (enabled) std::printf(format, __FILE_NAME__, __LINE__, value);          \
  } while (0)

// Descriptor 0 means "no socket" here, so it is never handed out: when the system gives 0,
// it stays open (held) and another descriptor is asked for.
int avoidZero(int fd) {
  if (fd != 0) return fd;
  // The duplicate gets a number of at least 1. Descriptor 0 is still open here, so the open below
  // cannot return 0, and dup2 then puts /dev/null in its place. Without that swap the copy at 0
  // would keep the connection alive after the returned descriptor is closed.
  int moved = VornSys_Fcntl(0, F_DUPFD_CLOEXEC, 1);
  int placeholder = VornSys_Open("/dev/null", O_RDWR | O_CLOEXEC);
  if (placeholder > 0) {
    VornSys_Dup2(placeholder, 0);
    VornSys_Close(placeholder);
  }
  return moved;
}

int newSocket(int type) { return avoidZero(VornSys_Socket(AF_INET, type | SOCK_CLOEXEC, 0)); }

bool setTcpOptions(int fd) {
  int one = 1;
  if (VornSys_SetSockOpt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) return false;
  return VornSys_Fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

void setBlocking(int fd, bool blocking) {
  int nonBlocking = blocking ? 0 : 1;
  VornSys_Ioctl(fd, FIONBIO, &nonBlocking);
}

uint64_t nowMs() { return VornClock_NowNs() / 1000000u; }

// One descriptor's readiness for reading (data, end of stream or error count as ready), with
// poll rather than select: an fd_set cannot hold descriptors from 1024 on, and start-up raises
// the limit above that. `timeout` null waits for ever. A closed or invalid descriptor gives -1
// and EBADF, as select does.
int pollReadable(int fd, const timespec* timeout) {
  pollfd entry = {fd, POLLIN, 0};
  int result = VornSys_Calls()->ppoll(&entry, 1, timeout, nullptr);
  if (result > 0 && (entry.revents & POLLNVAL) != 0) {
    errno = EBADF;
    return -1;
  }
  return result;
}

// Readability with an absolute deadline in whole seconds; signals restart the wait until the
// deadline. -1 ms waits for ever.
int waitReadable(int fd, int timeoutMs, bool retryInfinite) {
  const uint64_t start = nowMs();
  // Rounded up to whole seconds: 1500 ms gives a deadline 2000 ms after the start. It is looked at
  // only after a signal, and a restarted wait gets the full timeoutMs again.
  const uint64_t deadline = start + static_cast<uint64_t>((timeoutMs + 999) / 1000) * 1000u;
  for (;;) {
    const timespec timeout = {timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
    int result = pollReadable(fd, timeoutMs < 0 ? nullptr : &timeout);
    if (result >= 0 || errno != EINTR) return result;
    if (VornOs_StopRequested()) return result;
    if (timeoutMs < 0) {
      if (!retryInfinite) return result;
      continue;
    }
    if (nowMs() >= deadline) return 0;
  }
}

// Ends the sending side first, so that the peer sees end of stream, then reads away what still
// arrives. On Linux, closing a TCP socket with unread input sends a reset, which can cost the peer
// data it has not read yet. Descriptor 0 counts as closed already.
int gracefulClose(int fd) {
  if (fd == 0) return 0;
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  VornSys_Shutdown(fd, SHUT_WR);
  int idle = 0;
  // idle is not set back to 0, so four quiet passes in total end the loop: about 0.4 ms with a
  // silent peer. A peer that keeps sending is cut off after 1000 passes, at most 256000 bytes.
  for (int pass = 0; pass < 1000 && idle < 4; ++pass) {
    const uint64_t passStart = VornClock_SystemNowNs();
    int ready;
    for (;;) {
      const timespec timeout = {0, 100000};
      ready = pollReadable(fd, &timeout);
      if (ready >= 0 || errno != EINTR) break;
      // Signals restart the 0.1 ms wait, but only for a second; then the pass counts as idle.
      if (VornClock_SystemNowNs() - passStart > 1000000000u) {
        ready = 0;
        break;
      }
    }
    if (ready > 0) {
      char discard[256];
      ssize_t n = VornSys_Calls()->read(fd, discard, sizeof discard);
      if (n <= 0) ++idle;  // a closed peer has nothing more to drain
    } else {
      ++idle;
    }
  }
  return VornSys_Close(fd);
}

}  // namespace

int VornStartup() { return 0; }
void VornCleanup() {}

// Only the text after the first colon is used, as the port; the socket listens on all local
// addresses whatever host is written. Without a colon, or with a null address, the port is 0 and
// the system picks one.
int VornListenEx(const char* address, char* portOut, int backlog, int blocking) {
  const char* colon = address != nullptr ? std::strchr(address, ':') : nullptr;
  int port = colon != nullptr ? std::atoi(colon + 1) : 0;
  VORN_TRACE(InitReceiveDebug, "%s<%d>:->%d\n", port);
  gListenRetries = 30;
  for (;;) {
    int fd = newSocket(SOCK_STREAM);
    if (fd < 0) return -1;
    int one = 1;
    bool ok = true;
    // Lets a restarted server take its fixed port again while old connections are still in
    // TIME_WAIT. A port picked by the system does not need it.
    if (port != 0) ok = VornSys_SetSockOpt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
    ok = ok && setTcpOptions(fd);
    if (ok && !blocking) setBlocking(fd, false);
    if (!ok) {
      if (!blocking) setBlocking(fd, true);
      gracefulClose(fd);
      return -1;
    }
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (VornSys_Bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      // A failed bind is retried with a new socket after a second, whatever the error was. The
      // 30th failure returns -1, so a port that stays taken holds the caller for about 29 seconds.
      --gListenRetries;
      VornSys_Close(fd);
      if (gListenRetries <= 0) return -1;
      VornClock_SleepMs(1000);
      if (VornOs_StopRequested()) return -1;
      continue;
    }
    // portOut is written only in this case; with a fixed port it stays as it was. The longest
    // text, "65535", needs 6 bytes.
    if (port == 0) {
      socklen_t length = sizeof local;
      if (VornSys_GetSockName(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        if (!blocking) setBlocking(fd, true);
        gracefulClose(fd);
        return -1;
      }
      if (portOut != nullptr) std::sprintf(portOut, "%d", ntohs(local.sin_port));
    }
    if (VornSys_Listen(fd, backlog) != 0) {
      if (!blocking) setBlocking(fd, true);
      gracefulClose(fd);
      return -1;
    }
    return fd;
  }
}

int VornListen(const char* address, char* portOut) { return VornListenEx(address, portOut, 1, 1); }
int VornListenNB(const char* address, char* portOut) { return VornListenEx(address, portOut, 1, 0); }

int VornAcceptNC(int listener, int timeoutS) {
  int ready = waitReadable(listener, timeoutS < 0 ? -1 : timeoutS * 1000, true);
  if (ready <= 0) return -2;
  // Linux does not pass the listener's non-blocking mode on, so the accepted socket blocks even if
  // the listener came from VornListenNB.
  int fd = avoidZero(VornSys_Accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (fd < 0) return -1;
  if (!setTcpOptions(fd)) {
    VornSys_Close(fd);
    return -1;
  }
  return fd;
}

// A time-out closes the listener too, so after a negative result the caller must not accept on it
// again.
int VornAccept(int listener, int timeoutS) {
  int fd = VornAcceptNC(listener, timeoutS);
  if (fd < 0) gracefulClose(listener);
  return fd;
}

// Serves exactly one connection: the listener is closed whether or not a peer came. A port picked
// by the system is not reported to the caller.
int VornInitializeReceive(const char* address, int timeoutS) {
  char port[16];
  int listener = VornListenEx(address, port, 1, 1);
  if (listener < 0) return -1;
  int fd = VornAcceptNC(listener, timeoutS);
  gracefulClose(listener);
  return fd;
}

int VornInitializeSend(const char* address, int budgetS) {
  char host[256];
  const char* port = nullptr;
  if (!VornAddress_Split(address, host, sizeof host, &port) || host[0] == '\0' || port[0] == '\0') return -1;
  VORN_TRACE(InitSendDebug, "%s<%d>:->%s\n", host);
  in_addr hostAddress;
  if (!VornAddress_Resolve(host, &hostAddress)) return -1;
  VORN_TRACE(InitSendDebug, "%s<%d>:->%x\n", hostAddress.s_addr);
  // Tested after the address, so a bad address gives -1 even without a budget.
  if (budgetS <= 0) return -2;
  sockaddr_in peer = {};
  peer.sin_family = AF_INET;
  peer.sin_addr = hostAddress;
  peer.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
  VORN_TRACE(InitSendDebug, "%s<%d>:->%d\n", std::atoi(port));
  const uint64_t start = nowMs();
  for (;;) {
    // A new socket for each try, because the state of a socket after a failed connect is
    // unspecified.
    int fd = newSocket(SOCK_STREAM);
    if (fd < 0) return -1;
    if (VornSys_Connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
      if (!setTcpOptions(fd)) {
        gracefulClose(fd);
        return -1;
      }
      return fd;
    }
    VornSys_Close(fd);
    VornClock_SleepMs(1000);
    // Tested after the pause: with a budget of 3 and connects refused at once, the tries come at
    // about 0, 1 and 2 seconds, and -2 follows at 3.
    if (nowMs() - start >= static_cast<uint64_t>(budgetS) * 1000u) return -2;
    if (VornOs_StopRequested()) return -1;
  }
}

int VornSend(int socket, int length, const void* data) {
  // Not restarted: an interrupted send counts as a broken connection, as below.
  ssize_t written = VornSys_Calls()->send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (written >= 0) return static_cast<int>(written);
  // Saved first, because gracefulClose makes further calls that can change errno.
  int error = errno;
  // The socket stays open only in this failure; the caller may send the same data later. A result
  // of 0 or more can be less than length, and the rest is then the caller's to send.
  if (error == EAGAIN || error == EWOULDBLOCK) return -4;
  gracefulClose(socket);
  // The errors that mean a lost connection are reported as the one value EBADF, so the caller has
  // a single case to test.
  switch (error) {
    case EINTR: case EBADF: case EPIPE: case ENOTSOCK: case ENETDOWN: case ECONNRESET:
    case ENOTCONN: case ESHUTDOWN: case ETIMEDOUT: case EHOSTDOWN:
      errno = EBADF;
      break;
    default:
      errno = error;
      break;
  }
  return -1;
}

// All or nothing: the result is size, or the socket has been closed. A signal or an empty
// non-blocking socket also ends in the close, even after part of the data has arrived.
int VornReceive(int socket, int size, void* buffer) {
  auto* bytes = static_cast<char*>(buffer);
  int received = 0;
  while (received < size) {
    ssize_t n = VornSys_Calls()->read(socket, bytes + received, static_cast<size_t>(size - received));
    if (n == 0) {
      gracefulClose(socket);
      return -1;
    }
    if (n < 0) {
      gracefulClose(socket);
      return static_cast<int>(n);
    }
    received += static_cast<int>(n);
  }
  return received;
}

int VornReceiveND(int socket, int size, void* buffer) {
  // End of stream sets no errno, so -1 with errno 0 tells it from a read error. At end of stream
  // the socket is left open for the caller to close; after an error it is already closed.
  errno = 0;
  if (size < 0) return -3;
  auto* bytes = static_cast<char*>(buffer);
  int received = 0;
  while (received < size) {
    ssize_t n = VornSys_Calls()->read(socket, bytes + received, static_cast<size_t>(size - received));
    if (n == 0) return -1;
    if (n < 0) {
      // An interrupted read hands back what has arrived so far, possibly 0 bytes, and keeps the
      // connection.
      if (errno == EINTR) return received;
      gracefulClose(socket);
      return static_cast<int>(n);
    }
    received += static_cast<int>(n);
  }
  return received;
}

int ReceiveAvail(int socket, int timeoutMs) {
  return waitReadable(socket, timeoutMs, receiveAvailRetryOnInfinite != 0);
}

int VornRecvAvailLenWait(int socket, int timeoutMs) {
  int ready = waitReadable(socket, timeoutMs, receiveAvailRetryOnInfinite != 0);
  if (ready <= 0) return ready;
  int pending = 0;
  if (VornSys_Ioctl(socket, FIONREAD, &pending) != 0) return 0;
  // Readable with nothing to read means end of stream or an error on a connected socket, hence -1.
  // 0 stands for a time-out or a failed query.
  return pending == 0 ? -1 : pending;
}

int VornRecvAvailLen(int socket) { return VornRecvAvailLenWait(socket, 0); }

int VornTerminateReceive(int socket) { return gracefulClose(socket); }

void VornTerminateSend(int socket) { gracefulClose(socket); }

int VornOpenUdpSock(const char* address, uint16_t* portOut) {
  int fd = newSocket(SOCK_DGRAM);
  if (fd < 0) return -1;
  auto fail = [fd] {
    VornSys_Shutdown(fd, SHUT_RDWR);
    VornSys_Close(fd);
    return -1;
  };
  if (address != nullptr) {
    char host[256] = "";
    const char* port = "0";
    if (!VornAddress_Split(address, host, sizeof host, &port)) {
      // An address that does not split is taken whole as a host, with port 0.
      std::snprintf(host, sizeof host, "%s", address);
      port = "0";
    }
    int portNumber = std::atoi(port);
    VORN_TRACE(InitSendDebug, "%s<%d>:->%d\n", portNumber);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(portNumber));
    if (host[0] == '\0') {
      local.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (!VornAddress_Resolve(host, &local.sin_addr)) {
      return fail();
    }
    // With neither host nor port the socket stays unbound, and the system gives it a port at its
    // first send; until then the port stored through portOut is 0.
    if (host[0] != '\0' || portNumber != 0) {
      if (VornSys_Bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return fail();
    }
  }
  if (portOut != nullptr) {
    sockaddr_in local = {};
    socklen_t length = sizeof local;
    if (VornSys_GetSockName(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return fail();
    *portOut = ntohs(local.sin_port);
  }
  return fd;
}

void VornCloseUdpSock(int socket) {
  if (socket == 0) return;
  VornSys_Shutdown(socket, SHUT_RDWR);
  VornSys_Close(socket);
}

int toggleInitSendDebug() { return InitSendDebug = InitSendDebug ? 0 : 1; }
int toggleInitReceiveDebug() { return InitReceiveDebug = InitReceiveDebug ? 0 : 1; }

int VornAcceptAllowed(int listener, int timeoutS) {
  int fd = VornAcceptNC(listener, timeoutS);
  if (fd < 0) return fd;
  sockaddr_in peer = {};
  if (!VornPeer_IsAllowedSocket(fd, &peer.sin_addr.s_addr)) {
    // One gate for all listeners of the process, so a flood of refused peers does not flood the
    // log; heldBack goes into the next message that is let through.
    static VornLogGate refusals;
    uint32_t heldBack = 0;
    if (VornLogGate_Due(&refusals, &heldBack)) {
      char text[192];
      char address[INET_ADDRSTRLEN] = "?";
      inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
      VornPeer_FormatRefusal(text, sizeof text, "Connection", address, heldBack);
      logWarning(text);
    }
    // Closed without draining, so a refused peer cannot hold up the accepting thread.
    VornSys_Close(fd);
    return -1;
  }
  return fd;
}
