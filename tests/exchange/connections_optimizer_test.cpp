#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "exchange/connections/ConnectionFactory.h"
#include "exchange/connections/ConnectionsOptimizer.h"
#include "tests/exchange/exchange_doubles.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/support/test_support.h"

using namespace Vorn;

namespace {

ConnectionPoint pointAt(double* value) { return ConnectionPoint(ExchangeTest::pointOver(value, 1), false, 0, 0); }
ConnectionPoint pointAt(float* value) { return ConnectionPoint(ExchangeTest::pointOver(value, 1), false, 0, 0); }

SharedPtr<Modifiers::Modifier> scaleBy(double factor) { return Modifiers::Scale::rebuild({factor}); }

// Lists of counted connections over plain buffers, deleted with the fixture; the hash restored.
class Optimizer : public ::testing::Test {
 protected:
  void SetUp() override { ConnectionFactory::registerAllDataTypes(); }
  void TearDown() override {
    ConnectionsOptimizer::setHashFunction(nullptr);
    for (Integer i = 0; i < list.getCount(); ++i) delete list[i];
    for (Integer i = 0; i < exchangerList.getCount(); ++i) delete exchangerList[i];
  }

  // A counted connection of group from *from to *to, appended to list.
  template <class S>
  Connection* add(S* from, double* to, const Modifiers::Modifier& modifier, ConnectionGroup& group) {
    Connection* const connection = ConnectionFactory::createConnection(pointAt(from), pointAt(to), modifier, group);
    EXPECT_NE(connection, nullptr);
    if (connection == nullptr) return nullptr;
    connection->increment();
    list.pushBackItem(connection);
    return connection;
  }

  void runAll() {
    for (Integer i = 0; i < list.getCount(); ++i) list[i]->doPush();
  }

