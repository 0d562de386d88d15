// System::initialize: the framework's start-up, called by every entry that may be the first to
// use the framework. Every call registers the base types and runs the migrate-script
// registrars; the first one also sets the module path (the folder of the base library's
// module), reads "Settings.json" there once and sets the root path: the settings' "root" when
// given (a relative one resolved against the process module's folder), else the module path.
// A missing or unreadable settings file is no error. The class descriptors of the framework's
// own classes are made earlier, by their registrators during static initialisation.
//
// No lock: start-up runs on one thread.
#pragma once

#include "framework/reflection/Settings.h"
#include "platform/base/Status.h"

class System {
 public:
  // Always STATUS_SUCCESS.
  static Status initialize();
};

// The run-time state of the framework, the named global "runtime": the settings in force, null
// until the first System::initialize(); owned here.
class RunTime {
 public:
  RunTime() : settings(nullptr) {}
  RunTime(const RunTime&) = delete;
  RunTime& operator=(const RunTime&) = delete;
  ~RunTime() { delete settings; }

  const Settings* settings;
};

namespace SystemInternal {

// The RunTime of the process, made on first use.
RunTime* runTime();
// root resolved against the process module's folder: "../" steps up one folder (no further than
// "/"), "./" stays, the rest is joined to what is left: "/opt/app/bin" with "../../data" gives
// "/opt/data". An absolute root, or a process module folder that is not absolute, leaves root.
Path resolveRoot(const Path& root, const Path& processModule);
// The settings of modulePath's "Settings.json" ("Settings.json" relative to the working folder
// when modulePath is empty), with their root resolved; settings with an empty root when the
// file is missing or does not load (or the serializer that reads it is not installed). Owned by
// the caller; null only when no memory is left.
Settings* readSettings(const Path& modulePath, const Path& processModule);

}  // namespace SystemInternal
