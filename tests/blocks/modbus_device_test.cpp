// The Modbus TCP device plug-in ("MODBUS/Modbus", device class "Modbus::TcpDevice") hosted by a
// VnModbus block, against a libmodbus server on a loopback port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "blocks/modbus/VnModbus.h"
#include "platform/base/LogFile.h"
#include "tests/blocks/device_blocks_fixture.h"
#include "tests/blocks/modbus_peer.h"
#include "tests/blocks/task_counts.h"
#include "tests/blocks/test_model.h"
#include "tests/support/alloc_counter.h"

namespace BlocksTest {
namespace {

using VornTest::BlockRecord;
using VornTest::BlockSpec;
using VornTest::PortWiring;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = std::chrono::seconds(5);  // every wait for the peer is bounded by this

struct Settings {
  std::string host = "127.0.0.1";
  int port = 0;
  int unitId = 1;
  int readAddress = 0;
  int readCount = 0;
  int writeAddress = 0;
  int writeCount = 0;
  double period = 0.01;
  double timeout = 0.5;
};

std::string deviceFile(const Settings& s, const char* name = "device") {
  std::ostringstream text;
  text << "VORN-1.0 Object\nModbus::TcpDevice {\nname=" << name << "\nhost=" << s.host << "\nport=" << s.port
       << "\nunitId=" << s.unitId << "\nreadAddress=" << s.readAddress << "\nreadCount=" << s.readCount
       << "\nwriteAddress=" << s.writeAddress << "\nwriteCount=" << s.writeCount << "\nperiod=" << s.period
       << "\ntimeout=" << s.timeout << "\n}\n";
  return text.str();
}

BlockSpec modbusBlock(const std::string& file, int inputs, int outputs) {
  BlockSpec spec;
  spec.entry = &VnModbus;
  spec.name = "VnModbus_" + file;
  spec.path = "test_model/VnModbus_" + file;
  spec.parameters = {BlockRecord::real(0.0), BlockRecord::text(file)};
  if (inputs > 0) spec.inputs = {PortWiring{inputs, SS_DOUBLE}};
  if (outputs > 0) spec.outputs = {PortWiring{outputs, SS_DOUBLE}};
  return spec;
}

int openDescriptors() { return countEntries("/proc/self/fd"); }
int threads() { return countEntries("/proc/self/task"); }

class ModbusDevice : public DeviceBlockFixture {
 protected:
  void SetUp() override {
    DeviceBlockFixture::SetUp();
    publishRoot();
  }