  ExchangeTest::CallLog log;
  ExchangeTest::RecordingExchanger a{log, "a"};
  ExchangeTest::RecordingExchanger b{log, "b"};
  List<Connection*> list;
  List<ExchangerToExchangerConnection*> exchangerList;
  const Modifiers::None none;
};

// Three like connections of one group become one that moves all three values; the group counts
// one; a like connection of another group stays as it was. Each merged member is reported with
// the connection that replaced it.
TEST_F(Optimizer, LikeConnectionsOfAGroupMerge) {
  double source[4] = {1, 2, 3, 4};
  double target[4] = {};
  Connection* members[3];
  for (int i = 0; i < 3; ++i) members[i] = add(&source[i], &target[i], none, a.mDefaultOutputGroup);
  Connection* const alone = add(&source[3], &target[3], none, b.mDefaultOutputGroup);
  ConnectionsOptimizer::Replacements replaced;

  ConnectionsOptimizer::optimize(list, &replaced);

  ASSERT_EQ(list.getCount(), 2);
  EXPECT_EQ(a.mDefaultOutputGroup.mConnectionsCount, 1);
  EXPECT_EQ(b.mDefaultOutputGroup.mConnectionsCount, 1);
  const bool aloneFirst = list[0] == alone;
  Connection* const merged = list[aloneFirst ? 1 : 0];
  EXPECT_EQ(list[aloneFirst ? 0 : 1], alone);
  EXPECT_EQ(&merged->mGroup, &a.mDefaultOutputGroup);
  ASSERT_EQ(replaced.getCount(), 3);
  for (Connection* member : members) {
    const auto entry = replaced.findItem(member);
    ASSERT_NE(entry, replaced.getEnd());
    EXPECT_EQ(entry->value, merged);
  }
  runAll();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(target[i], source[i]) << i;
}

// Scale connections merge only with equal factors; the merged one applies its factor to each.
TEST_F(Optimizer, DifferentScaleFactorsStayApart) {
  double source[3] = {1, 10, 100};
  double target[3] = {};
  add(&source[0], &target[0], *scaleBy(2.0), a.mDefaultOutputGroup);
  Connection* const three = add(&source[1], &target[1], *scaleBy(3.0), a.mDefaultOutputGroup);
  add(&source[2], &target[2], *scaleBy(2.0), a.mDefaultOutputGroup);

  ConnectionsOptimizer::optimize(list);

  ASSERT_EQ(list.getCount(), 2);
  EXPECT_TRUE(list[0] == three || list[1] == three);
  EXPECT_EQ(a.mDefaultOutputGroup.mConnectionsCount, 2);
  runAll();
  EXPECT_EQ(target[0], 2.0);
  EXPECT_EQ(target[1], 30.0);
  EXPECT_EQ(target[2], 200.0);
}

// A list of one, and a set whose consolidated connection the factory cannot make (the message
// logged), keep their connections, in order and counted as before.
TEST_F(Optimizer, SinglesAndSetsWithoutCreatorStayAsTheyWere) {
  double value = 5.0;
  double target = 0.0;
  Connection* const single = add(&value, &target, none, a.mDefaultOutputGroup);
  ConnectionsOptimizer::optimize(list);
  ASSERT_EQ(list.getCount(), 1);
  EXPECT_EQ(list[0], single);

  // Ends without a type have no consolidated creator.
  Connection* const first = ExchangeTest::newConnection<ExchangeTest::LoggingConnection>(b.mDefaultInputGroup, &log, "1");
  Connection* const second = ExchangeTest::newConnection<ExchangeTest::LoggingConnection>(b.mDefaultInputGroup, &log, "2");
  first->increment();
  second->increment();
  list.pushBackItem(first);
  list.pushBackItem(second);
  const VornTest::LogCapture capture;
  ConnectionsOptimizer::Replacements replaced;
  ConnectionsOptimizer::optimize(list, &replaced);
  EXPECT_TRUE(capture.contains("Cannot create consolidated connection for  to  using Vorn::Modifiers::None"));
  ASSERT_EQ(list.getCount(), 3);
  Integer firstAt = -1;
  Integer secondAt = -1;
  for (Integer i = 0; i < 3; ++i) {
    if (list[i] == first) firstAt = i;
    if (list[i] == second) secondAt = i;
  }
  EXPECT_GE(firstAt, 0);
  EXPECT_EQ(secondAt, firstAt + 1);
  EXPECT_EQ(b.mDefaultInputGroup.mConnectionsCount, 2);
  EXPECT_EQ(replaced.getCount(), 0);
}

Natural collide(const void*, MemSize) { return 7; }

// With every identity hashed alike, only like connections merge: the types, the modifier's
// class and key and the group still tell them apart, and every value reaches its destination.
TEST_F(Optimizer, CollidingHashesMergeOnlyLikeConnections) {
  ConnectionsOptimizer::setHashFunction(&collide);
  double source[7] = {1, 2, 3, 4, 5, 6, 7};
  float single = 8.0f;
  double target[8] = {};
  add(&source[0], &target[0], none, a.mDefaultOutputGroup);
  add(&source[1], &target[1], *scaleBy(2.0), a.mDefaultOutputGroup);
  add(&source[2], &target[2], none, b.mDefaultOutputGroup);
  add(&source[3], &target[3], none, a.mDefaultOutputGroup);
  add(&source[4], &target[4], *scaleBy(2.0), a.mDefaultOutputGroup);
  add(&source[5], &target[5], none, b.mDefaultOutputGroup);
  add(&source[6], &target[6], Modifiers::Copy(), a.mDefaultOutputGroup);
  add(&single, &target[7], none, a.mDefaultOutputGroup);

  ConnectionsOptimizer::optimize(list);

  // None in a, Scale in a, None in b, Copy in a, F32 in a.
  EXPECT_EQ(list.getCount(), 5);
  EXPECT_EQ(a.mDefaultOutputGroup.mConnectionsCount, 4);
  EXPECT_EQ(b.mDefaultOutputGroup.mConnectionsCount, 1);
  runAll();
  const double expected[8] = {1, 4, 3, 4, 10, 6, 7, 8};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(target[i], expected[i]) << i;
}

// Exchanger-to-exchanger copies of one type, sender group and receiver group become one; the
// groups count themselves right through construction and destruction, and every value is copied.
class ExchangerOptimizer : public Optimizer {
 protected:
  // The copy from *from (in receiver's buffer) to *to (in sender's buffer).
  void addCopy(double* from, double* to, ConnectionGroup& sender, ConnectionGroup& receiver) {
    std::unique_ptr<Connection> first(
        ConnectionFactory::createConnection(pointAt(from), pointAt(to), Modifiers::Copy(), sender));
    ExchangeTest::LoggingConnection second(receiver, nullptr, "relayed");
    ASSERT_NE(first, nullptr);
    ExchangerToExchangerConnection* const copy =
        ConnectionFactory::createExchangerToExchangerConnection(pointAt(from), *first, second);
    ASSERT_NE(copy, nullptr);
    exchangerList.pushBackItem(copy);
  }

