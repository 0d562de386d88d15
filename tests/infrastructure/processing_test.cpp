// Work items, the insert-driven queue processor, the board and solver bases and the class
// descriptors of all of them, on one thread. (The deferred queue's executor and waits across
// threads are in processing_concurrency_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/commands/RootObjects.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "infrastructure/processing/Board.h"
#include "infrastructure/processing/DeferredQueueProcessor.h"
#include "infrastructure/processing/ISolver.h"
#include "infrastructure/processing/QueueProcessor.h"
#include "platform/base/Command.h"
#include "tests/support/death_support.h"
#include "tests/support/test_support.h"

namespace ProcessingTest {

class CountingItem : public Vorn::SynchronousProcessingItem {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<CountingItem>::get("ProcessingTest::CountingItem",
                                              &Vorn::SynchronousProcessingItem::getClassDescriptor,
                                              [](Descriptor& d) { d.addField("valid", VORN_FIELD_PLACE(CountingItem, valid)); });
  }
  Status body(U64 argument) override {
    ++calls;
    lastArgument = argument;
    return answer;
  }
  int calls = 0;
  U64 lastArgument = 0;
  Status answer = 7;
  Boolean valid = true;
};

// ---- synchronous items ----

TEST(SynchronousProcessingItem, RunsOnceAndReleasesItsWaiters) {
  CountingItem item;
  EXPECT_EQ(item.waitForCompletion(0), STATUS_FAILURE);  // pending
  EXPECT_FALSE(item.isDone());
  EXPECT_EQ(item.run(42), 7);  // body's own status
  EXPECT_EQ(item.calls, 1);
  EXPECT_EQ(item.lastArgument, 42u);
  EXPECT_TRUE(item.isDone());
  EXPECT_EQ(item.waitForCompletion(0), STATUS_SUCCESS);
  EXPECT_EQ(item.waitForCompletion(0), STATUS_SUCCESS);  // every waiter passes

  // Abort after the run changes nothing; a second run neither calls body nor reports success.
  EXPECT_EQ(item.abort(), STATUS_SUCCESS);
  EXPECT_FALSE(item.isAborted());
  EXPECT_EQ(item.run(1), STATUS_FAILURE);
  EXPECT_EQ(item.calls, 1);
  EXPECT_EQ(item.waitForCompletion(0), STATUS_SUCCESS);
}

TEST(SynchronousProcessingItem, AnAbortedItemReleasesAtOnceAndNeverRunsItsBody) {
  CountingItem item;
  EXPECT_EQ(item.abort(), STATUS_SUCCESS);
  EXPECT_TRUE(item.isAborted());
  EXPECT_FALSE(item.isDone());
  EXPECT_EQ(item.waitForCompletion(0), STATUS_SUCCESS);
  EXPECT_EQ(item.abort(), STATUS_SUCCESS);  // a second abort releases nothing twice
  EXPECT_EQ(item.run(3), STATUS_SUCCESS);
  EXPECT_EQ(item.calls, 0);
  EXPECT_TRUE(item.isDone());
  EXPECT_EQ(item.waitForCompletion(0), STATUS_SUCCESS);
}

TEST(SynchronousProcessingItem, TheBaseBodyFailsAndAWaitTimesOut) {
  Vorn::SynchronousProcessingItem pending;
  EXPECT_EQ(pending.waitForCompletion(20), STATUS_FAILURE);
  EXPECT_FALSE(pending.isDone());
  Vorn::SynchronousProcessingItem plain;
  EXPECT_EQ(plain.run(0), STATUS_FAILURE);
  EXPECT_TRUE(plain.isDone());
  EXPECT_EQ(plain.waitForCompletion(-1), STATUS_SUCCESS);
}

TEST(SynchronousProcessingItem, ItemsAreTransientAndACopyIsANewPendingItem) {
  CountingItem item;
  EXPECT_EQ(item.transient, 1);
  (void)item.run(0);
  const CountingItem copy(item);
  EXPECT_EQ(copy.transient, 1);
  EXPECT_FALSE(copy.isDone());
  EXPECT_EQ(const_cast<CountingItem&>(copy).waitForCompletion(0), STATUS_FAILURE);
  const Vorn::ProcessingItem base;
  EXPECT_EQ(base.transient, 1);
}

// ---- queue processor ----

class Processor : public Vorn::QueueProcessor {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Processor>::get("ProcessingTest::Processor", &Vorn::QueueProcessor::getClassDescriptor,
                                           nullptr);
  }
  Status isValidItem(const Vorn::ProcessingItem* item) override {
    const CountingItem* counted = dynamic_cast<const CountingItem*>(item);
    return counted != nullptr && counted->valid ? STATUS_SUCCESS : STATUS_FAILURE;
  }
  Status processItem(Vorn::ProcessingItem* item) override {
    processed.push_back(item);
    return STATUS_FAILURE;  // onInsert answers 0 whatever this says
  }
  std::vector<Vorn::ProcessingItem*> processed;
};

