/*
 * Checks the exchange with the control process, whose end a ScriptedPeer plays over a local
 * connection. SendPidPorts connects, waits for both ports and sends a 25-byte message;
 * SendCommrtExtraInfo then sends a record on the same socket and waits for the answer. The socket
 * passes between the two in the global tmpCtrlSock, so a test that leaves it open closes it and
 * sets it back to 0. Failures are checked by return value, logged text and the global error state,
 * and the long time limits run on a FakeClock.
 */
#include "rtcore/control_process.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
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
#include "rtcore/error_state.h"
#include "os/vorn_comm.h"
#include "tests/links/scripted_peer.h"
#include "tests/os/fake_clock.h"
#include "tests/support/high_descriptors.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace VornTest;

class ControlSocket : public ControlSocketTest {
 protected:
  void SetUp() override {
    ControlSocketTest::SetUp();
    // The tests look for this number in the messages: at offset 7 of the port message and at
    // offset 9 of an exchange.
    VornLogicalNode = 3;
  }
  // Connects as SendPidPorts does, with both ports published.
  int connectTo(const ScriptedPeer& peer) {
    // Both are nonzero, so there is no wait for ports. The peer's script must read these 25 bytes
    // before anything else on the stream.
    uint16_t ports[2] = {41000, 41001};
    return SendPidPorts(4242, 0, 0, &ports[0], &ports[1], peer.address().c_str());
  }
};

TEST_F(ControlSocket, PidAndPortsGoOutAsOneTwentyFiveByteMessage) {
  std::vector<uint8_t> received;
  // Asks for more than the 25 bytes expected, so surplus bytes would show in the size. The read
  // then ends when the socket is closed, which is why the close comes before the join.
  ScriptedPeer peer([&](int socket) { received = readBytes(socket, 64); });
  uint16_t hostPort = 40001;
  uint16_t targetPort = 40002;
  int socket = SendPidPorts(4242, 7, 9, &hostPort, &targetPort, peer.address().c_str());
  EXPECT_GT(socket, 0);
  EXPECT_EQ(tmpCtrlSock, socket);
  close(socket);
  tmpCtrlSock = 0;
  peer.join();
  ASSERT_EQ(received.size(), 25u);
  // The length counts its own four bytes. The fields after it are a one-byte code, two 16-bit
  // words, three 32-bit words and two 16-bit ports: 4 + 1 + 4 + 12 + 4 = 25.
  EXPECT_EQ(at<uint32_t>(received, 0), 25u);
  EXPECT_EQ(received[4], 24);
  EXPECT_EQ(at<uint16_t>(received, 5), 0);
  EXPECT_EQ(at<uint16_t>(received, 7), 3);
  EXPECT_EQ(at<uint32_t>(received, 9), 4242u);
  EXPECT_EQ(at<uint32_t>(received, 13), 9u);  // the third argument first
  EXPECT_EQ(at<uint32_t>(received, 17), 7u);
  EXPECT_EQ(at<uint16_t>(received, 21), 40001);
  EXPECT_EQ(at<uint16_t>(received, 23), 40002);
}

TEST_F(ControlSocket, PortsNotPublishedWithinSixtySecondsFail) {
  bool closedWithoutData = false;
  ScriptedPeer peer([&](int socket) { closedWithoutData = peerClosed(socket); });
  uint16_t hostPort = 40001;
  // Zero stands for a port not yet published; one missing port is enough to hold the message back.
  uint16_t targetPort = 0;
  FakeClock clock;
  VornTest::LogCapture log;
  EXPECT_EQ(SendPidPorts(1, 0, 0, &hostPort, &targetPort, peer.address().c_str()), 0);
  EXPECT_EQ(tmpCtrlSock, 0);
  EXPECT_TRUE(log.contains("Timeout (60 sec) waiting for ports from RECV_Proc and SEND_Proc"));
  EXPECT_EQ(VornErrorStatus, 7);
  EXPECT_STREQ(VornSourceError, "SendPidPorts");
  uint64_t slept = 0;
  for (uint64_t ns : clock.sleeps()) slept += ns;
  // The wait must pass the full 60 s, but may overrun it by no more than 5 ms.
  EXPECT_GT(slept, 60ull * 1000000000ull);
  EXPECT_LE(slept, 60ull * 1000000000ull + 5000000ull);
  peer.join();
  // The connection is made before the ports are known, so on a timeout the peer sees it close with
  // nothing sent.
  EXPECT_TRUE(closedWithoutData);
}

TEST_F(ControlSocket, NoLauncherToConnectToFails) {
  char port[16] = "";
  // Port 0 lets the system pick a free port, whose number is stored as text in port. Once the
  // listener is closed, connections there are refused.
  int probe = VornListen("127.0.0.1:0", port);
  close(probe);  // a port where nobody listens
  std::string address = std::string("127.0.0.1:") + port;
  uint16_t ports[2] = {1, 2};
  FakeClock clock;
  VornTest::LogCapture log;
  EXPECT_EQ(SendPidPorts(1, 0, 0, &ports[0], &ports[1], address.c_str()), 0);
  EXPECT_TRUE(log.contains("Cannot connect to address " + address + " for initialization exchanges."));
  EXPECT_EQ(VornErrorStatus, 27);
  EXPECT_EQ(tmpCtrlSock, 0);
}

