#include "plugins/devices/modbus/ModbusDevice.h"

#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "blocks/async_device/AsyncDeviceHost.h"
#include "framework/reflection/ClassDescriptor.h"
#include "numeric/Conversions.h"
#include "platform/base/DateTime.h"
#include "platform/base/Log.h"
#include "platform/base/Path.h"

namespace Modbus {

const char kEmptyHost[] = "Modbus device: the host is empty";
const char kBadPort[] = "Modbus device: the port is outside 1 to 65535";
const char kBadUnitId[] = "Modbus device: the unit id is outside 0 to 255";
const char kBadAddress[] = "Modbus device: a register range lies outside 0 to 65535";
const char kBadReadCount[] = "Modbus device: the read count is outside 0 to 125";
const char kBadWriteCount[] = "Modbus device: the write count is outside 0 to 123";
const char kBadPeriod[] = "Modbus device: the period is not a positive number of seconds";
const char kBadTimeout[] = "Modbus device: the timeout is not a positive number of seconds";

namespace {

const Log::Source kSource("Modbus");
constexpr double kMaxBackOff = 1.0;
constexpr double kFirstBackOff = 0.05;

bool inRange(I32 address, I32 count) { return address >= 0 && count >= 0 && address + count <= 65536; }
bool positiveSeconds(F64 value) { return std::isfinite(value) && value > 0.0 && value <= 3600.0; }

// The block registered its log file just before reading the device ("modbus_" and the date of
// that second, in the working directory): its lines from this plug-in's source go there too.
void enableLogFile() {
  const Path folder = Posix::getCurrentFolder();
  const U32 now = DateTime::getCurrent().getSeconds();
  for (U32 back = 0; back <= 1; ++back) {
    const Path name = AsyncDeviceHost::logFilePath(folder, "modbus_", DateTime(now - back));
    if (Log::isRegistered(name)) {
      Log::enable(name, String(kSource.name), Log::INFORMATION | Log::WARNING | Log::ERROR);
      return;
    }
  }
}

// A libmodbus context, closed and freed with the scope.
struct Context {
  modbus_t* ctx = nullptr;
  bool connected = false;
  ~Context() { reset(); }
  void reset() {
    if (ctx == nullptr) return;
    if (connected) modbus_close(ctx);
    modbus_free(ctx);
    ctx = nullptr;
    connected = false;
  }
};

void toTimeval(double seconds, uint32_t& sec, uint32_t& usec) {
  sec = static_cast<uint32_t>(seconds);
  usec = static_cast<uint32_t>((seconds - sec) * 1e6);
  if (sec == 0 && usec == 0) usec = 1;
}

}  // namespace

TcpDevice::~TcpDevice() { stop(); }

const Descriptor* TcpDevice::getClassDescriptor() {
  return ClassDescriptor<TcpDevice>::get("Modbus::TcpDevice", &AsyncBlock::getClassDescriptor, [](Descriptor& d) {
    d.addField("host", VORN_FIELD_PLACE(TcpDevice, host));
    d.addField("port", VORN_FIELD_PLACE(TcpDevice, port));
    d.addField("unitId", VORN_FIELD_PLACE(TcpDevice, unitId));
    d.addField("readAddress", VORN_FIELD_PLACE(TcpDevice, readAddress));
    d.addField("readCount", VORN_FIELD_PLACE(TcpDevice, readCount));
    d.addField("writeAddress", VORN_FIELD_PLACE(TcpDevice, writeAddress));
    d.addField("writeCount", VORN_FIELD_PLACE(TcpDevice, writeCount));
    d.addField("period", VORN_FIELD_PLACE(TcpDevice, period));
    d.addField("timeout", VORN_FIELD_PLACE(TcpDevice, timeout));
  });
}

const char* TcpDevice::refusal() const {
  if (host.isEmpty()) return kEmptyHost;
  if (port < 1 || port > 65535) return kBadPort;
  if (unitId < 0 || unitId > 255) return kBadUnitId;
  if (readCount < 0 || readCount > kMaxReadCount) return kBadReadCount;
  if (writeCount < 0 || writeCount > kMaxWriteCount) return kBadWriteCount;
  if (!inRange(readAddress, readCount) || !inRange(writeAddress, writeCount)) return kBadAddress;
  if (!positiveSeconds(period)) return kBadPeriod;
  if (!positiveSeconds(timeout)) return kBadTimeout;
  return nullptr;
}

void TcpDevice::initialize(Simulink* simulink) {
  enableLogFile();
  if (const char* const refused = refusal()) {
    mReady = false;
    Log::error(kSource, "%0: %1", getName().getFullName(), refused);
    simulink->setErrorStatus(refused);
    return;
  }
  simulink->setInputPortCount(writeCount > 0 ? 1 : 0);
  if (writeCount > 0) simulink->setInputPortWidth(0, writeCount);
  simulink->setOutputPortCount(readCount > 0 ? 1 : 0);
  if (readCount > 0) simulink->setOutputPortWidth(0, readCount);
  mRead.reset(readCount);
  mWrite.reset(writeCount);
  mStepScratch = std::make_unique<F64[]>(static_cast<size_t>(readCount) + 1);
  mReady = true;
}

void TcpDevice::start() {
  if (!mReady || mThread.joinable()) return;
  {
    const std::lock_guard<std::mutex> hold(mStopLock);
    mStopping = false;
  }
  mThread = std::thread([this] { run(); });
}

void TcpDevice::stop() {
  if (!mThread.joinable()) return;
  {
    const std::lock_guard<std::mutex> hold(mStopLock);
    mStopping = true;
  }
  mStopSignal.notify_all();
  mThread.join();
}

// The conversions between registers and doubles are the I/O thread's: the step only copies.
void TcpDevice::update(Simulink* simulink) {
  if (!mReady) [[unlikely]] return;
  if (readCount > 0) {
    // A set caught mid-write a few times running leaves the outputs at the previous one.
    F64* const scratch = mStepScratch.get();
    if (mRead.take(scratch) >= 0) {
      std::memcpy(simulink->getOutputPort(0), scratch, static_cast<size_t>(readCount) * sizeof(F64));
    }
  }
  if (writeCount > 0) mWrite.publish(simulink->getInputPort(0));
}

bool TcpDevice::pause(double seconds) {
  std::unique_lock<std::mutex> hold(mStopLock);
  return !mStopSignal.wait_for(hold, std::chrono::duration<double>(seconds), [this] { return mStopping; });
}

void TcpDevice::run() {
  const String who = getName().getFullName();
  std::vector<U16> registers(static_cast<size_t>(readCount) + 1);
  std::vector<F64> read(static_cast<size_t>(readCount) + 1);
  std::vector<F64> inputs(static_cast<size_t>(writeCount) + 1);
  std::vector<U16> toWrite(static_cast<size_t>(writeCount) + 1);
  uint32_t sec = 0;
  uint32_t usec = 0;
  toTimeval(timeout, sec, usec);
  char service[8];
  std::snprintf(service, sizeof service, "%d", static_cast<int>(port));

  Context link;
  double backOff = kFirstBackOff;
  bool reportedDown = false;    // one line per outage
  bool reportedReply = false;   // one line for a server that answers with an exception
  using Clock = std::chrono::steady_clock;
  const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
  do {
    if (!link.connected) {
      link.reset();
      link.ctx = modbus_new_tcp_pi(host.get(), service);
      if (link.ctx != nullptr) {
        (void)modbus_set_slave(link.ctx, unitId);
        (void)modbus_set_response_timeout(link.ctx, sec, usec);
        (void)modbus_set_byte_timeout(link.ctx, sec, usec);
        link.connected = modbus_connect(link.ctx) == 0;
      }
      if (!link.connected) {
        if (!reportedDown) {
          Log::warning(kSource, "%0: cannot connect to %1:%2 (%3), retrying", who, host, port,
                       modbus_strerror(errno));
          reportedDown = true;
        }
        if (!pause(backOff)) break;
        backOff = std::min(backOff * 2.0, kMaxBackOff);
        continue;
      }
      if (reportedDown) Log::info(kSource, "%0: connected to %1:%2", who, host, port);
      reportedDown = false;
      backOff = kFirstBackOff;
    }

    const auto next = Clock::now() + step;
    bool lost = false;
    int failure = 0;
    if (readCount > 0) {
      if (modbus_read_registers(link.ctx, readAddress, readCount, registers.data()) == readCount) {
        for (I32 i = 0; i < readCount; ++i) read[static_cast<size_t>(i)] = registers[static_cast<size_t>(i)];
        mRead.publish(read.data());
      } else {
        failure = errno;
      }
    }
    // A set caught mid-write every time goes at the next exchange.
    if (failure == 0 && writeCount > 0 && mWrite.published() > 0 && mWrite.take(inputs.data()) >= 0) {
      for (I32 i = 0; i < writeCount; ++i) {
        toWrite[static_cast<size_t>(i)] = VornNumeric::Conversions::toU16(inputs[static_cast<size_t>(i)]);
      }
      if (modbus_write_registers(link.ctx, writeAddress, writeCount, toWrite.data()) != writeCount) failure = errno;
    }
    if (failure != 0) {
      // An exception reply comes over a sound connection: it is logged once and the exchange goes
      // on; anything else (time-out, reset, a reply that does not parse) drops the connection.
      if (failure >= MODBUS_ENOBASE && failure != EMBBADDATA && failure != EMBBADCRC && failure != EMBMDATA) {
        if (!reportedReply) {
          Log::warning(kSource, "%0: the server refused a request (%1)", who, modbus_strerror(failure));
          reportedReply = true;
        }
      } else {
        lost = true;
      }
    }
    if (lost) {
      Log::warning(kSource, "%0: connection to %1:%2 lost (%3), outputs hold their last values", who, host, port,
                   modbus_strerror(failure));
      reportedDown = true;
      link.reset();
      if (!pause(backOff)) break;
      continue;
    }
    const double left = std::chrono::duration<double>(next - Clock::now()).count();
    if (!pause(left > 0.0 ? left : 0.0)) break;
  } while (true);
}

}  // namespace Modbus
