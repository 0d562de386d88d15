// The device plug-ins' steps against live peers, 10^5 of them, while the devices' threads
// exchange: the values that cross between the step and a device's thread (ThreadSanitizer's
// business) and what arrives at the end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "blocks/iec104/VnIEC_104.h"
#include "blocks/modbus/VnModbus.h"
#include "tests/blocks/device_blocks_fixture.h"
#include "tests/blocks/modbus_peer.h"
#include "tests/blocks/test_model.h"

namespace BlocksTest {
namespace {

using VornTest::BlockRecord;
using VornTest::BlockSpec;
using VornTest::PortWiring;
using Clock = std::chrono::steady_clock;

constexpr int kSteps = 100000;

BlockSpec block(void (*entry)(SimStruct*), const char* name, const std::string& file, int inputs, int outputs) {
  BlockSpec spec;
  spec.entry = entry;
  spec.name = name;
  spec.path = std::string("test_model/") + name;
  spec.parameters = {BlockRecord::real(0.0), BlockRecord::text(file)};
  spec.inputs = {PortWiring{inputs, SS_DOUBLE}};
  spec.outputs = {PortWiring{outputs, SS_DOUBLE}};
  return spec;
}

// An outstation on a thread: it confirms STARTDT, acknowledges every I-frame at once, keeps the
// last set-point of address 2001 and sends a spontaneous M_ME_NC_1 of address 1001 every
// millisecond, counting up.
class BusyOutstation {
 public:
  BusyOutstation() {
    mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    (void)listen(mListener, 4);
    socklen_t length = sizeof address;
    (void)getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    mThread = std::thread([this] { serve(); });
  }
  ~BusyOutstation() {
    mStopping = true;
    mThread.join();
    close(mListener);
  }

  int port = 0;
  std::atomic<float> lastSetpoint{-1.0f};
  std::atomic<int> sentValue{0};

 private:
  void serve() {
    pollfd wait{mListener, POLLIN, 0};
    if (poll(&wait, 1, 5000) != 1) return;
    const int client = accept(mListener, nullptr, nullptr);
    std::vector<uint8_t> pending;
    int sent = 0;
    int received = 0;
    bool started = false;
    auto lastValue = Clock::now();
    while (!mStopping) {
      pollfd in{client, POLLIN, 0};
      if (poll(&in, 1, 1) == 1) {
        uint8_t chunk[512];
        const ssize_t n = recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        pending.insert(pending.end(), chunk, chunk + n);
      }
      while (pending.size() >= 2 && pending.size() >= 2u + pending[1]) {
        const size_t length = 2u + pending[1];
        if (pending[2] == 0x07) {
          const uint8_t con[] = {0x68, 0x04, 0x0B, 0x00, 0x00, 0x00};
          (void)::send(client, con, sizeof con, MSG_NOSIGNAL);
          started = true;
        } else if ((pending[2] & 0x01) == 0) {
          received = (received + 1) % 32768;
          if (pending[6] == 50 && length >= 20) {
            float value;
            std::memcpy(&value, &pending[15], sizeof value);
            lastSetpoint = value;
          }
          const uint8_t ack[] = {0x68, 0x04, 0x01, 0x00, static_cast<uint8_t>((received << 1) & 0xFE),
                                 static_cast<uint8_t>(received >> 7)};
          (void)::send(client, ack, sizeof ack, MSG_NOSIGNAL);
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(length));
      }
      if (started && Clock::now() - lastValue > std::chrono::milliseconds(1)) {
        lastValue = Clock::now();
        const float value = static_cast<float>(sentValue.load() + 1);
        uint8_t frame[] = {0x68, 0x12, static_cast<uint8_t>((sent << 1) & 0xFE), static_cast<uint8_t>(sent >> 7),
                           static_cast<uint8_t>((received << 1) & 0xFE), static_cast<uint8_t>(received >> 7),
                           13, 0x01, 0x03, 0x00, 0x01, 0x00, 0xE9, 0x03, 0x00, 0, 0, 0, 0, 0x00};
        std::memcpy(&frame[15], &value, sizeof value);
        if (::send(client, frame, sizeof frame, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof frame)) break;
        sent = (sent + 1) % 32768;
        sentValue = static_cast<int>(value);
      }
    }
    close(client);
  }