  void runAllCopies() {
    for (Integer i = 0; i < exchangerList.getCount(); ++i) exchangerList[i]->executeTransfer();
  }
};

TEST_F(ExchangerOptimizer, LikeCopiesMergeAndEveryValueIsCopied) {
  double received[4] = {1, 2, 3, 4};
  double sent[4] = {};
  for (int i = 0; i < 3; ++i) addCopy(&received[i], &sent[i], b.mDefaultOutputGroup, a.mDefaultInputGroup);
  addCopy(&received[3], &sent[3], b.mDefaultOutputGroup, a.mOtherGroup);
  ASSERT_EQ(b.mDefaultOutputGroup.mConnectionsCount, 4);
  ASSERT_EQ(a.mDefaultInputGroup.mConnectionsCount, 3);
  ExchangerToExchangerConnection* const members[3] = {exchangerList[0], exchangerList[1], exchangerList[2]};
  ConnectionsOptimizer::ExchangerReplacements replaced;

  ConnectionsOptimizer::optimize(exchangerList, &replaced);

  ASSERT_EQ(exchangerList.getCount(), 2);
  EXPECT_EQ(b.mDefaultOutputGroup.mConnectionsCount, 2);
  EXPECT_EQ(a.mDefaultInputGroup.mConnectionsCount, 1);
  EXPECT_EQ(a.mOtherGroup.mConnectionsCount, 1);
  ASSERT_EQ(replaced.getCount(), 3);
  for (ExchangerToExchangerConnection* member : members) {
    const auto entry = replaced.findItem(member);
    ASSERT_NE(entry, replaced.getEnd());
    EXPECT_EQ(&entry->value->mGroupReceiver, &a.mDefaultInputGroup);
    EXPECT_EQ(entry->value->getDataType(), DescriptorHelper<F64>::getDescriptor());
  }
  log.clear();
  runAllCopies();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sent[i], received[i]) << i;
  // Each group of the step is waited for once and released once.
  EXPECT_EQ(std::count(log.begin(), log.end(), "b.waitUntilSendDone out"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "b.readyToSend out"), 1);
}

TEST_F(ExchangerOptimizer, CollidingHashesMergeOnlyLikeCopies) {
  ConnectionsOptimizer::setHashFunction(&collide);
  double received[4] = {1, 2, 3, 4};
  double sent[4] = {};
  addCopy(&received[0], &sent[0], b.mDefaultOutputGroup, a.mDefaultInputGroup);
  addCopy(&received[1], &sent[1], a.mDefaultOutputGroup, b.mDefaultInputGroup);
  addCopy(&received[2], &sent[2], b.mDefaultOutputGroup, a.mDefaultInputGroup);
  addCopy(&received[3], &sent[3], b.mDefaultOutputGroup, a.mOtherGroup);
  ConnectionsOptimizer::optimize(exchangerList);
  EXPECT_EQ(exchangerList.getCount(), 3);
  EXPECT_EQ(b.mDefaultOutputGroup.mConnectionsCount, 2);
  runAllCopies();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sent[i], received[i]) << i;
}

TEST_F(ExchangerOptimizer, ASingleCopyStays) {
  double received = 1.0;
  double sent = 0.0;
  addCopy(&received, &sent, b.mDefaultOutputGroup, a.mDefaultInputGroup);
  ExchangerToExchangerConnection* const only = exchangerList[0];
  ConnectionsOptimizer::optimize(exchangerList);
  ASSERT_EQ(exchangerList.getCount(), 1);
  EXPECT_EQ(exchangerList[0], only);
}

}  // namespace
