// The fixture of the tests of the process's exchange adapter: a published master root of the
// tests' own that binds nothing, the adapter over a model table of the test's, and a temporary
// working folder for the connections files.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "exchange/SyncExchangerManager.h"
#include "exchange/adapter/VornRtModel.h"
#include "exchange/adapter/VornSyncExchangerManager.h"
#include "framework/reflection/DescriptorHelper.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/MasterRoot.h"
#include "tests/support/test_support.h"

namespace AdapterTest {

// A master root that binds nothing and writes no file.
class QuietMaster : public MasterRoot {
 public:
  Status initialize(int) override { return STATUS_SUCCESS; }
  void saveInfosToFile() override { ++saved; }
  int saved = 0;
};

class QuietMasterHandle : public TypedGlobalRoot<QuietMaster> {
 public:
  explicit QuietMasterHandle(int port) : TypedGlobalRoot<QuietMaster>(port) {}
  QuietMaster& master() { return mInstance; }
};

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary);
  file << content;
}

class Adapter : public ::testing::Test {
 protected:
  void SetUp() override {
    mHandle = BaseGlobalRoot::initializeAs<QuietMasterHandle>();
    ASSERT_TRUE(mHandle);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    mPrevious = cwd;
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
  }
  void TearDown() override {
    adapter.uninitialize();
    if (chdir(mPrevious.c_str()) != 0) ADD_FAILURE() << "back to " << mPrevious;
  }
  QuietMaster& master() { return static_cast<QuietMasterHandle*>(mHandle.get())->master(); }
  // The object of the tree under the manager's name (as the first start-up gave it).
  const Object* published() {
    if (mManagerName.getFullName().isEmpty() && adapter.getManager() != nullptr) mManagerName = adapter.getManager()->getName();
    return master().getObject(mManagerName);
  }
  void addEntry(VornRtModel::Table& table, const char* name, double* address) {
    table.insertItem(VornRtModel::DataPoints(String(name), Instance(address, DescriptorHelper<F64>::getDescriptor()), 1));
  }
  // The model's points of a loop: "signal" among the acquisition sources, "p0" and "p1" among
  // the parameters.
  void addLoopPoints() {
    addEntry(model.dataPointAcquisitionSources, "signal", &signal);
    addEntry(model.dataPointParameters, "p0", &parameters[0]);
    addEntry(model.dataPointParameters, "p1", &parameters[1]);
  }

  VornTest::TempDir folder;
  double signal = 0.0;
  double parameters[2] = {};
  VornRtModel model;
  VornSyncExchangerManager adapter{&model};

 private:
  Vorn::SharedPtr<BaseGlobalRoot> mHandle;
  std::string mPrevious;
  Name mManagerName;
};

}  // namespace AdapterTest
