/*
 * Drives the plug-in's acquisition service from lookup to destruction, through Vorn::Acquisition
 * for stepping and AcquisitionCommandQueue for its users. Commands go in with queueCommand, update
 * runs one waiting command per step and then the active sources, and takeExecuted hands commands
 * back in the order they ran. An executed command stays with the service until a later
 * queueCommand or takeExecuted settles it, which is when the auto-deleted ones are destroyed. The
 * tests read order and deletions from stepLog and RecordingCommand::destroyed, which are shared by
 * all tests and reset in the fixture's SetUp.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/DescriptorHelper.h"
#include "infrastructure/processing/ProcessingItem.h"
#include "tests/infrastructure/acquisition_plugin_fixture.h"

namespace {

using Vorn::DataAcquisition::AcquisitionCommand;
using VornTest::RecordingCommand;
using VornTest::RecordingSource;
using VornTest::stepLog;

class AcquisitionPlugin : public VornTest::AcquisitionPluginFixture {};

// A synchronous item that is no acquisition command, and a plain item.
class TimedItem : public Vorn::SynchronousProcessingItem {
 public:
  // Returns 3, which differs from the -1 of a refusal, so the test can tell that execute passes on
  // the item's own status.
  Status body(U64 time) override {
    ranAt = time;
    return 3;
  }
  U64 ranAt = 0;
};

TEST_F(AcquisitionPlugin, TheServiceIsTheSameObjectOnEveryRequestWithItsNodes) {
  Vorn::Acquisition* first = service();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(service(), first);
  EXPECT_EQ(std::string(first->getDescriptor()->getClassName().get()), "DataAcquisitionService");
  EXPECT_NE(commandsOf(first), nullptr);
  // Both queues start empty. The 100 places are the limit that the full-service test below fills.
  EXPECT_EQ(first->commandQueue.getFreeCount(), 100);
  EXPECT_EQ(first->oldCommandQueue.getFreeCount(), 100);
}

TEST_F(AcquisitionPlugin, ExecuteRunsSynchronousItemsAtTheStepTimeAndRefusesTheRest) {
  Vorn::Acquisition* acquisition = service();
  ASSERT_NE(acquisition, nullptr);
  EXPECT_EQ(acquisition->update(1234), STATUS_SUCCESS);  // the step time that execute passes on
  TimedItem timed;
  Vorn::ProcessingItem plain;
  struct Case {
    const char* what;
    Vorn::ProcessingItem* item;
    Integer status;
  };
  const Case cases[] = {
      {"no item", nullptr, -1},
      {"a plain processing item", &plain, -1},
      {"a synchronous item", &timed, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(static_cast<Integer>(acquisition->execute(c.item)), c.status);
  }
  EXPECT_TRUE(timed.isDone());
  EXPECT_EQ(timed.ranAt, 1234u);
}

TEST_F(AcquisitionPlugin, QueuedCommandsRunOnePerStepAndComeBackOrAreDeleted) {
  Vorn::Acquisition* acquisition = service();
  ASSERT_NE(acquisition, nullptr);
  AcquisitionCommandQueue* queue = commandsOf(acquisition);
  ASSERT_NE(queue, nullptr);
  RecordingSource source("/root/acquisitionSources/s");
  EXPECT_EQ(acquisition->activateSource(source), STATUS_SUCCESS);
  // With false as the third argument the command is not auto-deleted: it comes back through
  // takeExecuted and the test deletes it. Command 2 uses the default and must not be touched after
  // it is queued.
  auto* kept = new RecordingCommand(1, STATUS_SUCCESS, false);
  ASSERT_TRUE(queue->queueCommand(kept));
  ASSERT_TRUE(queue->queueCommand(new RecordingCommand(2)));
  EXPECT_FALSE(queue->queueCommand(nullptr));

  AcquisitionCommand* back = nullptr;
  EXPECT_FALSE(queue->takeExecuted(back));  // nothing ran yet
  EXPECT_EQ(acquisition->update(100), STATUS_SUCCESS);
  EXPECT_EQ(acquisition->update(200), STATUS_SUCCESS);
  EXPECT_EQ(acquisition->update(300), STATUS_SUCCESS);
  EXPECT_EQ(stepLog(), (std::vector<std::string>{"command 1 @100", "source /root/acquisitionSources/s @100",
                                                  "command 2 @200", "source /root/acquisitionSources/s @200",
                                                  "source /root/acquisitionSources/s @300"}));
  EXPECT_EQ(RecordingCommand::destroyed().load(), 0);  // settled by the users' calls, not the step
  // This one call settles both executed commands: 1 is handed back and 2 is destroyed, so the next
  // call finds nothing.
  ASSERT_TRUE(queue->takeExecuted(back));
  EXPECT_EQ(back, kept);
  EXPECT_EQ(RecordingCommand::destroyed().load(), 1);  // the auto-deleted one
  EXPECT_FALSE(queue->takeExecuted(back));
  delete kept;
}

TEST_F(AcquisitionPlugin, AFullServiceRefusesACommandAndKeepsEveryWaitingOne) {
  Vorn::Acquisition* acquisition = service();
  ASSERT_NE(acquisition, nullptr);
  AcquisitionCommandQueue* queue = commandsOf(acquisition);
  ASSERT_NE(queue, nullptr);
  std::vector<RecordingCommand*> commands;
  for (int id = 1; id <= 100; ++id) {
    commands.push_back(new RecordingCommand(id, STATUS_SUCCESS, false));
    ASSERT_TRUE(queue->queueCommand(commands.back()));
  }
  // Lives on the stack, so it must not be auto-deleted and must be taken back before the test
  // returns; the loop at the end does that.
  RecordingCommand refused(101, STATUS_SUCCESS, false);
  EXPECT_FALSE(queue->queueCommand(&refused));
  EXPECT_EQ(acquisition->commandQueue.getCount(), 100);
  // One step frees a place: the push settles the executed command first.
  EXPECT_EQ(acquisition->update(1), STATUS_SUCCESS);
  // Command 1 has run, so 2 to 100 still wait, which is 99. This push makes it 100 again, and the
  // next one is refused.
  EXPECT_TRUE(queue->queueCommand(&refused));
  EXPECT_FALSE(queue->queueCommand(&refused));
  AcquisitionCommand* back = nullptr;
  ASSERT_TRUE(queue->takeExecuted(back));
  EXPECT_EQ(back, commands[0]);
  // Steps 2 to 101 are 100 steps for the 100 waiting commands. Command 1 was already taken back,
  // so order[0] is 2 and order[99] is 101, the command refused at first.
  for (U64 step = 2; step <= 101; ++step) EXPECT_EQ(acquisition->update(step), STATUS_SUCCESS);
  std::vector<int> order;
  while (queue->takeExecuted(back)) order.push_back(static_cast<RecordingCommand*>(back)->id);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i + 2);
  for (RecordingCommand* command : commands) delete command;
}

TEST_F(AcquisitionPlugin, ADestroyedServiceReleasesTheWaitersAndDeletesItsCommands) {
  // A root of this test's own on the heap, so that the service can be destroyed in the middle of
  // the test.
  auto root = std::make_unique<VornTest::TestRoot>();
  ASSERT_EQ(root->getServices()->load(), STATUS_SUCCESS);
  Vorn::Acquisition* acquisition = pluginService(*root);
  ASSERT_NE(acquisition, nullptr);
  AcquisitionCommandQueue* queue = commandsOf(acquisition);
  ASSERT_NE(queue, nullptr);
  RecordingCommand waiting(1, STATUS_SUCCESS, false);
  ASSERT_TRUE(queue->queueCommand(new RecordingCommand(2)));
  EXPECT_EQ(acquisition->update(1), STATUS_SUCCESS);  // runs 2: executed, not yet settled
  ASSERT_TRUE(queue->queueCommand(&waiting));
  ASSERT_TRUE(queue->queueCommand(new RecordingCommand(3)));
  root.reset();
  // Counts command 2, executed but not settled, and command 3, still waiting. The command on the
  // stack is released, not deleted.
  EXPECT_EQ(RecordingCommand::destroyed().load(), 2);
  // The command never ran, yet its wait ends with 0; isAborted is what tells the difference.
  EXPECT_EQ(static_cast<Integer>(waiting.waitForCompletion(0)), 0);
  EXPECT_TRUE(waiting.isAborted());
}

TEST_F(AcquisitionPlugin, TheReflectedValueMethodAndMementoServeTheSources) {
  Vorn::Acquisition* acquisition = service();
  ASSERT_NE(acquisition, nullptr);
  RecordingSource sampled("/root/acquisitionSources/v", 4.5);
  Vorn::AcquisitionSource plain;
  double value = -1.0;
  EXPECT_EQ(static_cast<Integer>(acquisition->call(String("getLastSourceValue"),
                                                   static_cast<const Vorn::AcquisitionSource&>(sampled), &value)),
            0);
  EXPECT_EQ(value, 4.5);
  // Set again so that the check below can tell that a failed call leaves the caller's variable
  // alone.
  value = -1.0;
  EXPECT_EQ(static_cast<Integer>(acquisition->call(String("getLastSourceValue"), static_cast<const Vorn::AcquisitionSource&>(plain), &value)), -1);
  EXPECT_EQ(value, -1.0);

  Vorn::Acquisition::MementoMap memento;
  ASSERT_EQ(static_cast<Integer>(acquisition->getFieldInstance(
                String("memento"), Instance(&memento, DescriptorHelper<Vorn::Acquisition::MementoMap>::getDescriptor()))),
            0);
  ASSERT_EQ(memento.getCount(), 1);
  EXPECT_EQ(std::string(memento.get(0)->index.get()), "type");
  EXPECT_EQ(std::string(memento.getValueAt(0).get()), "acquisition service");
}

}  // namespace
