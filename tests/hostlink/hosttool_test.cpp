#include <chrono>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "hostlink/host_request.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "node/hosttool/host_link.h"
#include "rtcore/control_messages.h"
#include "rtcore/status_words.h"
#include "runtime/host_request_handlers.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

struct Request {
  int client;
  std::vector<uint8_t> payload;
};
std::vector<Request> gRequests;

template <int Id>
int keep(void*, void* payload, uint32_t length) {
  auto* bytes = static_cast<const uint8_t*>(payload);
  gRequests.push_back({Id, std::vector<uint8_t>(bytes, bytes + length)});
  return 0;
}

HostRequestClient gSystem = {0, keep<0>, nullptr};
HostRequestClient gProbe = {3, keep<3>, nullptr};

// The request side of a target in this process (receive thread), with clients 0 and 3.
class HostToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gRequests.clear();
    HostRequestSettings settings = {1, 1, 12, 1, 0, nullptr, 1000};
    ASSERT_EQ(VornHostRequest_Init(&settings), 0);
    handlerDataList[0] = &gSystem;
    handlerDataList[3] = &gProbe;
    port = VornGetHostRequestPort();
  }
  void TearDown() override { VornHostRequest_Close(); }

  void drain(size_t count, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (gRequests.size() < count && std::chrono::steady_clock::now() < deadline) {
      if (VornHostRequest_Handle(-1, nullptr) == 11) std::this_thread::sleep_for(1ms);
    }
  }

  int port = 0;
};

