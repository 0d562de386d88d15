/*
 * Checks how the connections of a group share one handshake with their exchanger. Connections are
 * counted into a group, and each pull or push adds to its processed count: the first transfer
 * waits, the one that reaches the number of connections releases, and the count returns to 0. The
 * recording doubles write waits, transfers and releases into one CallLog, so whole sequences can
 * be compared in order. Further tests cover connections between two exchangers, the direction and
 * the refusals of addConnection, and a long run that must not allocate.
 */
#include <gtest/gtest.h>

#include <memory>

#include "exchange/connections/ConnectionFactory.h"
#include "tests/exchange/exchange_doubles.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/support/death_support.h"
#include "tests/support/test_support.h"

using namespace Vorn;
using ExchangeTest::CallLog;
using ExchangeTest::LoggingConnection;
using ExchangeTest::RecordingExchanger;
using Vorn::Modifiers::None;

namespace {

// PULL runs the receive calls on the default input group, PUSH the send calls on the default
// output group.
enum class Road { PULL, PUSH };

// One connection of a list: which exchanger (0 "a", 1 "b") and group it belongs to, and its label.
struct Member {
  int exchanger;
  // Puts the connection into mOtherGroup whatever the road; the road still decides between the
  // send and the receive calls.
  bool otherGroup;
  const char* label;
};

// The list gives the order in which connections are made and also the order in which they
// transfer; oneStep is the log of a single step and must fit each of the three steps.
struct GroupCase {
  const char* name;
  Road road;
  std::vector<Member> list;
  CallLog oneStep;
};

class GroupSteps : public ::testing::TestWithParam<GroupCase> {};

// Each step sees one wait before the first transfer of a group and one release after its last,
// for one connection, several, and groups whose connections interleave; after the step every
// group's processed count is back to 0, step after step.
TEST_P(GroupSteps, OneWaitBeforeTheFirstTransferAndOneReleaseAfterTheLast) {
  const GroupCase& c = GetParam();
  CallLog log;
  // Both exchangers write to the same log, which makes the order of calls between them visible
  // too.
  RecordingExchanger a(log, "a");
  RecordingExchanger b(log, "b");
  RecordingExchanger* exchangers[] = {&a, &b};
  std::vector<std::unique_ptr<LoggingConnection>> connections;
  for (const Member& m : c.list) {
    RecordingExchanger& x = *exchangers[m.exchanger];
    // The casts give all branches the same base type, so the conditional yields a reference to the
    // group itself.
    ConnectionGroup& group = m.otherGroup ? static_cast<ConnectionGroup&>(x.mOtherGroup)
                             : c.road == Road::PULL ? static_cast<ConnectionGroup&>(x.mDefaultInputGroup)
                                                    : static_cast<ConnectionGroup&>(x.mDefaultOutputGroup);
    connections.emplace_back(ExchangeTest::newConnection<LoggingConnection>(group, &log, m.label));
    // Making a connection doesn't count it, increment does. All must be counted before the first
    // step: with one of three counted, the group would already release after the first transfer.
    connections.back()->increment();
  }
  // Later steps show that a finished step leaves nothing behind: each must wait and release anew,
  // so the log is cleared and compared with the same text.
  for (int step = 0; step < 3; ++step) {
    log.clear();
    for (auto& connection : connections) {
      if (c.road == Road::PULL) {
        connection->pullFromSyncExchanger();
      } else {
        connection->pushToSyncExchanger();
      }
    }
    EXPECT_EQ(log, c.oneStep) << "step " << step;
    for (RecordingExchanger* x : exchangers) {
      EXPECT_EQ(x->mDefaultInputGroup.mProcessedCount, 0);
      EXPECT_EQ(x->mDefaultOutputGroup.mProcessedCount, 0);
      EXPECT_EQ(x->mOtherGroup.mProcessedCount, 0);
    }
  }
}

// In InterleavedExchangers a and b have two connections each: a waits before a1 and releases after
// a2, while b waits before b1 and releases only after b2. In the last case one handshake lies
// inside the other: "other" opens at o1 and closes at o2, and "out" runs from its wait to its
// release in between.
INSTANTIATE_TEST_SUITE_P(
    Groups, GroupSteps,
    ::testing::Values(
        GroupCase{"OneInput", Road::PULL, {{0, false, "1"}},
                  {"a.waitUntilReceiveDone in", "transfer 1", "a.readyToReceive in"}},
        GroupCase{"ThreeInputs", Road::PULL, {{0, false, "1"}, {0, false, "2"}, {0, false, "3"}},
                  {"a.waitUntilReceiveDone in", "transfer 1", "transfer 2", "transfer 3", "a.readyToReceive in"}},
        GroupCase{"OneOutput", Road::PUSH, {{0, false, "1"}},
                  {"a.waitUntilSendDone out", "transfer 1", "a.readyToSend out"}},
        GroupCase{"ThreeOutputs", Road::PUSH, {{0, false, "1"}, {0, false, "2"}, {0, false, "3"}},
                  {"a.waitUntilSendDone out", "transfer 1", "transfer 2", "transfer 3", "a.readyToSend out"}},
        GroupCase{"InterleavedExchangers",
                  Road::PULL,
                  {{0, false, "a1"}, {1, false, "b1"}, {0, false, "a2"}, {1, false, "b2"}},
                  {"a.waitUntilReceiveDone in", "transfer a1", "b.waitUntilReceiveDone in", "transfer b1",
                   "transfer a2", "a.readyToReceive in", "transfer b2", "b.readyToReceive in"}},
        GroupCase{"InterleavedGroupsOfOneExchanger",
                  Road::PUSH,
                  {{0, true, "o1"}, {0, false, "d1"}, {0, false, "d2"}, {0, true, "o2"}},
                  {"a.waitUntilSendDone other", "transfer o1", "a.waitUntilSendDone out", "transfer d1", "transfer d2",
                   "a.readyToSend out", "transfer o2", "a.readyToSend other"}}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// A step that runs fewer connections than the group counts releases nothing; the count carries
// into the next step, whose first transfer does not wait again.
TEST(Groups, AShortStepCarriesItsCountIntoTheNext) {
  CallLog log;
  RecordingExchanger a(log, "a");
  LoggingConnection first(a.mDefaultInputGroup, &log, "1");
  LoggingConnection second(a.mDefaultInputGroup, &log, "2");
  first.increment();
  second.increment();
  first.pullFromSyncExchanger();
  // One of two counted connections has run, so the wait is done and the release still due.
  EXPECT_EQ(a.mDefaultInputGroup.mProcessedCount, 1);
  // The group counts transfers, not which connection made them: running the first one again brings
  // the count to 2 and triggers the release, although the second never ran.
  first.pullFromSyncExchanger();
  EXPECT_EQ(log, (CallLog{"a.waitUntilReceiveDone in", "transfer 1", "transfer 1", "a.readyToReceive in"}));
  EXPECT_EQ(a.mDefaultInputGroup.mProcessedCount, 0);
}

TEST(Groups, DoPushTransfersWithoutHandshake) {
  CallLog log;
  RecordingExchanger a(log, "a");
  const double from = 2.5;
  double to = 0.0;
  LoggingConnection connection(a.mDefaultOutputGroup, &log, "1", &from, &to);
  // Counted, so that a handshake would show up in the log if doPush made one.
  connection.increment();
  connection.doPush();
  EXPECT_EQ(to, 2.5);
  EXPECT_EQ(log, (CallLog{"transfer 1"}));
  // The transfer left the count alone, so a doPush between steps doesn't shift the next release.
  EXPECT_EQ(a.mDefaultOutputGroup.mProcessedCount, 0);
}

// An exchanger-to-exchanger connection counts into both groups while it lives; its transfer
// makes the five calls in order (send wait, receive wait, copy, send release, receive release),
// and two of them in the same groups share one wait and one release per group.
TEST(ExchangerToExchanger, CountsIntoBothGroupsAndHandshakesBoth) {
  CallLog log;
  RecordingExchanger sender(log, "s");
  RecordingExchanger receiver(log, "r");
  {
    // No increment is needed here: the constructor counts into both groups and the destructor
    // takes it back. The nested blocks end the lifetimes so that the falling counts can be
    // checked.
    ExchangeTest::LoggingExchangerConnection one(sender.mDefaultOutputGroup, receiver.mDefaultInputGroup, log, "1");
    EXPECT_EQ(sender.mDefaultOutputGroup.mConnectionsCount, 1);
    EXPECT_EQ(receiver.mDefaultInputGroup.mConnectionsCount, 1);
    one.executeTransfer();
    EXPECT_EQ(log, (CallLog{"s.waitUntilSendDone out", "r.waitUntilReceiveDone in", "transfer 1", "s.readyToSend out",
                            "r.readyToReceive in"}));
    {
      ExchangeTest::LoggingExchangerConnection two(sender.mDefaultOutputGroup, receiver.mDefaultInputGroup, log, "2");
      EXPECT_EQ(sender.mDefaultOutputGroup.mConnectionsCount, 2);
      log.clear();
      // With two connections counted, the first transfer makes both waits and no release, and the
      // second makes both releases without waiting again.
      one.executeTransfer();
      two.executeTransfer();
      EXPECT_EQ(log, (CallLog{"s.waitUntilSendDone out", "r.waitUntilReceiveDone in", "transfer 1", "transfer 2",
                              "s.readyToSend out", "r.readyToReceive in"}));
      EXPECT_EQ(sender.mDefaultOutputGroup.mProcessedCount, 0);
      EXPECT_EQ(receiver.mDefaultInputGroup.mProcessedCount, 0);
    }
    // The count has to fall with the second connection, or the remaining one would reach only 1 of
    // 2 and its step would end without a release.
    EXPECT_EQ(sender.mDefaultOutputGroup.mConnectionsCount, 1);
    EXPECT_EQ(receiver.mDefaultInputGroup.mConnectionsCount, 1);
  }
  EXPECT_EQ(sender.mDefaultOutputGroup.mConnectionsCount, 0);
  EXPECT_EQ(receiver.mDefaultInputGroup.mConnectionsCount, 0);
}

class AddConnection : public ::testing::Test {
 protected:
  // addConnection finds its creator by type; without registered types it would return null for
  // good ends as well.
  void SetUp() override { ConnectionFactory::registerAllDataTypes(); }

  // The point refers to the caller's double, which must outlive the connections made from it.
  ConnectionPoint end(double* value) { return ConnectionPoint(ExchangeTest::pointOver(value, 1), false, 0, 0); }

  // Declared before the exchanger, which is built with it: members are initialized in the order of
  // their declaration.
  CallLog log;
  RecordingExchanger exchanger{log, "a"};
  None none;
};

// INPUT reads the exchanger's point into the process's, OUTPUT the other way; the connection
// belongs to the group it was asked of and is not counted.
TEST_F(AddConnection, TheDirectionChoosesWhichEndIsTheSource) {
  double process = 1.5;
  double slot = 7.0;
  // The process's end comes first and the exchanger's second in both directions; only the last
  // argument turns the copy round.
  std::unique_ptr<Connection> output(
      exchanger.mDefaultOutputGroup.addConnection(end(&process), end(&slot), none, InOrOut::OUTPUT));
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(&output->mGroup, &exchanger.mDefaultOutputGroup);
  EXPECT_EQ(exchanger.mDefaultOutputGroup.mConnectionsCount, 0);
  // doPush shows the copy alone, without needing the connection to be counted.
  output->doPush();
  EXPECT_EQ(slot, 1.5);

  // Both values are 1.5 by now, so a new one is needed to see the copy back.
  slot = 9.0;
  std::unique_ptr<Connection> input(
      exchanger.mDefaultInputGroup.addConnection(end(&process), end(&slot), none, InOrOut::INPUT));
  ASSERT_NE(input, nullptr);
  input->doPush();
  EXPECT_EQ(process, 9.0);
}

TEST_F(AddConnection, AnEndWithoutDataMakesNothing) {
  double value = 1.0;
  // Two ways to have no data: a point made without anything, and one with a type but a null
  // address.
  const ConnectionPoint empty;
  const ConnectionPoint missing(ExchangeTest::pointOver<double>(nullptr, 1), false, 0, 0);
  const VornTest::LogCapture capture;
  for (const ConnectionPoint* hole : {&empty, &missing}) {
    EXPECT_EQ(exchanger.mDefaultInputGroup.addConnection(*hole, end(&value), none, InOrOut::INPUT), nullptr);
    EXPECT_EQ(exchanger.mDefaultInputGroup.addConnection(end(&value), *hole, none, InOrOut::OUTPUT), nullptr);
    EXPECT_EQ(exchanger.mDefaultInputGroup.addConnectionFromTo(*hole, end(&value), none), nullptr);
  }
  // A missing end is refused silently, unlike a missing creator, which logs an error.
  EXPECT_TRUE(capture.entries().empty());
}

TEST(AddConnectionDeath, AGroupWithoutExchangerIsAProgrammingError) {
  // In this style the child process runs the test binary anew up to this statement instead of
  // going on from a bare fork, which matters when other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 // The group has no exchanger while both points are good, so the assertion on
                 // mSyncExchanger is the one that ends the child.
                 ConnectionGroup orphan;
                 double value = 0.0;
                 const ConnectionPoint point(ExchangeTest::pointOver(&value, 1), false, 0, 0);
                 (void)orphan.addConnectionFromTo(point, point, None());
               }),
               VornTest::assertionPattern("mSyncExchanger"));
}

