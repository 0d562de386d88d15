// The typed connections through their creators: the keys registration enters, the element rule
// of each form (single, consolidated, exchanger-to-exchanger), what they rebuild, how they count
// in their groups, the one block of a consolidated connection, and every refusal.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exchange/ExchangedData.h"
#include "exchange/connections/ConnectionFactoryRegistrator.h"
#include "tests/exchange/exchange_doubles.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/support/test_support.h"

using namespace Vorn;

namespace {

// Drives registration, creation and transfer of typed connections with GoogleTest. The helpers
// turn local variables or raw addresses into connection points. A test hands two of them, a
// modifier and a group to a creator, runs doTransfer and compares the destinations. The first
// three tests register into a factory of their own, while the rest share a fixture that enters its
// keys into the process-wide factory and supplies a sending and a receiving group. A connection
// reads and writes through the addresses it was built with, so the variables of a test must stay
// alive until its last transfer.
template <class T>
const Descriptor* typeOf() {
  return DescriptorHelper<T>::getDescriptor();
}
const Descriptor* noneKey() { return Modifiers::None::getClassDescriptor(); }
const Descriptor* copyKey() { return Modifiers::Copy::getClassDescriptor(); }
const Descriptor* scaleKey() { return Modifiers::Scale::getClassDescriptor(); }

// Only the address goes into the point: a value assigned after the connection was built is the one
// that the next transfer reads.
template <class T>
ConnectionPoint pointAt(T* value) {
  return ConnectionPoint(ExchangeTest::pointOver(value, 1), false, 0, 0);
}
// A point of type T at an address that may not be aligned for T.
template <class T>
ConnectionPoint pointAtBytes(void* address) {
  // The query result is put together by hand from address and descriptor, so no T pointer to a
  // misaligned address is ever formed here. The count is one element, and both the second argument
  // and the extra data are empty.
  return ConnectionPoint(DataPoint::QueryResult(Instance(address, typeOf<T>()), nullptr, SharedPtr<DataPoint::ExtraData>(), 1),
                         false, 0, 0);
}

// Copies only sizeof value bytes into a zeroed word, so T may be at most eight bytes wide.
// Comparing the results tells -0.0 from 0.0 and lets a NaN equal itself, neither of which
// operator== on doubles does.
template <class T>
uint64_t bitsOf(T value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  return bits;
}
// The memcpy makes a double of an exact bit pattern without any numeric conversion.
double fromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Many callers dereference the temporary that this returns, so the modifier is gone at the end of
// their statement. That works because a connection keeps its own factor.
SharedPtr<Modifiers::Modifier> scaleBy(double factor) { return Modifiers::Scale::rebuild({factor}); }

// Uses the same S, D and M for the key and for the creator's template arguments, so the two agree.
// Tests that need them to differ call registerModifier themselves.
template <class S, class D, class M>
void enter(ConnectionFactory& factory) {
  ConnectionFactoryRegistrator(factory).registerModifier<S, D, M>(typeOf<S>(), typeOf<D>(), M::getClassDescriptor());
}

// Fails every allocation of the base library while it lives.
class NoMemory {
 public:
  // The hook answers true for whatever size is asked, and that answer makes the allocation fail.
  NoMemory() { Memory::setFailureHook([](MemSize) { return true; }); }
  // Takes the hook out altogether instead of restoring an earlier one, so two of these guards must
  // not be nested: the end of the inner one would also end the outer one's effect.
  ~NoMemory() { Memory::setFailureHook(nullptr); }
  // A copy would clear the hook in its own destructor while the first guard is still meant to
  // hold.
  NoMemory(const NoMemory&) = delete;
  NoMemory& operator=(const NoMemory&) = delete;
};

// Failures are compared as well, so an allocation that was attempted and refused also counts as a
// difference.
bool sameStatistics(const Memory::TagStatistics& a, const Memory::TagStatistics& b) {
  return a.allocations == b.allocations && a.bytes == b.bytes && a.failures == b.failures;
}

// ---- the keys ----

// (A, A) with None, Copy and Scale is one per-pair map of three entries in address order; a key
// entered again allocates nothing and keeps its creator, whatever creator the call names.
TEST(TypedConnectionCreators, OnePairMapHoldsItsModifiersAndAKeyIsEnteredOnce) {
  // A local factory starts without keys, so the counts below are exact whatever other tests have
  // entered into the global one.
  ConnectionFactory factory;
  enter<F64, F64, Modifiers::None>(factory);
  enter<F64, F64, Modifiers::Copy>(factory);
  enter<F64, F64, Modifiers::Scale>(factory);
  // The factory nests its keys by source type, then destination type, then modifier. Three
  // registrations that differ only in the modifier therefore give counts of 1, 1 and 3.
  ASSERT_EQ(factory.mTypeCreators.getCount(), 1);
  ASSERT_EQ(factory.createTypeCreator(typeOf<F64>())->getCount(), 1);
  // This reference is kept to the end of the test, where the count is read once more after the
  // repeated registrations.
  const ConnectionFactory::TypePairCreator& pair = *factory.createTypePairCreator(typeOf<F64>(), typeOf<F64>());
  ASSERT_EQ(pair.getCount(), 3);
  for (Integer i = 1; i < pair.getCount(); ++i) {
    // The addresses are compared as integers because C++ leaves the order of pointers to unrelated
    // objects unspecified.
    EXPECT_LT(reinterpret_cast<uintptr_t>(pair.getIterator(i - 1)->index), reinterpret_cast<uintptr_t>(pair.getIterator(i)->index));
  }
  for (const Descriptor* modifier : {noneKey(), copyKey(), scaleKey()}) {
    const auto entry = pair.findItem(modifier);
    ASSERT_NE(entry, pair.getEnd());
    EXPECT_NE(entry->value, nullptr);
    EXPECT_EQ(factory.getCreator(typeOf<F64>(), typeOf<F64>(), modifier), entry->value);
  }

  // Remembers which creator came first, so that a replacement shows as a different address.
  ConnectionFactory::CreatorBase* const first = factory.getCreator(typeOf<F64>(), typeOf<F64>(), noneKey());
  // One memory tag for each level of the nested maps. The snapshot is taken just before the
  // repeats, so an allocation at any level would change it.
  const char* const tags[] = {"ConnectionFactory Connection Creator", "ConnectionFactory Type Pair Creator",
                              "ConnectionFactory Type Creator"};
  std::vector<Memory::TagStatistics> before;
  for (const char* tag : tags) before.push_back(Memory::getTagStatistics(tag));
  ConnectionFactoryRegistrator registrator(factory);
  registrator.registerModifier<F64, F64, Modifiers::None>(typeOf<F64>(), typeOf<F64>(), noneKey());
  // The descriptors repeat the F64 key while the template arguments name F32. If the later call
  // won, the key would now lead to a creator for the wrong type, which the address comparison
  // below would show.
  registrator.registerModifier<F32, F32, Modifiers::None>(typeOf<F64>(), typeOf<F64>(), noneKey());
  for (size_t i = 0; i < std::size(tags); ++i) {
    EXPECT_TRUE(sameStatistics(Memory::getTagStatistics(tags[i]), before[i])) << tags[i];
  }
  EXPECT_EQ(factory.getCreator(typeOf<F64>(), typeOf<F64>(), noneKey()), first);
  EXPECT_EQ(pair.getCount(), 3);
}

// A key is an ordered triple, and its descriptors only make the key: the creator entered under
// (I32, F64, None) as Creator<F32, F64, None> makes F32-to-F64 connections.
TEST(TypedConnectionCreators, TheTemplateArgumentsChooseTheCreatorAndTheKeyIsOrdered) {
  ConnectionFactory factory;
  ConnectionFactoryRegistrator(factory).registerModifier<F32, F64, Modifiers::None>(typeOf<I32>(), typeOf<F64>(), noneKey());
  // The same two types in reverse order form a different key, under which nothing was entered.
  EXPECT_EQ(factory.getCreator(typeOf<F64>(), typeOf<I32>(), noneKey()), nullptr);
  ConnectionFactory::CreatorBase* const creator = factory.getCreator(typeOf<I32>(), typeOf<F64>(), noneKey());
  ASSERT_NE(creator, nullptr);
  ExchangeTest::CountingExchanger exchanger;
  // 0.1f tells which template argument was used: read as a float and widened it gives 0.1f again,
  // while the same four bytes read as an I32 would give 1036831949.
  float from = 0.1f;
  double to = 0.0;
  std::unique_ptr<Connection> connection(
      creator->createConnection(pointAt(&from), pointAt(&to), Modifiers::None(), exchanger.mDefaultInputGroup));
  ASSERT_NE(connection, nullptr);
  connection->doTransfer();
  EXPECT_EQ(to, static_cast<double>(0.1f));
}

// A creator that cannot be allocated enters no key; the next registration enters it.
TEST(TypedConnectionCreators, ACreatorWithoutMemoryLeavesItsKeyForTheNextRun) {
  ConnectionFactory factory;
  // The maps for the pair are made while memory is still available, so the registration below
  // fails at the creator and not at the maps above it.
  ASSERT_NE(factory.createTypePairCreator(typeOf<F64>(), typeOf<F64>()), nullptr);
  {
    // The inner block ends the guard before the checks, because the calls after it need memory
    // again.
    const NoMemory noMemory;
    enter<F64, F64, Modifiers::Scale>(factory);
  }
  // The pair map is still there but empty: the failed registration left no entry with a null
  // creator behind, which a later run would take for a key already entered.
  EXPECT_EQ(factory.createTypePairCreator(typeOf<F64>(), typeOf<F64>())->getCount(), 0);
  EXPECT_EQ(factory.getCreator(typeOf<F64>(), typeOf<F64>(), scaleKey()), nullptr);
  enter<F64, F64, Modifiers::Scale>(factory);
  EXPECT_NE(factory.getCreator(typeOf<F64>(), typeOf<F64>(), scaleKey()), nullptr);
}

// ---- connections of the global factory ----

class TypedConnections : public ::testing::Test {
 protected:
  // Runs before each test against the one factory of the process. Repeating it is harmless,
  // because a key that is already present keeps its creator.
  void SetUp() override {
    ConnectionFactory& factory = *ConnectionFactory::getFactory();
    enter<F64, F64, Modifiers::None>(factory);
    enter<F64, F64, Modifiers::Copy>(factory);
    enter<F64, F64, Modifiers::Scale>(factory);
    enter<F32, F64, Modifiers::None>(factory);
    enter<F32, F64, Modifiers::Scale>(factory);
    enter<F64, F32, Modifiers::None>(factory);
    enter<I32, F64, Modifiers::None>(factory);
    enter<I32, F64, Modifiers::Scale>(factory);
    enter<F32, F32, Modifiers::Copy>(factory);
    enter<Boolean, Boolean, Modifiers::None>(factory);
    enter<Boolean, Boolean, Modifiers::Copy>(factory);
  }

