#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "tests/infrastructure/acquisition_support.h"
#include "tests/support/alloc_counter.h"

namespace {

using Vorn::Acquisition;
using Vorn::AcquisitionSample;
using VornTest::InspectedBuffer;
using VornTest::RecordingCommand;
using VornTest::RecordingSource;
using VornTest::StepService;
using VornTest::stepLog;

typedef AcquisitionSample<I32> Sample;

// ---- sample buffers ----

// One operation on a buffer and what it must answer: 'C' setCapacity(arg) answers 0; 'P' addValue
// of the sample {arg, 10 * arg} answers expect; 'G' getNextValue answers the sample of time
// expect (its value checked too), or false for -1; 'N' getCount answers expect.
struct BufferOp {
  char kind;
  I32 arg;
  I32 expect;
};

struct BufferCase {
  const char* what;
  std::vector<BufferOp> ops;
  I32 requestedCapacity;
};

TEST(AcquisitionBuffer, FollowsItsStatesFromUnsizedToFull) {
  const BufferCase cases[] = {
      {"a new buffer keeps nothing until sized",
       {{'N', 0, 0}, {'G', 0, -1}, {'P', 1, -1}, {'P', 2, -1}, {'N', 0, 0}, {'C', 3, 0}, {'P', 3, 0}, {'G', 0, 3}},
       3},
      {"five samples into three nodes keep the newest three",
       {{'C', 3, 0}, {'P', 1, 0}, {'P', 2, 0}, {'P', 3, 0}, {'P', 4, 0}, {'P', 5, 0}, {'N', 0, 3},
        {'G', 0, 3}, {'G', 0, 4}, {'G', 0, 5}, {'G', 0, -1}},
       3},
      {"the same capacity again adds no node",
       {{'C', 3, 0}, {'P', 1, 0}, {'P', 2, 0}, {'C', 3, 0}, {'P', 3, 0}, {'P', 4, 0}, {'N', 0, 3}, {'G', 0, 2}},
       3},
      {"a lower capacity frees no node",
       {{'C', 10, 0}, {'C', 2, 0}, {'P', 1, 0}, {'P', 2, 0}, {'P', 3, 0}, {'P', 4, 0}, {'P', 5, 0},
        {'P', 6, 0}, {'P', 7, 0}, {'P', 8, 0}, {'P', 9, 0}, {'P', 10, 0}, {'P', 11, 0}, {'N', 0, 10},
        {'G', 0, 2}},
       2},
      {"a capacity of zero gives no node", {{'C', 0, 0}, {'P', 1, -1}, {'N', 0, 0}, {'G', 0, -1}}, 0},
      {"a negative capacity gives no node", {{'C', -4, 0}, {'P', 1, -1}, {'G', 0, -1}}, -4},
      {"the queue empties and fills again",
       {{'C', 2, 0}, {'P', 1, 0}, {'G', 0, 1}, {'G', 0, -1}, {'P', 2, 0}, {'G', 0, 2}, {'G', 0, -1}}, 2},
      {"a full buffer gives up exactly its oldest sample",
       {{'C', 2, 0}, {'P', 1, 0}, {'P', 2, 0}, {'P', 3, 0}, {'G', 0, 2}, {'P', 4, 0}, {'P', 5, 0},
        {'G', 0, 4}, {'G', 0, 5}, {'G', 0, -1}},
       2},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.what);
    InspectedBuffer<Sample> buffer;
    for (size_t i = 0; i < c.ops.size(); ++i) {
      const BufferOp& op = c.ops[i];
      SCOPED_TRACE("operation " + std::to_string(i));
      switch (op.kind) {
        case 'C':
          EXPECT_EQ(static_cast<Integer>(buffer.setCapacity(op.arg)), STATUS_SUCCESS);
          break;
        case 'P':
          EXPECT_EQ(static_cast<Integer>(buffer.addValue(Sample(static_cast<U64>(op.arg), op.arg * 10))), op.expect);
          break;
        case 'G': {
          Sample sample(99, 990);
          const bool taken = buffer.getNextValue(sample);
          if (op.expect < 0) {
            EXPECT_FALSE(taken);
            EXPECT_EQ(sample.time, 99u);  // untouched
            EXPECT_EQ(sample.value, 990);
          } else {
            ASSERT_TRUE(taken);
            EXPECT_EQ(sample.time, static_cast<U64>(op.expect));
            EXPECT_EQ(sample.value, op.expect * 10);
          }
          break;
        }
        case 'N':
          EXPECT_EQ(buffer.getCount(), op.expect);
          break;
      }
    }
    EXPECT_EQ(buffer.requestedCapacity(), c.requestedCapacity);
  }
}

