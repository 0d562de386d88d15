// Connections that reach a VnInput while the model steps, as the core's connect hands them over
// on its caller's thread: each is driven from some step on, in every step after, and the step
// neither waits nor allocates meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "blocks/vn_io/VnInput.h"
#include "exchange/connections/Connection.h"
#include "exchange/exchangers/SyncExchanger.h"
#include "exchange/modelblocks/ModelBlockPort.h"
#include "tests/blocks/test_model.h"
#include "tests/support/alloc_counter.h"

namespace BlocksTest {
namespace {

using VornTest::BlockRecord;

constexpr int kConnections = 100;
constexpr long kSteps = 100000;
// The adder hands connection i over once the model has made i * kSpacing steps, so the
// hand-overs spread over the whole run.
constexpr long kSpacing = kSteps / kConnections - 100;
constexpr auto kTimeLimit = std::chrono::seconds(120);

// Writes the step it runs in into its element; notes the step of its first transfer.
class StepConnection : public Vorn::Connection {
 public:
  StepConnection(Vorn::ConnectionGroup& group, const long* step, double* element)
      : Vorn::Connection(group), mStep(step), mElement(element) {
    increment();
  }

  Vorn::ConnectionPoint rebuildDataPointFrom() const override { return Vorn::ConnectionPoint(); }
  Vorn::ConnectionPoint rebuildDataPointTo() const override { return Vorn::ConnectionPoint(); }
  Vorn::SharedPtr<Vorn::Modifiers::Modifier> rebuildModifier() const override {
    return Vorn::Modifiers::None::rebuild(Vorn::NoType());
  }
  void doTransfer() override {
    if (transfers++ == 0) firstStep = *mStep;
    *mElement = static_cast<double>(*mStep);
  }

  long transfers = 0;
  long firstStep = -1;

 private:
  const long* mStep;
  double* mElement;
};

TEST(VnBlocksWhileStepping, ConnectionsAddedFromAnotherThreadAreDrivenFromTheirFirstStepOn) {
  // Each connection in a group of its own, counted before it is handed over: a group the step
  // runs never changes its count.
  Vorn::SyncExchanger exchanger{Vorn::ExchangerId()};
  std::vector<std::unique_ptr<Vorn::InputGroup>> groups;
  for (int i = 0; i < kConnections; ++i) groups.push_back(std::make_unique<Vorn::InputGroup>(&exchanger));
  std::vector<std::unique_ptr<StepConnection>> connections(kConnections);

  TestModel model;
  BlockRecord& record = model.add({&VnInput,
                                   {BlockRecord::text("live")},
                                   {{kConnections, SS_DOUBLE}},
                                   {{kConnections, SS_DOUBLE}},
                                   "VnInput",
                                   "test_model/VnInput live"});
  ASSERT_TRUE(model.initialize());
  double* const elements = record.output();
  long step = 0;  // the model thread's own count, read by the connections in its steps

  std::atomic<long> stepsDone{0};
  std::atomic<bool> adderDone{false};
  std::atomic<bool> adderLate{false};
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  std::thread adder([&] {
    Vorn::ModelBlockPort* port = Vorn::ModelBlocks::find(*getVnInputList(), String("VnInput:live"));
    for (int i = 0; i < kConnections && port != nullptr; ++i) {
      while (stepsDone.load(std::memory_order_acquire) < i * kSpacing) {
        if (std::chrono::steady_clock::now() > deadline) {
          adderLate.store(true);
          adderDone.store(true, std::memory_order_release);
          return;
        }
        std::this_thread::yield();
      }
      connections[static_cast<size_t>(i)] = std::make_unique<StepConnection>(*groups[static_cast<size_t>(i)], &step,
                                                                              &elements[i]);
      port->addConnection(connections[static_cast<size_t>(i)].get());
    }
    adderDone.store(true, std::memory_order_release);
  });

  const uint64_t allocationsBefore = VornTest::threadAllocationCount();
  bool late = false;
  while (step < kSteps || !adderDone.load(std::memory_order_acquire)) {
    if ((step & 1023) == 0 && std::chrono::steady_clock::now() > deadline) {
      late = true;
      break;
    }
    model.step();
    stepsDone.store(++step, std::memory_order_release);
  }
  for (int i = 0; i < 10; ++i) {
    model.step();
    ++step;
  }
  const uint64_t allocationsInSteps = VornTest::threadAllocationCount() - allocationsBefore;
  adder.join();
  ASSERT_FALSE(late || adderLate.load()) << "the run did not end within the time limit";

  EXPECT_EQ(allocationsInSteps, 0u) << "the step allocated";
  VnInput_sfun* block = static_cast<VnInput_sfun*>(SimulinkBlocks::blockOf(record.S()));
  ASSERT_EQ(block->connectionList.getCount(), kConnections);
  for (int i = 0; i < kConnections; ++i) {
    SCOPED_TRACE("connection " + std::to_string(i));
    const StepConnection& c = *connections[static_cast<size_t>(i)];
    EXPECT_EQ(block->connectionList[i], &c) << "kept in the order added";
    EXPECT_GE(c.firstStep, i * kSpacing);
    EXPECT_EQ(c.transfers, step - c.firstStep) << "driven in every step from its first on";
    EXPECT_EQ(elements[i], static_cast<double>(step - 1));
  }
}

}  // namespace
}  // namespace BlocksTest
