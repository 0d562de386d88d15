// The fixture of the block tests: a small root of the tests' own is published for each test
// (blocks then only share it, and no test binds the machine's fixed ports), and at the end of the
// test it goes, with any root the blocks' holder made.
#pragma once

#include <gtest/gtest.h>

#include "blocks/simulink/BlockRoot.h"
#include "infrastructure/BaseMasterRoot.h"
#include "infrastructure/GlobalRoot.h"
#include "tests/infrastructure/plain_root.h"

namespace BlocksTest {

// No services, no acquisition sources.
class TestRoot : public VornTest::PlainRoot<BaseMasterRoot> {
 public:
  TestRoot() { EXPECT_EQ(setName(Name("root")), STATUS_SUCCESS); }
  Status initialize(int) override { return STATUS_SUCCESS; }
  void shutdown() override {}
  Service* getServiceInstance(const String&) override { return nullptr; }
  const Services* getServices() const override { return nullptr; }
  Services* getServices() override { return nullptr; }
};

class BlockFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    mRoot = BaseGlobalRoot::initializeAs<TypedGlobalRoot<TestRoot>>();
    ASSERT_TRUE(mRoot) << "the tests' root";
  }
  void TearDown() override {
    mRoot = nullptr;
    (void)BlockRoot::release();
  }

  Vorn::SharedPtr<BaseGlobalRoot> mRoot;
};

}  // namespace BlocksTest
