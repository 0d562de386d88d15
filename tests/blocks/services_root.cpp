/*
 * Creates the service registry as a child of the root, and sets or removes environment variables
 * for a scope.
 */
#include "tests/blocks/services_root.h"

#include <cstdlib>

namespace BlocksTest {

Status ServicesRoot::initialize(int) {
  Services* const registry = createChildObject<Services>(Name("services"));
  if (registry == nullptr) return STATUS_FAILURE;
  registry->transient = 1;
  // Set before the registry initializes, so a lookup through this root during that call already
  // finds it.
  mServices = registry;
  return registry->initialize(false);
}

Service* ServicesRoot::getServiceInstance(const String& name) {
  Services* const registry = mServices.edit();
  return registry != nullptr ? registry->getService(name) : nullptr;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : mName(name) {
  const char* old = std::getenv(name);
  mHad = old != nullptr;
  // Copied now, since setenv or unsetenv below may invalidate the pointer.
  if (mHad) mOld = old;
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (mHad) {
    ::setenv(mName.c_str(), mOld.c_str(), 1);
  } else {
    ::unsetenv(mName.c_str());
  }
}

}  // namespace BlocksTest