  // Steps the model until check holds (true) or the wait runs out (false); the model's steps
  // are paced a millisecond apart.
  template <class Check>
  bool stepUntil(TestModel& model, Check check) {
    const auto end = Clock::now() + kWait;
    while (Clock::now() < end) {
      model.step();
      if (check()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

// A loopback listener on a port of the system's choice; -1 when it cannot be made.
int listenOnLoopback(int backlog, int& port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, backlog) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener);
    return -1;
  }
  port = ntohs(address.sin_port);
  return listener;
}

// Reads from socket until count bytes in all have come (true), or until the wait runs out or the
// peer closes (false).
bool receiveBytes(int socket, size_t count, std::vector<uint8_t>& received) {
  const auto end = Clock::now() + kWait;
  while (received.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd wait{socket, POLLIN, 0};
    if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) != 1) return false;
    uint8_t bytes[256];
    const ssize_t n = recv(socket, bytes, sizeof bytes, 0);
    if (n <= 0) return false;
    received.insert(received.end(), bytes, bytes + n);
  }
  return true;
}

std::vector<double> doubles(const std::vector<uint16_t>& values) { return {values.begin(), values.end()}; }

TEST_F(ModbusDevice, RegistersReachTheOutputsAndInputsTheServerForTwoUnitIdsSideBySide) {
  ModbusPeer peer({1, 2});
  ASSERT_TRUE(peer.start());
  peer.set(1, 100, {1, 2, 65535, 40000});
  peer.set(2, 100, {9, 8});
  Settings one;
  one.port = peer.port();
  one.readAddress = 100;
  one.readCount = 4;
  one.writeAddress = 200;
  one.writeCount = 3;
  Settings two = one;
  two.unitId = 2;
  two.readCount = 2;
  two.writeCount = 1;
  write("one.cfg", deviceFile(one, "one"));
  write("two.cfg", deviceFile(two, "two"));

  TestModel model;
  BlockRecord& first = model.add(modbusBlock("one.cfg", 3, 4));
  BlockRecord& second = model.add(modbusBlock("two.cfg", 1, 2));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  ASSERT_EQ(first.outputWidth(0), 4);
  ASSERT_EQ(first.inputWidth(0), 3);
  // Doubles become registers as the low 16 bits of their truncation.
  first.input(0)[0] = 7.9;
  first.input(0)[1] = -1.0;
  first.input(0)[2] = 70000.0;
  second.input(0)[0] = 123.0;

  EXPECT_TRUE(stepUntil(model, [&] {
    return first.outputValues(0) == doubles({1, 2, 65535, 40000}) && second.outputValues(0) == doubles({9, 8});
  })) << "outputs never showed the server's registers";
  EXPECT_TRUE(stepUntil(model, [&] {
    return peer.get(1, 200, 3) == std::vector<uint16_t>{7, 65535, 4464} && peer.get(2, 200, 1) == std::vector<uint16_t>{123};
  })) << "the server never got the inputs";
  // Each unit's table is its own: the second device wrote nothing into the first's.
  EXPECT_EQ(peer.get(1, 200, 3), (std::vector<uint16_t>{7, 65535, 4464}));

  // A changed register shows on the next exchanges.
  peer.set(1, 101, {31337});
  EXPECT_TRUE(stepUntil(model, [&] { return first.outputValues(0)[1] == 31337.0; }));

  // The steps allocate nothing while the devices' threads exchange.
  const uint64_t allocations = VornTest::threadAllocationCount();
  for (int n = 0; n < 1000; ++n) {
    first.input(0)[0] = n;
    model.step();
  }
  EXPECT_EQ(VornTest::threadAllocationCount(), allocations);
  model.terminate();
  EXPECT_GT(peer.served(3), 0);
  EXPECT_GT(peer.served(16), 0);
}

TEST_F(ModbusDevice, AServerThatGoesAwayLeavesTheOutputsHeldLogsOnceAndIsReconnected) {
  ModbusPeer peer({1});
  ASSERT_TRUE(peer.start());
  peer.set(1, 0, {11, 22});
  Settings s;
  s.port = peer.port();
  s.readCount = 2;
  s.writeAddress = 10;
  s.writeCount = 1;
  write("device.cfg", deviceFile(s));

  TestModel model;
  BlockRecord& block = model.add(modbusBlock("device.cfg", 1, 2));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  block.input(0)[0] = 5.0;
  ASSERT_TRUE(stepUntil(model, [&] { return block.outputValues(0) == std::vector<double>{11, 22}; }));

  peer.stop();
  // Long enough for several exchanges and reconnection attempts to fail.
  const auto end = Clock::now() + std::chrono::milliseconds(400);
  (void)stepUntil(model, [&] { return Clock::now() >= end; });
  EXPECT_EQ(block.outputValues(0), (std::vector<double>{11, 22}));
  EXPECT_EQ(mLog.count("connection to 127.0.0.1:"), 1u);

  peer.set(1, 0, {33, 44});
  block.input(0)[0] = 6.0;
  ASSERT_TRUE(peer.start());
  EXPECT_TRUE(stepUntil(model, [&] { return block.outputValues(0) == std::vector<double>{33, 44}; }));
  EXPECT_TRUE(stepUntil(model, [&] { return peer.get(1, 10, 1) == std::vector<uint16_t>{6}; }));
  model.terminate();
  EXPECT_EQ(mLog.count("connection to 127.0.0.1:"), 1u);
}

// The step never waits on the network: while the server holds the device's one request
// unanswered, a thousand steps come back, their inputs changing and the outputs held, and
// afterwards the device is still inside that request (the server has received nothing more, and
// no loss was reported: the time-out, which a waiting step would have had to sit out, has not
// passed).
TEST_F(ModbusDevice, StepsGoOnWhileTheServerHoldsTheDevicesRequestUnanswered) {
  int port = 0;
  const int listener = listenOnLoopback(4, port);
  ASSERT_GE(listener, 0);
  Settings s;
  s.port = port;
  s.readCount = 2;
  s.writeAddress = 10;
  s.writeCount = 1;
  s.timeout = 1.5;
  write("device.cfg", deviceFile(s));
  {
    TestModel model;
    BlockRecord& block = model.add(modbusBlock("device.cfg", 1, 2));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    model.step();
    pollfd wait{listener, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    const int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    // The read request: a 7-byte header and function 3 with its address and count.
    std::vector<uint8_t> request;
    ASSERT_TRUE(receiveBytes(accepted, 12, request));
    ASSERT_EQ(request.size(), 12u);
    EXPECT_EQ(request[7], 3);

    int steps = 0;
    for (int n = 0; n < 1000; ++n) {
      block.input(0)[0] = n;
      model.step();
      ++steps;
    }
    EXPECT_EQ(steps, 1000);
    pollfd more{accepted, POLLIN, 0};
    EXPECT_EQ(poll(&more, 1, 0), 0) << "the device sent more than its one request";
    EXPECT_EQ(mLog.count("connection to 127.0.0.1:"), 0u) << "the device gave up on its request meanwhile";
    EXPECT_EQ(block.outputValues(0), (std::vector<double>{0, 0}));
    model.terminate();
    close(accepted);
  }
  close(listener);
}

TEST_F(ModbusDevice, TheDevicesLinesLandInTheBlocksLogFile) {
  Settings s;
  s.port = 1;  // nothing listens there
  s.readCount = 1;
  write("device.cfg", deviceFile(s));
  {
    TestModel model;
    model.add(modbusBlock("device.cfg", 0, 1));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    ASSERT_TRUE(stepUntil(model, [&] { return mLog.contains("cannot connect to 127.0.0.1:1"); }));
    model.terminate();
  }
  std::ifstream file(modbusLogPath());
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("device: cannot connect to 127.0.0.1:1"), std::string::npos) << text.str();
}

TEST_F(ModbusDevice, ARefusedConfigurationFailsTheSizeSetUpWithItsTextAndStartsNothing) {
  struct Case {
    const char* label;
    void (*change)(Settings&);
    const char* text;
  };
  const Case cases[] = {
      {"an empty host", [](Settings& s) { s.host = ""; }, "Modbus device: the host is empty"},
      {"126 registers to read", [](Settings& s) { s.readCount = 126; }, "Modbus device: the read count is outside 0 to 125"},
      {"124 registers to write", [](Settings& s) { s.writeCount = 124; }, "Modbus device: the write count is outside 0 to 123"},
      {"a negative read address", [](Settings& s) { s.readAddress = -1; }, "Modbus device: a register range lies outside 0 to 65535"},
      {"a negative write address", [](Settings& s) { s.writeAddress = -5; }, "Modbus device: a register range lies outside 0 to 65535"},
      {"a range past the last register", [](Settings& s) { s.readAddress = 65500; s.readCount = 100; }, "Modbus device: a register range lies outside 0 to 65535"},
      {"port 0", [](Settings& s) { s.port = 0; }, "Modbus device: the port is outside 1 to 65535"},
      {"unit id 256", [](Settings& s) { s.unitId = 256; }, "Modbus device: the unit id is outside 0 to 255"},
      {"a zero period", [](Settings& s) { s.period = 0.0; }, "Modbus device: the period is not a positive number of seconds"},
      {"a negative time-out", [](Settings& s) { s.timeout = -1.0; }, "Modbus device: the timeout is not a positive number of seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Settings s;
    s.port = 5020;
    s.readCount = 2;
    s.writeCount = 2;
    c.change(s);
    write("device.cfg", deviceFile(s));
    TestModel model;
    BlockRecord& block = model.add(modbusBlock("device.cfg", 2, 2));
    EXPECT_FALSE(model.initialize());
    ASSERT_NE(model.errorStatus(), nullptr);
    EXPECT_STREQ(model.errorStatus(), c.text);
    // Started by hand all the same, the device makes no thread.
    const int before = threads();
    block.initializeConditions();
    EXPECT_EQ(threads(), before);
    model.terminate();
  }
}

TEST_F(ModbusDevice, StopDuringAConnectThatHangsReturnsWithinTimeOutAndPeriod) {
  // A listener that never accepts, its backlog filled: the device's connect hangs.
  int port = 0;
  const int listener = listenOnLoopback(0, port);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  std::vector<int> fillers;
  for (int n = 0; n < 4; ++n) {
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    (void)connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(filler);
  }
  Settings s;
  s.port = port;
  s.readCount = 1;
  s.timeout = 0.3;
  s.period = 0.05;
  write("device.cfg", deviceFile(s));
  {
    TestModel model;
    model.add(modbusBlock("device.cfg", 0, 1));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    model.step();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto before = Clock::now();
    model.terminate();
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(300 + 50 + 200));
  }
  for (int filler : fillers) close(filler);
  close(listener);
}

TEST_F(ModbusDevice, StopDuringTrafficWithASilentServerReturnsWithinTimeOutAndPeriodAndLeavesNoDescriptor) {
  // A server that accepts and never answers: the device sits in a request until its time-out.
  int port = 0;
  const int listener = listenOnLoopback(4, port);
  ASSERT_GE(listener, 0);

  Settings s;
  s.port = port;
  s.readCount = 1;
  s.timeout = 0.3;
  s.period = 0.05;
  write("device.cfg", deviceFile(s));
  // The block's log file stays open for the process's life: opened first, it is not counted.
  (void)LogFile::registerFile(String(modbusLogPath().c_str()), File::Mode::APPEND);
  const int descriptors = openDescriptors();
  const int threadsBefore = settledTaskCount();
  {
    TestModel model;
    model.add(modbusBlock("device.cfg", 0, 1));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    model.step();
    // Wait until the device is connected and waiting for its answer.
    int accepted = -1;
    pollfd wait{listener, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto before = Clock::now();
    model.terminate();
    const auto took = Clock::now() - before;
    EXPECT_LT(took, std::chrono::milliseconds(300 + 50 + 200));
    close(accepted);
  }
  EXPECT_EQ(taskCountBackTo(threadsBefore), threadsBefore);
  EXPECT_EQ(openDescriptors(), descriptors);
  close(listener);
}

}  // namespace
}  // namespace BlocksTest
