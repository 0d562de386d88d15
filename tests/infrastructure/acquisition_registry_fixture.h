// A published root of the test's own whose "DataAcquisition/DataAcquisition" is a service that
// records every source announced to it, for the tests of source creation and the registry.
#pragma once

#include <vector>

#include "infrastructure/GlobalRoot.h"
#include "infrastructure/acquisition/AcquisitionSourceCreators.h"
#include "tests/infrastructure/registry_fixture.h"
#include "tests/infrastructure/services_root.h"

namespace VornTest {

class RecordingAcquisition : public Vorn::Acquisition {
 public:
  void sourceAdded(Vorn::AcquisitionSource* source) override { added.push_back(source); }
  std::vector<Vorn::AcquisitionSource*> added;
};

// The service is the fixture's, so that it may outlive the root.
RecordingAcquisition*& offeredService();

class RecordingServiceRoot : public ServicesRoot {
 public:
  RecordingServiceRoot() : service(offeredService()) {}
  Service* getServiceInstance(const String& name) override {
    if (name == "DataAcquisition/DataAcquisition") return offered ? service : nullptr;
    return ServicesRoot::getServiceInstance(name);
  }
  RecordingAcquisition* service;
  bool offered = true;  // whether the root hands its service out
};

inline RecordingAcquisition*& offeredService() {
  static RecordingAcquisition* service = nullptr;
  return service;
}

class SourceCreationFixture : public RegistryFixture {
 public:
  void SetUp() override {
    RegistryFixture::SetUp();
    EXPECT_EQ(mService.setName(Name("services/acquisition")), STATUS_SUCCESS);
    offeredService() = &mService;
    mPublished = BaseGlobalRoot::initializeAs<TypedGlobalRoot<RecordingServiceRoot>>();
    ASSERT_TRUE(mPublished);
    mRoot = static_cast<RecordingServiceRoot*>(mPublished->getAsRoot());
  }
  void TearDown() override {
    mPublished = Vorn::SharedPtr<BaseGlobalRoot>();
    // The creators stay bound to the first service found, which is this test's: the next test
    // starts with none bound, as the process did (the map owns none of them).
    gAcquisitionSourceCreators.clear();
    RegistryFixture::TearDown();
  }

  RecordingAcquisition& service() { return *mRoot->service; }
  AcquisitionSources& registry() { return mRoot->getAcquisitionSources(); }
  const Object* child(const std::string& path) const {
    return mRoot->getChildObject(Name(("acquisitionSources/" + path).c_str()));
  }

  RecordingAcquisition mService;  // outlives the root
  Vorn::SharedPtr<BaseGlobalRoot> mPublished;
  RecordingServiceRoot* mRoot = nullptr;
};

}  // namespace VornTest