TEST(QueueProcessor, ProcessesAValidLinkedItemAndRefusesTheRest) {
  Processor processor;
  CountingItem good;
  CountingItem refused;
  refused.valid = false;
  EXPECT_EQ(processor.onInsert(Link<Vorn::ProcessingItem>()), STATUS_FAILURE);
  EXPECT_EQ(processor.onInsert(Link<Vorn::ProcessingItem>(&refused)), STATUS_FAILURE);
  EXPECT_TRUE(processor.processed.empty());
  EXPECT_EQ(processor.onInsert(Link<Vorn::ProcessingItem>(&good)), STATUS_SUCCESS);
  ASSERT_EQ(processor.processed.size(), 1u);
  EXPECT_EQ(processor.processed[0], &good);
  EXPECT_EQ(&processor.getItems(), &processor.items);

  // The base class takes no item.
  Vorn::QueueProcessor base;
  EXPECT_EQ(base.onInsert(Link<Vorn::ProcessingItem>(&good)), STATUS_FAILURE);
}

class TestRoot : public RootObjects {
 public:
  ~TestRoot() override { deleteAllObjects(); }
};

std::string run(const std::vector<std::string>& words, Status& status) {
  List<String> list;
  for (const std::string& word : words) list.pushBackItem(String(word.c_str()));
  String answer;
  status = Commands::run(list, answer);
  return std::string(answer.get(), static_cast<size_t>(answer.getCount()));
}

TEST(QueueProcessor, AnItemCreatedIntoItemsThroughTheRootIsProcessed) {
  CountingItem::getClassDescriptor();
  Processor::getClassDescriptor();
  TestRoot root;
  Processor* processor = root.createChildObject<Processor>(Name("queue"));
  Status status = STATUS_FAILURE;
  const std::string answer =
      run({"create", "queue", "items", "json", "{\"ProcessingTest::CountingItem\":{\"name\":\"job\"}}"}, status);
  ASSERT_EQ(status, STATUS_SUCCESS) << answer;
  ASSERT_EQ(processor->items.getCount(), 1);
  ASSERT_EQ(processor->processed.size(), 1u);
  EXPECT_EQ(processor->processed[0], processor->items[0].get());

  // A refused item is listed all the same, and not processed.
  run({"create", "queue", "items", "json", "{\"ProcessingTest::CountingItem\":{\"name\":\"bad\",\"valid\":false}}"},
      status);
  EXPECT_EQ(processor->items.getCount(), 2);
  EXPECT_EQ(processor->processed.size(), 1u);
}

// ---- boards and solvers ----

TEST(Board, EveryOperationFailsUntilADriverGivesIt) {
  Vorn::Board board;
  EXPECT_EQ(board.initialize(), STATUS_FAILURE);
  EXPECT_EQ(board.selfTest(), STATUS_FAILURE);
  EXPECT_EQ(board.read(), STATUS_FAILURE);
  EXPECT_EQ(board.write(), STATUS_FAILURE);
  EXPECT_EQ(board.update(), STATUS_FAILURE);
  board.uninitialize();
}

TEST(ISolver, IsReadyWithoutWorkAndMeasuresNothing) {
  ISolver solver;
  solver.setNbPartitions(4);
  solver.setNetworkName(String("grid"));
  solver.setExportAdmittanceStatus(ISolver::EXPORTOFF);
  EXPECT_EQ(solver.prepare(1e-4), STATUS_SUCCESS);
  solver.start();
  solver.solve();
  EXPECT_EQ(solver.getTimings(), nullptr);
  EXPECT_EQ(ISolver::EXPORTON, 0);
  EXPECT_EQ(ISolver::EXPORTOFF, 1);
}

// ---- descriptors ----

TEST(ProcessingDescriptors, AreRegisteredWithTheirSuperclassesAndFields) {
  struct Expected {
    const char* name;
    const char* superclass;
    const char* field;  // the one own field, or null
    const char* fieldType;
  };
  const Expected table[] = {
      {"Vorn::ProcessingItem", "Object", nullptr, nullptr},
      {"Vorn::SynchronousProcessingItem", "Vorn::ProcessingItem", nullptr, nullptr},
      {"Vorn::QueueProcessor", "Service", "items", "List<Link<Vorn::ProcessingItem>>"},
      {"Vorn::DeferredQueueProcessor", "Service", nullptr, nullptr},
      {"Vorn::Board", "Object", nullptr, nullptr},
      {"ISolver", "Object", nullptr, nullptr},
  };
  for (const Expected& expected : table) {
    SCOPED_TRACE(expected.name);
    const Descriptor* descriptor = Descriptors::get(String(expected.name));
    ASSERT_NE(descriptor, nullptr);
    ASSERT_NE(descriptor->getSuperclass(), nullptr);
    EXPECT_EQ(std::string(descriptor->getSuperclass()->getClassName().get()), expected.superclass);
    if (expected.field == nullptr) {
      EXPECT_EQ(descriptor->getFields().getCount(), 0);
      continue;
    }
    ASSERT_EQ(descriptor->getFields().getCount(), 1);
    const Field& field = descriptor->getFields().getValueAt(0);
    EXPECT_EQ(std::string(field.getName().get()), expected.field);
    ASSERT_NE(field.getType(), nullptr);
    EXPECT_EQ(std::string(field.getType()->getClassName().get()), expected.fieldType);
    EXPECT_NE(field.getInsertCallback(), nullptr);
  }
}

// ---- one consumer ----

#ifndef NDEBUG
TEST(DeferredQueueProcessorDeath, TakingItemsBesideTheRunningExecutorStopsTheProcessInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 Vorn::DeferredQueueProcessor processor;  // its executor runs from here on
                 Vorn::ProcessingItem* item = nullptr;
                 (void)processor.getNextItem(item);
               }),
               VornTest::assertionPattern("oneConsumer"));
}
#endif

}  // namespace ProcessingTest
