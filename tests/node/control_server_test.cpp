/*
 * Tests the launcher's control server over real sockets, with messages built byte by byte.
 * pidPorts() and extraInfo() build an announcement and a published record, Client sends them and
 * reads the replies, and records() unpacks a gathered answer. ServedControl runs the server for a
 * given list of logical nodes. The tests read the server's state only after control.stop(), and
 * where a message has no answer to wait for, a short sleep gives the server time to take it in.
 */
#include "node/launcher/control_server.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "rtcore/control_messages.h"
#include "os/vorn_comm.h"
#include "tests/support/test_support.h"
#include "tests/node/served_control.h"

namespace {

using namespace std::chrono_literals;
using VornLauncher::ControlServer;

using VornTest::ServedControl;

std::vector<uint8_t> pidPorts(uint16_t node, uint32_t pid, uint16_t hostPort, uint16_t targetPort) {
  CtrlMsgPidPorts message = {};
  // The header's length counts the whole message, header included.
  message.header = {sizeof message, CTRL_MSG_PID_PORTS, 0};
  message.logicalNode = node;
  message.processId = pid;
  message.hostRequestPort = hostPort;
  message.targetRequestPort = targetPort;
  std::vector<uint8_t> bytes(sizeof message);
  std::memcpy(bytes.data(), &message, sizeof message);
  return bytes;
}

// The layout is header, record head, payload. CTRL_MSG_EXTRA_INFO_MIN serves both as the length of
// a message without payload and as the payload's offset, so it has to equal the two heads
// together. For "abcd" the header's length is that minimum plus 4, and the record's own length is
// 4.
std::vector<uint8_t> extraInfo(uint16_t node, uint16_t kind, const std::string& payload) {
  CtrlMsgHeader header = {static_cast<uint32_t>(CTRL_MSG_EXTRA_INFO_MIN + payload.size()), CTRL_MSG_EXTRA_INFO, 0};
  CommRtInfoRecord head = {static_cast<uint16_t>(payload.size()), node, kind};
  std::vector<uint8_t> bytes(header.length);
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header, &head, sizeof head);
  if (!payload.empty()) std::memcpy(bytes.data() + CTRL_MSG_EXTRA_INFO_MIN, payload.data(), payload.size());
  return bytes;
}

// One subsystem's connection. The destructor closes the socket, so the end of a Client's scope is
// how the tests make a subsystem leave.
struct Client {
  int socket = -1;
  explicit Client(const std::string& address) { socket = VornInitializeSend(address.c_str(), 5); }
  ~Client() {
    if (socket > 0) close(socket);
  }
  void send(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(VornSend(socket, static_cast<int>(bytes.size()), bytes.data()), static_cast<int>(bytes.size()));
  }
  bool readable(int ms) {
    pollfd ready = {socket, POLLIN, 0};
    // Also true when the peer has closed, because end of stream counts as readable; answer() and
    // closedByPeer() tell the cases apart by what recv returns.
    return poll(&ready, 1, ms) == 1;
  }
  // The body of the next answer, or nothing when the socket closed first.
  std::optional<std::vector<uint8_t>> answer() {
    if (!readable(5000)) return std::nullopt;
    CtrlMsgHeader header = {};
    // MSG_WAITALL collects a message that arrives in pieces. The five seconds above bound only the
    // wait for its first bytes.
    if (::recv(socket, &header, sizeof header, MSG_WAITALL) != static_cast<ssize_t>(sizeof header)) return std::nullopt;
    EXPECT_EQ(header.code, CTRL_MSG_EXTRA_ANSWER);
    // The length includes the header, so an answer without content has exactly the header's size
    // and gives an empty body.
    std::vector<uint8_t> body(header.length - sizeof header);
    if (!body.empty() && ::recv(socket, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size())) {
      return std::nullopt;
    }
    return body;
  }
  bool closedByPeer() {
    if (!readable(5000)) return false;
    char byte;
    // Only an orderly end of stream gives 0. A pending answer byte gives 1, so this also shows
    // that nothing was sent before the close.
    return ::recv(socket, &byte, 1, 0) == 0;
  }
};

