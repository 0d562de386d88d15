/*
 * Runs one service as the main work of the calling thread. One launch() reads and checks a
 * settings file and hands its two values to the other, which sets the data folder, requests the
 * service from the root, links it in the registry and calls update() in a loop until getRunning()
 * turns false.
 */
#include "infrastructure/services/ServiceLauncher.h"

#include <memory>

#include "framework/reflection/ClassDescriptor.h"
#include "framework/serialization/Loaders.h"
#include "framework/serialization/TextDecoder.h"
#include "infrastructure/Root.h"
#include "infrastructure/services/Services.h"
#include "infrastructure/services/ServicesLog.h"
#include "platform/base/Thread.h"

using ServicesInternal::kSourcePath;
using ServicesInternal::logPlain;

// Initialising this constant calls getClassDescriptor(), so the descriptor is built during static
// initialisation without a caller asking for it.
const bool ServiceLauncherSettings::registrator = ServiceLauncherSettings::getClassDescriptor() != nullptr;

const Descriptor* ServiceLauncherSettings::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* ServiceLauncherSettings::getClassDescriptor() {
  return ClassDescriptor<ServiceLauncherSettings>::get(
      "ServiceLauncherSettings", &Object::getClassDescriptor, [](Descriptor& d) {
        d.addField("serviceToRun", VORN_FIELD_PLACE(ServiceLauncherSettings, serviceToRun));
        d.addField("dataPath", VORN_FIELD_PLACE(ServiceLauncherSettings, dataPath));
      });
}

Status ServiceLauncher::launch(Root* root, const Path& settingsPath) {
  // Owns the path and the name that the other launch() takes by reference, so it has to live until
  // that call returns.
  const std::unique_ptr<const ServiceLauncherSettings> settings(
      ObjectLoader::loadFromFile<ServiceLauncherSettings, TextDecoder>(settingsPath));
  if (settings == nullptr) {
    logPlain("Unable to read '%0'", settingsPath);
    return STATUS_FAILURE;
  }
  if (settings->serviceToRun.isEmpty()) {
    Log::debug("nothing to start");
    return STATUS_FAILURE;
  }
  if (settings->dataPath.isEmpty()) {
    Log::debug("no data path");
    return STATUS_FAILURE;
  }
  return launch(root, settings->dataPath, settings->serviceToRun);
}

Status ServiceLauncher::launch(Root* root, const Path& dataPath, const String& serviceToRun) {
  if (root == nullptr) {
    Log::debug("no root");
    return STATUS_FAILURE;
  }
  // Comes before the request: a first request makes and initialises the service, whose code may
  // already look for its data folder.
  Path::setDataPath(dataPath);
  Service* const service = root->getServiceInstance(serviceToRun);
  // A missing service and one that is no Vorn::MainExecution both end as null, so one test covers
  // them.
  auto* const mainExec =
      service != nullptr ? static_cast<Vorn::MainExecution*>(service->editAsObject(Vorn::MainExecution::getClassDescriptor()))
                         : nullptr;
  if (mainExec == nullptr) {
    Log::debug("unable to start");
    return STATUS_FAILURE;
  }
  Services* const services = root->getServices();
  if (services != nullptr) {
    // Held for the assignment alone; the loop below runs without it, so other threads can use the
    // registry meanwhile.
    const std::lock_guard<std::recursive_mutex> held(services->getLock());
    services->mainService = mainExec;
  }
  while (mainExec->getRunning()) {
    if (mainExec->update() == STATUS_FAILURE) {
      return Log::report(STATUS_FAILURE, "mainExec->update()", __PRETTY_FUNCTION__, kSourcePath, __LINE__);
    }
    Thread::sleep(100);
  }
  mainExec->uninitialize();
  if (services != nullptr) {
    const std::lock_guard<std::recursive_mutex> held(services->getLock());
    services->mainService.detach();
  }
  return STATUS_SUCCESS;
}
