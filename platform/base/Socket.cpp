/*
 * Makes outgoing TCP connections and accepts incoming ones, over IPv4. Socket owns one descriptor,
 * which it gets from open or, for an accepted connection, through adopt. Server goes through
 * initialize or initializeLoopback, then start, then serve once for each connection. Its close may
 * run while another thread waits in serve: the closing flag, the wake pipe and the count of
 * running serve calls work together to get that thread out before the descriptors are closed.
 */
#include "platform/base/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/base/PeerRule.h"
#include "platform/base/PlatformLog.h"

namespace {

// Returns the events that poll reports, 0 on time-out and -1 on error; a negative time waits
// without limit. The deadline is fixed before the loop, so a signal does not restart the wait: of
// 1000 ms, an interruption after 300 ms leaves 700.
int pollOne(int fd, short events, long long milliseconds) {
  pollfd entry{fd, events, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
  for (;;) {
    int wait = -1;
    if (milliseconds >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    const int n = ::poll(&entry, 1, wait);
    if (n >= 0) return n == 0 ? 0 : entry.revents;
    if (errno != EINTR) return -1;
  }
}

// A dotted address is taken as it is, without a name lookup; for a name, the first IPv4 result
// counts.
bool resolve(const String& host, in_addr& address) {
  if (inet_pton(AF_INET, host.get(), &address) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(host.get(), nullptr, &hints, &result) != 0 || result == nullptr) return false;
  address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
  freeaddrinfo(result);
  return true;
}

}  // namespace

Status Socket::open(const String& host, int port, int timeoutMs) {
  close();
  in_addr address;
  if (port <= 0 || port > 65535 || !resolve(host, address)) return STATUS_FAILURE;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return STATUS_FAILURE;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  peer.sin_addr = address;
  int result = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
  // A socket in the middle of connecting becomes writable when the attempt ends, whether it worked
  // or not, so SO_ERROR has to be read to tell the two apart. On time-out result stays nonzero and
  // the descriptor is closed below.
  if (result != 0 && errno == EINPROGRESS) {
    const int events = pollOne(fd, POLLOUT, timeoutMs);
    int error = 0;
    socklen_t length = sizeof error;
    if (events > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) result = 0;
  }
  if (result != 0) {
    ::close(fd);
    return STATUS_FAILURE;
  }
  // Back to blocking mode: write and read would otherwise report EAGAIN as a failure.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  mFd = fd;
  return STATUS_SUCCESS;
}

void Socket::adopt(int fd) {
  close();
  mFd = fd;
}

int Socket::write(const void* data, int size) {
  if (mFd < 0 || size < 0 || (data == nullptr && size > 0)) return -1;
  const char* p = static_cast<const char*>(data);
  int left = size;
  while (left > 0) {
    // send may take only a part: of 8000 bytes it may accept 3000, and the next round offers the
    // other 5000. After a failure, earlier parts may already have gone out.
    const ssize_t n = ::send(mFd, p, static_cast<MemSize>(left), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += n;
    left -= static_cast<int>(n);
  }
  return size;
}

int Socket::read(void* buffer, int size) {
  if (mFd < 0 || buffer == nullptr || size < 0) return -1;
  for (;;) {
    const ssize_t n = ::recv(mFd, buffer, static_cast<MemSize>(size), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

Status Socket::waitForData(bool& ready, long long milliseconds) {
  ready = false;
  if (mFd < 0) return STATUS_FAILURE;
  const int events = pollOne(mFd, POLLIN, milliseconds);
  if (events < 0) return STATUS_FAILURE;
  // A hang-up or an error counts as ready too, since the next read then returns without waiting.
  ready = (events & (POLLIN | POLLHUP | POLLERR)) != 0;
  return STATUS_SUCCESS;
}

void Socket::close() {
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
}

Status Server::initialize(int port) { return bindTo(port, htonl(INADDR_ANY)); }

Status Server::initializeLoopback(int port) { return bindTo(port, htonl(INADDR_LOOPBACK)); }

Status Server::bindTo(int port, unsigned address) {
  close();
  // close() leaves the flag at 1, and serve would refuse each call if it stayed so.
  mClosing = 0;
  if (port < 0 || port > 65535) return STATUS_FAILURE;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return STATUS_FAILURE;
  const int one = 1;
  // Lets the port be bound again while connections of an earlier server on it are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  local.sin_addr.s_addr = address;
  socklen_t length = sizeof local;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    return STATUS_FAILURE;
  }
  mFd = fd;
  mPort = ntohs(local.sin_port);
  return STATUS_SUCCESS;
}

Status Server::start(int backlog) {
  if (mFd < 0) return STATUS_FAILURE;
  return ::listen(mFd, backlog > 0 ? backlog : 1) == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
}

Status Server::serve(Socket& socket, long long milliseconds) {
  // The count goes up before mClosing is read, while close() sets the flag before it reads the
  // count. A call that comes late sees the flag, and one that came early is seen by close().
  mServing.increment();
  const Status status = mClosing.get() == 0 ? serveOnce(socket, milliseconds) : Status(STATUS_FAILURE);
  mServing.decrement();
  return status;
}

Status Server::serveOnce(Socket& socket, long long milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
  while (mFd >= 0 && mClosing.get() == 0) {
    int wait = -1;
    if (milliseconds >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // A time of 0 normally still polls once: duration_cast cuts the few microseconds gone since
      // the start to 0, so a connection that is already pending is accepted.
      if (left.count() < 0) return STATUS_FAILURE;
      wait = static_cast<int>(left.count());
    }
    // The read end of the wake pipe is polled along with the listener, so that close() can end
    // even a wait without limit.
    pollfd entries[2] = {{mFd, POLLIN, 0}, {mWake[0], POLLIN, 0}};
    const int n = ::poll(entries, 2, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return STATUS_FAILURE;  // time-out or a failed wait
    if (mClosing.get() != 0 || (entries[1].revents & POLLIN) != 0) return STATUS_FAILURE;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(mFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      // These errors concern one connection or one signal, not the listener, so the wait goes on
      // towards the same deadline.
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      return STATUS_FAILURE;
    }
    if (!VornPeer_IsAllowedSocket(fd, nullptr)) {
      static VornLogGate refusals;
      uint32_t heldBack = 0;
      if (VornLogGate_Due(&refusals, &heldBack)) {
        char text[192];
        char address[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        VornPeer_FormatRefusal(text, sizeof text, "Connection", address, heldBack);
        logWarning(text);
      }
      ::close(fd);
      continue;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    socket.adopt(fd);
    return STATUS_SUCCESS;
  }
  return STATUS_FAILURE;
}

void Server::close() {
  mClosing = 1;
  // The byte is never read out again, so the pipe stays readable and wakes every waiting serve(),
  // not just the first.
  if (mWake[1] >= 0) {
    const char byte = 1;
    (void)!::write(mWake[1], &byte, 1);
  }
  // A serve() in another thread sees the wake-up at once; the bound only guards against a stuck one.
  for (int waited = 0; mServing.get() != 0 && waited < 5000; ++waited) ::usleep(1000);
  if (mFd >= 0) {
    ::shutdown(mFd, SHUT_RDWR);
    ::close(mFd);
  }
  mFd = -1;
  for (int& end : mWake) {
    if (end >= 0) ::close(end);
    // Marked as gone, so that another close() does not close a number the system has since given
    // to a different file.
    end = -1;
  }
  mPort = 0;
}