  // The caller owns the returned connection and gets null when none could be made, so tests wrap
  // it in a unique_ptr and check it before use.
  template <class S, class D>
  Connection* single(S* from, D* to, const Modifiers::Modifier& modifier) {
    return ConnectionFactory::createConnection(pointAt(from), pointAt(to), modifier, group);
  }
  // Source i is paired with destination i. Both lists of points end with this function, so the
  // connection must hold the addresses itself. Ownership passes to the caller.
  template <class S, class D>
  Connection* consolidated(const std::vector<S*>& from, const std::vector<D*>& to, const Modifiers::Modifier& modifier) {
    List<ConnectionPoint> froms;
    List<ConnectionPoint> tos;
    for (S* f : from) froms.pushBackItem(pointAt(f));
    for (D* t : to) tos.pushBackItem(pointAt(t));
    return ConnectionFactory::createConsolidatedConnections(froms, tos, modifier, group);
  }
  // An exchanger-to-exchanger copy from *from into *to, sending in group and receiving in
  // otherGroup.
  template <class T>
  ExchangerToExchangerConnection* exchangerCopy(T* from, T* to) {
    // The two connections differ only in their group: the first gives the addresses and the
    // sending group, the second the receiving group. Both are deleted on return, so the exchanger
    // copy must not refer to them later.
    std::unique_ptr<Connection> first(single(from, to, copy));
    std::unique_ptr<Connection> second(
        ConnectionFactory::createConnection(pointAt(from), pointAt(to), copy, otherExchanger.mDefaultInputGroup));
    // Answers null instead of dereferencing a connection that was not made, so the failure shows
    // in the caller's ASSERT.
    if (first == nullptr || second == nullptr) return nullptr;
    return ConnectionFactory::createExchangerToExchangerConnection(pointAt(from), *first, *second);
  }

