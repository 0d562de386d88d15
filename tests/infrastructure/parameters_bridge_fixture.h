// The parameter service plug-in installed in a scratch module folder and a root of the test's
// own published over it, once per test process: the bridge's creators keep the service of the
// first successful getParameterService for the rest of the process, as they do in a model.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "framework/reflection/System.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Instance.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/parameters/RealTimeParameters.h"
#include "infrastructure/services/Service.h"
#include "tests/infrastructure/service_fields.h"
#include "tests/infrastructure/services_root.h"
#include "tests/support/test_support.h"

namespace VornTest {

// A module folder whose "Services" holds the files given, made the module path.
class ModuleFolder {
 public:
  explicit ModuleFolder(const char* plugin = nullptr) {
    EXPECT_EQ(System::initialize(), STATUS_SUCCESS);  // its first run sets the module path; ours must come after
    const std::string services = mFolder.file("Services");
    std::filesystem::create_directory(services);
    ::chmod(services.c_str(), 0755);
    if (plugin != nullptr) {
      const std::string target = services + "/libParameters.so";
      std::filesystem::copy_file(plugin, target);
      ::chmod(target.c_str(), 0755);
    }
    Path::setModulePath(Path(mFolder.path().c_str()));
  }

 private:
  TempDir mFolder;
};

// The published root over the parameter plug-in, made on first use and kept to the end.
class ParametersRoot {
 public:
  static Service* service() {
    static ParametersRoot* root = make();
    (void)root;
    return static_cast<Service*>(getParameterService());
  }

 private:
  class Release : public ::testing::Environment {
   public:
    explicit Release(ParametersRoot* root) : mRoot(root) {}
    void TearDown() override { delete mRoot; }

   private:
    ParametersRoot* mRoot;
  };

  static ParametersRoot* make() {
    auto* root = new ParametersRoot();
    ::testing::AddGlobalTestEnvironment(new Release(root));
    return root;
  }

  ParametersRoot() : mModule(VORN_PARAMETERS_PLUGIN), mHandle(BaseGlobalRoot::initializeAs<TypedGlobalRoot<ServicesRoot>>()) {}

  ModuleFolder mModule;
  Vorn::SharedPtr<BaseGlobalRoot> mHandle;
};

inline Status setValue(const Service* service, const char* name, const char* text) {
  return service->call(String("setValue"), String(name), String(text));
}

template <class T>
DataPointInstance dataPoint(const char* name, T* address) {
  return DataPointInstance{String(name), Instance(address, DescriptorHelper<T>::getDescriptor())};
}

// Runs the service's update through the bridge, as the model thread does; the bridge's answer.
inline int step(unsigned long long timeUs) { return updateRealTimeParameters(getParameterUpdateCallback(), &timeUs); }

}  // namespace VornTest