TEST_F(ControlSocket, AutoRunModeHasNoControlProcess) {
  VornAutoRunMode = 1;
  // Ports that are still zero would otherwise be waited for; in this mode the call returns 0
  // without that wait and without an error.
  uint16_t ports[2] = {0, 0};
  EXPECT_EQ(SendPidPorts(1, 0, 0, &ports[0], &ports[1], "127.0.0.1:1"), 0);
  VornTest::LogCapture log;
  uint8_t* reply = nullptr;
  // 22 sets this case apart from the 5 of a failed exchange; nothing is logged and reply is left
  // null.
  EXPECT_EQ(SendCommrtExtraInfo(0, nullptr, &reply), 22);
  EXPECT_EQ(reply, nullptr);
  EXPECT_TRUE(log.entries().empty());
  EXPECT_EQ(VornErrorStatus, 0);
}

TEST_F(ControlSocket, AClosingExchangeSendsAnEmptyRecordAndReadsAnEmptyAnswer) {
  std::vector<uint8_t> received;
  ScriptedPeer peer([&](int socket) {
    readBytes(socket, 25);
    // Thirteen bytes are a 7-byte message header and a 6-byte record header without payload.
    received = readBytes(socket, 13);
    sendBytes(socket, answer(28, {}));
    peerClosed(socket);
  });
  ASSERT_GT(connectTo(peer), 0);
  uint8_t* reply = nullptr;
  // Starts at a wrong value so that the 0 checked below must have been written by the call.
  uint32_t length = 99;
  EXPECT_EQ(SendCommrtExtraInfo(1, nullptr, &reply, &length), 0);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(length, 0u);
  // Even an empty answer comes in an allocated buffer, which the caller has to free.
  std::free(reply);
  // A successful exchange leaves the socket open. It is closed before the join because the peer's
  // script waits for that.
  close(tmpCtrlSock);
  tmpCtrlSock = 0;
  peer.join();
  ASSERT_EQ(received.size(), 13u);
  EXPECT_EQ(at<uint32_t>(received, 0), 13u);
  // A null record is sent as an empty one: length 0, this subsystem's node, and the call's first
  // argument as the kind.
  EXPECT_EQ(received[4], 27);
  EXPECT_EQ(at<uint16_t>(received, 7), 0);   // record length
  EXPECT_EQ(at<uint16_t>(received, 9), 3);   // this subsystem's logical node
  EXPECT_EQ(at<uint16_t>(received, 11), 1);  // kind
}

TEST_F(ControlSocket, AGatheringPublishesTheRecordAndReturnsTheAnswersBody) {
  const std::vector<uint8_t> body = {2, 0, 1, 0, 1, 0, 0, 0, 'x', 1, 0, 3, 0, 0, 0, 'y'};
  std::vector<uint8_t> received;
  ScriptedPeer peer([&](int socket) {
    readBytes(socket, 25);
    received = readBytes(socket, 17);
    sendBytes(socket, answer(28, body));
    peerClosed(socket);
  });
  ASSERT_GT(connectTo(peer), 0);
  // A record of 4 payload bytes whose kind field the call overwrites.
  const uint8_t record[10] = {4, 0, 3, 0, 9, 9, 'a', 'b', 'c', 'd'};
  uint8_t* reply = nullptr;
  uint32_t length = 0;
  // No record size is passed, so the length comes from the record's first two bytes: 4 of payload,
  // with the 6-byte record header and the 7-byte message header, makes 17. The kind bytes 9, 9 go
  // out as the first argument, 0.
  ASSERT_EQ(SendCommrtExtraInfo(0, record, &reply, &length), 0);
  // The reply is the body alone: its length leaves out the 7 header bytes of the answer.
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + length), body);
  std::free(reply);
  close(tmpCtrlSock);
  tmpCtrlSock = 0;
  peer.join();
  ASSERT_EQ(received.size(), 17u);
  EXPECT_EQ(at<uint32_t>(received, 0), 17u);
  EXPECT_EQ(at<uint16_t>(received, 7), 4);
  EXPECT_EQ(at<uint16_t>(received, 11), 0);
  EXPECT_EQ(std::string(received.begin() + 13, received.end()), "abcd");
}

