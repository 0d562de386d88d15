// The IEC 60870-5-104 device plug-in ("IEC104/IEC_104", device class "Iec104::ClientDevice")
// hosted by a VnIEC_104 block, against a minimal outstation written here from the standard, with
// its frames spelled out as bytes (it shares no code with the plug-in's codec). Every byte both
// sides sent is then read back by tshark's IEC 60870-5-104 dissector, wrapped by text2pcap as TCP
// segments to and from port 2404.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "blocks/iec104/VnIEC_104.h"
#include "tests/blocks/device_blocks_fixture.h"
#include "tests/blocks/task_counts.h"
#include "tests/blocks/test_model.h"
#include "tests/support/alloc_counter.h"

namespace BlocksTest {
namespace {

using VornTest::BlockRecord;
using VornTest::BlockSpec;
using VornTest::PortWiring;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kWaitMs = 5000;  // every wait for the device is bounded by this

// The bytes of one frame as the wire carries it, and who sent it.
struct Sent {
  bool fromOutstation;
  Bytes bytes;
};

// The outstation: one listening socket on loopback, one connection at a time, driven by the test.
class Outstation {
 public:
  Outstation() {
    mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    (void)setsockopt(mListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(mListener, 4) == 0) {
      socklen_t length = sizeof address;
      (void)getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
      mPort = ntohs(address.sin_port);
    }
  }
  ~Outstation() {
    drop();
    if (mListener >= 0) close(mListener);
  }
  int port() const { return mPort; }

  bool accept() {
    drop();
    pollfd wait{mListener, POLLIN, 0};
    if (poll(&wait, 1, kWaitMs) != 1) return false;
    mClient = ::accept(mListener, nullptr, nullptr);
    return mClient >= 0;
  }
  void drop() {
    if (mClient >= 0) close(mClient);
    mClient = -1;
    mPending.clear();
  }

