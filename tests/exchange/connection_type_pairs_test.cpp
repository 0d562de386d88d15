// The registration of every type pair: the keys it enters (spelled out here as data, apart from
// the production lists), that a later run changes nothing, and the Boolean, byte and single-bit
// connections that its creators make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "exchange/connections/ConnectionFactory.h"
#include "framework/reflection/BitDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "numeric/LargeArray.h"
#include "numeric/Vector.h"
#include "tests/exchange/exchange_doubles.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/pair_checks.h"
#include "tests/support/test_support.h"

using namespace Vorn;
using VornTest::LogCapture;

namespace {

// The six policies that a quantized line is multiplied by. PresentAndAbsentKeys reuses the list
// and tells the two families apart by the substring "Unsigned", so a new entry has to keep that
// spelling scheme. Adding one entry raises the totals in OneRunEntersEveryKeyOfTheOrder by 40:
// four quantized lines, two modifiers, five shapes.
const char* const kQuantizers[] = {
    "BinaryQuantizer::Unsigned::Fast",   "BinaryQuantizer::Unsigned::FastSaturated", "BinaryQuantizer::Unsigned::Accurate",
    "BinaryQuantizer::Signed::Fast",     "BinaryQuantizer::Signed::FastSaturated",   "BinaryQuantizer::Signed::Accurate",
};

// One line of the order: its element names ("Q16" a quantized value over I16, "QU16" over U16,
// "Bit" the eight positions) and its modifiers.
struct ExpectedLine {
  const char* from;
  const char* to;
  // Expanded in this order inside a shape, or inside a bit line before the eight positions. The
  // text is appended to "Vorn::Modifiers::", so it has to be the bare class name.
  std::vector<const char*> modifiers;
};

// Built on the first call and shared by reference afterwards, so callers can hold the result for
// the whole run.
const std::vector<ExpectedLine>& expectedLines() {
  // Copy stands only on lines whose two ends have the same name, while None is on every line. A
  // pair with Copy but no Scale is Boolean to Boolean; Threshold belongs to F64 into a bit alone.
  static const std::vector<ExpectedLine> lines = {
      {"F64", "F64", {"None", "Copy", "Scale"}},  {"QU16", "F64", {"None", "Scale"}},
      {"Q16", "F64", {"None", "Scale"}},          {"F32", "F32", {"None", "Copy", "Scale"}},
      {"I32", "F64", {"None", "Scale"}},          {"F64", "I32", {"None", "Scale"}},
      {"U32", "F64", {"None", "Scale"}},          {"F64", "U32", {"None", "Scale"}},
      {"F64", "U16", {"None", "Scale"}},          {"U16", "F64", {"None", "Scale"}},
      {"F64", "U8", {"None", "Scale"}},           {"U32", "U32", {"None", "Copy", "Scale"}},
      {"U32", "U64", {"None", "Scale"}},          {"I32", "I32", {"None", "Copy", "Scale"}},
      {"U64", "F64", {"None", "Scale"}},          {"F64", "U64", {"None", "Scale"}},
      {"S64", "U64", {"None", "Scale"}},          {"U64", "U64", {"None", "Copy", "Scale"}},
      {"U8", "U8", {"None", "Copy", "Scale"}},    {"F64", "Q16", {"None", "Scale"}},
      {"F64", "QU16", {"None", "Scale"}},         {"F64", "F32", {"None", "Scale"}},
      {"F32", "F64", {"None", "Scale"}},          {"Boolean", "Boolean", {"None", "Copy"}},
      {"Boolean", "U8", {"None"}},                {"U8", "Boolean", {"None"}},
      {"Bit", "Boolean", {"None"}},               {"Boolean", "Bit", {"None"}},
      {"F64", "Bit", {"None", "Threshold"}},      {"Bit", "F64", {"None"}},
      {"U16", "U16", {"None", "Copy", "Scale"}},  {"I8", "I8", {"None", "Copy", "Scale"}},
      {"I16", "I16", {"None", "Copy", "Scale"}},  {"S64", "S64", {"None", "Copy", "Scale"}},
      {"F64", "I8", {"None", "Scale"}},           {"F64", "I16", {"None", "Scale"}},
      {"F64", "S64", {"None", "Scale"}},          {"U8", "F64", {"None", "Scale"}},
      {"I8", "F64", {"None", "Scale"}},           {"I16", "F64", {"None", "Scale"}},
      {"S64", "F64", {"None", "Scale"}},
  };
  return lines;
}

bool isQuantized(const std::string& name) { return name == "Q16" || name == "QU16"; }

// Shape 0 is the bare element, 1 to 3 are vectors of 2 to 4 elements, and anything else is a run.
// For example, shaped("U8", 2) gives "Vector<U8,3>". The text is compared with descriptor names,
// so spacing and the Vorn:: prefix, present on the run but not on the vector, matter.
std::string shaped(const std::string& element, int shape) {
  switch (shape) {
    case 0: return element;
    case 1: case 2: case 3: return "Vector<" + element + "," + std::to_string(shape + 1) + ">";
    default: return "Vorn::LargeArray<" + element + ">";
  }
}

// The tag picks only the storage type; the policy is independent of it. Signed policies over U16
// and unsigned ones over I16 are therefore generated too: "QU16" with Signed::Fast gives
// "TypedQuantizedValue<BinaryQuantizer::Signed::Fast,U16>".
std::string quantized(const std::string& tag, const char* quantizer) {
  return std::string("TypedQuantizedValue<") + quantizer + "," + (tag == "Q16" ? "I16" : "U16") + ">";
}

// "from -> to : modifier" for every key of the order, in the order.
std::vector<std::string> expectedKeys() {
  std::vector<std::string> keys;
  const auto add = [&keys](const std::string& from, const std::string& to, const char* modifier) {
    keys.push_back(from + " -> " + to + " : Vorn::Modifiers::" + modifier);
  };
  for (const ExpectedLine& line : expectedLines()) {
    const std::string from = line.from;
    const std::string to = line.to;
    // A bit line is multiplied by eight positions in place of the five shapes. F64 to Bit with
    // None and Threshold gives 16 keys, and the continue below keeps it from also being expanded
    // as a vector or run.
    if (from == "Bit" || to == "Bit") {
      for (const char* modifier : line.modifiers) {
        for (int p = 0; p < 8; ++p) {
          const std::string bit = "PositionedBit<" + std::to_string(p) + ">";
          // Only the end spelled "Bit" is replaced by the position. No line has a bit at both
          // ends, so the other end keeps its element name.
          add(from == "Bit" ? bit : from, to == "Bit" ? bit : to, modifier);
        }
      }
      continue;
    }
    for (int shape = 0; shape < 5; ++shape) {
      for (const char* modifier : line.modifiers) {
        // The policy goes inside the shape, giving "Vector<TypedQuantizedValue<...>,4>" and not a
        // quantized vector. One such line yields 5 shapes x 2 modifiers x 6 policies = 60 keys; a
        // plain line with three modifiers yields 15.
        if (isQuantized(from) || isQuantized(to)) {
          for (const char* q : kQuantizers) {
            add(shaped(isQuantized(from) ? quantized(from, q) : from, shape),
                shaped(isQuantized(to) ? quantized(to, q) : to, shape), modifier);
          }
        } else {
          add(shaped(from, shape), shaped(to, shape), modifier);
        }
      }
    }
  }
  return keys;
}

// One registered entry flattened out of the factory's nested maps. The pointers are borrowed: the
// creator is valid only while the factory it was read from lives.
struct Key {
  const Descriptor* from;
  const Descriptor* to;
  const Descriptor* modifier;
  ConnectionFactory::CreatorBase* creator;
  // Must produce the same format as the add lambda in expectedKeys, since the two are compared as
  // strings.
  std::string text() const {
    return ExchangeTest::nameOf(from) + " -> " + ExchangeTest::nameOf(to) + " : " + ExchangeTest::nameOf(modifier);
  }
};

// Walks the three map levels, source type, then destination type, then modifier, where an
// iterator's index is the key and its value the next level down. The result keeps the maps' own
// iteration order, not the order of expectedLines.
std::vector<Key> keysOf(ConnectionFactory& factory) {
  std::vector<Key> keys;
  for (int i = 0; i < factory.mTypeCreators.getCount(); ++i) {
    const auto source = factory.mTypeCreators.getIterator(i);
    for (int j = 0; j < source->value->getCount(); ++j) {
      const auto pair = source->value->getIterator(j);
      for (int k = 0; k < pair->value->getCount(); ++k) {
        const auto entry = pair->value->getIterator(k);
        keys.push_back(Key{source->index, pair->index, entry->index, entry->value});
      }
    }
  }
  return keys;
}

// Sorting takes the maps' iteration order out of the comparison. Repeated texts are kept, so
// comparing with the sorted expected list reveals a missing, an extra and a doubled key alike.
std::vector<std::string> sortedTexts(const std::vector<Key>& keys) {
  std::vector<std::string> texts;
  for (const Key& key : keys) texts.push_back(key.text());
  std::sort(texts.begin(), texts.end());
  return texts;
}

const Descriptor* named(const char* name) { return Descriptors::get(String(name)); }

TEST(ConnectionTypePairs, OneRunEntersEveryKeyOfTheOrder) {
  ConnectionFactory factory;
  // This form fills the factory it is given, so the test counts the keys of a fresh local factory
  // and is not affected by what other tests registered.
  EXPECT_TRUE(ConnectionFactoryregisterAllDataTypes(factory)) << "the run says it entered every key";
  const std::vector<Key> keys = keysOf(factory);
  std::vector<std::string> expected = expectedKeys();
  // The sum behind 650: the plain lines carry 74 modifiers, times 5 shapes = 370; the four
  // quantized lines give 4 x 60 = 240; the bit lines carry 5 modifiers, times 8 positions = 40. A
  // change to expectedLines has to change this number and the two counts below with it.
  ASSERT_EQ(expected.size(), 650u);
  // Checked apart from the size, because a line entered twice by mistake in the table could
  // otherwise hide a line left out.
  EXPECT_EQ(std::set<std::string>(expected.begin(), expected.end()).size(), 650u) << "the order repeats no key";
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sortedTexts(keys), expected);
  // Counts keys, not occurrences: a key whose two ends both contain the fragment would still count
  // once.
  const auto count = [&keys](const char* fragment) {
    return std::count_if(keys.begin(), keys.end(),
                         [fragment](const Key& key) { return key.text().find(fragment) != std::string::npos; });
  };
  EXPECT_EQ(count("PositionedBit<"), 40);
  EXPECT_EQ(count("TypedQuantizedValue<"), 240);
  // A set of addresses: two keys sharing one creator would make it smaller than the list of keys.
  std::set<ConnectionFactory::CreatorBase*> objects;
  for (const Key& key : keys) objects.insert(key.creator);
  EXPECT_EQ(objects.size(), keys.size()) << "every key holds a creator object of its own";
}