  ExchangeTest::CountingExchanger exchanger;
  ExchangeTest::CountingExchanger otherExchanger;
  // These references bind to members of the two exchangers, and members are initialised in the
  // order of their declaration, so they must stay below both.
  ConnectionGroup& group = exchanger.mDefaultOutputGroup;
  ConnectionGroup& otherGroup = otherExchanger.mDefaultInputGroup;
  // Some tests tell the modifiers apart by the address of these members, as in modifier == &none.
  const Modifiers::None none;
  const Modifiers::Copy copy;
};

enum class Form { SINGLE, CONSOLIDATED, EXCHANGER_COPY, CONSOLIDATED_EXCHANGER_COPY };
const Form kForms[] = {Form::SINGLE, Form::CONSOLIDATED, Form::EXCHANGER_COPY, Form::CONSOLIDATED_EXCHANGER_COPY};
const char* nameOf(Form form) {
  switch (form) {
    case Form::SINGLE: return "single";
    case Form::CONSOLIDATED: return "consolidated";
    case Form::EXCHANGER_COPY: return "exchanger copy";
    case Form::CONSOLIDATED_EXCHANGER_COPY: return "consolidated exchanger copy";
  }
  // Reached only by a value outside the four enumerators.
  return "?";
}

// Same-type None and Copy and the exchanger copies move the bits: NaN payloads (quiet and
// signalling), infinities, -0.0 and subnormals, which a floating-point operation would change.
TEST_F(TypedConnections, SameTypeMovesKeepEveryBit) {
  const uint64_t patterns[] = {0x7ff8000000000123ull, 0x7ff0000000000001ull, 0xfff8000000000007ull, 0x7ff0000000000000ull,
                               0xfff0000000000000ull, 0x8000000000000000ull, 0x0000000000000001ull, 0x800fffffffffffffull};
  for (const Form form : kForms) {
    for (const Modifiers::Modifier* modifier : {static_cast<const Modifiers::Modifier*>(&none), static_cast<const Modifiers::Modifier*>(&copy)}) {
      // exchangerCopy builds with Copy whatever the loop's modifier is, so a pass with None would
      // only repeat the same check.
      if ((form == Form::EXCHANGER_COPY || form == Form::CONSOLIDATED_EXCHANGER_COPY) && modifier == &none) continue;
      for (const uint64_t bits : patterns) {
        SCOPED_TRACE(std::string(nameOf(form)) + " " + ExchangeTest::nameOf(modifier->getDescriptor()) + " " +
                     std::to_string(bits));
        // The neighbouring 1.0 is the second value of the consolidated forms and shows that each
        // value arrives at its own place.
        double from[2] = {fromBits(bits), 1.0};
        // 42.0 is neither the 1.0 nor one of the patterns, so a transfer that does nothing cannot
        // pass.
        double to[2] = {42.0, 42.0};
        if (form == Form::SINGLE) {
          std::unique_ptr<Connection> c(single(&from[0], &to[0], *modifier));
          ASSERT_NE(c, nullptr);
          c->doTransfer();
        } else if (form == Form::CONSOLIDATED) {
          // The pattern is in the second pair here, so this form checks an entry behind the first
          // one.
          std::unique_ptr<Connection> c(consolidated<double, double>({&from[1], &from[0]}, {&to[1], &to[0]}, *modifier));
          ASSERT_NE(c, nullptr);
          c->doTransfer();
          EXPECT_EQ(to[1], 1.0);
        } else {
          std::unique_ptr<ExchangerToExchangerConnection> e(exchangerCopy(&from[0], &to[0]));
          ASSERT_NE(e, nullptr);
          if (form == Form::EXCHANGER_COPY) {
            e->doTransfer();
          } else {
            std::unique_ptr<ExchangerToExchangerConnection> e2(exchangerCopy(&from[1], &to[1]));
            ASSERT_NE(e2, nullptr);
            List<ExchangerToExchangerConnection*> list;
            list.pushBackItem(e.get());
            list.pushBackItem(e2.get());
            std::unique_ptr<ExchangerToExchangerConnection> merged(
                ConnectionFactory::createConsolidatedExchangerToExchangerConnections(list));
            ASSERT_NE(merged, nullptr);
            merged->doTransfer();
            EXPECT_EQ(to[1], 1.0);
          }
        }
        // Compared as bits, because a NaN is unequal even to itself and -0.0 equals 0.0 as a
        // double.
        EXPECT_EQ(bitsOf(to[0]), bits);
      }
    }
  }
}

// A Boolean is moved as its byte, never loaded as a bool: a byte other than 0 and 1 (which a
// peer's buffer may hold) arrives unchanged in every form, and the sanitizers see no bool load.
TEST_F(TypedConnections, BooleansMoveAsBytes) {
  // 0x02 and 0xff are no valid bool values. Loading them as bool is undefined behaviour, and a
  // conversion would turn them into 1.
  for (const unsigned char byte : {0x02, 0xff, 0x01, 0x00}) {
    SCOPED_TRACE(static_cast<int>(byte));
    unsigned char from[2] = {byte, byte};
    // to[0] belongs to the single connection, to[1] and to[2] to the consolidated one and to[3] to
    // the exchanger copy. to[4] has no writer, so it must keep 0x5a, which shows a write that runs
    // past the end.
    unsigned char to[6] = {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
    List<ConnectionPoint> froms;
    List<ConnectionPoint> tos;
    // The points are made from addresses of unsigned char, so the test itself never reads or
    // writes a bool either.
    froms.pushBackItem(pointAtBytes<Boolean>(&from[0]));
    froms.pushBackItem(pointAtBytes<Boolean>(&from[1]));
    tos.pushBackItem(pointAtBytes<Boolean>(&to[1]));
    tos.pushBackItem(pointAtBytes<Boolean>(&to[2]));
    std::unique_ptr<Connection> s(
        ConnectionFactory::createConnection(pointAtBytes<Boolean>(&from[0]), pointAtBytes<Boolean>(&to[0]), none, group));
    std::unique_ptr<Connection> c(ConnectionFactory::createConsolidatedConnections(froms, tos, copy, group));
    std::unique_ptr<Connection> first(
        ConnectionFactory::createConnection(pointAtBytes<Boolean>(&from[0]), pointAtBytes<Boolean>(&to[3]), copy, group));
    ASSERT_TRUE(s && c && first);
    // One connection serves as both arguments, which makes group the sender and the receiver. Only
    // the moved byte and the reported type matter here.
    std::unique_ptr<ExchangerToExchangerConnection> e(
        ConnectionFactory::createExchangerToExchangerConnection(pointAtBytes<Boolean>(&from[0]), *first, *first));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getDataType(), typeOf<Boolean>());
    s->doTransfer();
    c->doTransfer();
    e->doTransfer();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(to[i], byte) << i;
    EXPECT_EQ(to[4], 0x5a);
  }
}

// Scale multiplies in double precision and stores the product as it is, in the single form and
// in the consolidated form with its one factor. In the process's mode a subnormal product is 0.
TEST_F(TypedConnections, ScaleIsOneMultiplicationStoredAsItIs) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Some rows traced: 0.1 x 3.0 is 0.30000000000000004 and is stored like that, not tidied to 0.3.
  // -3.0 x 0.0 keeps its sign as -0.0. 1e308 x 10 overflows to infinity. 1e-300 x 1e-10 would be
  // 1e-310, below the smallest normal double of about 2.2e-308, and so is expected as 0.
  const struct {
    double source;
    double factor;
    double expected;  // NaN: any NaN
  } rows[] = {
      {0.1, 1.0, 0.1},     {-0.0, 1.0, -0.0},  {2.5, 2.0, 5.0},          {3.0, 0.0, 0.0},     {-3.0, 0.0, -0.0},
      {inf, 0.0, nan},     {nan, 2.0, nan},    {1e308, 10.0, inf},       {-1e308, 10.0, -inf}, {0.1, 3.0, 0.1 * 3.0},
      {1e-300, 1e-10, 0.0}, {1.0, -1.0, -1.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.source) + " x " + std::to_string(row.factor));
    double from = row.source;
    // The decoy is the first entry of the consolidated connection and the row's value the second,
    // so the one factor must reach both entries.
    double decoy = 7.0;
    double singleTo = 42.0;
    double mergedTo[2] = {42.0, 42.0};
    const SharedPtr<Modifiers::Modifier> scale = scaleBy(row.factor);
    std::unique_ptr<Connection> s(single(&from, &singleTo, *scale));
    std::unique_ptr<Connection> c(consolidated<double, double>({&decoy, &from}, {&mergedTo[0], &mergedTo[1]}, *scale));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(c, nullptr);
    s->doTransfer();
    c->doTransfer();
    for (const double got : {singleTo, mergedTo[1]}) {
      // An expected NaN is accepted with any sign and payload, since the rows fix neither.
      if (std::isnan(row.expected)) {
        EXPECT_TRUE(std::isnan(got)) << got;
      } else {
        // The bit comparison keeps the rows for 0.0 and -0.0 apart, which EXPECT_EQ on doubles
        // would not.
        EXPECT_EQ(bitsOf(got), bitsOf(row.expected)) << got;
      }
    }
    EXPECT_EQ(bitsOf(mergedTo[0]), bitsOf(7.0 * row.factor));
  }
}

