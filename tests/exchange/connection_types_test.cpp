// The creators that the registration of all data types enters: what their connections do with a
// value, what they rebuild, and their consolidated and exchanger-to-exchanger forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "exchange/ExchangedData.h"
#include "exchange/connections/ConnectionFactory.h"
#include "tests/exchange/exchange_doubles.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/support/test_support.h"

using namespace Vorn;

namespace {

template <class T>
ConnectionPoint pointAt(const T* value) {
  return ConnectionPoint(ExchangeTest::pointOver(const_cast<T*>(value), 1), false, 0, 0);
}

template <class T>
uint64_t bitsOf(T value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  return bits;
}

class ConnectionTypes : public ::testing::Test {
 protected:
  void SetUp() override { ConnectionFactory::registerAllDataTypes(); }

  // One transfer of a new connection from *from to *to under modifier.
  template <class S, class D>
  void transferOnce(S* from, D* to, const Modifiers::Modifier& modifier) {
    std::unique_ptr<Connection> connection(
        ConnectionFactory::createConnection(pointAt(from), pointAt(to), modifier, exchanger.mDefaultOutputGroup));
    ASSERT_NE(connection, nullptr);
    connection->doPush();
  }

  ExchangeTest::CountingExchanger exchanger;
  const Modifiers::None none;
  const Modifiers::Copy copy;
};

// None converts to the destination type, Copy and same-type None move the bits, Scale
// multiplies in the source type.
TEST_F(ConnectionTypes, EachTripleMovesItsValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double payload;
  const uint64_t payloadBits = 0x7ff8000000000123ull;
  std::memcpy(&payload, &payloadBits, sizeof payload);
  for (const double value : {payload, -0.0, std::numeric_limits<double>::infinity(), 1.25}) {
    double none64 = 0.0;
    double copy64 = 0.0;
    transferOnce(&value, &none64, none);
    transferOnce(&value, &copy64, copy);
    EXPECT_EQ(bitsOf(none64), bitsOf(value));
    EXPECT_EQ(bitsOf(copy64), bitsOf(value));
  }
  double scaled = 0.0;
  const double two = 2.0;
  transferOnce(&two, &scaled, *Modifiers::Scale::rebuild({2.5}));
  EXPECT_EQ(scaled, 5.0);
  double scaledNan = 0.0;
  transferOnce(&nan, &scaledNan, *Modifiers::Scale::rebuild({2.5}));
  EXPECT_TRUE(std::isnan(scaledNan));

  const float tenth = 0.1f;
  double widened = 0.0;
  transferOnce(&tenth, &widened, none);
  EXPECT_EQ(widened, static_cast<double>(0.1f));
  float narrowed = 0.0f;
  const double precise = 0.1;
  transferOnce(&precise, &narrowed, none);
  EXPECT_EQ(narrowed, 0.1f);
  const double huge = 1e300;
  transferOnce(&huge, &narrowed, none);
  EXPECT_EQ(narrowed, std::numeric_limits<float>::infinity());
}

// Values in exchanged-data slots that start at odd offsets move whole.
TEST_F(ConnectionTypes, SlotsWithoutAlignmentMoveWhole) {
  ExchangedData store;
  ASSERT_NE(store.addData(DescriptorHelper<U8>::getDescriptor(), 1), nullptr);
  auto* const slot = static_cast<double*>(store.addData(DescriptorHelper<F64>::getDescriptor(), 1));
  auto* const narrow = static_cast<float*>(store.addData(DescriptorHelper<F32>::getDescriptor(), 1));
  ASSERT_NE(slot, nullptr);
  ASSERT_NE(narrow, nullptr);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(slot) % 2, 1u);
  const double value = 3.75;
  transferOnce(&value, slot, *Modifiers::Scale::rebuild({2.0}));
  transferOnce(slot, narrow, none);
  float back = 0.0f;
  std::memcpy(&back, narrow, sizeof back);
  EXPECT_EQ(back, 7.5f);
}