TEST(ConnectionTypePairs, ALaterRunChangesNothingAndAnEarlierKeyKeepsItsCreator) {
  ConnectionFactory factory;
  ConnectionFactoryregisterAllDataTypes(factory);
  const std::vector<Key> first = keysOf(factory);
  EXPECT_TRUE(ConnectionFactoryregisterAllDataTypes(factory)) << "every key is there, entered before";
  const std::vector<Key> second = keysOf(factory);
  ASSERT_EQ(second.size(), first.size());
  // Entries are matched by position in the walk, so this also requires that the second run leaves
  // the iteration order alone. Comparing creator addresses shows that no entry was replaced by a
  // new object of the same class.
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i].creator, first[i].creator) << first[i].text();

  // A factory that holds (F64, F64, None) beforehand keeps that creator and gains the others.
  ConnectionFactory prefilled;
  const Descriptor* const f64 = DescriptorHelper<F64>::getDescriptor();
  // Creates the inner map for the pair ahead of the registration, so the run meets an existing
  // pair with one modifier filled and has to add Copy and Scale beside it.
  ConnectionFactory::TypePairCreator* const pair = prefilled.createTypePairCreator(f64, f64);
  ASSERT_NE(pair, nullptr);
  ExchangeTest::NullCreator* const held = new ExchangeTest::NullCreator();  // the prefilled factory's from here on
  ASSERT_NE(pair->insertItem(Modifiers::None::getClassDescriptor(), held), nullptr);
  ConnectionFactoryregisterAllDataTypes(prefilled);
  // Compares the address, as a replaced creator would still answer the lookup with something
  // non-null.
  EXPECT_EQ(prefilled.getCreator(f64, f64, Modifiers::None::getClassDescriptor()), held);
  // The same total as for an empty factory: the one key held before plus the 649 that the run
  // adds.
  EXPECT_EQ(keysOf(prefilled).size(), 650u);
}

