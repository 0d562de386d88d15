// The IEC 60870-5-104 device of the plug-in "IEC104" (service "IEC_104"): "Iec104::ClientDevice",
// an AsyncBlock that a VnIEC_104 block hosts, a controlling station of one outstation. A thread of
// its own keeps the TCP connection: it starts data transfer (STARTDT), asks for a general
// interrogation, takes the measured values (M_ME_NC_1, M_ME_TF_1) of the configured information
// object addresses into output port 0, in "measurements" order, and sends each changed element of
// input port 0 as a set-point (C_SE_NC_1, cause activation) to the address of "setpoints" at the
// same place. The step trades values with the thread through two latest-value buffers only.
//
// Protocol parameters are the standard's defaults: k 12, w 8, t1 15 s, t2 10 s, t3 20 s. A frame
// that breaks the protocol (a length outside 4 to 253, an ASDU that overruns its APDU, a wrong
// sequence number) closes the connection with a log line; a lost connection keeps the outputs
// and logs one line; the thread reconnects with a back-off that doubles up to one second, and
// sends the set-points changed meanwhile after the next STARTDT.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "blocks/async_device/AsyncBlock.h"
#include "framework/collections/Collections.h"
#include "plugins/devices/LatestValues.h"

namespace Iec104 {

extern const char kEmptyHost[];
extern const char kBadPort[];
extern const char kBadCommonAddress[];
extern const char kBadAddress[];

class ClientDevice : public AsyncBlock {
 public:
  ClientDevice() = default;
  ~ClientDevice() override;

  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor();

  void initialize(Simulink* simulink) override;
  void start() override;
  void stop() override;
  void update(Simulink* simulink) override;

  String host;
  I32 port = 2404;
  I32 commonAddress = 1;
  List<U32> measurements;  // information object addresses, in output-element order
  List<U32> setpoints;     // information object addresses, in input-element order

 private:
  class Session;
  const char* refusal() const;
  void run();

  bool mReady = false;
  I32 mMeasurementCount = 0;
  I32 mSetpointCount = 0;
  LatestValues<F64> mMeasured;  // the thread's values, to output port 0
  LatestValues<F32> mSetpoints;  // the step's input port 0, as short floats
  std::unique_ptr<F64[]> mStepMeasured;
  std::unique_ptr<F32[]> mStepSetpoints;

  std::thread mThread;
  int mWake = -1;  // an eventfd that stop() signals, polled beside the socket
  std::atomic<bool> mStopping{false};
  bool mReportedFunction = false;  // one line for U-frames of no use here (the thread's)
  bool mReportedType = false;      // one line for ASDU types not read here (the thread's)
};

}  // namespace Iec104
