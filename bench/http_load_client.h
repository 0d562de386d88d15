// A raw HTTP client for benchmarks: one keep-alive connection that writes a fixed request and
// reads whole answers (the head, the counted body, and blank lines before the next status line,
// which our server's range answer leaves after its body).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/Socket.h"

namespace VornBench {

class LoadClient {
 public:
  LoadClient(int port, const char* request)
      : mRequest(request), mOpen(mSocket.open(String("127.0.0.1"), port) == STATUS_SUCCESS) {}
  bool isOpen() const { return mOpen; }

  bool exchange() {
    if (mSocket.write(mRequest.data(), static_cast<int>(mRequest.size())) != static_cast<int>(mRequest.size())) {
      return false;
    }
    for (;;) {
      if (!need(1)) return false;
      if (mBuffer[mStart] != '\r' && mBuffer[mStart] != '\n') break;
      ++mStart;
    }
    size_t headEnd;
    for (;;) {
      const char* found = static_cast<const char*>(memmem(mBuffer.data() + mStart, mEnd - mStart, "\r\n\r\n", 4));
      if (found != nullptr) {
        headEnd = static_cast<size_t>(found - mBuffer.data()) + 4;
        break;
      }
      if (!more()) return false;
    }
    const std::string head(mBuffer.data() + mStart, headEnd - mStart);
    const size_t length = head.find("Content-Length: ");
    const size_t body = length == std::string::npos ? 0 : std::stoul(head.substr(length + 16));
    mStart = headEnd;
    if (!need(body)) return false;
    mStart += body;
    return true;
  }

 private:
  bool more() {
    if (mStart == mEnd) mStart = mEnd = 0;
    if (mEnd == mBuffer.size()) {
      std::memmove(mBuffer.data(), mBuffer.data() + mStart, mEnd - mStart);
      mEnd -= mStart;
      mStart = 0;
    }
    const int n = mSocket.read(mBuffer.data() + mEnd, static_cast<int>(mBuffer.size() - mEnd));
    if (n <= 0) return false;
    mEnd += static_cast<size_t>(n);
    return true;
  }
  bool need(size_t count) {
    while (mEnd - mStart < count) {
      if (!more()) return false;
    }
    return true;
  }

  std::string mRequest;
  Socket mSocket;
  bool mOpen;
  std::vector<char> mBuffer = std::vector<char>(65536);
  size_t mStart = 0;
  size_t mEnd = 0;
};

}  // namespace VornBench
