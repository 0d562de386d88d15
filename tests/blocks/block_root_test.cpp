// Where blocks take the process root: a published root is only shared; without one, the first
// block makes it, it outlives every block, and only the holder's release shuts it down.
#include <gtest/gtest.h>

#include "blocks/simulink/BlockRoot.h"
#include "blocks/vozizadevi/VozizAdevi.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/SignalBlocks.h"
#include "tests/blocks/blocks_fixture.h"
#include "tests/blocks/test_model.h"

namespace BlocksTest {
namespace {

VornTest::BlockSpec vozizAdevi() {
  VornTest::BlockSpec spec;
  spec.entry = &VozizAdevi;
  spec.inputs = {{1, SS_DOUBLE}};
  spec.outputs = {{1, SS_DOUBLE}};
  return spec;
}

using PublishedRoot = BlockFixture;

TEST_F(PublishedRoot, BlocksOnlyShareIt) {
  Root* const published = GlobalRoot::get();
  ASSERT_NE(published, nullptr);
  {
    TestModel model;
    model.add(vozizAdevi());
    model.add(vozizAdevi());
    ASSERT_TRUE(model.initialize());
    EXPECT_FALSE(BlockRoot::ownsRoot());
    Vorn::SharedPtr<BaseGlobalRoot> handle = BlockRoot::acquire();
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->getAsRoot(), published);
    EXPECT_EQ(handle.get() == mRoot.get(), false) << "a share, never the owning handle";
  }
  EXPECT_EQ(GlobalRoot::get(), published);
  EXPECT_FALSE(BlockRoot::release()) << "nothing of the holder's to release";
  EXPECT_EQ(GlobalRoot::get(), published);
}

// Here the blocks come first: nothing is published before them.
class NoRootYet : public ::testing::Test {
 protected:
  void TearDown() override { (void)BlockRoot::release(); }
};

TEST_F(NoRootYet, TheFirstBlockMakesItItOutlivesEveryBlockAndTheReleaseShutsItDownOnce) {
  ASSERT_EQ(BaseGlobalRoot::getGlobalData()->mHandle.load(), nullptr);
  Root* made = nullptr;
  {
    TestModel model;
    model.add(vozizAdevi());
    model.add(vozizAdevi());
    ASSERT_TRUE(model.initialize());
    EXPECT_TRUE(BlockRoot::ownsRoot());
    made = GlobalRoot::get();
    ASSERT_NE(made, nullptr);
    model.block(0).input()[0] = 2.5;
    model.step(1);
    EXPECT_EQ(model.block(0).output()[0], 5.0);
  }
  // Every block is deleted: the root is still published and usable.
  EXPECT_EQ(GlobalRoot::get(), made);
  EXPECT_TRUE(BlockRoot::ownsRoot());
  EXPECT_EQ(made->getServiceInstance("Nothing/Here"), nullptr);
  EXPECT_FALSE(made->getSignalBlocks().hasItem("no signal"));

  EXPECT_TRUE(BlockRoot::release());
  EXPECT_EQ(BaseGlobalRoot::getGlobalData()->mHandle.load(), nullptr) << "shut down and withdrawn";
  EXPECT_FALSE(BlockRoot::ownsRoot());
  EXPECT_FALSE(BlockRoot::release()) << "once";
}

}  // namespace
}  // namespace BlocksTest
