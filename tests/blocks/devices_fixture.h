// What the suites of the KXM, JXR and battery-simulator blocks share: the published root whose
// services are the simulated device plug-ins placed beside the test program, the services' and
// boards' fields reached by path through reflection (as the blocks reach them), their call logs,
// a root whose one service is a test's own, and queued work that records when it runs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/simulink/BlockRoot.h"
#include "framework/processing/DeferredDelegates.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/FieldInstance.h"
#include "infrastructure/GlobalRoot.h"
#include "tests/blocks/blocks_fixture.h"
#include "tests/blocks/services_root.h"
#include "tests/support/block_record.h"

namespace DevicesTest {

typedef std::vector<std::string> Strings;

// The storage of the field at path from object when it is a T; null (and a test failure)
// otherwise.
template <class T>
T* field(const Object* object, const std::string& path) {
  if (object == nullptr) {
    ADD_FAILURE() << "no object for " << path;
    return nullptr;
  }
  FieldInstance cursor(object, String(path.c_str()));
  const Instance& reached = cursor.getInstance();
  if (cursor.getField() == nullptr || reached.instance == nullptr ||
      reached.descriptor != DescriptorHelper<T>::getDescriptor()) {
    ADD_FAILURE() << "no field " << path << " of the expected type";
    return nullptr;
  }
  return static_cast<T*>(reached.instance);
}

// The words of a service's call log ("calls").
Strings callsOf(const Object* service);

// The published root over the plug-ins of the program's Services folder.
class DevicesFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Service* service(const char* name) const;
  // The words of the service's call log added since the last call of this for that service.
  Strings newCalls(const char* name);
  DeferredDelegates& delegates() const { return mRoot->getAsRoot()->getDelegates(); }

  Vorn::SharedPtr<BaseGlobalRoot> mRoot;

 private:
  std::vector<std::pair<std::string, size_t>> mSeen;
};

// A root whose services are all one service of the test's own (or none).
class OwnServiceRoot : public BlocksTest::TestRoot {
 public:
  Service* getServiceInstance(const String&) override { return gService; }
  static inline Service* gService = nullptr;
};

class OwnServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Vorn::SharedPtr<BaseGlobalRoot> mRoot;
};

// Queued work that notes in ran that it ran.
class NotingDelegate : public DeferredDelegate {
 public:
  NotingDelegate(std::vector<int>& ran, int id) : mRan(ran), mId(id) {}
  void exec() override {
    mRan.push_back(mId);
    setCompleted();
  }

 private:
  std::vector<int>& mRan;
  int mId;
};

}  // namespace DevicesTest
