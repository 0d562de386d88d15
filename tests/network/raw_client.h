// A raw loopback client of the HTTP tests: bytes out, bytes in, every wait bounded.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>

#include <sys/socket.h>

#include "platform/base/Socket.h"
#include "platform/base/String.h"

namespace VornTest {

// A raw loopback client.
class Client {
 public:
  explicit Client(int port) { mOpen = mSocket.open(String("127.0.0.1"), port) == STATUS_SUCCESS; }
  bool isOpen() const { return mOpen; }
  bool send(const std::string& bytes) {
    return mSocket.write(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  }
  // Exactly count bytes, or what came before the peer closed or the time ran out.
  std::string read(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (mPending.size() < count && receive(deadline)) {
    }
    const std::string got = mPending.substr(0, std::min(count, mPending.size()));
    mPending.erase(0, got.size());
    return got;
  }
  // One whole answer: the head up to its blank line and the Content-Length bytes after it;
  // what came when the peer closed or the time ran out.
  std::string readAnswer(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t end;
    while ((end = mPending.find("\r\n\r\n")) == std::string::npos && receive(deadline)) {
    }
    if (end == std::string::npos) return read(mPending.size(), std::chrono::milliseconds(0));
    size_t length = 0;
    const size_t field = mPending.find("Content-Length: ");
    if (field != std::string::npos && field < end) length = std::stoul(mPending.substr(field + 16));
    return read(end + 4 + length, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  }
  // No more bytes from this side; answers can still be read.
  void stopSending() { ::shutdown(mSocket.getHandle(), SHUT_WR); }
  // Whether the server closed the connection within the time.
  bool closedWithin(std::chrono::milliseconds timeout) {
    if (!mPending.empty()) return false;
    bool ready = false;
    EXPECT_EQ(mSocket.waitForData(ready, timeout.count()), STATUS_SUCCESS);
    if (!ready) return false;
    char byte;
    return mSocket.read(&byte, 1) == 0;
  }
  void close() { mSocket.close(); }

 private:
  // One read of what the socket holds into the pending bytes; false at the end or the deadline.
  bool receive(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    bool ready = false;
    EXPECT_EQ(mSocket.waitForData(ready, left.count()), STATUS_SUCCESS);
    if (!ready) return false;
    char buffer[4096];
    const int n = mSocket.read(buffer, static_cast<int>(sizeof buffer));
    if (n <= 0) return false;
    mPending.append(buffer, static_cast<size_t>(n));
    return true;
  }

  Socket mSocket;
  bool mOpen;
  std::string mPending;
};

}  // namespace VornTest
