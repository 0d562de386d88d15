// The process root of the run-time test programs: a root of the tests' own over the plug-ins in
// the folder "Services" beside the program, published before the first test and released after
// the last. Start-ups in the tests share it (the exchange adapter then holds no root of its own),
// so no test process binds the machine's fixed ports, and the start-up finds the real parameter
// and acquisition services.
#include <gtest/gtest.h>

#include "infrastructure/GlobalRoot.h"
#include "tests/infrastructure/services_root.h"

namespace {

class ServicesRootEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    mHandle = BaseGlobalRoot::initializeAs<TypedGlobalRoot<VornTest::ServicesRoot>>();
    ASSERT_TRUE(mHandle) << "the tests' process root";
  }
  void TearDown() override { mHandle = Vorn::SharedPtr<BaseGlobalRoot>(); }

 private:
  Vorn::SharedPtr<BaseGlobalRoot> mHandle;
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServicesRootEnvironment());

}  // namespace