// The records of a gathered answer: (node, payload) in order.
std::vector<std::pair<int, std::string>> records(const std::vector<uint8_t>& body) {
  std::vector<std::pair<int, std::string>> result;
  uint16_t count = 0;
  std::memcpy(&count, body.data(), sizeof count);
  size_t offset = sizeof count;
  for (int i = 0; i < count; ++i) {
    CommRtInfoRecord head;
    // Copied rather than cast, since payloads have any length and the next head may start at an
    // unaligned offset, for instance after the 5 bytes of "first".
    std::memcpy(&head, body.data() + offset, sizeof head);
    offset += sizeof head;
    result.emplace_back(static_cast<int>(head.logicalNode), std::string(reinterpret_cast<const char*>(body.data() + offset), head.length));
    offset += head.length;
  }
  // The counted records must fill the body exactly; leftover bytes fail the test.
  EXPECT_EQ(offset, body.size());
  return result;
}

TEST(ControlServer, RecordsTheAnnouncementOfEverySubsystem) {
  ServedControl control({1, 2});
  Client master(control.address());
  Client slave(control.address());
  master.send(pidPorts(1, 1111, 40001, 40002));
  slave.send(pidPorts(2, 2222, 40011, 40012));
  // Announcements get no answer, so there is nothing to wait on before stopping.
  std::this_thread::sleep_for(100ms);
  control.stop();
  const auto& subsystems = control.server().subsystems();
  ASSERT_EQ(subsystems.size(), 2u);
  EXPECT_TRUE(subsystems[0].announced);
  EXPECT_EQ(subsystems[0].pid, 1111u);
  EXPECT_EQ(subsystems[0].hostRequestPort, 40001);
  EXPECT_EQ(subsystems[0].targetRequestPort, 40002);
  EXPECT_EQ(subsystems[1].pid, 2222u);
  EXPECT_EQ(control.server().protocolErrors(), 0);
}

TEST(ControlServer, AGatheringIsAnsweredWhenEverySubsystemHasPublished) {
  ServedControl control({2, 1});  // the master need not have the smallest node
  Client two(control.address());
  Client one(control.address());
  two.send(pidPorts(2, 2, 1, 1));
  one.send(pidPorts(1, 1, 1, 1));
  two.send(extraInfo(2, COMMRT_INFO_GATHER, "second"));
  // Node 2 has published and node 1 has not, so an answer within these 200 ms would be premature.
  EXPECT_FALSE(two.readable(200));  // waits for node 1
  one.send(extraInfo(1, COMMRT_INFO_GATHER, "first"));
  for (Client* client : {&one, &two}) {
    auto body = client->answer();
    ASSERT_TRUE(body.has_value());
    auto gathered = records(*body);
    ASSERT_EQ(gathered.size(), 2u);
    EXPECT_EQ(gathered[0], std::make_pair(1, std::string("first")));  // in logical-node order
    EXPECT_EQ(gathered[1], std::make_pair(2, std::string("second")));
  }
  // A closing exchange gets an empty answer; queued exchanges are answered in step.
  one.send(extraInfo(1, COMMRT_INFO_GATHER, "a"));
  // Node 1 queues two exchanges before node 2 sends anything for either. The server has to keep
  // them apart and in order: "a" pairs with "b", and only then do the two closing messages meet.
  one.send(extraInfo(1, COMMRT_INFO_DONE, ""));
  two.send(extraInfo(2, COMMRT_INFO_GATHER, "b"));
  two.send(extraInfo(2, COMMRT_INFO_DONE, ""));
  for (Client* client : {&one, &two}) {
    auto gathered = client->answer();
    ASSERT_TRUE(gathered.has_value());
    EXPECT_EQ(records(*gathered).size(), 2u);
    auto done = client->answer();
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->empty());
  }
  control.stop();
  // The rounds are "first" with "second", "a" with "b", and the closing one; each node took part
  // in all three.
  EXPECT_EQ(control.server().roundsAnswered(), 3);
  EXPECT_EQ(control.server().subsystems()[0].exchanges, 3);
}