  int mListener = -1;
  std::thread mThread;
  std::atomic<bool> mStopping{false};
};

class DevicePluginsConcurrency : public DeviceBlockFixture {
 protected:
  void SetUp() override {
    DeviceBlockFixture::SetUp();
    publishRoot();
  }
  template <class Check>
  static bool stepUntil(TestModel& model, Check check) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
      model.step();
      if (check()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // The steps run in bursts a little apart, so that they overlap the devices' exchanges.
  static void pace() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }
};

TEST_F(DevicePluginsConcurrency, ModbusStepsBesideALiveServer) {
  ModbusPeer peer({1});
  ASSERT_TRUE(peer.start());
  std::ostringstream file;
  file << "VORN-1.0 Object\nModbus::TcpDevice {\nname=device\nhost=127.0.0.1\nport=" << peer.port()
       << "\nreadAddress=0\nreadCount=8\nwriteAddress=100\nwriteCount=8\nperiod=0.001\ntimeout=1\n}\n";
  write("modbus.cfg", file.str());
  TestModel model;
  BlockRecord& device = model.add(block(&VnModbus, "VnModbus", "modbus.cfg", 8, 8));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  peer.set(1, 0, std::vector<uint16_t>(8, 1000));
  ASSERT_TRUE(stepUntil(model, [&] { return device.outputValues(0)[0] == 1000.0; }));
  for (int n = 0; n < kSteps; ++n) {
    if (n % 1000 == 0) {
      peer.set(1, 0, std::vector<uint16_t>(8, static_cast<uint16_t>(n / 1000)));
      pace();
    }
    for (int i = 0; i < 8; ++i) device.input(0)[i] = n;
    model.step();
  }
  // The last values cross both ways.
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end && (device.outputValues(0)[7] != (kSteps - 1) / 1000 ||
                                peer.get(1, 100, 8) != std::vector<uint16_t>(8, static_cast<uint16_t>(kSteps - 1)))) {
    model.step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(device.outputValues(0), std::vector<double>(8, (kSteps - 1) / 1000));
  EXPECT_EQ(peer.get(1, 100, 8), std::vector<uint16_t>(8, static_cast<uint16_t>(kSteps - 1)));
  model.terminate();
}

TEST_F(DevicePluginsConcurrency, Iec104StepsBesideALiveOutstation) {
  BusyOutstation station;
  std::ostringstream file;
  file << "VORN-1.0 Object\nIec104::ClientDevice {\nname=station\nhost=127.0.0.1\nport=" << station.port
       << "\ncommonAddress=1\nmeasurements {\n1001\n}\nsetpoints {\n2001\n}\n}\n";
  write("iec.cfg", file.str());
  TestModel model;
  BlockRecord& device = model.add(block(&VnIEC_104, "VnIEC_104", "iec.cfg", 1, 1));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  ASSERT_TRUE(stepUntil(model, [&] { return device.outputValues(0)[0] > 0.0; }));
  for (int n = 0; n < kSteps; ++n) {
    device.input(0)[0] = n;
    model.step();
    if (n % 1000 == 0) pace();
  }
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end && station.lastSetpoint.load() != static_cast<float>(kSteps - 1)) {
    model.step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(station.lastSetpoint.load(), static_cast<float>(kSteps - 1));
  // The values the outstation sent counted up, and the outputs followed.
  EXPECT_GT(device.outputValues(0)[0], 0.0);
  EXPECT_LE(device.outputValues(0)[0], station.sentValue.load());
  model.terminate();
}

}  // namespace
}  // namespace BlocksTest
