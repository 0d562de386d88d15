// The Matlab service area's two work items, reflected so that a tool can create them by type
// name, fill, convert and copy them. A separate command carries a model's path and the commands
// to run before and after the model is compiled; a single command carries one command and the
// connection it belongs to, and once run its result and status.
//
// Nothing in this program queues, runs or reads them, and nothing may run their command texts as
// they come: text from outside would need an authenticated sender and an allow-list first.
#pragma once

#include "infrastructure/processing/ProcessingItem.h"
#include "platform/base/BasicTypes.h"
#include "platform/base/Path.h"
#include "platform/base/String.h"

namespace Matlab {

// "Matlab::SeparateCommand" (superclass "Vorn::ProcessingItem"): "modelPath" ("Path"),
// "preCompileCmd" and "postCompileCmd" ("String"). Transient, as every work item.
class SeparateCommand : public Vorn::ProcessingItem {
 public:
  SeparateCommand() = default;
  SeparateCommand(const SeparateCommand& other) = default;
  SeparateCommand& operator=(const SeparateCommand& other) = default;

  const Descriptor* getDescriptor() const override;
  ~SeparateCommand() override = default;

  static const Descriptor* getClassDescriptor();
  static const bool registrator;  // defined in the block library's registration at load

  Path modelPath;
  String preCompileCmd;
  String postCompileCmd;
};

// "Matlab::SingleCommand" (superclass "Vorn::ProcessingItem"): "command" and "result"
// ("String"), "connectionId" ("I32"), "operationStatus" ("Status"). A new one has not run: its
// status is the failure status and it belongs to no connection (0).
class SingleCommand : public Vorn::ProcessingItem {
 public:
  SingleCommand() = default;
  SingleCommand(const SingleCommand& other) = default;
  SingleCommand& operator=(const SingleCommand& other) = default;

  const Descriptor* getDescriptor() const override;
  ~SingleCommand() override = default;

  static const Descriptor* getClassDescriptor();
  static const bool registrator;  // defined in the block library's registration at load

  Integer connectionId = 0;
  String command;
  Status operationStatus = STATUS_FAILURE;
  String result;
};

}  // namespace Matlab
