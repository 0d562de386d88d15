// The service launcher: runs one main-execution service of the registry as the process's main
// work, on the calling thread, until the service stops running.
#pragma once

#include "framework/objects/Object.h"
#include "platform/base/Path.h"

class Root;

// What a launcher is told to run, read from a settings file in the text object format.
class ServiceLauncherSettings : public Object {
 public:
  ServiceLauncherSettings() = default;

  const Descriptor* getDescriptor() const override;
  ~ServiceLauncherSettings() override = default;

  // "ServiceLauncherSettings" (superclass "Object"): "serviceToRun" and "dataPath".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  String serviceToRun;  // the service path of the main-execution service
  Path dataPath;        // the data folder the service works in
};

class ServiceLauncher {
 public:
  // The settings read from settingsPath, then launch(root, dataPath, serviceToRun); -1 (logged)
  // when the file gives no settings, or no service or no data path.
  static Status launch(Root* root, const Path& settingsPath);
  // Makes dataPath the data folder, takes the root's service serviceToRun as a
  // Vorn::MainExecution, links it as the registry's main service and calls its update() every
  // 100 ms while it runs; then uninitialize() and the link emptied, 0. -1 (logged) without root
  // or such a service, and when update() fails (reported; the service stays linked).
  static Status launch(Root* root, const Path& dataPath, const String& serviceToRun);
};