TEST(AcquisitionBuffer, OneNodeAlternatedAMillionTimesNeverAllocatesNorFails) {
  Vorn::AcquisitionBuffer<Vorn::UserSample> buffer;
  ASSERT_EQ(static_cast<Integer>(buffer.setCapacity(1)), STATUS_SUCCESS);
  Vorn::UserSample out;
  int failures = 0;
  const uint64_t before = VornTest::allocationCount();
  for (U64 t = 1; t <= 1000000; ++t) {
    if (buffer.addValue(Vorn::UserSample(t, 0.5 * static_cast<double>(t))) != STATUS_SUCCESS) ++failures;
    if (!buffer.getNextValue(out) || out.time != t || out.value != 0.5 * static_cast<double>(t)) ++failures;
  }
  const uint64_t allocations = VornTest::allocationCount() - before;
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(allocations, 0u);
}

// Every sample type goes through bit for bit, its extremes included.
template <class T>
class AcquisitionBufferTypes : public ::testing::Test {};
typedef ::testing::Types<double, float, long long, int, short, char, unsigned long long, unsigned int,
                         unsigned short, unsigned char, bool>
    SampleTypes;
TYPED_TEST_SUITE(AcquisitionBufferTypes, SampleTypes);

TYPED_TEST(AcquisitionBufferTypes, CopiesTimeAndValueOfEveryTypeWhole) {
  typedef AcquisitionSample<TypeParam> S;
  const TypeParam values[] = {std::numeric_limits<TypeParam>::lowest(), std::numeric_limits<TypeParam>::max(),
                              TypeParam(1)};
  Vorn::AcquisitionBuffer<S> buffer;
  EXPECT_EQ(buffer.setCapacity(3), STATUS_SUCCESS);
  U64 time = 0xFFFFFFFFFFFFFFF0ull;  // the whole 64 bits of the time
  for (const TypeParam& value : values) EXPECT_EQ(static_cast<Integer>(buffer.addValue(S(time++, value))), 0);
  time = 0xFFFFFFFFFFFFFFF0ull;
  for (const TypeParam& value : values) {
    S sample;
    ASSERT_TRUE(buffer.getNextValue(sample));
    EXPECT_EQ(sample.time, time++);
    EXPECT_EQ(sample.value, value);
  }
  S sample;
  EXPECT_FALSE(buffer.getNextValue(sample));
}

// ---- the service ----

class AcquisitionService : public ::testing::Test {
 protected:
  void SetUp() override {
    stepLog().clear();
    RecordingCommand::destroyed() = 0;
  }
};

TEST_F(AcquisitionService, ANewServiceAndOneMadeByItsDescriptorHaveTheirCommandNodes) {
  StepService made;
  const Descriptor* descriptor = Acquisition::getClassDescriptor();
  void* created = descriptor->createInstance();
  ASSERT_NE(created, nullptr);
  Acquisition* const services[] = {&made, static_cast<Acquisition*>(created)};
  for (Acquisition* service : services) {
    EXPECT_EQ(service->commandQueue.getFreeCount(), 100);
    EXPECT_EQ(service->commandQueue.getCount(), 0);
    EXPECT_EQ(service->oldCommandQueue.getCapacity(), 0);
    EXPECT_EQ(service->activeSources.getCount(), 0);
  }
  descriptor->deleteInstance(created);
}

TEST_F(AcquisitionService, BothDescriptorsAreRegisteredAtLoadAsStructuresWithoutFields) {
  struct Expected {
    const char* name;
    const char* superclass;
  };
  const Expected table[] = {
      {"Vorn::Acquisition", "Service"},
      {"Vorn::DataAcquisition::AcquisitionCommand", "Vorn::SynchronousProcessingItem"},
  };
  for (const Expected& expected : table) {
    SCOPED_TRACE(expected.name);
    const Descriptor* descriptor = Descriptors::get(String(expected.name));
    ASSERT_NE(descriptor, nullptr);
    ASSERT_NE(descriptor->getSuperclass(), nullptr);
    EXPECT_EQ(std::string(descriptor->getSuperclass()->getClassName().get()), expected.superclass);
    EXPECT_TRUE(descriptor->structureType);
    EXPECT_EQ(descriptor->getFields().getCount(), 0);
  }
  EXPECT_EQ(Descriptors::get(String("Vorn::Acquisition")), Acquisition::getClassDescriptor());
}