// Present and absent keys, and the classes of their creators.
TEST(ConnectionTypePairs, PresentAndAbsentKeys) {
  ConnectionFactory factory;
  ConnectionFactoryregisterAllDataTypes(factory);
  struct Row {
    const char* from;
    const char* to;
    const char* modifier;
    bool present;
  };
  // The absent rows cover the ways a key can fail to exist: a modifier the pair lacks (I32 to F64
  // has no Copy), a direction or type pair not listed (U64 to U32), two different shapes, a bit
  // into itself, the bare name "Bit" in place of a position, a quantized type into itself, and a
  // policy outside the six.
  const Row rows[] = {
      {"F64", "F64", "Copy", true},
      {"Vector<I32,3>", "Vector<F64,3>", "Scale", true},
      {"Vorn::LargeArray<U8>", "Vorn::LargeArray<U8>", "Copy", true},
      {"Boolean", "U8", "None", true},
      {"PositionedBit<5>", "Boolean", "None", true},
      {"F64", "PositionedBit<0>", "Threshold", true},
      {"F64", "TypedQuantizedValue<BinaryQuantizer::Unsigned::Fast,U16>", "Scale", true},
      {"Vector<TypedQuantizedValue<BinaryQuantizer::Signed::Accurate,U16>,4>", "Vector<F64,4>", "None", true},
      {"I32", "F64", "Copy", false},
      {"Boolean", "Boolean", "Scale", false},
      {"Boolean", "U8", "Scale", false},
      {"Boolean", "U8", "Copy", false},
      {"U8", "Boolean", "Copy", false},
      {"F32", "I32", "None", false},
      {"U16", "I16", "None", false},
      {"U64", "U32", "Scale", false},
      {"U64", "S64", "None", false},
      {"Vector<F64,2>", "Vector<F64,3>", "None", false},
      {"Vector<F64,2>", "F64", "None", false},
      {"F64", "PositionedBit<3>", "Scale", false},
      {"PositionedBit<3>", "PositionedBit<3>", "Copy", false},
      {"F64", "Bit", "None", false},
      {"TypedQuantizedValue<BinaryQuantizer::Signed::Fast,I16>", "TypedQuantizedValue<BinaryQuantizer::Signed::Fast,I16>",
       "Copy", false},
      {"F64", "TypedQuantizedValue<BinaryQuantizer::Unsigned::FastWithMask,U16>", "None", false},
  };
  for (const Row& row : rows) {
    const std::string modifier = std::string("Vorn::Modifiers::") + row.modifier;
    const Descriptor* const from = named(row.from);
    const Descriptor* const to = named(row.to);
    // Names are resolved to descriptors first, so a row tests the lookup by descriptor that the
    // factory itself uses.
    const bool found = factory.getCreator(from, to, named(modifier.c_str())) != nullptr;
    EXPECT_EQ(found, row.present) << row.from << " -> " << row.to << " : " << row.modifier;
  }
  // No vector or large-array key has a bit end.
  for (const Key& key : keysOf(factory)) {
    const std::string text = key.text();
    if (text.find("PositionedBit<") == std::string::npos) continue;
    EXPECT_EQ(text.find("Vector<"), std::string::npos) << text;
    EXPECT_EQ(text.find("LargeArray<"), std::string::npos) << text;
  }

  const Descriptor* const f64 = named("F64");
  const Descriptor* const none = Modifiers::None::getClassDescriptor();
  const Descriptor* const threshold = Modifiers::Threshold::getClassDescriptor();
  // Two kinds at one position are two classes; eight positions of one kind, eight objects of one
  // class.
  EXPECT_NE(typeid(*factory.getCreator(f64, named("PositionedBit<2>"), none)),
            typeid(*factory.getCreator(f64, named("PositionedBit<2>"), threshold)));
  // Collects addresses while the loop compares dynamic types through typeid, which together
  // separate "same class" from "same object".
  std::set<ConnectionFactory::CreatorBase*> positions;
  for (int p = 0; p < 8; ++p) {
    ConnectionFactory::CreatorBase* const creator =
        factory.getCreator(f64, PositionedBitDescriptor::getPositionDescriptor(p), threshold);
    ASSERT_NE(creator, nullptr);
    EXPECT_EQ(typeid(*creator), typeid(*factory.getCreator(f64, named("PositionedBit<0>"), threshold)));
    positions.insert(creator);
  }
  EXPECT_EQ(positions.size(), 8u);
  // A crossed and the natural key of one policy: distinct objects of one class, the natural one.
  for (const char* q : kQuantizers) {
    // The storage whose signedness agrees with the policy: U16 for an unsigned policy, I16 for a
    // signed one. The crossed name below swaps them, so Signed::Fast is natural over I16 and
    // crossed over U16.
    const std::string natural = std::string("TypedQuantizedValue<") + q + "," +
                                (std::string(q).find("Unsigned") != std::string::npos ? "U16" : "I16") + ">";
    const std::string crossed = std::string("TypedQuantizedValue<") + q + "," +
                                (std::string(q).find("Unsigned") != std::string::npos ? "I16" : "U16") + ">";
    for (const char* modifier : {"Vorn::Modifiers::None", "Vorn::Modifiers::Scale"}) {
      // True looks up F64 into the quantized type, false the way back out of it. With two
      // modifiers and six policies that makes 24 comparisons of a natural key with its crossed
      // one.
      for (const bool quantizing : {false, true}) {
        ConnectionFactory::CreatorBase* const a =
            quantizing ? factory.getCreator(f64, named(natural.c_str()), named(modifier))
                       : factory.getCreator(named(natural.c_str()), f64, named(modifier));
        ConnectionFactory::CreatorBase* const b =
            quantizing ? factory.getCreator(f64, named(crossed.c_str()), named(modifier))
                       : factory.getCreator(named(crossed.c_str()), f64, named(modifier));
        ASSERT_NE(a, nullptr) << natural;
        ASSERT_NE(b, nullptr) << crossed;
        EXPECT_NE(a, b);
        // An equal dynamic type means that the storage named in the key does not change which
        // class serves it; the policy, direction and modifier do the choosing.
        EXPECT_EQ(typeid(*a), typeid(*b)) << crossed;
      }
    }
  }
}