  void send(const Bytes& frame) {
    ASSERT_EQ(::send(mClient, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    wire.push_back({true, frame});
  }

  // The next whole frame from the device (start byte, length, that many octets); empty when none
  // came within the wait or the connection closed.
  Bytes receive(int waitMs = kWaitMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    while (true) {
      if (mPending.size() >= 2 && mPending.size() >= 2u + mPending[1]) {
        Bytes frame(mPending.begin(), mPending.begin() + 2 + mPending[1]);
        mPending.erase(mPending.begin(), mPending.begin() + 2 + mPending[1]);
        wire.push_back({false, frame});
        return frame;
      }
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) return {};
      pollfd wait{mClient, POLLIN, 0};
      if (poll(&wait, 1, left) != 1) return {};
      uint8_t chunk[512];
      const ssize_t n = recv(mClient, chunk, sizeof chunk, 0);
      if (n <= 0) return {};
      mPending.insert(mPending.end(), chunk, chunk + n);
    }
  }
  // Whether the device closed the connection within the wait (after any frames it still sent).
  bool closedByDevice() {
    const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (Clock::now() < end) {
      pollfd wait{mClient, POLLIN, 0};
      if (poll(&wait, 1, 100) != 1) continue;
      uint8_t chunk[512];
      const ssize_t n = recv(mClient, chunk, sizeof chunk, 0);
      if (n <= 0) return true;
    }
    return false;
  }

  std::vector<Sent> wire;

 private:
  int mListener = -1;
  int mClient = -1;
  int mPort = 0;
  Bytes mPending;
};

// ---- frames, spelled out ----

// The two octets of a sequence number in a control field: N(S) or N(R) shifted left by one.
uint8_t lo(int n) { return static_cast<uint8_t>((n << 1) & 0xFE); }
uint8_t hi(int n) { return static_cast<uint8_t>((n >> 7) & 0xFF); }

Bytes floatBytes(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
          static_cast<uint8_t>(bits >> 24)};
}

// An I-frame around an ASDU.
Bytes iFrame(int send, int receive, const Bytes& asdu) {
  Bytes frame{0x68, static_cast<uint8_t>(4 + asdu.size()), lo(send), hi(send), lo(receive), hi(receive)};
  frame.insert(frame.end(), asdu.begin(), asdu.end());
  return frame;
}

constexpr uint8_t kCaLo = 0x2A;  // common address 42
constexpr uint8_t kCaHi = 0x00;

// M_ME_NC_1 objects (address, value), not in a sequence, with the cause.
Bytes measured(uint8_t cause, const std::vector<std::pair<uint32_t, float>>& objects) {
  Bytes asdu{13, static_cast<uint8_t>(objects.size()), cause, 0x00, kCaLo, kCaHi};
  for (const auto& [address, value] : objects) {
    asdu.push_back(static_cast<uint8_t>(address));
    asdu.push_back(static_cast<uint8_t>(address >> 8));
    asdu.push_back(static_cast<uint8_t>(address >> 16));
    const Bytes v = floatBytes(value);
    asdu.insert(asdu.end(), v.begin(), v.end());
    asdu.push_back(0x00);  // QDS: good
  }
  return asdu;
}

// One M_ME_TF_1 object: the value with its quality and a CP56Time2a time tag.
Bytes measuredWithTime(uint8_t cause, uint32_t address, float value) {
  Bytes asdu{36, 0x01, cause, 0x00, kCaLo, kCaHi, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
             static_cast<uint8_t>(address >> 16)};
  const Bytes v = floatBytes(value);
  asdu.insert(asdu.end(), v.begin(), v.end());
  asdu.push_back(0x00);
  const Bytes time{0x10, 0x27, 0x05, 0x0C, 0x1C, 0x0C, 0x1A};  // 10 s, 5 min, 12 h, 28th, December, 26
  asdu.insert(asdu.end(), time.begin(), time.end());
  return asdu;
}

const Bytes kStartAct{0x68, 0x04, 0x07, 0x00, 0x00, 0x00};
const Bytes kStartCon{0x68, 0x04, 0x0B, 0x00, 0x00, 0x00};
const Bytes kTestAct{0x68, 0x04, 0x43, 0x00, 0x00, 0x00};
const Bytes kTestCon{0x68, 0x04, 0x83, 0x00, 0x00, 0x00};
Bytes sFrame(int receive) { return {0x68, 0x04, 0x01, 0x00, lo(receive), hi(receive)}; }
// C_IC_NA_1 with the cause, address 0, QOI 20.
Bytes interrogation(uint8_t cause) { return {100, 0x01, cause, 0x00, kCaLo, kCaHi, 0x00, 0x00, 0x00, 0x14}; }
// C_SE_NC_1 activation to the address, QOS 0.
Bytes setpoint(uint32_t address, float value) {
  Bytes asdu{50, 0x01, 0x06, 0x00, kCaLo, kCaHi, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
             static_cast<uint8_t>(address >> 16)};
  const Bytes v = floatBytes(value);
  asdu.insert(asdu.end(), v.begin(), v.end());
  asdu.push_back(0x00);
  return asdu;
}

std::string hex(const Bytes& bytes) {
  std::string text;
  char two[4];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x ", b);
    text += two;
  }
  return text;
}

// What tshark reads from the wire: one line per APDU, "type|utype|tx|rx|typeid|cause|ca|ioa|float".
std::vector<std::string> dissect(const std::vector<Sent>& wire, const std::string& folder) {
  const std::string textPath = folder + "/wire.txt";
  const std::string pcapPath = folder + "/wire.pcap";
  {
    std::ofstream text(textPath);
    for (const Sent& s : wire) text << (s.fromOutstation ? "O" : "I") << " 0000  " << hex(s.bytes) << "\n";
  }
  const std::string convert = "text2pcap -q -D -T 40000,2404 " + textPath + " " + pcapPath + " 2>/dev/null";
  if (std::system(convert.c_str()) != 0) return {"text2pcap failed"};
  const std::string read = "tshark -r " + pcapPath +
                           " -T fields -E separator='|' -E occurrence=a -E aggregator=, -e iec60870_104.type"
                           " -e iec60870_104.utype -e iec60870_104.tx -e iec60870_104.rx -e iec60870_asdu.typeid"
                           " -e iec60870_asdu.causetx -e iec60870_asdu.addr -e iec60870_asdu.ioa"
                           " -e iec60870_asdu.float 2>/dev/null";
  std::vector<std::string> lines;
  if (FILE* const pipe = popen(read.c_str(), "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string l(line);
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      lines.push_back(l);
    }
    (void)pclose(pipe);
  }
  return lines;
}

BlockSpec iecBlock(const std::string& file, int inputs, int outputs) {
  BlockSpec spec;
  spec.entry = &VnIEC_104;
  spec.name = "VnIEC_104";
  spec.path = "test_model/VnIEC_104";
  spec.parameters = {BlockRecord::real(0.0), BlockRecord::text(file)};
  if (inputs > 0) spec.inputs = {PortWiring{inputs, SS_DOUBLE}};
  if (outputs > 0) spec.outputs = {PortWiring{outputs, SS_DOUBLE}};
  return spec;
}

std::string deviceFile(int port, const std::vector<unsigned>& measurements, const std::vector<unsigned>& setpoints,
                       const std::string& host = "127.0.0.1", int commonAddress = 42) {
  std::ostringstream text;
  text << "VORN-1.0 Object\nIec104::ClientDevice {\nname=station\nhost=" << host << "\nport=" << port
       << "\ncommonAddress=" << commonAddress << "\nmeasurements {\n";
  for (unsigned a : measurements) text << a << "\n";
  text << "}\nsetpoints {\n";
  for (unsigned a : setpoints) text << a << "\n";
  text << "}\n}\n";
  return text.str();
}

class Iec104Device : public DeviceBlockFixture {
 protected:
  void SetUp() override {
    DeviceBlockFixture::SetUp();
    publishRoot();
  }
  template <class Check>
  bool stepUntil(TestModel& model, Check check) {
    const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (Clock::now() < end) {
      model.step();
      if (check()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // The device's start of data transfer and interrogation, confirmed and terminated.
  void startTransfer(Outstation& station) {
    ASSERT_TRUE(station.accept());
    ASSERT_EQ(station.receive(), kStartAct);
    station.send(kStartCon);
    ASSERT_EQ(station.receive(), iFrame(0, 0, interrogation(6)));
    station.send(iFrame(0, 1, interrogation(7)));
  }
};

TEST_F(Iec104Device, StartsTransferInterrogatesTakesValuesSendsSetpointsAndAcknowledges) {
  Outstation station;
  write("station.cfg", deviceFile(station.port(), {1001, 1002, 70000}, {2001, 2002}));
  TestModel model;
  BlockRecord& block = model.add(iecBlock("station.cfg", 2, 3));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  ASSERT_EQ(block.outputWidth(0), 3);
  ASSERT_EQ(block.inputWidth(0), 2);

  startTransfer(station);
  // Interrogated values (one address the device does not know), the termination, then a
  // spontaneous value with a time tag.
  station.send(iFrame(1, 1, measured(20, {{1002, 2.5f}, {1001, -1.0f}, {5555, 9.0f}})));
  station.send(iFrame(2, 1, interrogation(10)));
  station.send(iFrame(3, 1, measuredWithTime(3, 70000, 1e6f)));
  EXPECT_TRUE(stepUntil(model, [&] { return block.outputValues(0) == std::vector<double>{-1.0, 2.5, 1e6}; }))
      << "outputs never showed the measured values";
  // The first inputs the step published (zeros) went as soon as they were there, before or after
  // the device read the frames above: their V(R) is 0 to 4.
  for (int n = 1; n <= 2; ++n) {
    const Bytes frame = station.receive();
    ASSERT_EQ(frame.size(), 20u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0x68, 0x12, lo(n), hi(n)}));
    EXPECT_EQ(Bytes(frame.begin() + 6, frame.end()), setpoint(n == 1 ? 2001 : 2002, 0.0f));
  }

  block.input(0)[0] = 0.1;  // not a short float: sent rounded to the nearest
  block.input(0)[1] = -4.0;
  model.step();
  // Both set-points, in input order, each carrying V(R) 4.
  EXPECT_EQ(station.receive(), iFrame(3, 4, setpoint(2001, 0.1f)));
  EXPECT_EQ(station.receive(), iFrame(4, 4, setpoint(2002, -4.0f)));
  // A changed input goes again; an unchanged one does not.
  block.input(0)[1] = 7.0;
  model.step();
  EXPECT_EQ(station.receive(), iFrame(5, 4, setpoint(2002, 7.0f)));

  // w = 8: the eighth I-frame unacknowledged brings an S-frame.
  for (int n = 4; n < 12; ++n) station.send(iFrame(n, 4, measured(3, {{1001, static_cast<float>(n)}})));
  EXPECT_EQ(station.receive(), sFrame(12));
  EXPECT_TRUE(stepUntil(model, [&] { return block.outputValues(0)[0] == 11.0; }));
  station.send(kTestAct);
  EXPECT_EQ(station.receive(), kTestCon);

  // The steps allocate nothing while the device's thread exchanges.
  const uint64_t allocations = VornTest::threadAllocationCount();
  for (int n = 0; n < 1000; ++n) model.step();
  EXPECT_EQ(VornTest::threadAllocationCount(), allocations);
  model.terminate();

  // tshark's reading of every frame, in order.
  const std::vector<std::string> expected = {
      "0x00000003|0x00000001|||||||",     // STARTDT act
      "0x00000003|0x00000002|||||||",     // STARTDT con
      "0x00000000||0|0|100|6|42|0|",      // C_IC_NA_1 act
      "0x00000000||0|1|100|7|42|0|",      // act con
      "0x00000000||1|1|13|20|42|1002,1001,5555|2.5,-1,9",
      "0x00000000||2|1|100|10|42|0|",     // act term
      "0x00000000||3|1|36|3|42|70000|1e+06",
      "",  // the zero set-points, of a V(R) the race decides
      "",
      "0x00000000||3|4|50|6|42|2001|0.1",
      "0x00000000||4|4|50|6|42|2002|-4",
      "0x00000000||5|4|50|6|42|2002|7",
  };
  const std::vector<std::string> lines = dissect(station.wire, mWork);
  ASSERT_GE(lines.size(), expected.size() + 8 + 3);
  for (size_t i = 0; i < expected.size(); ++i) {
    if (!expected[i].empty()) {
      EXPECT_EQ(lines[i], expected[i]) << "frame " << i;
    }
  }
  EXPECT_EQ(lines[7].substr(0, 14), "0x00000000||1|") << lines[7];
  EXPECT_NE(lines[7].find("|50|6|42|2001|0"), std::string::npos) << lines[7];
  EXPECT_NE(lines[8].find("|50|6|42|2002|0"), std::string::npos) << lines[8];
  EXPECT_EQ(lines[expected.size() + 8], "0x00000001|||12|||||") << "the S-frame";
  EXPECT_EQ(lines[expected.size() + 9], "0x00000003|0x00000010|||||||") << "TESTFR act";
  EXPECT_EQ(lines[expected.size() + 10], "0x00000003|0x00000020|||||||") << "TESTFR con";
}

TEST_F(Iec104Device, AFrameThatBreaksTheProtocolClosesTheConnectionWhichIsReopened) {
  struct Case {
    const char* label;
    Bytes frame;
    const char* logged;
  };
  Bytes tooLong{0x68, 0xFE, 0x00, 0x00, 0x00, 0x00};
  tooLong.resize(2 + 0xFE, 0x00);
  // Two objects announced, one present.
  Bytes truncated = iFrame(1, 1, measured(3, {{1001, 1.0f}}));
  truncated[7] = 2;
  const Case cases[] = {
      {"an APDU longer than 253 bytes", tooLong, "an APDU length outside 4 to 253"},
      {"a truncated ASDU", truncated, "an ASDU whose elements run past its APDU"},
      {"a wrong send sequence number", iFrame(5, 1, measured(3, {{1001, 1.0f}})), "I-frame number 5 where 1 was due"},
  };
  Outstation station;
  write("station.cfg", deviceFile(station.port(), {1001}, {}));
  TestModel model;
  BlockRecord& block = model.add(iecBlock("station.cfg", 0, 1));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  startTransfer(station);
  station.send(iFrame(1, 1, measured(20, {{1001, 3.0f}})));
  ASSERT_TRUE(stepUntil(model, [&] { return block.outputValues(0)[0] == 3.0; }));
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!first) {
      startTransfer(station);
      // V(R) of the new connection starts at 0 again.
    }
    first = false;
    mLog.clear();
    station.send(c.frame);
    EXPECT_TRUE(station.closedByDevice());
    EXPECT_TRUE(mLog.contains(c.logged)) << c.logged;
    // The outputs hold their last values.
    model.step();
    EXPECT_EQ(block.outputValues(0)[0], 3.0);
  }
  // And the connection comes back.
  startTransfer(station);
  station.send(iFrame(1, 1, measured(20, {{1001, 4.0f}})));
  EXPECT_TRUE(stepUntil(model, [&] { return block.outputValues(0)[0] == 4.0; }));
  model.terminate();
}

