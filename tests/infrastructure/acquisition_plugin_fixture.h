// A root of the test's own whose registry finds the acquisition plug-in in its Services folder.
#pragma once

#include <string>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "plugins/acquisition/DataAcquisitionService.h"
#include "tests/infrastructure/acquisition_support.h"
#include "tests/infrastructure/test_root.h"

namespace VornTest {

class AcquisitionPluginFixture : public RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    install(VORN_PLUGIN_DATA_ACQUISITION, "libDataAcquisition.so");
    ASSERT_EQ(mRoot.getServices()->load(), STATUS_SUCCESS);
    stepLog().clear();
    RecordingCommand::destroyed() = 0;
  }

  // The plug-in's service as the root hands it out, and its users' operations. The plug-in's
  // own class is never named here: its code and type information stay in the plug-in.
  Vorn::Acquisition* service() { return pluginService(mRoot); }
  AcquisitionCommandQueue* commands() { return commandsOf(service()); }

  static Vorn::Acquisition* pluginService(Root& root) {
    return root.getService<Vorn::Acquisition>("DataAcquisition/DataAcquisition");
  }
  static AcquisitionCommandQueue* commandsOf(Vorn::Acquisition* acquisition) {
    return dynamic_cast<AcquisitionCommandQueue*>(acquisition);
  }

  TestRoot mRoot;
};

}  // namespace VornTest