// ---- Boolean and byte connections ----

class BooleanAndBytes : public ::testing::Test {
 protected:
  // Fills the factory that the static createConnection and getFactory work with. It runs before
  // each test, so it depends on repeated registration being harmless.
  void SetUp() override { ConnectionFactory::registerAllDataTypes(); }

  // Shape T's connection from from to to under modifier, one step; false when none is made.
  template <class S, class D>
  bool step(void* from, void* to, const Modifiers::Modifier& modifier, Integer count = 1) {
    // The connection lives only for this call. S and D may be vector or run types, and count is
    // given to both ends, so they always have equal length.
    std::unique_ptr<Connection> connection(ConnectionFactory::createConnection(
        ExchangeTest::pointOf<S>(from, count), ExchangeTest::pointOf<D>(to, count), modifier, exchanger.mDefaultOutputGroup));
    if (connection == nullptr) return false;
    // The callers inspect the destination right after this returns, so the push has to finish the
    // transfer before it comes back.
    connection->doPush();
    return true;
  }

  // Supplies the output group that the connections are made in. Connections are locals of the test
  // bodies or of step, so they are destroyed before this member, which they refer to.
  ExchangeTest::CountingExchanger exchanger;
  const Modifiers::None none;
  const Modifiers::Copy copy;
};

