// A tool's thread writes a signal block's "feedthrough" while the model steps its VnConnect
// block: every step runs one of the functions the written modes give, the model's output is
// what that function makes of it, and nothing races (ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "blocks/vn_connect/SimulinkSignalBlock.h"
#include "blocks/vn_connect/VnConnect.h"
#include "framework/reflection/Descriptor.h"
#include "tests/blocks/blocks_fixture.h"
#include "tests/blocks/test_model.h"

namespace BlocksTest {
namespace {

using VornTest::BlockRecord;
using VornTest::BlockSpec;
typedef SimulinkSignalBlock::UpdateCall UpdateCall;

constexpr int kWrites = 100000;
// Far beyond what the writes take on a loaded machine under the sanitizer.
constexpr auto kTimeOut = std::chrono::seconds(120);

BlockSpec twoWay(const char* name) {
  BlockSpec spec;
  spec.entry = &VnConnect;
  spec.name = "VnConnect";
  spec.path = std::string("test_model/VnConnect ") + name;
  spec.parameters = {BlockRecord::text(name), BlockRecord::real(3), BlockRecord::real(1), BlockRecord::real(1),
                     BlockRecord::real(0.001)};
  spec.inputs = {{1, SS_DOUBLE}};
  spec.outputs = {{1, SS_DOUBLE}};
  return spec;
}

using VnConnectConcurrency = BlockFixture;

TEST_F(VnConnectConcurrency, ModesWrittenFromAnotherThreadEachGiveWholeStepsOfTheirFunction) {
  TestModel model;
  BlockRecord& record = model.add(twoWay("raced"));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  auto* block = static_cast<VnConnect_sfun*>(SimulinkBlocks::blockOf(record.S()));
  SimulinkSignalBlock* signal = block->signalBlock.get();
  ASSERT_NE(signal, nullptr);
  const Descriptor* descriptor = signal->getDescriptor();
  const Field* feedthrough = descriptor->getField("feedthrough");
  ASSERT_NE(feedthrough, nullptr);

  constexpr double kIn = 2.5;
  record.input()[0] = kIn;
  std::atomic<bool> done{false};
  std::atomic<bool> stepping{false};
  const auto deadline = std::chrono::steady_clock::now() + kTimeOut;
  std::thread tool([&] {
    // The writes begin once the model steps, so that they meet its steps.
    while (!stepping.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    for (int i = 0; i < kWrites; ++i) {
      const I32 mode = i % 4;  // DISABLED, ENABLED, MONITOR, and one no mode selects
      if (feedthrough->setInstance(Instance(signal, descriptor), Instance(&mode, DescriptorHelper<I32>::getDescriptor())) !=
          STATUS_SUCCESS) {
        ADD_FAILURE() << "write " << i << " refused";
        break;
      }
    }
    done.store(true, std::memory_order_release);
  });

  long steps = 0, unexpected = 0, badOutputs = 0;
  while (!done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
    const UpdateCall call = std::atomic_ref<UpdateCall>(block->updateCall).load(std::memory_order_acquire);
    const bool known = call == &SimulinkSignalBlock::updateBoth || call == &SimulinkSignalBlock::updateFeedthrough ||
                       call == &SimulinkSignalBlock::updateMonitor || call == &SimulinkSignalBlock::updateVoid;
    if (!known) ++unexpected;
    record.output()[0] = -1.0;
    model.step();
    // Split: "output", which nothing but the resets writes (0). Pass-through and monitor: the
    // input. No mode: the output keeps what it held.
    const double out = record.output()[0];
    if (out != 0.0 && out != kIn && out != -1.0) ++badOutputs;
    ++steps;
    stepping.store(true, std::memory_order_release);
  }
  tool.join();
  EXPECT_TRUE(done.load()) << "the writes did not end within the time-out";
  EXPECT_EQ(unexpected, 0);
  EXPECT_EQ(badOutputs, 0);
  EXPECT_GT(steps, 0);
  EXPECT_EQ(signal->feedthrough, (kWrites - 1) % 4);
  model.terminate();
}

}  // namespace
}  // namespace BlocksTest
