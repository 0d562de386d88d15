// A scratch module folder with a "Services" folder, the test plug-in's modules copied into it
// under chosen file names, and a tree whose root deletes its objects when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "framework/reflection/System.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Instance.h"
#include "infrastructure/services/Services.h"
#include "platform/base/Log.h"
#include "tests/support/test_support.h"

namespace VornTest {

class TestTree : public Objects {
 public:
  TestTree() : Objects(String("root")) {}
  ~TestTree() override { deleteAllObjects(); }
};

// An I32 field of a service of the test plug-in ("initialized", "updates", ...), -1 when absent.
inline I32 counter(const Object* object, const char* field) {
  I32 value = -1;
  if (object == nullptr || object->getFieldInstance(field, Instance(&value, DescriptorHelper<I32>::getDescriptor())) !=
                               STATUS_SUCCESS) {
    return -1;
  }
  return value;
}

class RegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::setDeveloperLogEnabled(true);
    mServicesFolder = mModule.file("Services");
    std::filesystem::create_directory(mServicesFolder);
    ::chmod(mServicesFolder.c_str(), 0755);
    EXPECT_EQ(System::initialize(), STATUS_SUCCESS);  // its first run sets the module path; ours must come after
    Path::setModulePath(Path(mModule.path().c_str()));
  }

  // The module copied into the services folder as fileName; its path.
  std::string install(const char* module, const std::string& fileName, mode_t mode = 0755) {
    const std::string target = mServicesFolder + "/" + fileName;
    std::filesystem::copy_file(module, target, std::filesystem::copy_options::overwrite_existing);
    ::chmod(target.c_str(), mode);
    return target;
  }

  // A new registry named "services" under the tree's root.
  Services* makeRegistry(const char* name = "services") { return mTree.createChildObject<Services>(Name(name)); }

  TempDir mModule;
  std::string mServicesFolder;
  LogCapture mLog;
  TestTree mTree;
};

}  // namespace VornTest