// Bytes 0, 1, 2, 128, 255 through each pair in every shape: only a byte into a Boolean turns
// them into 0 and 1.
TEST_F(BooleanAndBytes, OnlyAByteIntoABooleanNormalises) {
  // 2 and 128 are the telling values: keeping only the lowest bit would turn both into 0, whereas
  // a test for non-zero gives 1.
  const unsigned char bytes[] = {0, 1, 2, 128, 255};
  struct Row {
    const char* name;
    int pair;  // 0 Boolean -> Boolean, 1 Boolean -> U8, 2 U8 -> Boolean, 3 U8 -> U8
    bool withCopy;
    bool normalises;
  };
  const Row rows[] = {{"Boolean -> Boolean None", 0, false, false}, {"Boolean -> Boolean Copy", 0, true, false},
                      {"Boolean -> U8 None", 1, false, false},      {"U8 -> Boolean None", 2, false, true},
                      {"U8 -> U8 None", 3, false, false},           {"U8 -> U8 Copy", 3, true, false}};
  for (const Row& row : rows) {
    // None and Copy are unrelated classes to the conditional operator, so one arm is cast to their
    // common base. Both arms are then lvalues of that base, and the reference binds to the
    // fixture's member without a copy.
    const Modifiers::Modifier& modifier = row.withCopy ? static_cast<const Modifiers::Modifier&>(copy) : none;
    for (int shape = 0; shape < 5; ++shape) {
      // Elements per shape: 1, then 2, 3 and 4 for the vectors, and 9 for the run, a length that
      // no vector shape has.
      const size_t n = shape == 0 ? 1 : shape < 4 ? static_cast<size_t>(shape + 1) : 9;
      for (unsigned char byte : bytes) {
        ExchangeTest::PackedElements<U8> from(n, 0, byte);
        // 0x5A is none of the tested bytes and neither 0 nor 1, so it cannot pass for a
        // transferred or normalised value.
        ExchangeTest::PackedElements<U8> to(n, 1, 0x5A);
        // The element types must be known at compile time while the shape is a loop variable, so
        // the lambda is a template over the types and switches on the shape. Only the run passes n
        // as its count; a vector is one element whose type already holds its length.
        const auto run = [&]<class S, class D>() {
          switch (shape) {
            case 0: return step<S, D>(from.at(), to.at(), modifier);
            case 1: return step<Vector<S, 2>, Vector<D, 2>>(from.at(), to.at(), modifier);
            case 2: return step<Vector<S, 3>, Vector<D, 3>>(from.at(), to.at(), modifier);
            case 3: return step<Vector<S, 4>, Vector<D, 4>>(from.at(), to.at(), modifier);
            default: return step<LargeArray<S>, LargeArray<D>>(from.at(), to.at(), modifier, static_cast<Integer>(n));
          }
        };
        bool made = false;
        switch (row.pair) {
          // The lambda takes no arguments from which S and D could be deduced, so they are named
          // explicitly in a call to its operator.
          case 0: made = run.template operator()<Boolean, Boolean>(); break;
          case 1: made = run.template operator()<Boolean, U8>(); break;
          case 2: made = run.template operator()<U8, Boolean>(); break;
          default: made = run.template operator()<U8, U8>(); break;
        }
        ASSERT_TRUE(made) << row.name << " shape " << shape;
        // For byte 128 this is 1 out of U8 to Boolean and 128 out of the other pairs, Boolean to
        // Boolean included.
        const U8 expected = row.normalises ? static_cast<U8>(byte != 0) : byte;
        // The unary plus promotes the byte to int, so that a failure prints a number and not a
        // character.
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(+to.get(i), +expected) << row.name << " shape " << shape << " byte " << +byte;
        EXPECT_TRUE(to.untouched(n)) << row.name << " writes past its end";
      }
    }
  }
}