TEST_F(Iec104Device, AConnectionLostHoldsTheOutputsLogsOnceAndSendsTheSetpointsChangedOrUnacknowledgedAfterTheNextStart) {
  Outstation station;
  write("station.cfg", deviceFile(station.port(), {1001}, {2001, 2002}));
  TestModel model;
  BlockRecord& block = model.add(iecBlock("station.cfg", 2, 1));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  startTransfer(station);
  station.send(iFrame(1, 1, measured(20, {{1001, 8.0f}})));
  block.input(0)[0] = 1.0;
  block.input(0)[1] = 2.0;
  ASSERT_TRUE(stepUntil(model, [&] { return block.outputValues(0)[0] == 8.0; }));
  ASSERT_EQ(station.receive().size(), 20u);
  ASSERT_EQ(station.receive().size(), 20u);
  // Both set-points acknowledged (with the interrogation, I-frames 0 to 2).
  station.send(sFrame(3));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  mLog.clear();
  station.drop();
  block.input(0)[1] = 5.0;  // changed while the connection is down
  for (int n = 0; n < 50; ++n) {
    model.step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(block.outputValues(0)[0], 8.0);
  EXPECT_EQ(mLog.count("lost, outputs hold their last values"), 1u);

  // Only the changed set-point goes, after STARTDT is confirmed and the interrogation asked.
  startTransfer(station);
  EXPECT_EQ(station.receive(), iFrame(1, 0, setpoint(2002, 5.0f)));
  EXPECT_TRUE(station.receive(300).empty());
  EXPECT_EQ(mLog.count("lost, outputs hold their last values"), 1u);

  // Lost again before the outstation acknowledged it: that set-point may never have arrived, and
  // goes once more.
  station.drop();
  startTransfer(station);
  EXPECT_EQ(station.receive(), iFrame(1, 0, setpoint(2002, 5.0f)));
  EXPECT_TRUE(station.receive(300).empty());
  model.terminate();
}

TEST_F(Iec104Device, StopReturnsPromptlyDuringAConnectAndDuringTrafficAndLeavesNoThreadOrDescriptor) {
  const int descriptors = countEntries("/proc/self/fd");
  const int threads = settledTaskCount();
  {
    // A listener that never accepts, its backlog filled: the device's connect hangs.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    for (int n = 0; n < 4; ++n) {
      const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      (void)connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers.push_back(filler);
    }
    write("station.cfg", deviceFile(ntohs(address.sin_port), {1}, {2}));
    TestModel model;
    model.add(iecBlock("station.cfg", 1, 1));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    model.step();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto before = Clock::now();
    model.terminate();
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
    for (int filler : fillers) close(filler);
    close(listener);
  }
  {
    Outstation station;
    write("station.cfg", deviceFile(station.port(), {1001}, {2001}));
    TestModel model;
    model.add(iecBlock("station.cfg", 1, 1));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    startTransfer(station);
    model.step();
    ASSERT_FALSE(station.receive().empty());  // the first set-point
    const auto before = Clock::now();
    model.terminate();
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
  }
  EXPECT_EQ(taskCountBackTo(threads), threads);
  // The log files registered stay open for the process's life; the IEC-104 block opens none.
  EXPECT_EQ(countEntries("/proc/self/fd"), descriptors);
}