TEST_F(AcquisitionService, TheBaseServiceRunsNoCommandButStillStepsItsSources) {
  Acquisition service;
  RecordingSource source("/root/acquisitionSources/a");
  RecordingCommand command(1);
  ASSERT_TRUE(service.commandQueue.pushItem(&command));
  EXPECT_EQ(service.activateSource(source), STATUS_SUCCESS);
  EXPECT_EQ(static_cast<Integer>(service.update(7)), 0);
  EXPECT_EQ(service.commandQueue.getCount(), 0);
  EXPECT_FALSE(command.isDone());
  EXPECT_EQ(stepLog(), std::vector<std::string>{"source /root/acquisitionSources/a @7"});
}

TEST_F(AcquisitionService, EachStepRunsTheOldestCommandThenUpdatesTheActiveSourcesInKeyOrder) {
  StepService service;
  RecordingSource c("/root/acquisitionSources/c");
  RecordingSource a("10.1.2.3:8080/root/acquisitionSources/a");
  auto* gone = new RecordingSource("/root/acquisitionSources/b0");
  RecordingSource b("/root/acquisitionSources/b");
  for (Vorn::AcquisitionSource* source : {static_cast<Vorn::AcquisitionSource*>(&c), static_cast<Vorn::AcquisitionSource*>(&a),
                                          static_cast<Vorn::AcquisitionSource*>(gone), static_cast<Vorn::AcquisitionSource*>(&b)}) {
    EXPECT_EQ(service.activateSource(*source), STATUS_SUCCESS);
  }
  delete gone;  // its entry stays, with an empty link
  RecordingCommand first(1, 5, false);
  RecordingCommand second(2, -1, false);
  ASSERT_TRUE(service.commandQueue.pushItem(&first));
  ASSERT_TRUE(service.commandQueue.pushItem(&second));

  // Model time 0.001 s and a step of 5e-05 s make the step time 1050 us.
  const U64 stepTime = static_cast<U64>(0.001 * 1e6) + static_cast<U64>(5e-05 * 1e6);
  for (U64 time : {stepTime, stepTime + 50, stepTime + 100}) {
    EXPECT_EQ(static_cast<Integer>(service.update(time)), 0);
  }
  const std::vector<std::string> expected = {
      "command 1 @1050",
      "source /root/acquisitionSources/a @1050",
      "source /root/acquisitionSources/b @1050",
      "source /root/acquisitionSources/c @1050",
      "command 2 @1100",
      "source /root/acquisitionSources/a @1100",
      "source /root/acquisitionSources/b @1100",
      "source /root/acquisitionSources/c @1100",
      "source /root/acquisitionSources/a @1150",
      "source /root/acquisitionSources/b @1150",
      "source /root/acquisitionSources/c @1150",
  };
  EXPECT_EQ(stepLog(), expected);
  EXPECT_EQ(service.activeSources.getCount(), 4);
  EXPECT_TRUE(first.isDone());
  EXPECT_TRUE(second.isDone());
  EXPECT_EQ(RecordingCommand::destroyed().load(), 0);  // the service never deletes a command
}