double doubleAt(const std::vector<uint8_t>& bytes, size_t offset) {
  double value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

TEST_F(HostToolTest, CommandLineSendsFramedSystemAndClientRequests) {
  VornTest::ChildProcess tool({VORN_HOSTTOOL, "--request-port", std::to_string(port), "--keep-alive", "0", "execute",
                               "1.5", "2.5", "info", "raw", "3", "0a0b0c"});
  drain(3);
  ASSERT_EQ(tool.wait(10s), 0) << tool.output();
  EXPECT_NE(tool.output().find("execute: ack 27"), std::string::npos) << tool.output();
  EXPECT_NE(tool.output().find("info: ack 7"), std::string::npos);
  ASSERT_EQ(gRequests.size(), 3u);
  EXPECT_EQ(gRequests[0].client, 0);
  EXPECT_EQ(gRequests[0].payload[4], 9);
  EXPECT_EQ(gRequests[0].payload[5], 1) << "request ids count from 1";
  EXPECT_EQ(doubleAt(gRequests[0].payload, 11), 1.5);
  EXPECT_EQ(doubleAt(gRequests[0].payload, 19), 2.5);
  EXPECT_EQ(gRequests[1].payload[4], 17);
  EXPECT_EQ(gRequests[2].client, 3);
  EXPECT_EQ(gRequests[2].payload, (std::vector<uint8_t>{0x0a, 0x0b, 0x0c}));
}

TEST_F(HostToolTest, KeepAliveSendsCommand16) {
  VornTest::ChildProcess tool({VORN_HOSTTOOL, "--request-port", std::to_string(port), "--keep-alive", "100", "sleep",
                               "550"});
  drain(3);
  ASSERT_EQ(tool.wait(10s), 0) << tool.output();
  ASSERT_GE(gRequests.size(), 3u);
  for (const auto& request : gRequests) EXPECT_EQ(request.payload[4], 16);
}

TEST_F(HostToolTest, PortsComeFromTheProcessIdAndPortsMessage) {
  VornTest::ChildProcess tool({VORN_HOSTTOOL, "--control-port", "0", "--keep-alive", "0", "pause"});
  std::vector<std::string> match;
  ASSERT_TRUE(tool.waitForMatch("control port ([0-9]+)\n", 30s, &match)) << tool.output();
  const int controlPort = std::stoi(match[0]);
  std::string error;
  int control = VornHostTool::connectTo("127.0.0.1", controlPort, 3000, &error);
  ASSERT_GE(control, 0) << error;
  uint8_t message[25] = {};
  const uint32_t length = 25;
  const uint32_t pid = 4242;
  const uint16_t requestPort = static_cast<uint16_t>(port), sendPort = 0;  // no send side here
  std::memcpy(message, &length, 4);
  message[4] = 24;
  std::memcpy(message + 9, &pid, 4);
  std::memcpy(message + 21, &requestPort, 2);
  std::memcpy(message + 23, &sendPort, 2);
  ASSERT_TRUE(VornHostTool::writeAll(control, message, sizeof message));
  drain(1);
  EXPECT_EQ(tool.wait(10s), 0) << tool.output();
  ::close(control);
  EXPECT_NE(tool.output().find("target pid 4242"), std::string::npos) << tool.output();
  ASSERT_EQ(gRequests.size(), 1u);
  EXPECT_EQ(gRequests[0].payload[4], 7);
}

// After the ports message the tool is the control process of a one-subsystem model: a record to
// gather comes back as the round's only record, a done record gets an empty answer, the
// handshake announcement the node table of that one node; a message that does not read is not
// answered and does not stop the others. The messages are built and read with the subsystem's
// own layouts.
TEST_F(HostToolTest, ControlPortAnswersTheExchangesOfALoneSubsystem) {
  VornTest::ChildProcess tool({VORN_HOSTTOOL, "--control-port", "0", "--keep-alive", "0", "sleep", "3000"});
  std::vector<std::string> match;
  ASSERT_TRUE(tool.waitForMatch("control port ([0-9]+)\n", 30s, &match)) << tool.output();
  std::string error;
  const int control = VornHostTool::connectTo("127.0.0.1", std::stoi(match[0]), 3000, &error);
  ASSERT_GE(control, 0) << error;
  CtrlMsgPidPorts ports = {};
  ports.header = {sizeof ports, CTRL_MSG_PID_PORTS, 0};
  ports.logicalNode = 1;
  ports.processId = 4242;
  ports.hostRequestPort = static_cast<uint16_t>(port);
  ASSERT_TRUE(VornHostTool::writeAll(control, &ports, sizeof ports));

  auto sendRecord = [&](uint16_t kind, const std::string& payload) {
    std::vector<uint8_t> message(CTRL_MSG_EXTRA_INFO_MIN + payload.size());
    const CtrlMsgHeader header = {static_cast<uint32_t>(message.size()), CTRL_MSG_EXTRA_INFO, 0};
    const CommRtInfoRecord head = {static_cast<uint16_t>(payload.size()), 1, kind};
    std::memcpy(message.data(), &header, sizeof header);
    std::memcpy(message.data() + sizeof header, &head, sizeof head);
    std::memcpy(message.data() + CTRL_MSG_EXTRA_INFO_MIN, payload.data(), payload.size());
    return VornHostTool::writeAll(control, message.data(), message.size());
  };
  auto receive = [&](CtrlMsgHeader* header, std::vector<uint8_t>* body) {
    if (!VornHostTool::readExact(control, header, sizeof *header, 5000)) return false;
    body->resize(header->length - sizeof *header);
    return body->empty() || VornHostTool::readExact(control, body->data(), body->size(), 5000);
  };
  CtrlMsgHeader header = {};
  std::vector<uint8_t> body;

  // A message whose record is longer than the message: skipped, not answered.
  std::vector<uint8_t> broken(CTRL_MSG_EXTRA_INFO_MIN);
  const CtrlMsgHeader brokenHeader = {CTRL_MSG_EXTRA_INFO_MIN, CTRL_MSG_EXTRA_INFO, 0};
  const CommRtInfoRecord brokenHead = {9, 1, COMMRT_INFO_GATHER};
  std::memcpy(broken.data(), &brokenHeader, sizeof brokenHeader);
  std::memcpy(broken.data() + sizeof brokenHeader, &brokenHead, sizeof brokenHead);
  ASSERT_TRUE(VornHostTool::writeAll(control, broken.data(), broken.size()));

  ASSERT_TRUE(sendRecord(COMMRT_INFO_GATHER, "abc"));
  ASSERT_TRUE(receive(&header, &body)) << tool.output();
  EXPECT_EQ(header.code, CTRL_MSG_EXTRA_ANSWER);
  ASSERT_EQ(body.size(), sizeof(uint16_t) + sizeof(CommRtInfoRecord) + 3);
  uint16_t count = 0;
  CommRtInfoRecord record = {};
  std::memcpy(&count, body.data(), sizeof count);
  std::memcpy(&record, body.data() + sizeof count, sizeof record);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(record.logicalNode, 1);
  EXPECT_EQ(record.length, 3);
  EXPECT_EQ(std::string(body.end() - 3, body.end()), "abc");

  ASSERT_TRUE(sendRecord(COMMRT_INFO_DONE, ""));
  ASSERT_TRUE(receive(&header, &body));
  EXPECT_EQ(header.code, CTRL_MSG_EXTRA_ANSWER);
  EXPECT_TRUE(body.empty());

  CtrlMsgNodeAnnounce announce = {};
  announce.header = {sizeof announce, CTRL_MSG_NODE_ANNOUNCE, 0};
  announce.logicalNode = 1;
  announce.udpPort = 4711;
  announce.reserved[0] = 9;
  ASSERT_TRUE(VornHostTool::writeAll(control, &announce, sizeof announce));
  ASSERT_TRUE(receive(&header, &body));
  EXPECT_EQ(header.code, CTRL_MSG_NODE_TABLE);
  EXPECT_EQ(header.length, CtrlNodeTable_Length(1));
  CtrlNodeTableEntry entry = {};
  ASSERT_EQ(body.size(), sizeof count + sizeof entry);
  std::memcpy(&count, body.data(), sizeof count);
  std::memcpy(&entry, body.data() + sizeof count, sizeof entry);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(entry.logicalNode, 1);
  EXPECT_EQ(entry.udpPort, 4711);
  EXPECT_EQ(entry.reserved[0], 9);

  EXPECT_EQ(tool.wait(15s), 0) << tool.output();
  ::close(control);
  EXPECT_NE(tool.output().find("control message 27 of 13 bytes does not read; not answered"), std::string::npos)
      << tool.output();
}

TEST_F(HostToolTest, ProbeRequestsCarryTheirSubcommandsArmingLast) {
  VornTest::ChildProcess tool({VORN_HOSTTOOL, "--request-port", std::to_string(port), "--keep-alive", "0", "probe", "2",
                               "arm,dec=4,samples=100,ready,sync=2"});
  drain(1);
  ASSERT_EQ(tool.wait(10s), 0) << tool.output();
  ASSERT_EQ(gRequests.size(), 1u);
  const std::vector<uint8_t>& p = gRequests[0].payload;
  auto i32 = [&](size_t offset) {
    int32_t value;
    std::memcpy(&value, p.data() + offset, 4);
    return value;
  };
  ASSERT_EQ(p.size(), 20u + 24 + 24 + 22 + 4);
  EXPECT_EQ(i32(0), 1) << "group index";
  EXPECT_EQ(i32(4), 4) << "subcommands";
  EXPECT_EQ(i32(8), 2) << "subsystems";
  EXPECT_EQ(i32(12), 1) << "synchronised";
  EXPECT_EQ(i32(20), 34);
  EXPECT_EQ(i32(24), 4);
  EXPECT_EQ(i32(44), 35);
  EXPECT_EQ(i32(48), 100);
  EXPECT_EQ(i32(68), 45);
  EXPECT_EQ(i32(90), 42) << "arming last";

  VornTest::ChildProcess bad({VORN_HOSTTOOL, "--request-port", std::to_string(port), "--keep-alive", "0", "probe", "1",
                              "dec=x"});
  EXPECT_EQ(bad.wait(10s), 2) << "refused before it connects";
}

TEST(HostToolCommandLine, RefusesUnknownActions) {
  VornTest::ChildProcess tool({VORN_HOSTTOOL, "--request-port", "1"});
  EXPECT_EQ(tool.wait(10s), 2);
  EXPECT_NE(tool.output().find("usage"), std::string::npos);
}

// A mistyped action anywhere on the line is refused before the tool connects, so the actions
// before it never reach the target (an execute would leave the model running).
TEST_F(HostToolTest, EveryActionIsCheckedBeforeConnecting) {
  const std::vector<std::vector<std::string>> lines = {
      {"execute", "paws"},
      {"execute", "sleep"},
      {"execute", "expect", "7"},
      {"execute", "raw", "3", "0g"},
      {"execute", "system", "seven"},
      {"execute", "expect", "7", "100"},  // no send port: nothing to expect on
      {"execute", "probe", "1", "describe"},  // only the monitoring group describes itself
      {"execute", "probe", "25", "dec=2,describe"},  // and only as the request's first code
  };
  for (const auto& actions : lines) {
    std::vector<std::string> argv = {VORN_HOSTTOOL, "--request-port", std::to_string(port), "--keep-alive", "0"};
    argv.insert(argv.end(), actions.begin(), actions.end());
    VornTest::ChildProcess tool(argv);
    EXPECT_EQ(tool.wait(10s), 2) << tool.output();
    EXPECT_NE(tool.output().find("usage"), std::string::npos) << tool.output();
    EXPECT_EQ(tool.output().find("connected"), std::string::npos) << tool.output();
  }
  drain(1, 300ms);
  EXPECT_TRUE(gRequests.empty());
}

// A parameter change is checked against the model's parameter list before the tool connects:
// each refusal names its reason and nothing reaches the target.
TEST_F(HostToolTest, ParameterChangesAreCheckedAgainstTheListFirst) {
  VornTest::TempDir directory;
  const std::string list = directory.file("model.parameters");
  {
    std::FILE* file = std::fopen(list.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("# test list\nGain 0 1 real\nTable_Size 1 2 size\nName 3 4 text\n", file);
    std::fclose(file);
  }
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{"--parameters", list, "param", "Gian", "2"}, "param Gian: the model has no parameter of that name"},
      {{"--parameters", list, "param", "Name", "2"}, "param Name: a text parameter of 4 values"},
      {{"--parameters", list, "param", "Table_Size", "2"}, "param Table_Size: a size parameter"},
      {{"--parameters", list, "param", "Gain", "2x"}, "param Gain: \"2x\" is not a finite number"},
      {{"--parameters", list, "param", "Gain", "nan"}, "param Gain: \"nan\" is not a finite number"},
      {{"param", "Gain", "2"}, "param Gain: no parameter list (--parameters FILE"},
      {{"--parameters", directory.file("none"), "param", "Gain", "2"}, "cannot open the parameter list"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {VORN_HOSTTOOL, "--request-port", std::to_string(port), "--keep-alive", "0",
                                     "execute"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    VornTest::ChildProcess tool(argv);
    EXPECT_EQ(tool.wait(10s), 2) << tool.output();
    EXPECT_NE(tool.output().find(c.reason), std::string::npos) << tool.output();
    EXPECT_EQ(tool.output().find("connected"), std::string::npos) << tool.output();
  }
  drain(1, 300ms);
  EXPECT_TRUE(gRequests.empty());

  // A value that parses becomes the change of one double at the parameter's offset.
  gRequests.clear();
  HostRequestClient parameters = {1, keep<1>, nullptr};
  handlerDataList[1] = &parameters;
  VornTest::ChildProcess good({VORN_HOSTTOOL, "--request-port", std::to_string(port), "--keep-alive", "0",
                               "--parameters", list, "param", "Gain", "-2.5e3"});
  drain(1);
  ASSERT_EQ(good.wait(10s), 0) << good.output();
  ASSERT_EQ(gRequests.size(), 1u);
  const std::vector<uint8_t>& p = gRequests[0].payload;
  ASSERT_EQ(p.size(), 46u);
  int16_t code = 0;
  int32_t subsystems = 0, count = 0, values = 0, offset = -1, size = 0;
  std::memcpy(&code, p.data(), 2);
  std::memcpy(&subsystems, p.data() + 2, 4);
  std::memcpy(&count, p.data() + 6, 4);
  std::memcpy(&values, p.data() + 10, 4);
  std::memcpy(&offset, p.data() + 30, 4);
  std::memcpy(&size, p.data() + 34, 4);
  EXPECT_EQ(code, 49);
  EXPECT_EQ(subsystems, 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(values, 1);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(doubleAt(p, 38), -2500.0);
}

TEST(HostToolCommandLine, SaysThatItRetriesARefusedConnection) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);  // a port that nobody listens on
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  VornTest::ChildProcess tool({VORN_HOSTTOOL, "--request-port", port, "info"});
  EXPECT_TRUE(tool.waitForOutput("cannot connect to 127.0.0.1:" + port + " yet (Connection refused); retrying for up "
                                 "to 10 s",
                                 5s))
      << tool.output();
  EXPECT_TRUE(tool.waitForOutput("still retrying 127.0.0.1:" + port + " (1 s)", 5s)) << tool.output();
  tool.kill();
  close(listener);
}

TEST(HostToolCommandLine, HelpNamesWhatControlPortDoes) {
  VornTest::ChildProcess tool({VORN_HOSTTOOL, "--help"});
  EXPECT_EQ(tool.wait(10s), 0);
  EXPECT_NE(tool.output().find("--control-port N  listen on port N"), std::string::npos) << tool.output();
}

}  // namespace

