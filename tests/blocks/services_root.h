// What the device-block suites share: a root of the tests' own whose services are the plug-ins
// placed beside the test program (the simulated device drivers among them), and environment
// variables set for a scope.
#pragma once

#include <string>

#include "infrastructure/BaseMasterRoot.h"
#include "infrastructure/services/Services.h"
#include "tests/infrastructure/plain_root.h"

namespace BlocksTest {

// Loads the services of the program's Services folder at its start, deletes its objects at its end.
class ServicesRoot : public VornTest::PlainRoot<BaseMasterRoot> {
 public:
  ServicesRoot() { (void)setName(Name("root")); }
  ~ServicesRoot() override { deleteAllObjects(); }
  Status initialize(int) override;
  void shutdown() override { deleteAllObjects(); }
  Service* getServiceInstance(const String& name) override;
  const Services* getServices() const override { return mServices.get(); }
  Services* getServices() override { return mServices.edit(); }

 private:
  Link<Services> mServices;
};

// A named environment variable set (null: unset) for the scope, and put back as it was after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string mName;
  std::string mOld;
  bool mHad;
};

}  // namespace BlocksTest