// Between unlike types None converts, and Scale's product passes through the source type before
// it reaches the destination: an integer source truncates (and wraps) it, a float source rounds
// it to a float.
TEST_F(TypedConnections, UnlikePairsConvertAndScaleInTheSourceType) {
  // The product is formed as a double and then converted to the I32 source type. 3 x 0.5 = 1.5
  // becomes 1 and arrives as 1.0, and -3 x 0.5 = -1.5 becomes -1, not -2, because the conversion
  // cuts toward zero.
  const struct {
    const char* what;
    I32 source;
    double factor;  // NaN: None
    double expected;
  } integers[] = {
      {"None", 7, NAN, 7.0},
      {"None minimum", std::numeric_limits<I32>::min(), NAN, -2147483648.0},
      {"product truncated", 3, 0.5, 1.0},
      {"negative product truncated toward zero", -3, 0.5, -1.0},
      {"product beyond the source range", 2000000000, 2.0, -2147483648.0},
  };
  for (const auto& row : integers) {
    SCOPED_TRACE(row.what);
    I32 from = row.source;
    double to = 42.0;
    // isnan is needed to recognise the None rows, since comparing with NAN by == is false even for
    // NAN itself.
    const SharedPtr<Modifiers::Modifier> modifier =
        std::isnan(row.factor) ? Modifiers::None::rebuild(NoType()) : scaleBy(row.factor);
    for (const bool merged : {false, true}) {
      // Reset for each form, or the result of the single connection would let a consolidated one
      // pass that moved nothing.
      to = 42.0;
      std::unique_ptr<Connection> c(merged ? consolidated<I32, double>({&from}, {&to}, *modifier) : single(&from, &to, *modifier));
      ASSERT_NE(c, nullptr);
      c->doTransfer();
      EXPECT_EQ(to, row.expected) << (merged ? "consolidated" : "single");
    }
  }
  // 1.0f x 0.1 is 0.1 as a double, but it is rounded to a float before it is widened again. The
  // destination gets about 0.1000000015, which is the double value of 0.1f and not 0.1.
  float tenth = 1.0f;
  double scaled = 0.0;
  std::unique_ptr<Connection> c(single(&tenth, &scaled, *scaleBy(0.1)));
  ASSERT_NE(c, nullptr);
  c->doTransfer();
  EXPECT_EQ(scaled, static_cast<double>(0.1f));
  // The other direction: None rounds the double 0.1 to the nearest float, which is exactly 0.1f.
  double precise = 0.1;
  float narrowed = 0.0f;
  std::unique_ptr<Connection> n(single(&precise, &narrowed, none));
  ASSERT_NE(n, nullptr);
  n->doTransfer();
  EXPECT_EQ(narrowed, 0.1f);
}

// Single and consolidated connections leave the counts to the core; an exchanger copy counts
// once in both groups and uncounts when deleted, and three consolidated into one leave each
// group counting one.
TEST_F(TypedConnections, OnlyExchangerCopiesCountThemselvesInTheirGroups) {
  double values[3] = {1, 2, 3};
  double targets[3] = {};
  {
    std::unique_ptr<Connection> s(single(&values[0], &targets[0], none));
    std::unique_ptr<Connection> c(consolidated<double, double>({&values[0], &values[1]}, {&targets[0], &targets[1]}, none));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(c, nullptr);
    // Checked while both connections are alive. The same check after the block shows that their
    // destructors take nothing off the count either.
    EXPECT_EQ(group.mConnectionsCount, 0);
  }
  EXPECT_EQ(group.mConnectionsCount, 0);

  List<ExchangerToExchangerConnection*> copies;
  // exchangerCopy also makes and deletes two plain connections on each pass. They are not counted,
  // so three passes give exactly three in each group.
  for (int i = 0; i < 3; ++i) {
    ExchangerToExchangerConnection* const e = exchangerCopy(&values[i], &targets[i]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(&e->mGroupSender, &group);
    EXPECT_EQ(&e->mGroupReceiver, &otherGroup);
    copies.pushBackItem(e);
  }
  EXPECT_EQ(group.mConnectionsCount, 3);
  EXPECT_EQ(otherGroup.mConnectionsCount, 3);
  ExchangerToExchangerConnection* const merged = ConnectionFactory::createConsolidatedExchangerToExchangerConnections(copies);
  ASSERT_NE(merged, nullptr);
  // The merged copy counts as one more, 3 + 1 = 4. It does not take over its members, so they stay
  // counted until the caller deletes them below.
  EXPECT_EQ(group.mConnectionsCount, 4);
  // The members go before the merged copy is used, so it must have its own record of their
  // addresses. Each deletion takes one off both groups: 4 - 3 = 1.
  for (Integer i = 0; i < copies.getCount(); ++i) delete copies[i];
  EXPECT_EQ(group.mConnectionsCount, 1);
  EXPECT_EQ(otherGroup.mConnectionsCount, 1);
  // Unlike a bare check of the moved values, this also covers the report to the groups. Each group
  // counts one connection, so a single executeTransfer completes both, and each exchanger gets its
  // ready call once.
  merged->executeTransfer();
  EXPECT_EQ(targets[2], 3.0);
  EXPECT_EQ(exchanger.readyToSendCalls, 1);
  EXPECT_EQ(otherExchanger.readyToReceiveCalls, 1);
  delete merged;
  EXPECT_EQ(group.mConnectionsCount, 0);
  EXPECT_EQ(otherGroup.mConnectionsCount, 0);
}

// A single connection's rebuilt ends carry its address, type and item type, one element and
// nothing else, and find its creator again; each rebuilt modifier is a new one equal to the one
// it was built with, whatever happened to that one afterwards.
TEST_F(TypedConnections, RebuiltEndsAndModifiersDescribeTheConnectionAsBuilt) {
  float from = 1.5f;
  double to = 0.0;
  const SharedPtr<Modifiers::Modifier> scale = scaleBy(-2.0);
  for (const Modifiers::Modifier* modifier : {static_cast<const Modifiers::Modifier*>(&none),
                                              static_cast<const Modifiers::Modifier*>(scale.get())}) {
    SCOPED_TRACE(ExchangeTest::nameOf(modifier->getDescriptor()));
    std::unique_ptr<Connection> c(single(&from, &to, *modifier));
    ASSERT_NE(c, nullptr);
    const ConnectionPoint source = c->rebuildDataPointFrom();
    const ConnectionPoint destination = c->rebuildDataPointTo();
    // The rows hold references to the two rebuilt points, which are declared before the array and
    // so outlive it.
    const struct {
      const ConnectionPoint& point;
      void* address;
      const Descriptor* type;
    } ends[] = {{source, &from, typeOf<F32>()}, {destination, &to, typeOf<F64>()}};
    for (const auto& end : ends) {
      EXPECT_EQ(end.point.instance.instance, end.address);
      EXPECT_EQ(end.point.instance.descriptor, end.type);
      EXPECT_EQ(end.point.itemDescriptor, end.type);
      EXPECT_EQ(end.point.numDataPoint, 1);
      EXPECT_EQ(end.point.group, nullptr);
      EXPECT_FALSE(end.point.instanceExtraData);
    }
    // Rebuilding twice shows that each call makes a new object, so changing one result cannot
    // reach the other or the connection.
    const SharedPtr<Modifiers::Modifier> one = c->rebuildModifier();
    const SharedPtr<Modifiers::Modifier> two = c->rebuildModifier();
    ASSERT_TRUE(one && two);
    EXPECT_NE(one.get(), two.get());
    EXPECT_EQ(one->getDescriptor(), modifier->getDescriptor());
    EXPECT_EQ(one->getUniqueKey(), modifier->getUniqueKey());
    EXPECT_EQ(two->getUniqueKey(), modifier->getUniqueKey());
    ConnectionFactory& factory = *ConnectionFactory::getFactory();
    // The rebuilt descriptors must lead to the creator that the original types lead to, so the
    // rebuilt parts name the same key again.
    EXPECT_EQ(factory.getCreator(source.instance.descriptor, destination.instance.descriptor, one->getDescriptor()),
              factory.getCreator(typeOf<F32>(), typeOf<F64>(), modifier->getDescriptor()));
  }

  std::unique_ptr<Connection> scaled(single(&from, &to, *scale));
  ASSERT_NE(scaled, nullptr);
  // The modifier is changed after the connection was built. The transfer must still use -2.0 and
  // give 1.5 x -2.0 = -3.0, where a connection holding on to the modifier would give 15.0.
  static_cast<Modifiers::Scale*>(scale.get())->factor = 10.0;
  scaled->doTransfer();
  EXPECT_EQ(to, -3.0);
  EXPECT_EQ(static_cast<const Modifiers::Scale*>(scaled->rebuildModifier().get())->factor, -2.0);

  double value = 1.0;
  std::unique_ptr<Connection> copied(single(&value, &to, copy));
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->rebuildModifier()->getDescriptor(), copyKey());
  EXPECT_EQ(copied->rebuildDataPointTo().instance.instance, &to);

  // A consolidated connection has many pairs and so no single source or destination to describe.
  // Both ends come back empty, while the factor that all entries share can still be rebuilt.
  std::unique_ptr<Connection> merged(consolidated<double, double>({&value, &value}, {&to, &to}, *scaleBy(4.0)));
  ASSERT_NE(merged, nullptr);
  for (const ConnectionPoint& end : {merged->rebuildDataPointFrom(), merged->rebuildDataPointTo()}) {
    EXPECT_FALSE(end.hasData());
    EXPECT_EQ(end.instance.descriptor, nullptr);
    EXPECT_EQ(end.itemDescriptor, nullptr);
    EXPECT_EQ(end.group, nullptr);
    EXPECT_FALSE(end.instanceExtraData);
    EXPECT_EQ(end.numDataPoint, 0);
  }
  EXPECT_EQ(static_cast<const Modifiers::Scale*>(merged->rebuildModifier().get())->factor, 4.0);
}