TEST_F(Iec104Device, ARefusedConfigurationFailsTheSizeSetUpWithItsText) {
  struct Case {
    const char* label;
    std::string file;
    const char* text;
  };
  const Case cases[] = {
      {"an empty host", deviceFile(2404, {1}, {2}, ""), "IEC-104 device: the host is empty"},
      {"port 0", deviceFile(0, {1}, {2}), "IEC-104 device: the port is outside 1 to 65535"},
      {"a common address of 65536", deviceFile(2404, {1}, {2}, "127.0.0.1", 65536),
       "IEC-104 device: the common address is outside 0 to 65535"},
      {"a negative common address", deviceFile(2404, {1}, {2}, "127.0.0.1", -1),
       "IEC-104 device: the common address is outside 0 to 65535"},
      {"a measured address beyond 24 bits", deviceFile(2404, {1u << 24}, {}),
       "IEC-104 device: an information object address is beyond 24 bits"},
      {"a set-point address beyond 24 bits", deviceFile(2404, {}, {0xFFFFFFFFu}),
       "IEC-104 device: an information object address is beyond 24 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write("station.cfg", c.file);
    TestModel model;
    model.add(iecBlock("station.cfg", 1, 1));
    EXPECT_FALSE(model.initialize());
    ASSERT_NE(model.errorStatus(), nullptr);
    EXPECT_STREQ(model.errorStatus(), c.text);
    model.terminate();
  }
}

}  // namespace
}  // namespace BlocksTest
