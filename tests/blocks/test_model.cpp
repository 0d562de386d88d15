/*
 * Drives a list of block records through a model's life in fixed phases, with the model's error
 * status asked between calls to stop the start-up and the steps. Terminate ignores that status,
 * and the destructor runs it before checking the guard bytes, so a write made while terminating is
 * caught too.
 */
#include "tests/blocks/test_model.h"

#include <gtest/gtest.h>

namespace BlocksTest {

TestModel::~TestModel() {
  terminate();
  for (size_t i = 0; i < mBlocks.size(); ++i) {
    EXPECT_TRUE(mBlocks[i]->guardsIntact()) << "block " << i << " wrote outside a port buffer";
  }
}

VornTest::BlockRecord& TestModel::add(VornTest::BlockSpec spec) {
  mBlocks.push_back(std::make_unique<VornTest::BlockRecord>(mModel, std::move(spec)));
  return *mBlocks.back();
}

bool TestModel::initialize() {
  for (auto& block : mBlocks) {
    if (failed()) return false;
    block->registerBlock();
    block->initializeSizes();
    if (failed()) return false;
    block->bindStorage();
    // The message is evaluated when the check fails, so front() is not asked of an empty list.
    EXPECT_TRUE(block->problems().empty()) << block->problems().front();
    block->initializeSampleTimes();
  }
  for (auto& block : mBlocks) {
    if (failed()) return false;
    block->startBlock();
    if (failed()) return false;
    block->initializeConditions();
  }
  return !failed();
}

void TestModel::step(int count) {
  for (int n = 0; n < count && !failed(); ++n) {
    for (auto& block : mBlocks) block->outputs(0);
    for (auto& block : mBlocks) block->update(0);
    mModel.advance(kStep);
  }
}

void TestModel::terminate() {
  if (mTerminated) return;
  // Set before the loop, so the destructor's call after an explicit terminate does nothing.
  mTerminated = true;
  // A block never registered has no terminate to call; one driven by hand is ended too.
  for (auto& block : mBlocks) block->terminate();
}

}  // namespace BlocksTest
