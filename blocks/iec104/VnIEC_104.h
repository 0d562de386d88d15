// The VnIEC_104 block: a model's side of an IEC 60870-5-104 device, an AsyncBlock of the
// "IEC104/IEC_104" service's plug-in read from the device configuration file that parameter 1
// names (async_device/AsyncDeviceHost.h). It works as the VnModbus block does, without a log
// file, and keeps the base width operations: a width the model proposes for a port the device
// left open is not taken.
#pragma once

#include "blocks/async_device/AsyncDeviceHost.h"
#include "blocks/simulink/BlockEntry.h"
#include "blocks/simulink/Simulink.h"

class VnIEC_104_sfun : public Simulink::Function {
 public:
  VnIEC_104_sfun();
  ~VnIEC_104_sfun() override;

  void initializeSizes() override;
  void initializeSampleTimes() override;
  void initializeConditions() override;
  void output(int tid) override;
  void terminate() override;

  static const AsyncDeviceKind kKind;

  Link<AsyncBlock> IEC104_device;  // as VnModbus_sfun::modbus_device
  String errMsg;
};

VORN_SIMULINK_BLOCK_DECLARE(VnIEC_104, VnIEC_104_NS)