// A single connection gives back its ends (address, type, item type, one element, nothing
// else) and an equal modifier, each rebuild a new one, from which the factory makes the same
// kind of connection.
TEST_F(ConnectionTypes, ASingleConnectionRebuildsItsEndsAndModifier) {
  float from = 1.0f;
  double to = 0.0;
  std::unique_ptr<Connection> connection(
      ConnectionFactory::createConnection(pointAt(&from), pointAt(&to), none, exchanger.mDefaultInputGroup));
  ASSERT_NE(connection, nullptr);
  const ConnectionPoint source = connection->rebuildDataPointFrom();
  const ConnectionPoint destination = connection->rebuildDataPointTo();
  EXPECT_EQ(source.instance.instance, &from);
  EXPECT_EQ(source.instance.descriptor, DescriptorHelper<F32>::getDescriptor());
  EXPECT_EQ(source.itemDescriptor, DescriptorHelper<F32>::getDescriptor());
  EXPECT_EQ(source.numDataPoint, 1);
  EXPECT_EQ(source.group, nullptr);
  EXPECT_FALSE(source.instanceExtraData);
  EXPECT_EQ(destination.instance.instance, &to);
  EXPECT_EQ(destination.instance.descriptor, DescriptorHelper<F64>::getDescriptor());

  std::unique_ptr<Connection> scaled(ConnectionFactory::createConnection(
      pointAt(&to), pointAt(&to), *Modifiers::Scale::rebuild({-1.5}), exchanger.mDefaultInputGroup));
  ASSERT_NE(scaled, nullptr);
  const SharedPtr<Modifiers::Modifier> one = scaled->rebuildModifier();
  const SharedPtr<Modifiers::Modifier> two = scaled->rebuildModifier();
  ASSERT_TRUE(one && two);
  EXPECT_NE(one.get(), two.get());
  ASSERT_EQ(one->getDescriptor(), Modifiers::Scale::getClassDescriptor());
  EXPECT_EQ(static_cast<const Modifiers::Scale*>(one.get())->factor, -1.5);
  EXPECT_EQ(one->getUniqueKey(), two->getUniqueKey());
  EXPECT_EQ(connection->rebuildModifier()->getDescriptor(), Modifiers::None::getClassDescriptor());

  std::unique_ptr<Connection> again(
      ConnectionFactory::createConnection(source, destination, *connection->rebuildModifier(), exchanger.mDefaultInputGroup));
  ASSERT_NE(again, nullptr);
  from = 6.5f;
  again->doPush();
  EXPECT_EQ(to, 6.5);
}

// A consolidated connection moves element i of the sources to element i of the destinations
// with its one factor; it rebuilds its modifier, and its ends are the empty point.
TEST_F(ConnectionTypes, AConsolidatedConnectionMovesEveryPairInOrder) {
  double from[3] = {1, 2, 3};
  double to[3] = {};
  List<ConnectionPoint> froms;
  List<ConnectionPoint> tos;
  for (int i = 0; i < 3; ++i) {
    froms.pushBackItem(pointAt(&from[i]));
    tos.pushBackItem(pointAt(&to[2 - i]));
  }
  std::unique_ptr<Connection> merged(ConnectionFactory::createConsolidatedConnections(
      froms, tos, *Modifiers::Scale::rebuild({10.0}), exchanger.mDefaultOutputGroup));
  ASSERT_NE(merged, nullptr);
  merged->doPush();
  EXPECT_EQ(to[0], 30.0);
  EXPECT_EQ(to[1], 20.0);
  EXPECT_EQ(to[2], 10.0);
  EXPECT_FALSE(merged->rebuildDataPointFrom().hasData());
  EXPECT_EQ(merged->rebuildDataPointTo().numDataPoint, 0);
  const SharedPtr<Modifiers::Modifier> modifier = merged->rebuildModifier();
  ASSERT_TRUE(modifier);
  EXPECT_EQ(static_cast<const Modifiers::Scale*>(modifier.get())->factor, 10.0);
}

