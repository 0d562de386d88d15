/*
 * Brings the framework up: initialize registers types, then finds the module folder, has
 * readSettings load and resolve the settings there, keeps them in the RunTime global and derives
 * the root path from them. The kept settings pointer marks start-up as done, so later calls stop
 * after the registrations.
 */
#include "framework/reflection/System.h"

#include <atomic>
#include <new>

#include "framework/objects/MigrateScript.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/InstanceText.h"
#include "framework/reflection/SerializerSeam.h"
#include "framework/system/Global.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "platform/base/Stream.h"

// ---- start-up ----

namespace SystemInternal {

RunTime* runTime() {
  static Global<RunTime> access("runtime");
  return access.get();
}

Path resolveRoot(const Path& root, const Path& processModule) {
  if (root.isAbsolute() || !processModule.isAbsolute()) return root;
  // Only leading steps are consumed, one per round: "./../data" against "/opt/app" drops "./",
  // steps up to "/opt/" and joins "data" to give "/opt/data".
  Path rest = root;
  Path base = processModule;
  for (;;) {
    if (rest.beginsWith("../")) {
      rest = Path(rest.getSubString(3));
      base = base.getParent();
      if (!base.endsWith('/')) base.append('/');
    } else if (rest.beginsWith("./")) {
      rest = Path(rest.getSubString(2));
    } else {
      return Path::join(base, rest);
    }
  }
}

namespace {

Settings* loadSettings(const Path& file) {
  // Tested first, so a missing file gives null without the serializer warning.
  if (!FileSystem::fileExists(file)) return nullptr;
  const SerializerSeam::Services* serializer = SerializerSeam::get();
  if (serializer == nullptr || serializer->loadSettings == nullptr) {
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
      Log::warning(String::format("%0 is not read: the serializer is not installed", file).get());
    }
    return nullptr;
  }
  return serializer->loadSettings(file);
}

}  // namespace

Settings* readSettings(const Path& modulePath, const Path& processModule) {
  const Path file = modulePath.isEmpty() ? Path("Settings.json") : Path::join(modulePath, "Settings.json");
  if (Settings* settings = loadSettings(file)) {
    // An empty root must stay empty: joined to the process folder, it would defeat the module path
    // fallback in initialize.
    if (!settings->root.isEmpty()) settings->root = resolveRoot(settings->root, processModule);
    return settings;
  }
  void* memory = createNew(sizeof(Settings), 1, "Settings", "Common/Framework/System", __LINE__);
  // Default settings still give initialize a non-null pointer, so the file is not looked for
  // again.
  return memory != nullptr ? new (memory) Settings() : nullptr;
}

}  // namespace SystemInternal

Status System::initialize() {
  Descriptors::registerBaseTypes();
  (void)MigrateScripts::runRegistrar();
  RunTime* runtime = SystemInternal::runTime();
  if (runtime->settings != nullptr) return STATUS_SUCCESS;

  Path::setModulePath(VornLibrary::getInstance()->getPath().getParent());
  const Path modulePath = Path::getModulePath();
  Path processModule;
  (void)Posix::getProcessModulePath(processModule);
  const Settings* settings = SystemInternal::readSettings(modulePath, processModule);
  runtime->settings = settings;
  Path::setRootPath(settings != nullptr && !settings->root.isEmpty() ? settings->root : modulePath);
  Path::initializeCommonPaths();
  return STATUS_SUCCESS;
}
