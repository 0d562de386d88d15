// The launcher's side of a control socket in tests: a script on its own thread, and the
// helpers to read and write the messages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "os/vorn_comm.h"

namespace VornTest {

// Tests of the subsystem's control socket: a clean error state and command line before, the
// socket closed after.
class ControlSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VornErrorState_Reset();
    VornCommandLine_Reset();
    tmpCtrlSock = 0;
  }
  void TearDown() override {
    if (tmpCtrlSock > 0) close(tmpCtrlSock);
    tmpCtrlSock = 0;
  }
};

// The launcher's side of one control socket, played by a script on its own thread.
class ScriptedPeer {
 public:
  using Script = std::function<void(int socket)>;
  explicit ScriptedPeer(Script script) {
    char port[16] = "";
    mListener = VornListen("127.0.0.1:0", port);
    EXPECT_GT(mListener, 0);
    mAddress = std::string("127.0.0.1:") + port;
    mThread = std::thread([this, script] {
      pollfd ready = {mListener, POLLIN, 0};
      if (poll(&ready, 1, 10000) != 1) return;
      int socket = accept(mListener, nullptr, nullptr);
      if (socket < 0) return;
      script(socket);
      close(socket);
    });
  }
  ~ScriptedPeer() {
    if (mThread.joinable()) mThread.join();
    close(mListener);
  }
  const std::string& address() const { return mAddress; }
  void join() { mThread.join(); }

 private:
  int mListener = -1;
  std::string mAddress;
  std::thread mThread;
};

// Reads what the subsystem sends until it has sent count bytes or closes (bounded).
inline std::vector<uint8_t> readBytes(int socket, size_t count) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < count) {
    pollfd ready = {socket, POLLIN, 0};
    if (poll(&ready, 1, 10000) != 1) break;
    uint8_t buffer[512];
    ssize_t n = ::recv(socket, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

inline bool peerClosed(int socket) {
  pollfd ready = {socket, POLLIN, 0};
  if (poll(&ready, 1, 10000) != 1) return false;
  char byte;
  return ::recv(socket, &byte, 1, 0) == 0;
}

inline void sendBytes(int socket, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

inline std::vector<uint8_t> answer(uint8_t code, const std::vector<uint8_t>& body) {
  uint32_t length = static_cast<uint32_t>(7 + body.size());
  std::vector<uint8_t> bytes(length, 0);
  std::memcpy(bytes.data(), &length, 4);
  bytes[4] = code;
  if (!body.empty()) std::memcpy(bytes.data() + 7, body.data(), body.size());
  return bytes;
}

template <typename T>
T at(const std::vector<uint8_t>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

}  // namespace VornTest