TEST_F(AcquisitionService, APendingCommandGivesItsStatusWhetherOrNotItCanBeRecorded) {
  struct Case {
    const char* what;
    int recordNodes;           // nodes given to oldCommandQueue
    int commands;              // run one after the other
    std::vector<int> recorded;  // ids left in oldCommandQueue, oldest first
  };
  const Case cases[] = {
      {"no node: nothing is recorded", 0, 2, {}},
      {"one node: the newer command takes the older one's node", 1, 3, {3}},
      {"enough nodes: every command is recorded", 100, 3, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StepService service;
    EXPECT_EQ(service.oldCommandQueue.setCapacity(c.recordNodes), STATUS_SUCCESS);
    std::vector<RecordingCommand*> commands;
    for (int id = 1; id <= c.commands; ++id) {
      commands.push_back(new RecordingCommand(id, 10 + id, false));
      ASSERT_TRUE(service.commandQueue.pushItem(commands.back()));
      EXPECT_EQ(static_cast<Integer>(service.executePendingCommand()), 10 + id);
    }
    EXPECT_EQ(static_cast<Integer>(service.executePendingCommand()), 0);  // none waiting
    std::vector<int> recorded;
    Acquisition::CommandPointer command = nullptr;
    while (service.oldCommandQueue.popItem(command)) recorded.push_back(static_cast<RecordingCommand*>(command)->id);
    EXPECT_EQ(recorded, c.recorded);
    for (RecordingCommand* made : commands) {
      EXPECT_TRUE(made->isDone());
      delete made;
    }
  }
}

// Which source a lookup must give: 'A', 'B' (B's name has A's object path under another owner),
// or 0 for an empty link.
struct LookupCase {
  const char* what;
  std::vector<std::string> actions;  // "A", "B": activate; "-A": deactivate the source; "-<text>": by key
  const char* lookup;
  char found;
  Integer entries;
};

TEST_F(AcquisitionService, ActivationDeactivationAndLookupsFollowTheObjectPath) {
  const LookupCase cases[] = {
      {"activating twice leaves one entry", {"A", "A"}, "/root/acquisitionSources/a", 'A', 1},
      {"a second source of the same object path keeps the first one's link", {"A", "B"},
       "/root/acquisitionSources/a", 'A', 1},
      {"a name with an owner is looked up by its object path", {"B"}, "10.0.0.1:80/root/acquisitionSources/a", 'B', 1},
      {"deactivating a text that is no key changes nothing", {"A", "-/root/acquisitionSources/x"},
       "/root/acquisitionSources/a", 'A', 1},
      {"a key is the text itself, not read as a name", {"B", "-10.0.0.1:80/root/acquisitionSources/a"},
       "/root/acquisitionSources/a", 'B', 1},
      {"deactivating by the object path removes the entry", {"A", "-/root/acquisitionSources/a"},
       "/root/acquisitionSources/a", 0, 0},
      {"deactivating the source removes its entry", {"B", "-A"}, "/root/acquisitionSources/a", 0, 0},
      {"an unknown name gives an empty link", {"A"}, "/root/acquisitionSources/b", 0, 1},
      {"nothing active", {}, "/root/acquisitionSources/a", 0, 0},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    StepService service;
    RecordingSource a("/root/acquisitionSources/a");
    RecordingSource b("10.9.9.9:81/root/acquisitionSources/a");
    for (const std::string& action : c.actions) {
      Status status = STATUS_SUCCESS;
      if (action == "A") {
        status = service.activateSource(a);
      } else if (action == "B") {
        status = service.activateSource(b);
      } else if (action == "-A") {
        status = service.deactivateSource(static_cast<const Vorn::AcquisitionSource&>(a));
      } else {
        status = service.deactivateSource(String(action.substr(1).c_str()));
      }
      EXPECT_EQ(static_cast<Integer>(status), 0) << action;
    }
    const Vorn::AcquisitionSource* expected = c.found == 'A' ? &a : c.found == 'B' ? &b : nullptr;
    EXPECT_EQ(service.getActiveSources(String(c.lookup)).get(), expected);
    EXPECT_EQ(service.getSource(String(c.lookup)).get(), expected);
    EXPECT_EQ(service.isActive(a), c.entries > 0);
    EXPECT_EQ(service.isActive(b), c.entries > 0);  // the same object path
    EXPECT_EQ(service.activeSources.getCount(), c.entries);
  }
}

TEST_F(AcquisitionService, ACopyTakesTheActiveSourcesButOwnsItsQueues) {
  StepService original;
  RecordingSource a("/root/acquisitionSources/a");
  EXPECT_EQ(original.activateSource(a), STATUS_SUCCESS);
  RecordingCommand waiting(1, 0, false);
  ASSERT_TRUE(original.commandQueue.pushItem(&waiting));

  const Descriptor* descriptor = Acquisition::getClassDescriptor();
  auto* copy = static_cast<Acquisition*>(descriptor->createInstance());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<Integer>(descriptor->set(Instance(copy), Instance(static_cast<Acquisition*>(&original)))), 0);
  EXPECT_TRUE(copy->isActive(a));
  EXPECT_EQ(copy->commandQueue.getCount(), 0);
  EXPECT_EQ(copy->commandQueue.getFreeCount(), 100);
  EXPECT_EQ(copy->update(3), STATUS_SUCCESS);
  EXPECT_FALSE(waiting.isDone());
  descriptor->deleteInstance(copy);
  EXPECT_TRUE(original.isActive(a));
  EXPECT_EQ(original.commandQueue.getCount(), 1);
}

TEST(AcquisitionCommandTest, StartsWithAutoDeleteAndAssignsItWithoutTheRunState) {
  Vorn::DataAcquisition::AcquisitionCommand fresh;
  EXPECT_TRUE(fresh.autoDelete);
  EXPECT_FALSE(fresh.isDone());
  Vorn::DataAcquisition::AcquisitionCommand ran;
  ran.autoDelete = false;
  (void)ran.run(1);
  fresh = ran;
  EXPECT_FALSE(fresh.autoDelete);
  EXPECT_FALSE(fresh.isDone());  // still pending: its waiters were never released
  EXPECT_EQ(static_cast<Integer>(fresh.waitForCompletion(0)), -1);
}

}  // namespace