TEST(ControlServer, AMalformedMessageClosesItsSocket) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> shortRecord = extraInfo(1, 0, "abcd");
  // Changes the low byte of the record's length: it now claims 9 payload bytes where only the 4 of
  // "abcd" follow, while the header's length stays right.
  shortRecord[7] = 9;  // record length beyond the message
  // The first four bytes are the little-endian length 0x7fffffff. No body follows, so the server
  // has to refuse on the header alone instead of waiting for the rest.
  std::vector<uint8_t> tooLong = {0xff, 0xff, 0xff, 0x7f, 27, 0, 0};
  std::vector<uint8_t> badAnnounce = pidPorts(1, 1, 1, 1);
  // Overwrites the low byte of the header's length, so it no longer states the size of the
  // announcement.
  badAnnounce[0] = 24;
  const Case cases[] = {
      {"record length", shortRecord},
      {"huge length", tooLong},
      {"announcement length", badAnnounce},
      {"unknown node", pidPorts(7, 1, 1, 1)},
      {"record of another node", extraInfo(3, 0, "")},
  };
  // A new server for each case keeps the expected error count at 1 and one case's closed socket
  // out of the next.
  for (const Case& c : cases) {
    ServedControl control({1, 2});
    Client client(control.address());
    client.send(c.bytes);
    EXPECT_TRUE(client.closedByPeer()) << c.what;
    control.stop();
    EXPECT_EQ(control.server().protocolErrors(), 1) << c.what;
  }
}

TEST(ControlServer, AnUnservedCodeIsSkipped) {
  ServedControl control({1});
  Client client(control.address());
  // Code 25 is served now (the handshake); 30 is no message of the control socket.
  std::vector<uint8_t> unserved(41, 0);
  // Byte 0 holds the length, 41, and byte 4 the code. The server must discard all 41 bytes to find
  // the next header; the answer to the closing message below proves that it did.
  unserved[0] = 41;
  unserved[4] = 30;
  client.send(unserved);
  client.send(extraInfo(1, COMMRT_INFO_DONE, ""));
  auto done = client.answer();
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->empty());
}

TEST(ControlServer, ASubsystemThatLeavesEndsTheExchangesOfTheOthers) {
  ServedControl control({1, 2});
  Client one(control.address());
  one.send(pidPorts(1, 1, 1, 1));
  {
    Client two(control.address());
    two.send(pidPorts(2, 2, 1, 1));
    // Lets the server take in node 2's announcement before the socket closes.
    std::this_thread::sleep_for(50ms);
  }  // node 2 leaves without publishing
  one.send(extraInfo(1, COMMRT_INFO_GATHER, "alone"));
  // The gathering can no longer be completed, so node 1 sees its socket closed rather than an
  // answer with its record alone.
  EXPECT_TRUE(one.closedByPeer());
  control.stop();
  EXPECT_TRUE(control.server().finished());
}

TEST(ControlServer, FinishesWhenEveryoneIsGone) {
  ServedControl control({1, 2});
  {
    Client one(control.address());
    one.send(pidPorts(1, 1, 1, 1));
    std::this_thread::sleep_for(50ms);
  }
  // Time for the server to notice that node 1 has closed.
  std::this_thread::sleep_for(100ms);
  control.stop();
  EXPECT_FALSE(control.server().finished());  // node 2 never started
  control.server().markGone(2);
  // The server is stopped, so the test makes one turn of its loop itself, with no waiting, after
  // reporting node 2 as gone.
  control.server().serveOnce(0);
  EXPECT_TRUE(control.server().finished());
}

}  // namespace
