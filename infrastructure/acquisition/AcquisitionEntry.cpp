/*
 * Looks up the acquisition service in the process root, binds the source creators to it and
 * reports the outcome to an optional hook; the caller keeps the pointer and passes it back with
 * each step.
 */
#include "infrastructure/acquisition/AcquisitionEntry.h"

#include <atomic>

#include "framework/reflection/System.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/acquisition/AcquisitionSourceCreators.h"

namespace Vorn {

namespace {
// The release store and acquire load pair up: what a thread wrote before setting the hook is
// visible to the thread that calls it.
std::atomic<AcquisitionServiceFound> gFoundHook{nullptr};
}  // namespace

void setAcquisitionServiceFoundHook(AcquisitionServiceFound hook) { gFoundHook.store(hook, std::memory_order_release); }

Acquisition* findAcquisitionService() {
  (void)System::initialize();
  Root* const root = GlobalRoot::get();
  if (root == nullptr) return nullptr;
  Service* const instance = root->getServiceInstance(String(kAcquisitionServiceName));
  Acquisition* const service =
      instance != nullptr ? static_cast<Acquisition*>(instance->editAsObject(Acquisition::getClassDescriptor())) : nullptr;
  // Comes before the hook, so the hook can already request sources.
  fillAcquisitionSourceCreators(service);
  const AcquisitionServiceFound hook = gFoundHook.load(std::memory_order_acquire);
  if (hook != nullptr) hook(service);
  return service;
}

Status updateAcquisitionSources(Acquisition* service, const U64& time) {
  // The update's status is dropped, so the step goes on whatever it was.
  if (service != nullptr) (void)service->update(time);
  return STATUS_SUCCESS;
}

}  // namespace Vorn