namespace {

// The whole road: the host tool asks for the model information (system command 17) on the
// request port; the system-control handler answers through the system-control memory and the
// target-request side; the tool receives and decodes it on the send port.
TEST(HostToolEndToEnd, ModelInformationComesBackOnTheSendPort) {
  VornTest::TempDir directory;
  char old[4096];
  ASSERT_EQ(getcwd(old, sizeof old), old);
  ASSERT_EQ(chdir(directory.path().c_str()), 0);
  SysCtrlShm* memory = nullptr;
  int handle = -1;
  const std::string name = "VN_TR_SYS_" + VornTest::uniqueName("e2e") + "_" + std::to_string(getpid());
  ASSERT_EQ(VornSystemCtrl_Init(name.c_str(), &memory, &handle, 1000), 0);
  uint8_t loopStarted = 0;
  HostRequestSettings request = {1, 1, 12, 0, 0, &loopStarted, 1000};
  ASSERT_EQ(VornHostRequest_Init(&request), 0);
  uint16_t sendPort = 0;
  TargetRequestSettings target = {memory, nullptr, &sendPort, nullptr, 1, 1, 1, 11, 0, 0, 1000, nullptr};
  ASSERT_EQ(VornTargetRequest_Init(&target), 0);
  VornHostRequest_SetBuffers();
  VornExecState = VORN_EXEC_PAUSED;

  VornTest::ChildProcess tool({VORN_HOSTTOOL, "--request-port", std::to_string(VornGetHostRequestPort()), "--send-port",
                               std::to_string(sendPort), "--keep-alive", "0", "info", "expect", "17", "5000"});
  ASSERT_EQ(VornHostRequest_FinishInit(), 1);
  ASSERT_EQ(VornTargetRequest_FinishInit(), 1);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (tool.running() && std::chrono::steady_clock::now() < deadline) {
    VornHostRequest_Handle(-1, nullptr);
    VornTargetRequest_Handle(-1, nullptr);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(tool.wait(5s), 0) << tool.output();
  EXPECT_NE(tool.output().find("system 17 (model information): answer 0 value 0 id 1, model state 7 (paused)"),
            std::string::npos)
      << tool.output();
  EXPECT_NE(tool.output().find("system 29 (working directory): notification -1"), std::string::npos);

  VornTargetRequest_Close();
  VornHostRequest_Close();
  VornSystemCtrl_Stop(&memory, &handle);
  ASSERT_EQ(chdir(old), 0);
}

}  // namespace

namespace {

// An expect waits for a message that comes after the action before it: the model information
// answered the first info, so the expect after a later keep-alive must fail, with its reason.
TEST(HostToolEndToEnd, ExpectIgnoresMessagesFromBeforeTheLastAction) {
  VornTest::TempDir directory;
  char old[4096];
  ASSERT_EQ(getcwd(old, sizeof old), old);
  ASSERT_EQ(chdir(directory.path().c_str()), 0);
  SysCtrlShm* memory = nullptr;
  int handle = -1;
  const std::string name = "VN_TR_SYS_" + VornTest::uniqueName("expect") + "_" + std::to_string(getpid());
  ASSERT_EQ(VornSystemCtrl_Init(name.c_str(), &memory, &handle, 1000), 0);
  uint8_t loopStarted = 0;
  HostRequestSettings request = {1, 1, 12, 0, 0, &loopStarted, 1000};
  ASSERT_EQ(VornHostRequest_Init(&request), 0);
  uint16_t sendPort = 0;
  TargetRequestSettings target = {memory, nullptr, &sendPort, nullptr, 1, 1, 1, 11, 0, 0, 1000, nullptr};
  ASSERT_EQ(VornTargetRequest_Init(&target), 0);
  VornHostRequest_SetBuffers();
  VornExecState = VORN_EXEC_PAUSED;

  VornTest::ChildProcess tool({VORN_HOSTTOOL, "--request-port", std::to_string(VornGetHostRequestPort()), "--send-port",
                               std::to_string(sendPort), "--keep-alive", "0", "info", "expect", "17", "5000",
                               "keepalive", "expect", "17", "800", "info"});
  ASSERT_EQ(VornHostRequest_FinishInit(), 1);
  ASSERT_EQ(VornTargetRequest_FinishInit(), 1);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (tool.running() && std::chrono::steady_clock::now() < deadline) {
    VornHostRequest_Handle(-1, nullptr);
    VornTargetRequest_Handle(-1, nullptr);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(tool.wait(5s), 1) << tool.output();
  const std::string output = tool.output();
  EXPECT_NE(output.find("system 17 (model information): answer 0"), std::string::npos) << output;
  EXPECT_NE(output.find("keepalive: ack 7"), std::string::npos) << output;
  EXPECT_NE(output.find("vorn_hosttool: no system message 17 within 800 ms after keepalive"), std::string::npos)
      << output;
  EXPECT_EQ(output.find("info: ack 7 (request 3)"), std::string::npos) << "nothing runs after a failed expect:\n"
                                                                        << output;

  VornTargetRequest_Close();
  VornHostRequest_Close();
  VornSystemCtrl_Stop(&memory, &handle);
  ASSERT_EQ(chdir(old), 0);
}

}  // namespace