// A consolidated connection of n entries is one block, the entries behind the object in list
// order, moved with its one factor.
TEST_F(TypedConnections, AConsolidatedConnectionIsOneBlockOfEntriesInListOrder) {
  double from[3] = {1, 2, 3};
  double to[3] = {};
  const Memory::TagStatistics before = Memory::getTagStatistics("TypedConsolidatedConnections");
  // The destinations run backwards, so the results 30, 20, 10 show that entry i joins source i to
  // destination i of the lists and not to element i of the array.
  std::unique_ptr<Connection> merged(
      consolidated<double, double>({&from[0], &from[1], &from[2]}, {&to[2], &to[1], &to[0]}, *scaleBy(10.0)));
  ASSERT_NE(merged, nullptr);
  const Memory::TagStatistics after = Memory::getTagStatistics("TypedConsolidatedConnections");
  // One allocation under this tag for the object and its three entries together.
  EXPECT_EQ(after.allocations, before.allocations + 1);

  typedef TypedConsolidatedConnections<F64, F64, Modifiers::Scale> Made;
  // The cast to a reference throws if the creator made another class, which fails the test instead
  // of reading members that do not exist.
  const Made& made = dynamic_cast<const Made&>(*merged);
  const auto* const block = reinterpret_cast<const unsigned char*>(&made);
  const auto* const entries = reinterpret_cast<const unsigned char*>(made.mData);
  // The entries must start behind the object, at an address aligned for Data. A gap for that
  // alignment is allowed.
  EXPECT_GE(entries, block + sizeof(Made));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(entries) % alignof(Made::Data), 0u);
  // The block must have exactly the size it needs: the distance from its start to the first entry,
  // any gap included, plus three entries.
  EXPECT_EQ(after.bytes - before.bytes, static_cast<uint64_t>(entries - block) + 3 * sizeof(Made::Data));
  EXPECT_EQ(made.mDataCount, 3);

  merged->doTransfer();
  EXPECT_EQ(to[0], 30.0);
  EXPECT_EQ(to[1], 20.0);
  EXPECT_EQ(to[2], 10.0);
}

// Lists of one point act as a single connection; lists of none make a connection that does
// nothing; a destination list shorter than the source list makes none.
TEST_F(TypedConnections, ConsolidatedListsOfOneNoneOrTooFewDestinations) {
  // The same source and factor go through both forms, and the results must agree in every bit.
  for (const double source : {2.5, -7.0, 1e-3}) {
    double from = source;
    double bySingle = 0.0;
    double byMerged = 0.0;
    std::unique_ptr<Connection> s(single(&from, &bySingle, *scaleBy(3.0)));
    std::unique_ptr<Connection> c(consolidated<double, double>({&from}, {&byMerged}, *scaleBy(3.0)));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(c, nullptr);
    s->doTransfer();
    c->doTransfer();
    EXPECT_EQ(bitsOf(byMerged), bitsOf(bySingle));
  }

  const List<ConnectionPoint> nothing;
  // Empty lists give a real connection with zero entries, not null, so null keeps its meaning of a
  // refusal and the result can be transferred like any other. The factory class is called directly
  // here.
  std::unique_ptr<Connection> empty(
      TypedConsolidatedConnectionsFactory<F64, F64, Modifiers::None>::createNew(nothing, nothing, none, group));
  ASSERT_NE(empty, nullptr);
  empty->doTransfer();
  typedef TypedConsolidatedConnections<F64, F64, Modifiers::None> Made;
  EXPECT_EQ(dynamic_cast<const Made&>(*empty).mDataCount, 0);

  double a = 1.0;
  double b = 2.0;
  List<ConnectionPoint> two;
  two.pushBackItem(pointAt(&a));
  two.pushBackItem(pointAt(&b));
  List<ConnectionPoint> one;
  one.pushBackItem(pointAt(&a));
  const VornTest::LogCapture capture;
  // The extra parentheses keep the macro from splitting its argument at the commas of the template
  // argument list. With two sources and one destination the second source would have no partner.
  EXPECT_EQ((TypedConsolidatedConnectionsFactory<F64, F64, Modifiers::Scale>::createNew(two, one, *scaleBy(2.0), group)),
            nullptr);
  ConnectionFactory::CreatorBase* const creator =
      ConnectionFactory::getFactory()->getCreator(typeOf<F64>(), typeOf<F64>(), copyKey());
  ASSERT_NE(creator, nullptr);
  EXPECT_EQ(creator->createConsolidatedConnections(two, one, copy, group), nullptr);
  // One line from the Scale factory called directly and one from the registered Copy creator, so
  // both ways in refuse and log.
  EXPECT_EQ(capture.count("2 source points to 1 destination points"), 2u);
}