TEST_F(BooleanAndBytes, ByteScaleKeepsTheLowBitsOfTheTruncatedProduct) {
  struct Row {
    double factor;
    U8 in;
    U8 out;
  };
  // The product is cut toward zero and then reduced modulo 256: 0.5 x 255 = 127.5 gives 127, 2 x
  // 200 = 400 gives 400 - 256 = 144, and -1 x 1 = -1 gives 255. Nothing saturates.
  const Row rows[] = {{0.5, 3, 1},   {0.5, 255, 127}, {2.0, 200, 144}, {-1.0, 1, 255}, {-1.0, 0, 0},
                      {1.0, 77, 77}, {1.0, 255, 255}, {0.0, 200, 0},   {2.5, 3, 7}};
  for (const Row& row : rows) {
    const SharedPtr<Modifiers::Modifier> scale = Modifiers::Scale::rebuild({row.factor});
    U8 from = row.in;
    U8 to = 0x5A;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    ASSERT_TRUE((step<U8, U8>(&from, &to, *scale)));
    EXPECT_EQ(+to, +row.out) << row.factor << " x " << +row.in;
  }
  const SharedPtr<Modifiers::Modifier> twice = Modifiers::Scale::rebuild({2.0});
  U8 vector[4] = {1, 2, 128, 255};
  U8 result[4] = {};
  ASSERT_TRUE((step<Vector<U8, 4>, Vector<U8, 4>>(vector, result, *twice)));
  // Doubling gives 2, 4, 256 and 510; the last two wrap to 0 and 254. The elements wrap
  // separately, with no carry into a neighbour.
  EXPECT_EQ(std::vector<int>(result, result + 4), (std::vector<int>{2, 4, 0, 254}));
  // A run of 0 elements writes nothing (the factory types such a point as an element: its creator
  // is asked directly).
  U8 run[3] = {9, 9, 9};
  U8 target[3] = {7, 7, 7};
  const Descriptor* const runs = DescriptorHelper<LargeArray<U8>>::getDescriptor();
  ConnectionFactory::CreatorBase* const creator =
      ConnectionFactory::getFactory()->getCreator(runs, runs, Modifiers::Scale::getClassDescriptor());
  ASSERT_NE(creator, nullptr);
  std::unique_ptr<Connection> empty(creator->createConnection(ExchangeTest::pointOf<LargeArray<U8>>(run, 0),
                                                              ExchangeTest::pointOf<LargeArray<U8>>(target, 0), *twice,
                                                              exchanger.mDefaultOutputGroup));
  // A count of 0 is no reason to refuse: the creator still makes a connection, and its push has
  // nothing to do.
  ASSERT_NE(empty, nullptr);
  empty->doPush();
  EXPECT_EQ(std::vector<int>(target, target + 3), (std::vector<int>{7, 7, 7}));
}

TEST_F(BooleanAndBytes, PairsWithoutTheModifierFindNoCreator) {
  const SharedPtr<Modifiers::Modifier> scale = Modifiers::Scale::rebuild({2.0});
  U8 from = 1;
  U8 to = 0;
  // Has to exist before the failing calls, since the last check reads the message they log.
  LogCapture log;
  EXPECT_FALSE((step<Boolean, Boolean>(&from, &to, *scale)));
  EXPECT_FALSE((step<Boolean, U8>(&from, &to, *scale)));
  EXPECT_FALSE((step<Boolean, U8>(&from, &to, copy)));
  EXPECT_FALSE((step<U8, Boolean>(&from, &to, copy)));
  // Still the starting value, although from is 1: a refused connection moves nothing.
  EXPECT_EQ(+to, 0);
  EXPECT_TRUE(log.contains("Cannot create connection for Boolean to U8 using Vorn::Modifiers::Scale"));
}

// ---- single bits ----

ConnectionPoint bitPoint(U8* byte, int position) {
  // The bit's position ends up in the point's descriptor, PositionedBit<position>, while its
  // address stays that of the byte. Position must lie in 0 to 7. The byte is borrowed, so it has
  // to outlive the connections made from the point. The false says that no range is selected.
  return ConnectionPoint(DataPoint::QueryResult(Bit::getOffsetInstance(byte, 8, static_cast<unsigned>(position)), nullptr,
                                                SharedPtr<DataPoint::ExtraData>(), 1),
                         false, 0, 0);
}

class SingleBits : public BooleanAndBytes {
 protected:
  // Unlike step, this hands the connection to the caller, who can push it later or ask it to
  // rebuild its ends. It is null when the factory makes none, so check it before use.
  std::unique_ptr<Connection> make(const ConnectionPoint& from, const ConnectionPoint& to,
                                   const Modifiers::Modifier& modifier) {
    return std::unique_ptr<Connection>(
        ConnectionFactory::createConnection(from, to, modifier, exchanger.mDefaultOutputGroup));
  }
};

TEST_F(SingleBits, ABitReadsIntoABooleanAndADouble) {
  for (const int position : {0, 3, 7}) {
    // 0x81 has only the two outer bits set and 0x7E is its complement; 0x08 has only position 3
    // set. Reading a neighbouring position would give a wrong answer for at least one of them.
    for (const U8 byte : {U8(0x81), U8(0x7E), U8(0xFF), U8(0x00), U8(0x08)}) {
      U8 bits = byte;
      // Both destinations start at values that a bit cannot yield, 0x5A and -3.0, so a push that
      // writes nothing is noticed.
      U8 flag = 0x5A;
      double value = -3.0;
      const std::unique_ptr<Connection> toFlag =
          make(bitPoint(&bits, position), ExchangeTest::pointOf<Boolean>(&flag), none);
      const std::unique_ptr<Connection> toValue = make(bitPoint(&bits, position), ExchangeTest::pointOf<F64>(&value), none);
      ASSERT_NE(toFlag, nullptr);
      ASSERT_NE(toValue, nullptr);
      toFlag->doPush();
      toValue->doPush();
      // For 0x81 at position 7 the shift leaves 1, so the bit is set; at position 3 it leaves
      // 0x10, whose lowest bit is 0.
      const bool set = (byte >> position) & 1;
      EXPECT_EQ(+flag, set ? 1 : 0) << "position " << position << " byte " << +byte;
      EXPECT_TRUE(ExchangeTest::sameValue(value, set ? 1.0 : 0.0, true)) << position << " " << +byte;
      // Reading a bit must leave its byte as it was.
      EXPECT_EQ(+bits, +byte);
    }
  }
}