// The copy between two exchangers' buffers takes its addresses from the first connection and
// the second one's group only; single and consolidated, it reports F64 and copies the bits.
TEST_F(ConnectionTypes, ExchangerToExchangerCopiesSingleAndConsolidated) {
  ExchangeTest::CountingExchanger receiver;
  double received[2];
  const uint64_t payloadBits = 0xfff0000000000001ull;
  std::memcpy(&received[0], &payloadBits, sizeof(double));
  received[1] = -0.0;
  double sent[2] = {1.0, 1.0};
  List<ExchangerToExchangerConnection*> copies;
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<Connection> first(ConnectionFactory::createConnection(
        pointAt(&received[i]), pointAt(&sent[i]), copy, exchanger.mDefaultOutputGroup));
    // The second connection's ends point elsewhere: they must not be read.
    double elsewhere = 99.0;
    std::unique_ptr<Connection> second(ConnectionFactory::createConnection(
        pointAt(&elsewhere), pointAt(&elsewhere), copy, receiver.mDefaultInputGroup));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ExchangerToExchangerConnection* const e2e =
        ConnectionFactory::createExchangerToExchangerConnection(pointAt(&received[i]), *first, *second);
    ASSERT_NE(e2e, nullptr);
    EXPECT_EQ(&e2e->mGroupSender, &exchanger.mDefaultOutputGroup);
    EXPECT_EQ(&e2e->mGroupReceiver, &receiver.mDefaultInputGroup);
    EXPECT_EQ(e2e->getDataType(), DescriptorHelper<F64>::getDescriptor());
    copies.pushBackItem(e2e);
  }
  copies[0]->doTransfer();
  EXPECT_EQ(bitsOf(sent[0]), payloadBits);

  sent[0] = 1.0;
  ExchangerToExchangerConnection* const merged =
      ConnectionFactory::createConsolidatedExchangerToExchangerConnections(copies);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->getDataType(), DescriptorHelper<F64>::getDescriptor());
  EXPECT_EQ(exchanger.mDefaultOutputGroup.mConnectionsCount, 3);
  delete copies[0];
  delete copies[1];
  EXPECT_EQ(exchanger.mDefaultOutputGroup.mConnectionsCount, 1);
  EXPECT_EQ(receiver.mDefaultInputGroup.mConnectionsCount, 1);
  merged->executeTransfer();
  EXPECT_EQ(bitsOf(sent[0]), payloadBits);
  EXPECT_EQ(bitsOf(sent[1]), bitsOf(-0.0));
  delete merged;
  EXPECT_EQ(exchanger.mDefaultOutputGroup.mConnectionsCount, 0);
}

// Elements regrouped by a range (3 into a vector, 6 into a run) connect as a whole, and their
// exchanger copies are made under the shape's Copy key.
TEST_F(ConnectionTypes, RegroupedF64ElementsConnectAsVectorsAndRuns) {
  double from[6] = {1, 2, 3, 4, 5, 6};
  for (const int count : {3, 6}) {
    SCOPED_TRACE(count);
    double to[7] = {0, 0, 0, 0, 0, 0, -1};
    const ConnectionPoint f(ExchangeTest::pointOver(from, 6), true, 0, count - 1);
    const ConnectionPoint t(ExchangeTest::pointOver(to, 7), true, 0, count - 1);
    ASSERT_EQ(ExchangeTest::nameOf(f.instance.descriptor), count == 3 ? "Vector<F64,3>" : "Vorn::LargeArray<F64>");
    std::unique_ptr<Connection> scaled(
        ConnectionFactory::createConnection(f, t, *Modifiers::Scale::rebuild({2.0}), exchanger.mDefaultOutputGroup));
    ASSERT_NE(scaled, nullptr);
    scaled->doPush();
    for (int i = 0; i < 7; ++i) EXPECT_EQ(to[i], i < count ? from[i] * 2.0 : i == 6 ? -1.0 : 0.0) << i;

    ExchangeTest::CountingExchanger other;
    std::unique_ptr<Connection> first(ConnectionFactory::createConnection(f, t, copy, exchanger.mDefaultOutputGroup));
    std::unique_ptr<Connection> second(ConnectionFactory::createConnection(f, t, copy, other.mDefaultInputGroup));
    ASSERT_TRUE(first && second);
    std::unique_ptr<ExchangerToExchangerConnection> e(ConnectionFactory::createExchangerToExchangerConnection(f, *first, *second));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getDataType(), f.instance.descriptor);
    e->doTransfer();
    for (int i = 0; i < count; ++i) EXPECT_EQ(to[i], from[i]) << i;
  }
}

// What a creator cannot build from its arguments it refuses: a Scale creator given another
// modifier class (logged), a copy from a connection it did not make.
TEST_F(ConnectionTypes, ArgumentsTheCreatorCannotUseMakeNothing) {
  double value = 1.0;
  ConnectionFactory::CreatorBase* const scaleCreator = ConnectionFactory::getFactory()->getCreator(
      DescriptorHelper<F64>::getDescriptor(), DescriptorHelper<F64>::getDescriptor(),
      Modifiers::Scale::getClassDescriptor());
  ASSERT_NE(scaleCreator, nullptr);
  const VornTest::LogCapture capture;
  EXPECT_EQ(scaleCreator->createConnection(pointAt(&value), pointAt(&value), none, exchanger.mDefaultInputGroup),
            nullptr);
  EXPECT_EQ(capture.count("Vorn::Modifiers::None"), 1u);

  ExchangeTest::LoggingConnection foreign(exchanger.mDefaultOutputGroup, nullptr, "foreign");
  EXPECT_EQ(ConnectionFactory::createExchangerToExchangerConnection(pointAt(&value), foreign, foreign), nullptr);
  EXPECT_EQ(exchanger.mDefaultOutputGroup.mConnectionsCount, 0);
}

}  // namespace