TEST_F(ControlSocket, AnExchangeServesASocketAboveTheSelectLimit) {
  // select() can watch descriptors only below FD_SETSIZE, 1024 on Linux, so a socket above 1500
  // needs another way of waiting.
  VornTest::HighDescriptors high(1500);
  ASSERT_TRUE(high.ready());
  const std::vector<uint8_t> body = {1, 0, 1, 0, 1, 0, 0, 0, 'x'};
  ScriptedPeer peer([&](int socket) {
    readBytes(socket, 25);
    readBytes(socket, 13);
    std::this_thread::sleep_for(50ms);  // the answer comes while the exchange waits for it
    sendBytes(socket, answer(28, body));
    peerClosed(socket);
  });
  // Confirms that the socket really got a high number; otherwise the test would prove nothing.
  ASSERT_GT(connectTo(peer), 1500);
  uint8_t* reply = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(SendCommrtExtraInfo(0, nullptr, &reply, &length), 0);
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + length), body);
  std::free(reply);
  close(tmpCtrlSock);
  tmpCtrlSock = 0;
  peer.join();
}

TEST_F(ControlSocket, FaultyAnswersFailTheExchange) {
  struct Case {
    const char* what;
    std::vector<uint8_t> reply;  // then the peer closes
    const char* message;
    int error;
    bool socketKept;
  };
  // A complete header with wrong contents gives error 14 and keeps the socket; a stream that ends
  // too soon gives 29 and drops it. The second case announces 3 bytes, less than the 7 of the
  // header. The last announces 20, which means a body of 13, but only 3 body bytes follow.
  const Case cases[] = {
      {"code 27 instead of 28", answer(27, {}), "Error in initialization data", 14, true},
      {"length below the header", {3, 0, 0, 0, 28, 0, 0}, "Error in initialization data", 14, true},
      {"closed before the header", {}, "Error receiving initialization data", 29, false},
      {"half a header", {13, 0, 0}, "Error receiving initialization data", 29, false},
      {"body cut short", {20, 0, 0, 0, 28, 0, 0, 1, 2, 3}, "Error receiving initialization data", 29, false},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left, so the status checked below belongs to this case.
    VornErrorState_Reset();
    ScriptedPeer peer([&](int socket) {
      // Reads the port message and the empty record together, since the stream has no boundary
      // between them.
      readBytes(socket, 25 + 13);
      if (!c.reply.empty()) sendBytes(socket, c.reply);
    });
    ASSERT_GT(connectTo(peer), 0);
    VornTest::LogCapture log;
    uint8_t* reply = nullptr;
    EXPECT_EQ(SendCommrtExtraInfo(1, nullptr, &reply), 5) << c.what;
    // On failure no buffer is handed out, so there is nothing to free.
    EXPECT_EQ(reply, nullptr) << c.what;
    EXPECT_TRUE(log.contains(c.message)) << c.what;
    EXPECT_EQ(VornErrorStatus, c.error) << c.what;
    EXPECT_STREQ(VornSourceError, "SendCommrtExtraInfo");
    // A socket closed because it broke does not stay behind for a later exchange.
    EXPECT_EQ(tmpCtrlSock > 0, c.socketKept) << c.what;
    peer.join();
    if (tmpCtrlSock > 0) close(tmpCtrlSock);
    tmpCtrlSock = 0;
  }
}

TEST_F(ControlSocket, AnAnswerThatNeverComesEndsAfterTheTimeOut) {
  // Keeps the peer connected but silent; if it closed, the exchange would fail as a broken
  // connection and not by timeout. It is declared before the peer, so it outlives the script that
  // reads it.
  std::atomic<bool> done{false};
  ScriptedPeer peer([&](int socket) {
    readBytes(socket, 25 + 13);
    while (!done.load()) std::this_thread::sleep_for(5ms);
  });
  ASSERT_GT(connectTo(peer), 0);
  // Created after the connection is made, so only the wait for the answer runs on fake time.
  FakeClock clock;
  VornTest::LogCapture log;
  uint8_t* reply = nullptr;
  EXPECT_EQ(SendCommrtExtraInfo(1, nullptr, &reply), 5);
  // Lets the peer's script leave its loop; it must be set before the peer goes out of scope.
  done.store(true);
  EXPECT_TRUE(log.contains("Timeout (300 sec) receiving initialization data"));
  EXPECT_TRUE(log.contains("Error receiving initialization data"));
  EXPECT_EQ(VornErrorStatus, 29);
  EXPECT_EQ(tmpCtrlSock, 0);
  // With the clock's starting value of 10^12 ns taken off, at least the full 300 s must have
  // passed.
  EXPECT_GE(clock.nowNs() - 1'000'000'000'000ull, 300ull * 1000000000ull);
}

TEST_F(ControlSocket, AMessageThatCannotBeSentFails) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  tmpCtrlSock = pipeEnds[0];  // not a socket: the send fails
  VornTest::LogCapture log;
  uint8_t* reply = nullptr;
  EXPECT_EQ(SendCommrtExtraInfo(0, nullptr, &reply), 5);
  EXPECT_TRUE(log.contains("Error sending initialization data"));
  EXPECT_EQ(VornErrorStatus, 28);
  EXPECT_EQ(tmpCtrlSock, 0);
  // The read end was handed over as tmpCtrlSock, which the failed call gave up, so only the write
  // end is closed here.
  close(pipeEnds[1]);
}

}  // namespace