TEST_F(SingleBits, WritingABitKeepsTheOtherSeven) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const SharedPtr<Modifiers::Modifier> half = Modifiers::Threshold::rebuild({0.5});
  // A comparison with NaN is false on either side, so this threshold clears the bit whatever the
  // value is.
  const SharedPtr<Modifiers::Modifier> nanThreshold = Modifiers::Threshold::rebuild({nan});
  struct Row {
    const char* name;
    bool fromBoolean;
    U8 flag;
    double value;
    // Points at the fixture's none or at the objects held by half and nanThreshold, which
    // therefore have to stay alive while the rows are used.
    const Modifiers::Modifier* modifier;
    bool set;
  };
  // Without a threshold a double sets the bit only when it is greater than zero: -1.0, both zeros
  // and NaN clear it. 1e-300 sets it, though it would become 0 if narrowed to float on the way.
  // With a threshold the test is "at least", so 0.5 against 0.5 sets the bit.
  const Row rows[] = {
      {"Boolean 2", true, 2, 0, &none, true},          {"Boolean 1", true, 1, 0, &none, true},
      {"Boolean 0", true, 0, 0, &none, false},         {"1e-300", false, 0, 1e-300, &none, true},
      {"0.0", false, 0, 0.0, &none, false},            {"-0.0", false, 0, -0.0, &none, false},
      {"-1.0", false, 0, -1.0, &none, false},          {"NaN", false, 0, nan, &none, false},
      {"0.5 >= 0.5", false, 0, 0.5, half.get(), true}, {"0.7 >= 0.5", false, 0, 0.7, half.get(), true},
      {"0.49 < 0.5", false, 0, 0.49, half.get(), false}, {"NaN >= 0.5", false, 0, nan, half.get(), false},
      {"1 >= NaN", false, 0, 1.0, nanThreshold.get(), false},
  };
  for (const Row& row : rows) {
    for (const int position : {0, 4, 7}) {
      // From 0x00 a stray set bit shows, from 0xFF a stray cleared one, and 0xA5 mixes both.
      for (const U8 start : {U8(0x00), U8(0xFF), U8(0xA5)}) {
        U8 bits = start;
        U8 flag = row.flag;
        double value = row.value;
        const std::unique_ptr<Connection> connection =
            row.fromBoolean ? make(ExchangeTest::pointOf<Boolean>(&flag), bitPoint(&bits, position), *row.modifier)
                            : make(ExchangeTest::pointOf<F64>(&value), bitPoint(&bits, position), *row.modifier);
        ASSERT_NE(connection, nullptr) << row.name;
        connection->doPush();
        const U8 mask = static_cast<U8>(1u << position);
        // With start 0xA5 and position 4 the mask is 0x10: setting gives 0xB5, and clearing leaves
        // 0xA5 because that bit was already 0.
        const U8 expected = row.set ? static_cast<U8>(start | mask) : static_cast<U8>(start & ~mask);
        EXPECT_EQ(+bits, +expected) << row.name << " position " << position << " start " << +start;
      }
    }
  }
}

TEST_F(SingleBits, EightBooleansPackIntoOneByteInAnyOrder) {
  // Indexed by bit position. The bytes 2 and 255 count as set, so positions 0, 2, 5 and 6 are on:
  // 1 + 4 + 32 + 64 = 0x65.
  const U8 flags[8] = {1, 0, 2, 0, 0, 255, 1, 0};
  // Starts with positions 1, 3, 4 and 6 set. Three of these belong to false flags, so the pushes
  // have to clear bits as well as set them.
  U8 byte = 0x5A;
  std::vector<std::unique_ptr<Connection>> connections;
  // A shuffled order, and all eight connections exist before the first push. Each push must
  // therefore work on the byte as it then is, not on a value remembered when the connection was
  // made.
  for (const int position : {5, 2, 7, 0, 3, 6, 1, 4}) {
    connections.push_back(make(ExchangeTest::pointOf<Boolean>(const_cast<U8*>(&flags[position])),
                               bitPoint(&byte, position), none));
    ASSERT_NE(connections.back(), nullptr);
  }
  for (const std::unique_ptr<Connection>& connection : connections) connection->doPush();
  EXPECT_EQ(+byte, 0x65);  // 1010 0110 read from position 7 down: 0,1,1,0,0,1,0,1
}