// Pull and push of single and consolidated connections over 10^4 steps allocate nothing, and
// each group sees exactly two exchanger calls per step.
TEST(StepPath, PullAndPushAllocateNothing) {
  ConnectionFactory::registerAllDataTypes();
  ExchangeTest::CountingExchanger exchanger;
  // Elements 0 to 2 travel through single connections in both directions, elements 3 to 5 only
  // outwards through one consolidated connection.
  double process[6] = {1, 2, 3, 4, 5, 6};
  double slots[6] = {};
  const None none;
  std::vector<std::unique_ptr<Connection>> inputs;
  std::vector<std::unique_ptr<Connection>> outputs;
  for (int i = 0; i < 3; ++i) {
    const ConnectionPoint p(ExchangeTest::pointOver(&process[i], 1), false, 0, 0);
    const ConnectionPoint s(ExchangeTest::pointOver(&slots[i], 1), false, 0, 0);
    outputs.emplace_back(exchanger.mDefaultOutputGroup.addConnection(p, s, none, InOrOut::OUTPUT));
    inputs.emplace_back(exchanger.mDefaultInputGroup.addConnection(p, s, none, InOrOut::INPUT));
  }
  List<ConnectionPoint> from;
  List<ConnectionPoint> to;
  for (int i = 3; i < 6; ++i) {
    from.pushBackItem(ConnectionPoint(ExchangeTest::pointOver(&process[i], 1), false, 0, 0));
    to.pushBackItem(ConnectionPoint(ExchangeTest::pointOver(&slots[i], 1), false, 0, 0));
  }
  // Three pairs in one connection: the output group counts four connections in all, the input
  // group three.
  outputs.emplace_back(ConnectionFactory::createConsolidatedConnections(from, to, none, exchanger.mDefaultOutputGroup));
  for (auto& c : inputs) ASSERT_NE(c, nullptr);
  for (auto& c : outputs) ASSERT_NE(c, nullptr);
  for (auto& c : inputs) c->increment();
  for (auto& c : outputs) c->increment();

  constexpr long kSteps = 10000;
  // Read after all set-up, so that only the steps are measured.
  const uint64_t before = VornTest::allocationCount();
  for (long step = 0; step < kSteps; ++step) {
    for (auto& c : outputs) c->pushToSyncExchanger();
    for (auto& c : inputs) c->pullFromSyncExchanger();
  }
  EXPECT_EQ(VornTest::allocationCount(), before);
  // A step makes seven transfers but only four calls, a wait and a release for each of the two
  // groups: 40000 in all.
  EXPECT_EQ(exchanger.calls(), 4 * kSteps);
  EXPECT_EQ(exchanger.waitUntilSendDoneCalls, kSteps);
  EXPECT_EQ(exchanger.readyToReceiveCalls, kSteps);
  // The last pair of the consolidated connection arrived, so the run did copy data and not only
  // count calls.
  EXPECT_EQ(slots[5], 6.0);
}

}  // namespace
