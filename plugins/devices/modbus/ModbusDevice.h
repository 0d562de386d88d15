// The Modbus TCP device of the plug-in "MODBUS" (service "Modbus"): "Modbus::TcpDevice", an
// AsyncBlock that a VnModbus block hosts. A thread of its own keeps a client connection to one
// server (libmodbus) and, every period, reads "readCount" holding registers from "readAddress"
// (function 3) and writes "writeCount" from "writeAddress" (function 16). The step trades values
// with that thread through two latest-value buffers only: output port 0 shows the newest
// registers read, input port 0 is the newest set to write.
//
// A lost connection keeps the outputs at their last values and logs one line; the thread
// reconnects with a back-off that doubles up to one second. A configuration that the protocol
// cannot serve is refused in initialize, through the block's error status, and start then does
// nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "blocks/async_device/AsyncBlock.h"
#include "plugins/devices/LatestValues.h"

namespace Modbus {

// The refusals of initialize, as the block's error status shows them.
extern const char kEmptyHost[];
extern const char kBadPort[];
extern const char kBadUnitId[];
extern const char kBadAddress[];
extern const char kBadReadCount[];
extern const char kBadWriteCount[];
extern const char kBadPeriod[];
extern const char kBadTimeout[];

// The protocol's limits on one request.
constexpr I32 kMaxReadCount = 125;
constexpr I32 kMaxWriteCount = 123;

class TcpDevice : public AsyncBlock {
 public:
  TcpDevice() = default;
  ~TcpDevice() override;

  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor();

  void initialize(Simulink* simulink) override;
  void start() override;
  void stop() override;
  void update(Simulink* simulink) override;

  // The settings, from the configuration file.
  String host;
  I32 port = 502;
  I32 unitId = 1;
  I32 readAddress = 0;
  I32 readCount = 0;
  I32 writeAddress = 0;
  I32 writeCount = 0;
  F64 period = 0.1;   // seconds between two exchanges
  F64 timeout = 1.0;  // seconds: connect and each response

 private:
  // The refusal of the settings, or null.
  const char* refusal() const;
  void run();
  // Waits up to seconds, or until stop; whether the device is to go on.
  bool pause(double seconds);

  bool mReady = false;  // initialize accepted the settings
  LatestValues<F64> mRead;   // the I/O thread's registers as doubles, to output port 0
  LatestValues<F64> mWrite;  // the step's input port 0 as it stands, converted to registers by the I/O thread
  std::unique_ptr<F64[]> mStepScratch;  // the step's copy of the registers read

  std::thread mThread;
  std::mutex mStopLock;  // only the I/O thread's pause and stop take it, never the step
  std::condition_variable mStopSignal;
  bool mStopping = false;
};

}  // namespace Modbus
