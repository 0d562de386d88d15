// A small root of the tests' own over a service registry, usable as the process root.
#pragma once

#include "infrastructure/AcquisitionSources.h"
#include "infrastructure/BaseMasterRoot.h"
#include "infrastructure/services/Services.h"
#include "tests/infrastructure/plain_root.h"

namespace VornTest {

// A root that answers services from its registry "root/services" and keeps a registry of
// acquisition sources. As the process root (published through TypedGlobalRoot) its start-up
// loads the registry from the folder "Services" beside the program (or below the module path).
class ServicesRoot : public PlainRoot<BaseMasterRoot> {
 public:
  ServicesRoot() {
    (void)setName(Name("root"));
    mServices = createChildObject<Services>(Name("services"));
  }
  ~ServicesRoot() override { deleteAllObjects(); }

  Status initialize(int) override { return mServices->load(); }
  void shutdown() override {}

  Service* getServiceInstance(const String& name) override { return mServices->getService(name); }
  const Services* getServices() const override { return mServices; }
  Services* getServices() override { return mServices; }
  const AcquisitionSources& getAcquisitionSources() const override { return mSources; }
  AcquisitionSources& getAcquisitionSources() override { return mSources; }

 private:
  AcquisitionSources mSources;
  Services* mServices;
};

}  // namespace VornTest