TEST_F(SingleBits, AConsolidatedThresholdConnectionSharesOneThresholdOverItsPositions) {
  const SharedPtr<Modifiers::Modifier> threshold = Modifiers::Threshold::rebuild({0.25});
  // Against 0.25: 0.3 sets, 0.1 clears, and 0.25 itself sets because equality counts.
  double values[3] = {0.3, 0.1, 0.25};
  U8 first = 0x00;
  U8 second = 0xFF;
  List<ConnectionPoint> from;
  List<ConnectionPoint> to;
  for (double& value : values) from.pushBackItem(ExchangeTest::pointOf<F64>(&value));
  // Source i goes to destination i, so the two lists need the same length and order. The first
  // byte appears twice with another byte in between, so its two bits are written by separate,
  // non-adjacent entries.
  to.pushBackItem(bitPoint(&first, 6));
  to.pushBackItem(bitPoint(&second, 1));
  to.pushBackItem(bitPoint(&first, 0));
  std::unique_ptr<Connection> connection(
      ConnectionFactory::createConsolidatedConnections(from, to, *threshold, exchanger.mDefaultOutputGroup));
  ASSERT_NE(connection, nullptr);
  connection->doPush();
  // Bits 6 and 0 set in an empty byte, 0x40 + 0x01. The second byte loses only bit 1, from 0xFF to
  // 0xFD.
  EXPECT_EQ(+first, 0x41);
  EXPECT_EQ(+second, 0xFD);
  const SharedPtr<Modifiers::Modifier> rebuilt = connection->rebuildModifier();
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_EQ(rebuilt->getDescriptor(), Modifiers::Threshold::getClassDescriptor());
  EXPECT_EQ(static_cast<const Modifiers::Threshold&>(*rebuilt).threshold, 0.25);
}

TEST_F(SingleBits, ARebuiltBitEndIsItsPositionedBitAtTheByte) {
  U8 byte = 0;
  U8 flag = 1;
  double value = 0.75;
  const SharedPtr<Modifiers::Modifier> threshold = Modifiers::Threshold::rebuild({0.5});
  for (const int position : {0, 5, 7}) {
    const std::unique_ptr<Connection> into = make(ExchangeTest::pointOf<Boolean>(&flag), bitPoint(&byte, position), none);
    const std::unique_ptr<Connection> outOf = make(bitPoint(&byte, position), ExchangeTest::pointOf<F64>(&value), none);
    const std::unique_ptr<Connection> thresholded =
        make(ExchangeTest::pointOf<F64>(&value), bitPoint(&byte, position), *threshold);
    ASSERT_TRUE(into && outOf && thresholded);
    const std::string expected = "PositionedBit<" + std::to_string(position) + ">";
    for (const ConnectionPoint& end : {into->rebuildDataPointTo(), outOf->rebuildDataPointFrom(),
                                       thresholded->rebuildDataPointTo()}) {
      // The address is the byte's own for every position; only the descriptor tells position 5
      // from position 7.
      EXPECT_EQ(end.instance.instance, &byte);
      EXPECT_EQ(ExchangeTest::nameOf(end.instance.descriptor), expected);
      EXPECT_EQ(end.numDataPoint, 1);
    }
    EXPECT_EQ(into->rebuildDataPointFrom().instance.instance, &flag);
    const SharedPtr<Modifiers::Modifier> kept = thresholded->rebuildModifier();
    ASSERT_EQ(kept->getDescriptor(), Modifiers::Threshold::getClassDescriptor());
    EXPECT_EQ(static_cast<const Modifiers::Threshold&>(*kept).threshold, 0.5);
    EXPECT_EQ(into->rebuildModifier()->getDescriptor(), Modifiers::None::getClassDescriptor());
  }
}

TEST_F(SingleBits, ABitExchangerToExchangerCopyFindsNoCreator) {
  U8 byte = 0;
  U8 flag = 1;
  // A valid connection out of the bit, used below as both arguments, so that the refusal comes
  // from the bit type and not from a missing connection.
  const std::unique_ptr<Connection> first = make(bitPoint(&byte, 3), ExchangeTest::pointOf<Boolean>(&flag), none);
  ASSERT_NE(first, nullptr);
  LogCapture log;
  // Exchanger copies are looked up under the type's own Copy key, and a bit into itself has no
  // such key, as PresentAndAbsentKeys also checks.
  EXPECT_EQ(ConnectionFactory::createExchangerToExchangerConnection(bitPoint(&byte, 3), *first, *first), nullptr);
  EXPECT_TRUE(log.contains("Cannot create exchanger to exchanger connection for PositionedBit<3>"));
  // Asked directly, the bit creator answers null too.
  const Descriptor* const bit = PositionedBitDescriptor::getPositionDescriptor(3);
  // Goes past that lookup through the Boolean key, which does exist, to show that the creator
  // itself makes no exchanger copy either.
  ConnectionFactory::CreatorBase* const creator =
      ConnectionFactory::getFactory()->getCreator(bit, DescriptorHelper<Boolean>::getDescriptor(),
                                                  Modifiers::None::getClassDescriptor());
  ASSERT_NE(creator, nullptr);
  EXPECT_EQ(creator->createExchangerToExchangerConnection(*first, *first), nullptr);
  // Left empty: the consolidated form is asked with no copies to merge and still has to answer
  // null.
  List<ExchangerToExchangerConnection*> copies;
  EXPECT_EQ(creator->createConsolidatedExchangerToExchangerConnections(copies), nullptr);
}

}  // namespace
