// The VnModbus block: a model's side of a Modbus device. The device itself is an AsyncBlock of
// the "MODBUS/Modbus" service's plug-in, read from the device configuration file that parameter 1
// names (async_device/AsyncDeviceHost.h): it declares the ports and moves their values. At each
// size set-up the block also registers its dated log file in the working directory, for the
// device's lines. A width that the model proposes for a port the device left open is accepted.
#pragma once

#include "blocks/async_device/AsyncDeviceHost.h"
#include "blocks/simulink/BlockEntry.h"
#include "blocks/simulink/Simulink.h"

class VnModbus_sfun : public Simulink::Function {
 public:
  VnModbus_sfun();
  ~VnModbus_sfun() override;

  void initializeSizes() override;
  void initializeSampleTimes() override;
  // Starts the device: the model's start call reaches the base default, which does nothing.
  void initializeConditions() override;
  void output(int tid) override;
  // Stops and deletes the device.
  void terminate() override;
  void setInputPortWidth(Integer port, Integer width) override;
  void setOutputPortWidth(Integer port, Integer width) override;

  static const AsyncDeviceKind kKind;

  Link<AsyncBlock> modbus_device;  // empty until the size set-up read one, and again after terminate
  String errMsg;                   // the text of the error reported last
};

VORN_SIMULINK_BLOCK_DECLARE(VnModbus, VnModbus_NS)
