// TestModel: a generated-style model of S-function blocks, calling them as the example model's
// generated code does (model/tarn_1_sm/tarn_1_sm_model.cpp): per block its registration, sizes
// and sample times; then per block start and initial conditions; then steps of every block's
// outputs followed by every block's updates; terminate of every block at the end (also after a
// failed start-up, as the executable's run sequence does).
//
// Unlike the example model, it keeps the sample times a block declared, and it calls no further
// block once the model's error status is set (only terminate still runs): nor does it step then.
// At its end it terminates what is left and checks every port's guard bytes.
#pragma once

#include <memory>
#include <vector>

#include "tests/support/block_record.h"

namespace BlocksTest {

class TestModel {
 public:
  static constexpr double kStep = 5.0e-5;

  TestModel() = default;
  TestModel(const TestModel&) = delete;
  TestModel& operator=(const TestModel&) = delete;
  ~TestModel();

  // A block of the model, called in the order it was added.
  VornTest::BlockRecord& add(VornTest::BlockSpec spec);

  // Registration, sizes, storage and sample times of every block, then start and initial
  // conditions of every block; true when no error status was set.
  bool initialize();
  // count steps: outputs of every block, then update of every block, with task id 0; the time
  // advances by kStep after each. Nothing once the error status is set.
  void step(int count = 1);
  // mdlTerminate of every block, once.
  void terminate();

  const char* errorStatus() const { return mModel.errorStatus(); }
  double time() const { return mModel.time(); }
  VornTest::BlockRecord& block(size_t index) { return *mBlocks.at(index); }
  size_t blockCount() const { return mBlocks.size(); }
  VornTest::ModelRecord& record() { return mModel; }

 private:
  bool failed() const { return mModel.errorStatus() != nullptr; }

  VornTest::ModelRecord mModel;
  std::vector<std::unique_ptr<VornTest::BlockRecord>> mBlocks;
  bool mTerminated = false;
};

}  // namespace BlocksTest
