// AsyncBlock: the base of the device objects that a device block hosts (the Modbus and
// IEC 60870-5-104 blocks). The block reads one such object from its device configuration file
// and hands it its Simulink object at each stage of its life; the object declares the block's
// ports and moves their values. The device classes come with the plug-in service the block takes
// from the root, register their class descriptors with "AsyncBlock" as base class before the file
// is read, carry their settings as reflected fields, and override the four operations below.
//
// The block calls, all on the model's thread and in this order: initialize at its size set-up,
// start at its initial conditions, update at every output step, stop at terminate; then it
// deletes the object (a device may hold threads and sockets). No failure comes back through them.
#pragma once

#include "blocks/simulink/Simulink.h"
#include "framework/objects/Object.h"

class AsyncBlock : public Object {
 public:
  AsyncBlock() = default;

  const Descriptor* getDescriptor() const override;
  ~AsyncBlock() override;

  // ---- the device's operations, in slot order after Object's; the defaults do nothing ----

  // Declares the block's port counts, widths and, where not double, data types.
  virtual void initialize(Simulink* simulink);
  virtual void start();
  virtual void stop();
  // Reads the input ports and writes the output ports through the block's Simulink object.
  virtual void update(Simulink* simulink);

  // "AsyncBlock" (superclass "Object"): no fields, no methods. Made first in the block
  // framework's start-up list (blocks/simulink/FrameworkRegistration.cpp), so that a plug-in's
  // device class can name it as its base.
  static const Descriptor* getClassDescriptor();
};
