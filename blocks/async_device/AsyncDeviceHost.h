// The work of a block that hosts one AsyncBlock read from a device configuration file (the
// Modbus and IEC 60870-5-104 blocks): one algorithm for every such block, told apart by its
// AsyncDeviceKind. Each block class keeps its own device link and error text and forwards its
// S-function operations here.
//
// Parameters: 0 the sample time in seconds, 1 the name of the device configuration file, taken
// under the working directory, or "none" for a block without device. Every error is reported
// with a text held in the block's error text, which outlives the report (the model keeps only the
// pointer); nothing is reported again afterwards, so the text stays put for the block's life.
//
// The per-step path is one test of the link, one writability test and one virtual call.
#pragma once

#include "blocks/async_device/AsyncBlock.h"
#include "framework/objects/Link.h"
#include "platform/base/DateTime.h"
#include "platform/base/Path.h"

struct AsyncDeviceKind {
  const char* serviceName;          // the plug-in service the device classes come with
  const char* fileNotFound;         // "%0": the joined path
  const char* noService;
  const char* configurationFailed;  // the file does not read, or its top object is no AsyncBlock
  const char* logFilePrefix;        // "<working directory>/<prefix><date>.log" at each size set-up; null: none
};

namespace AsyncDeviceHost {

extern const char kBadParameterCount[];
extern const char kBadArgument[];

// The parameter text that makes a block without device.
extern const char kNoDevice[];

// The block's size set-up: parameters, the file's path, the service, the log file, the device
// read and initialised. Leaves the link empty on every error (and for "none").
void initializeSizes(Simulink* simulink, const AsyncDeviceKind& kind, Link<AsyncBlock>& device, String& errMsg);
// A positive parameter 0 is the period (offset 0); otherwise inherited when the device declared
// an input port, else continuous.
void initializeSampleTimes(Simulink* simulink);

// The device ready for writing: the object itself when it can be written, else its editable
// version; null for an empty link or a device that cannot be edited.
inline AsyncBlock* writable(const Link<AsyncBlock>& device) {
  Object* const target = device.data;
  if (target == nullptr) return nullptr;
  if (target->canWrite()) [[likely]] return static_cast<AsyncBlock*>(target);
  return device.edit();
}

inline void start(const Link<AsyncBlock>& device) {
  if (AsyncBlock* const target = writable(device)) target->start();
}

// update() on a device that is not its own editable version (kept out of the step's path).
void updateEdited(Simulink* simulink, const Link<AsyncBlock>& device);

inline void update(Simulink* simulink, const Link<AsyncBlock>& device) {
  Object* const target = device.data;
  if (target == nullptr) return;
  if (target->canWrite()) [[likely]] {
    static_cast<AsyncBlock*>(target)->update(simulink);
    return;
  }
  updateEdited(simulink, device);
}

// stop() on the device, then the device deleted and the link left empty.
void terminate(Link<AsyncBlock>& device);
// For the block's destructor: a device still held (terminate never ran) is deleted, unstopped.
void release(Link<AsyncBlock>& device);

// The date text of a log file's name: "YYYYMMDD_hhmmss", UTC, nothing a file name may not hold.
String fileDateText(const DateTime& when);
// "<folder>/<prefix><date text>.log".
Path logFilePath(const Path& folder, const char* prefix, const DateTime& when);

}  // namespace AsyncDeviceHost