// A consolidated byte move (same-type None, Copy, the exchanger copies) joins the pairs that
// continue each other at both ends into one block copy, and moves what the single connections
// would, one after the other, in list order: also where a pair reads what an earlier pair of the
// same list wrote (a shift along one array, a chain through a second one), which a block copy of
// overlapping ends would not.
TEST_F(TypedConnections, ConsolidatedByteMovesJoinAdjacentPairsAndMoveWhatTheSinglesWould) {
  // Indices into one block of 24 doubles: three arrays of 8 at 0, 8 and 16.
  struct Layout {
    const char* what;
    std::vector<std::pair<int, int>> pairs;  // (from, to)
    // Pairs can share an entry only while source and destination both advance by one and the
    // joined ranges do not overlap.
    Integer entries;                         // of the consolidated None connection
  };
  // In the gap row the source jumps from 1 to 4, which starts a second entry. Shifted by two, {0,
  // 2} and {1, 3} join as 0-1 into 2-3, but adding {2, 4} would make element 2 both read and
  // written, so a new entry begins: two in all. Shifted by one, every pair would already overlap
  // the one before it, so all four stay apart.
  const Layout layouts[] = {
      {"one array into another", {{0, 8}, {1, 9}, {2, 10}, {3, 11}}, 1},
      {"reversed", {{3, 8}, {2, 9}, {1, 10}, {0, 11}}, 4},
      {"two runs with a gap", {{0, 8}, {1, 9}, {4, 10}, {5, 11}}, 2},
      {"shifted up by one in one array", {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 4},
      {"shifted down by one in one array", {{1, 0}, {2, 1}, {3, 2}, {4, 3}}, 4},
      {"shifted up by two in one array", {{0, 2}, {1, 3}, {2, 4}, {3, 5}}, 2},
      {"a chain through a second array", {{0, 8}, {1, 9}, {8, 16}, {9, 17}}, 2},
      {"onto itself", {{0, 0}, {1, 1}}, 2},
  };
  for (const Layout& layout : layouts) {
    for (const Form form : {Form::CONSOLIDATED, Form::CONSOLIDATED_EXCHANGER_COPY}) {
      for (const Modifiers::Modifier* modifier : {static_cast<const Modifiers::Modifier*>(&none), static_cast<const Modifiers::Modifier*>(&copy)}) {
        if (form == Form::CONSOLIDATED_EXCHANGER_COPY && modifier == &none) continue;
        SCOPED_TRACE(std::string(layout.what) + ", " + nameOf(form) + " " + ExchangeTest::nameOf(modifier->getDescriptor()));
        double memory[24];
        // Every element starts with a different value, so a value in the wrong place can be
        // recognised.
        for (int i = 0; i < 24; ++i) memory[i] = 100.0 + i;
        double expected[24];
        std::memcpy(expected, memory, sizeof memory);
        // The reference result moves one pair at a time in list order, so later pairs see earlier
        // writes. Shifted up by one, elements 1 to 4 all become 100, whereas a block copy that
        // preserves its source would leave 100, 101, 102, 103.
        for (const auto& [from, to] : layout.pairs) expected[to] = expected[from];

        std::vector<double*> froms;
        std::vector<double*> tos;
        for (const auto& [from, to] : layout.pairs) {
          froms.push_back(&memory[from]);
          tos.push_back(&memory[to]);
        }
        if (form == Form::CONSOLIDATED) {
          std::unique_ptr<Connection> c(consolidated<double, double>(froms, tos, *modifier));
          ASSERT_NE(c, nullptr);
          if (modifier == &none) {
            // The entry count is read only for None, where the cast names the exact class. What
            // the memory holds afterwards is checked for every form and modifier.
            EXPECT_EQ((dynamic_cast<const TypedConsolidatedConnections<F64, F64, Modifiers::None>&>(*c).mDataCount),
                      layout.entries);
          }
          c->doTransfer();
        } else {
          // This vector owns the copies, while the list passed to the creator only points at them.
          // It is declared first so that the members outlive both the list and the merged copy.
          std::vector<std::unique_ptr<ExchangerToExchangerConnection>> copies;
          List<ExchangerToExchangerConnection*> list;
          for (size_t i = 0; i < froms.size(); ++i) {
            copies.emplace_back(exchangerCopy(froms[i], tos[i]));
            ASSERT_NE(copies.back(), nullptr);
            list.pushBackItem(copies.back().get());
          }
          std::unique_ptr<ExchangerToExchangerConnection> merged(
              ConnectionFactory::createConsolidatedExchangerToExchangerConnections(list));
          ASSERT_NE(merged, nullptr);
          merged->doTransfer();
        }
        // All 24 elements are compared, those that are no destination included, so a block copy
        // that is too long shows up too.
        for (int i = 0; i < 24; ++i) EXPECT_EQ(memory[i], expected[i]) << "element " << i;
      }
    }
  }
}

// An exchanger copy reports its type, single and consolidated, and reads nothing of its second
// connection but the group: that connection's ends lie in memory that cannot be read.
TEST_F(TypedConnections, AnExchangerCopyTakesOnlyTheGroupOfItsSecondConnection) {
  const long pageSize = sysconf(_SC_PAGESIZE);
  // A page without any access right: a read or write through an address in it ends the process
  // with a fault.
  void* const guarded = mmap(nullptr, static_cast<size_t>(pageSize), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(guarded, MAP_FAILED);
  double received = -0.0;
  double sent = 1.0;
  // This connection sets the direction of the copy, from received into sent. The exchanger copy
  // takes over both addresses.
  std::unique_ptr<Connection> first(single(&received, &sent, copy));
  // Making a connection over the page is allowed, as it only notes the addresses. It is never
  // transferred.
  std::unique_ptr<Connection> second(ConnectionFactory::createConnection(
      pointAtBytes<F64>(guarded), pointAtBytes<F64>(guarded), copy, otherGroup));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  std::unique_ptr<ExchangerToExchangerConnection> e(
      ConnectionFactory::createExchangerToExchangerConnection(pointAt(&received), *first, *second));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(&e->mGroupReceiver, &otherGroup);
  // -0.0 and 0.0 compare equal, so the check below looks at the bits to see that the sign came
  // along.
  e->executeTransfer();
  EXPECT_EQ(bitsOf(sent), bitsOf(-0.0));
  EXPECT_EQ(e->getDataType(), typeOf<F64>());
  EXPECT_EQ(ExchangeTest::nameOf(e->getDataType()), "F64");

  List<ExchangerToExchangerConnection*> list;
  list.pushBackItem(e.get());
  std::unique_ptr<ExchangerToExchangerConnection> merged(ConnectionFactory::createConsolidatedExchangerToExchangerConnections(list));
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->getDataType(), typeOf<F64>());
  // The value changes after both copies were built, so this transfer must read the address again
  // and not a value kept from before.
  received = 8.0;
  merged->doTransfer();
  EXPECT_EQ(sent, 8.0);
  munmap(guarded, static_cast<size_t>(pageSize));
}

// An exchanger copy of T takes both addresses of its first connection, so it refuses a first
// connection that is not a single connection between two ends of type T; the consolidated copy
// refuses an empty list, another kind of member and members of other groups.
TEST_F(TypedConnections, ExchangerCopiesRefuseWhatTheyCannotCopy) {
  // Everything here is made for an F64 copy. widening has the wrong source type and narrowing the
  // wrong destination type, so a check of only one end would let one of them through.
  double value = 1.0;
  double other = 2.0;
  float narrow = 1.0f;
  std::unique_ptr<Connection> second(single(&value, &other, copy));
  std::unique_ptr<Connection> widening(single(&narrow, &value, none));
  std::unique_ptr<Connection> narrowing(single(&value, &narrow, none));
  std::unique_ptr<Connection> merged(consolidated<double, double>({&value, &other}, {&other, &value}, copy));
  ExchangeTest::LoggingConnection foreign(group, nullptr, "foreign");
  ASSERT_TRUE(second && widening && narrowing && merged);
  const struct {
    const char* what;
    Connection& first;
  } rows[] = {{"F32 to F64", *widening}, {"F64 to F32", *narrowing}, {"consolidated", *merged}, {"another class", foreign}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A new capture for each row, so the count of one belongs to this refusal alone.
    const VornTest::LogCapture capture;
    EXPECT_EQ(ConnectionFactory::createExchangerToExchangerConnection(pointAt(&value), row.first, *second), nullptr);
    EXPECT_EQ(capture.count("Cannot create exchanger to exchanger connection for F64"), 1u);
    // A refused copy must not stay counted, or the group would wait for a transfer that never
    // comes.
    EXPECT_EQ(group.mConnectionsCount, 0);
  }

  ConnectionFactory::CreatorBase* const creator =
      ConnectionFactory::getFactory()->getCreator(typeOf<F64>(), typeOf<F64>(), copyKey());
  ASSERT_NE(creator, nullptr);
  // Without a member there is nothing to take the two groups from, so the answer is null and not
  // an empty copy.
  EXPECT_EQ(creator->createConsolidatedExchangerToExchangerConnections(List<ExchangerToExchangerConnection*>()), nullptr);

  std::unique_ptr<ExchangerToExchangerConnection> a(exchangerCopy(&value, &other));
  std::unique_ptr<ExchangerToExchangerConnection> b(exchangerCopy(&other, &value));
  ASSERT_TRUE(a && b);
  ExchangeTest::CallLog log;
  // It sits in the same two groups as a and b, so its class is the only ground for refusing it.
  ExchangeTest::LoggingExchangerConnection logging(group, otherGroup, log, "logging");
  ExchangeTest::CountingExchanger third;
  // This connection belongs to the output group of a third exchanger, which becomes the sending
  // group of c below. The receiving group of c is group, because second was made there.
  std::unique_ptr<Connection> elsewhere(
      ConnectionFactory::createConnection(pointAt(&value), pointAt(&other), copy, third.mDefaultOutputGroup));
  ASSERT_NE(elsewhere, nullptr);
  std::unique_ptr<ExchangerToExchangerConnection> c(
      ConnectionFactory::createExchangerToExchangerConnection(pointAt(&value), *elsewhere, *second));
  ASSERT_NE(c, nullptr);
  // A consolidated copy made from a alone has the right groups and element type, but it is not a
  // single copy with one pair of addresses, so it cannot be a member in turn.
  List<ExchangerToExchangerConnection*> single1;
  single1.pushBackItem(a.get());
  std::unique_ptr<ExchangerToExchangerConnection> consolidatedCopy(
      ConnectionFactory::createConsolidatedExchangerToExchangerConnections(single1));
  ASSERT_NE(consolidatedCopy, nullptr);
  const struct {
    const char* what;
    ExchangerToExchangerConnection* member;
  } members[] = {{"another class", &logging}, {"another sender group", c.get()}, {"a consolidated copy", consolidatedCopy.get()}};
  // Read only after all candidates exist, since exchanger copies count themselves when they are
  // made. From here on, refusals must leave the number alone.
  const Integer before = group.mConnectionsCount;
  for (const auto& row : members) {
    SCOPED_TRACE(row.what);
    List<ExchangerToExchangerConnection*> list;
    // The unfit member stands between two good ones, at index 1 counted from zero, which is the
    // index the log line must name. A creator that checked only the first or the last member would
    // miss it.
    list.pushBackItem(a.get());
    list.pushBackItem(row.member);
    list.pushBackItem(b.get());
    const VornTest::LogCapture capture;
    EXPECT_EQ(creator->createConsolidatedExchangerToExchangerConnections(list), nullptr);
    EXPECT_EQ(capture.count("member 1"), 1u);
    EXPECT_EQ(group.mConnectionsCount, before);
  }
}

// Without memory every create operation answers null and constructs nothing (no group counts a
// copy); a modifier of another class than the creator's is refused with its log line.
TEST_F(TypedConnections, NoMemoryAndAWrongModifierMakeNothing) {
  // All points, lists, modifiers and existing connections are prepared while memory is available,
  // so only the create calls inside the block meet the failing allocator.
  double value = 1.0;
  double other = 2.0;
  std::unique_ptr<Connection> first(single(&value, &other, copy));
  std::unique_ptr<Connection> second(
      ConnectionFactory::createConnection(pointAt(&value), pointAt(&other), copy, otherGroup));
  std::unique_ptr<ExchangerToExchangerConnection> copyOne(exchangerCopy(&value, &other));
  ASSERT_TRUE(first && second && copyOne);
  List<ExchangerToExchangerConnection*> copies;
  copies.pushBackItem(copyOne.get());
  List<ConnectionPoint> froms;
  List<ConnectionPoint> tos;
  froms.pushBackItem(pointAt(&value));
  tos.pushBackItem(pointAt(&other));
  const SharedPtr<Modifiers::Modifier> scale = scaleBy(2.0);
  const ConnectionPoint from = pointAt(&value);
  const ConnectionPoint to = pointAt(&other);
  // copyOne is the only counted connection and counts once in each group, so this one number also
  // serves for otherGroup below.
  const Integer counted = group.mConnectionsCount;
  {
    // Covers all four kinds of connection. Each must answer null without having entered itself in
    // a group.
    const NoMemory noMemory;
    EXPECT_EQ(ConnectionFactory::createConnection(from, to, none, group), nullptr);
    EXPECT_EQ(ConnectionFactory::createConnection(from, to, *scale, group), nullptr);
    EXPECT_EQ(ConnectionFactory::createConsolidatedConnections(froms, tos, *scale, group), nullptr);
    EXPECT_EQ(ConnectionFactory::createExchangerToExchangerConnection(from, *first, *second), nullptr);
    EXPECT_EQ(ConnectionFactory::createConsolidatedExchangerToExchangerConnections(copies), nullptr);
  }
  EXPECT_EQ(group.mConnectionsCount, counted);
  EXPECT_EQ(otherGroup.mConnectionsCount, counted);

  ConnectionFactory::CreatorBase* const scaleCreator =
      ConnectionFactory::getFactory()->getCreator(typeOf<F64>(), typeOf<F64>(), scaleKey());
  ASSERT_NE(scaleCreator, nullptr);
  const VornTest::LogCapture capture;
  // The creator is called directly with a modifier that does not match its key. It must look at
  // the modifier's class before reading a factor from it, since None and Copy are not Scale
  // objects.
  EXPECT_EQ(scaleCreator->createConnection(pointAt(&value), pointAt(&other), none, group), nullptr);
  EXPECT_EQ(scaleCreator->createConsolidatedConnections(froms, tos, copy, group), nullptr);
  EXPECT_EQ(capture.count("using Vorn::Modifiers::None where Vorn::Modifiers::Scale is registered"), 1u);
  EXPECT_EQ(capture.count("using Vorn::Modifiers::Copy where Vorn::Modifiers::Scale is registered"), 1u);
  // Exactly two lines in all: each refusal logs once and nothing else is written.
  EXPECT_EQ(capture.texts().size(), 2u);
}

// Exchanged-data slots are packed without alignment: connections to and from slots at odd
// offsets move the right values in every form.
TEST_F(TypedConnections, SlotsAtOddOffsetsMoveTheirValues) {
  ExchangedData store;
  // The one-byte slot at offset 0 pushes every later slot to an odd offset: 1, then 1 + 8 = 9, 9 +
  // 4 = 13, 13 + 4 = 17 and 17 + 8 = 25.
  ASSERT_NE(store.addData(typeOf<U8>(), 1), nullptr);
  void* const f64 = store.addData(typeOf<F64>(), 1);     // offset 1
  void* const f32 = store.addData(typeOf<F32>(), 1);     // offset 9
  void* const i32 = store.addData(typeOf<I32>(), 1);     // offset 13
  void* const f64b = store.addData(typeOf<F64>(), 1);    // offset 17
  void* const f64c = store.addData(typeOf<F64>(), 1);    // offset 25
  ASSERT_TRUE(f64 && f32 && i32 && f64b && f64c);
  // The offsets alone do not prove misalignment, so the address itself is checked before the test
  // relies on it.
  ASSERT_EQ(reinterpret_cast<uintptr_t>(f64) % 2, 1u);
  const I32 integer = -7;
  // Slots are filled and read with memcpy, as a plain access through an I32 or double pointer
  // would need an aligned address.
  std::memcpy(i32, &integer, sizeof integer);
  double local = 3.75;
  double back = 0.0;

  // The steps build on each other and must run in this order: 3.75 x 2.0 = 7.5 goes into the first
  // slot, on as a float, times 0.5 back to 3.75, and then into back. All these values are exact in
  // both types. The I32 step stands apart from that chain.
  const struct {
    const char* what;
    ConnectionPoint from;
    ConnectionPoint to;
    SharedPtr<Modifiers::Modifier> modifier;
  } chain[] = {
      {"F64 into a slot, scaled", pointAt(&local), pointAtBytes<F64>(f64), scaleBy(2.0)},
      {"slot F64 to slot F32", pointAtBytes<F64>(f64), pointAtBytes<F32>(f32), Modifiers::None::rebuild(NoType())},
      {"slot F32 to slot F64, scaled", pointAtBytes<F32>(f32), pointAtBytes<F64>(f64b), scaleBy(0.5)},
      {"slot I32 to slot F64, scaled", pointAtBytes<I32>(i32), pointAtBytes<F64>(f64c), scaleBy(1.5)},
      {"slot copy", pointAtBytes<F64>(f64b), pointAt(&back), Modifiers::Copy::rebuild(NoType())},
  };
  for (const bool merged : {false, true}) {
    // The first slot and the final variable are cleared so that the second pass has to carry the
    // value through again.
    std::memset(f64, 0, sizeof(double));
    back = 0.0;
    for (const auto& step : chain) {
      SCOPED_TRACE(std::string(step.what) + (merged ? " (consolidated)" : ""));
      List<ConnectionPoint> froms;
      List<ConnectionPoint> tos;
      froms.pushBackItem(step.from);
      tos.pushBackItem(step.to);
      std::unique_ptr<Connection> c(merged ? ConnectionFactory::createConsolidatedConnections(froms, tos, *step.modifier, group)
                                           : ConnectionFactory::createConnection(step.from, step.to, *step.modifier, group));
      ASSERT_NE(c, nullptr);
      c->doTransfer();
    }
    double scaledInteger = 0.0;
    std::memcpy(&scaledInteger, f64c, sizeof scaledInteger);
    EXPECT_EQ(back, 3.75);
    EXPECT_EQ(scaledInteger, -10.0);  // -7 x 1.5 = -10.5, truncated as an I32
  }

  // The first slot still holds 7.5 from the last pass. Copying it to the last slot replaces the
  // -10.0 there, so the check at the end cannot pass on an old value.
  std::unique_ptr<Connection> first(ConnectionFactory::createConnection(pointAtBytes<F64>(f64), pointAtBytes<F64>(f64c), copy, group));
  ASSERT_NE(first, nullptr);
  std::unique_ptr<ExchangerToExchangerConnection> e(
      ConnectionFactory::createExchangerToExchangerConnection(pointAtBytes<F64>(f64), *first, *first));
  ASSERT_NE(e, nullptr);
  e->doTransfer();
  double copied = 0.0;
  std::memcpy(&copied, f64c, sizeof copied);
  EXPECT_EQ(copied, 7.5);
}

// The step allocates nothing, in any form.
TEST_F(TypedConnections, AMillionStepsAllocateNothing) {
  double from[16];
  double to[16];
  std::vector<double*> froms;
  std::vector<double*> tos;
  for (int i = 0; i < 16; ++i) {
    from[i] = i;
    froms.push_back(&from[i]);
    tos.push_back(&to[i]);
  }
  float narrow = 0.0f;
  std::unique_ptr<Connection> none1(single(&from[0], &to[0], none));
  std::unique_ptr<Connection> scale1(single(&from[1], &to[1], *scaleBy(1.0000001)));
  std::unique_ptr<Connection> narrowing(single(&from[2], &narrow, none));
  std::unique_ptr<Connection> merged(consolidated<double, double>(froms, tos, *scaleBy(0.5)));
  std::unique_ptr<ExchangerToExchangerConnection> copy1(exchangerCopy(&from[3], &to[3]));
  ASSERT_TRUE(none1 && scale1 && narrowing && merged && copy1);
  List<ExchangerToExchangerConnection*> list;
  list.pushBackItem(copy1.get());
  std::unique_ptr<ExchangerToExchangerConnection> mergedCopies(ConnectionFactory::createConsolidatedExchangerToExchangerConnections(list));
  ASSERT_NE(mergedCopies, nullptr);
  // The count is taken after every connection has been made, and the loop contains nothing but
  // transfers, so any difference comes from them.
  const uint64_t before = VornTest::allocationCount();
  for (int step = 0; step < 1000000; ++step) {
    none1->doTransfer();
    scale1->doTransfer();
    narrowing->doTransfer();
    // Writes all sixteen destinations and so overwrites to[0] and to[1] from the calls before it.
    // It is the only writer of to[15], which ends as 15 x 0.5 = 7.5 and proves that the steps did
    // move data.
    merged->doTransfer();
    copy1->doTransfer();
    mergedCopies->doTransfer();
  }
  EXPECT_EQ(VornTest::allocationCount(), before);
  EXPECT_EQ(to[15], 7.5);
}

}  // namespace
