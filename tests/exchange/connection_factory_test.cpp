/*
 * Checks a registry that leads from source type, destination type and modifier to a connection
 * creator, and the factory calls that depend on it. The lookup and registration tests work on a
 * local ConnectionFactory, filled by hand or by ConnectionFactoryregisterAllDataTypes, and compare
 * the creators by address. The message tests call the static registerAllDataTypes first and then
 * the static create functions with input that must fail. They open a LogCapture just before the
 * failing calls, so that the lines they check come from those calls alone.
 */
#include <gtest/gtest.h>

#include <memory>

#include "exchange/connections/ConnectionFactory.h"
#include "framework/reflection/Descriptor.h"
#include "tests/exchange/exchange_doubles.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/support/test_support.h"

using namespace Vorn;

namespace {

using ExchangeTest::NullCreator;

// These descriptors serve as lookup keys by address, so each helper has to return the same pointer
// on each call; a new descriptor per call would miss the entry stored under the earlier one.
const Descriptor* u16() { return DescriptorHelper<U16>::getDescriptor(); }
const Descriptor* i8() { return DescriptorHelper<I8>::getDescriptor(); }
const Descriptor* u32() { return DescriptorHelper<U32>::getDescriptor(); }
const Descriptor* none() { return Modifiers::None::getClassDescriptor(); }
const Descriptor* copy() { return Modifiers::Copy::getClassDescriptor(); }

// The lookup walks source, destination and modifier; the first level without an entry (or an
// entry without a creator) gives null, and a key is an ordered triple.
TEST(ConnectionFactoryLookup, TheFirstMissingLevelGivesNull) {
  ConnectionFactory factory;
  NullCreator* const creator = new NullCreator();  // the factory's from here on
  // createTypePairCreator makes the source and destination levels and returns the level of the
  // modifiers, where insertItem stores the creator.
  ASSERT_NE(factory.createTypePairCreator(u16(), i8())->insertItem(none(), creator), nullptr);
  // A modifier can be stored with a null creator. The lookup then finds all three keys and still
  // returns null, which a caller can't tell from a missing key.
  ASSERT_NE(factory.createTypePairCreator(i8(), i8())->insertItem(copy(), nullptr), nullptr);
  struct Row {
    const char* name;
    const Descriptor* from;
    const Descriptor* to;
    const Descriptor* modifier;
    ConnectionFactory::CreatorBase* expected;
  };
  // Each miss stops at its own place: u32 is no source, u16 has no destination u16, and u16 to i8
  // has no entry for Copy. The reversed pair gets past the source level, because the null entry
  // made i8 a source, and stops at the destination u16.
  const Row rows[] = {
      {"registered", u16(), i8(), none(), creator},
      {"no source", u32(), i8(), none(), nullptr},
      {"no destination", u16(), u16(), none(), nullptr},
      {"no modifier", u16(), i8(), copy(), nullptr},
      {"reversed pair", i8(), u16(), none(), nullptr},
      {"an entry without creator", i8(), i8(), copy(), nullptr},
      {"no types", nullptr, nullptr, nullptr, nullptr},
  };
  for (const Row& row : rows) EXPECT_EQ(factory.getCreator(row.from, row.to, row.modifier), row.expected) << row.name;
}

TEST(ConnectionFactoryLookup, LevelsAreMadeOnceAndKeptInAddressOrder) {
  ConnectionFactory factory;
  ConnectionFactory::TypePairCreator* const pair = factory.createTypePairCreator(u16(), i8());
  ASSERT_NE(pair, nullptr);
  // A second request must find the level already there; a new one would hide the creators stored
  // through the first pointer.
  EXPECT_EQ(factory.createTypePairCreator(u16(), i8()), pair);
  // createTypeCreator also finds before it makes: the level of u16 already holds i8, its one
  // destination so far.
  EXPECT_EQ(factory.createTypeCreator(u16())->getCount(), 1);
  ASSERT_NE(factory.createTypePairCreator(u16(), u32()), nullptr);
  ASSERT_NE(factory.createTypePairCreator(u16(), u16()), nullptr);
  const ConnectionFactory::TypeCreator& destinations = *factory.createTypeCreator(u16());
  ASSERT_EQ(destinations.getCount(), 3);
  // The insertion order is i8, u32, u16, but where the descriptors lie in memory is not fixed, so
  // neighbours are compared instead of expecting a certain type at each place.
  for (Integer i = 1; i < destinations.getCount(); ++i) {
    // The addresses are compared as integers, because the built-in < on pointers to unrelated
    // objects has an unspecified result.
    EXPECT_LT(reinterpret_cast<uintptr_t>(destinations.getIterator(i - 1)->index),
              reinterpret_cast<uintptr_t>(destinations.getIterator(i)->index));
  }
  // Three destinations were added, yet they all hang under the single source u16.
  EXPECT_EQ(factory.mTypeCreators.getCount(), 1);
}

// Registering all data types again on the same factory allocates nothing and keeps every
// creator where it was.
TEST(ConnectionFactoryRegistration, ATripleRegisteredTwiceChangesNothing) {
  ConnectionFactory factory;
  ConnectionFactoryregisterAllDataTypes(factory);
  const Descriptor* const f64 = DescriptorHelper<F64>::getDescriptor();
  const Descriptor* const scale = Modifiers::Scale::getClassDescriptor();
  ConnectionFactory::CreatorBase* const creators[] = {factory.getCreator(f64, f64, none()),
                                                      factory.getCreator(f64, f64, copy()),
                                                      factory.getCreator(f64, f64, scale)};
  for (ConnectionFactory::CreatorBase* creator : creators) EXPECT_NE(creator, nullptr);
  const Integer sources = factory.mTypeCreators.getCount();
  // Both counts are read after the first registration, so that a difference can only come from the
  // second.
  const Memory::TagStatistics before = Memory::getTagStatistics("ConnectionFactory Connection Creator");
  const Memory::TagStatistics pairsBefore = Memory::getTagStatistics("ConnectionFactory Type Pair Creator");

  ConnectionFactoryregisterAllDataTypes(factory);

  EXPECT_EQ(Memory::getTagStatistics("ConnectionFactory Connection Creator").allocations, before.allocations);
  EXPECT_EQ(Memory::getTagStatistics("ConnectionFactory Type Pair Creator").allocations, pairsBefore.allocations);
  EXPECT_EQ(factory.mTypeCreators.getCount(), sources);
  EXPECT_EQ(factory.getCreator(f64, f64, none()), creators[0]);
  EXPECT_EQ(factory.getCreator(f64, f64, copy()), creators[1]);
  EXPECT_EQ(factory.getCreator(f64, f64, scale), creators[2]);
  // The three entries are None, Copy and Scale; a duplicate under one of them would make this 4.
  EXPECT_EQ(factory.createTypePairCreator(f64, f64)->getCount(), 3);
}

// The three texts of a missing creator, at level 8, with the class names (empty for a point
// without a type).
TEST(ConnectionFactoryMessages, TheTextsOfAMissingCreator) {
  // With the types registered, the misses below are due to the chosen types and not to an empty
  // factory.
  ConnectionFactory::registerAllDataTypes();
  ExchangeTest::CountingExchanger exchanger;
  char byte = 0;
  unsigned char other = 0;
  double value = 0.0;
  const ConnectionPoint bytePoint(ExchangeTest::pointOver(&byte, 1), false, 0, 0);
  const ConnectionPoint otherPoint(ExchangeTest::pointOver(&other, 1), false, 0, 0);
  const ConnectionPoint valuePoint(ExchangeTest::pointOver(&value, 1), false, 0, 0);
  // Copied from a good point so that only the type is missing. Its name prints as nothing, which
  // leaves the two spaces in "for  to F64" below.
  ConnectionPoint untyped = valuePoint;
  untyped.instance.descriptor = nullptr;
  List<ConnectionPoint> froms;
  List<ConnectionPoint> tos;
  froms.pushBackItem(bytePoint);
  tos.pushBackItem(otherPoint);
  const Modifiers::None noneModifier;
  Modifiers::Scale scaleModifier;
  // These two only stand for the ends of the exchanger-to-exchanger call; nothing is transferred
  // through them, so they get no log.
  ExchangeTest::LoggingConnection first(exchanger.mDefaultOutputGroup, nullptr, "1");
  ExchangeTest::LoggingConnection second(exchanger.mDefaultInputGroup, nullptr, "2");

  const VornTest::LogCapture capture;
  EXPECT_EQ(ConnectionFactory::createConnection(bytePoint, otherPoint, noneModifier, exchanger.mDefaultInputGroup),
            nullptr);
  EXPECT_EQ(ConnectionFactory::createConnection(untyped, valuePoint, noneModifier, exchanger.mDefaultInputGroup),
            nullptr);
  EXPECT_EQ(ConnectionFactory::createConsolidatedConnections(froms, tos, scaleModifier, exchanger.mDefaultInputGroup),
            nullptr);
  // A type that no connection joins, so that no creator is found.
  short word = 0;
  const ConnectionPoint wordPoint(DataPoint::QueryResult(Instance(&word, ExchangeTest::unregroupedType()), nullptr,
                                                         SharedPtr<DataPoint::ExtraData>(), 1),
                                  false, 0, 0);
  EXPECT_EQ(ConnectionFactory::createExchangerToExchangerConnection(wordPoint, first, second), nullptr);

  const std::vector<VornTest::LogCapture::Entry> entries = capture.entries();
  // Stops the test on a wrong count, since the lines below index four entries.
  ASSERT_EQ(entries.size(), 4u);
  for (const auto& entry : entries) EXPECT_EQ(entry.kind, VornPlatform::LogKind::Error) << entry.text;
  EXPECT_EQ(entries[0].text, "Cannot create connection for I8 to U8 using Vorn::Modifiers::None");
  EXPECT_EQ(entries[1].text, "Cannot create connection for  to F64 using Vorn::Modifiers::None");
  EXPECT_EQ(entries[2].text, "Cannot create consolidated connection for I8 to U8 using Vorn::Modifiers::Scale");
  EXPECT_EQ(entries[3].text, "Cannot create exchanger to exchanger connection for ExchangeTest::Word");
}

// A creator reads both lists in step; lists it would read past the end make nothing.
TEST(ConnectionFactoryMessages, ConsolidatingListsThatDoNotPairMakesNothing) {
  // F64 to F64 with None can be consolidated once the types are registered, so the nulls below are
  // due to the lists and not to a missing creator.
  ConnectionFactory::registerAllDataTypes();
  ExchangeTest::CountingExchanger exchanger;
  double values[2] = {};
  List<ConnectionPoint> two;
  List<ConnectionPoint> one;
  List<ConnectionPoint> empty;
  for (double& v : values) two.pushBackItem(ConnectionPoint(ExchangeTest::pointOver(&v, 1), false, 0, 0));
  one.pushBackItem(two[0]);
  const Modifiers::None noneModifier;
  const VornTest::LogCapture capture;
  // Two sources against one destination: reading in step would go past the end of the second list
  // at index 1.
  EXPECT_EQ(ConnectionFactory::createConsolidatedConnections(two, one, noneModifier, exchanger.mDefaultInputGroup),
            nullptr);
  // The lengths agree here, but there is no first pair to take the types from.
  EXPECT_EQ(ConnectionFactory::createConsolidatedConnections(empty, empty, noneModifier, exchanger.mDefaultInputGroup),
            nullptr);
  EXPECT_EQ(ConnectionFactory::createConsolidatedExchangerToExchangerConnections(List<ExchangerToExchangerConnection*>()),
            nullptr);
  // One line for each of the three refused calls, the one for exchanger-to-exchanger connections
  // included.
  EXPECT_EQ(capture.count("Cannot create"), 3u);
}

}  // namespace
