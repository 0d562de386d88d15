// The reflective-memory items: their descriptors and names, the bare name "RFM::Data", the
// conversions between the model's doubles and each board type, and where a bound item sits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "blocks/rfm/RfmData.h"
#include "blocks/rfm/RfmSettings.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Left undefined on purpose of safety at build time: a type without a VORN_NAMED line does not
// compile in the typed test below.
template <class T>
struct Named;
#define VORN_NAMED(T, text) \
  template <>               \
  struct Named<T> {         \
    static constexpr const char* name = text; \
  };
VORN_NAMED(I8, "RFM::Data<I8>")
VORN_NAMED(U8, "RFM::Data<U8>")
VORN_NAMED(I16, "RFM::Data<I16>")
VORN_NAMED(U16, "RFM::Data<U16>")
VORN_NAMED(I32, "RFM::Data<I32>")
VORN_NAMED(U32, "RFM::Data<U32>")
VORN_NAMED(S64, "RFM::Data<S64>")
VORN_NAMED(U64, "RFM::Data<U64>")
VORN_NAMED(F32, "RFM::Data<F32>")
VORN_NAMED(F64, "RFM::Data<F64>")
VORN_NAMED(Boolean, "RFM::Data<Boolean>")
#undef VORN_NAMED

// The bare name waits for the double item: checked first thing in a process of its own (a
// death-test child runs only this statement, before any other test built the items).
TEST(RfmItemNames, TheBareNameNamesNothingUntilTheDoubleItemExistsThenTheDoubleItem) {
  // In this style the child starts the program afresh. A plain fork would inherit the descriptors
  // that earlier tests had built, and the first check would fail.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code, since an expectation failing there would not reach
  // the parent. The order matters: I16 first shows that another item type does not claim the bare
  // name, F64 then claims it, and U8 shows that a later type does not take it over.
  EXPECT_EXIT(
      {
        bool ok = Descriptors::get("RFM::Data<F64>") == nullptr && Descriptors::get("RFM::Data") == nullptr;
        RFM::Data<I16>::getClassDescriptor();
        ok = ok && Descriptors::get("RFM::Data") == nullptr;  // bound, but to nothing yet
        const Descriptor* const f64 = RFM::Data<F64>::getClassDescriptor();
        ok = ok && Descriptors::get("RFM::Data") == f64;
        RFM::Data<U8>::getClassDescriptor();
        ok = ok && Descriptors::get("RFM::Data") == f64;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RfmItemNames, EveryItemTypeIsRegisteredUnderItsNameWithModeThenOffset) {
  RFM::registerDataTypes();
  const Descriptor* const functor = Descriptors::get("RFM::Functor");
  ASSERT_NE(functor, nullptr);
  EXPECT_EQ(functor->getSuperclass(), Object::getClassDescriptor());
  EXPECT_EQ(functor->getFields().getCount(), 0);
  EXPECT_TRUE(functor->structureType);
  const char* const names[] = {"RFM::Data<I8>",  "RFM::Data<U8>",  "RFM::Data<I16>", "RFM::Data<U16>",
                               "RFM::Data<I32>", "RFM::Data<U32>", "RFM::Data<S64>", "RFM::Data<U64>",
                               "RFM::Data<F32>", "RFM::Data<F64>", "RFM::Data<Boolean>"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const Descriptor* const d = Descriptors::get(name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d->getClassName().get()), name);
    EXPECT_EQ(d->getSuperclass(), functor);
    EXPECT_TRUE(d->structureType);
    // Just the two settings are described, mode before offset; the bound address is not a field,
    // so it cannot be set from a settings file.
    ASSERT_EQ(d->getFields().getCount(), 2);
    EXPECT_EQ(std::string(d->getFields().get(0)->index.get()), "mode");
    EXPECT_EQ(std::string(d->getFields().get(1)->index.get()), "offset");
    EXPECT_EQ(std::string(d->getField("mode")->getType()->getClassName().get()), "String");
    EXPECT_EQ(std::string(d->getField("offset")->getType()->getClassName().get()), "U32");
  }
  // The same descriptor object under two names, not a copy.
  EXPECT_EQ(Descriptors::get("RFM::Data"), Descriptors::get("RFM::Data<F64>"));
  EXPECT_EQ(Descriptors::get("RFM::Data<I64>"), nullptr) << "the signed 64-bit item is named S64";
  EXPECT_EQ(Descriptors::get("RFM::Data<bool>"), nullptr) << "the bool item is named Boolean";
  // Building again hands out the same descriptors, nothing added.
  RFM::registerDataTypes();
  EXPECT_EQ(RFM::Data<U16>::getClassDescriptor(), Descriptors::get("RFM::Data<U16>"));
  EXPECT_EQ(RFM::Data<U16>::getClassDescriptor()->getFields().getCount(), 2);
}

TEST(RfmItemNames, ItemsAreCreatedByTheirNamesAndTheBareNameGivesADoubleItem) {
  RFM::registerDataTypes();
  struct Case {
    const char* name;
    unsigned width;
  };
  // The last case has width 8 because the bare name stands for the F64 item.
  const Case cases[] = {{"RFM::Data<I8>", 1},  {"RFM::Data<U16>", 2},    {"RFM::Data<S64>", 8},
                        {"RFM::Data<F32>", 4}, {"RFM::Data<Boolean>", 1}, {"RFM::Data", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Descriptor* const d = Descriptors::get(c.name);
    ASSERT_NE(d, nullptr);
    auto* item = static_cast<RFM::Functor*>(d->createInstance());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->get_type_size(), c.width);
    EXPECT_FALSE(item->is_read_mode()) << "a new item has an empty mode: a write item";
    d->deleteInstance(item);
  }
  auto* bare = static_cast<RFM::Functor*>(Descriptors::get("RFM::Data")->createInstance());
  // The width alone would not do here: S64 and U64 items are eight bytes wide too.
  EXPECT_NE(dynamic_cast<RFM::Data<F64>*>(bare), nullptr);
  delete bare;
}

TEST(RfmFunctor, IsAReadItemOfWidthZeroThatReadsZeroAndIgnoresWrites) {
  const Descriptor* const d = Descriptors::get("RFM::Functor");
  ASSERT_NE(d, nullptr);
  auto* item = static_cast<RFM::Functor*>(d->createInstance());
  ASSERT_NE(item, nullptr);
  unsigned char memory[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Offset, mode, address and value are all set first, so that the checks below show each of them
  // being ignored.
  item->set_offset(4);
  item->set_mode("w");
  item->set_addr(memory);
  item->set_value(123.0);
  EXPECT_TRUE(item->is_read_mode());
  EXPECT_EQ(item->get_type_size(), 0u);
  EXPECT_EQ(item->get_offset(), 0u);
  EXPECT_EQ(item->get_value(), 0.0);
  const unsigned char untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(memory, untouched, sizeof memory), 0);
  d->deleteInstance(item);
}

TEST(RfmItem, TheModeMakesAReadItemOnlyWhenItIsR) {
  const std::pair<const char*, bool> cases[] = {{"r", true},  {"", false},  {"w", false}, {"R", false},
                                                {"r ", false}, {"rw", false}, {"read", false}};
  // One item serves all cases, so each set_mode also has to replace the mode before it. The
  // comparison is exact: case, a trailing blank or further letters make it a write item.
  RFM::Data<F64> item;
  for (const auto& [mode, read] : cases) {
    item.set_mode(mode);
    EXPECT_EQ(item.is_read_mode(), read) << '"' << mode << '"';
  }
}

TEST(RfmItem, BindingAddsTheOffsetOnceAndALaterOffsetDoesNotMoveTheValue) {
  alignas(8) unsigned char memory[64] = {};
  RFM::Data<U16> item;
  item.set_offset(16);
  // The address is worked out here, once, as memory + 16; set_value then uses it without looking
  // at the offset again.
  item.set_addr(memory);
  item.set_value(0x1234);
  U16 stored;
  std::memcpy(&stored, memory + 16, 2);
  EXPECT_EQ(stored, 0x1234);
  item.set_offset(32);
  EXPECT_EQ(item.get_offset(), 32u);
  item.set_value(0x5678);
  std::memcpy(&stored, memory + 16, 2);
  EXPECT_EQ(stored, 0x5678) << "still bound at 16";
  // Had the new offset taken effect at once, the low byte 0x78 would be here on a little-endian
  // machine.
  EXPECT_EQ(memory[32], 0);
  // Binding starts from the address passed in, not from the earlier binding: the value goes to 32,
  // not to 16 + 32 = 48.
  item.set_addr(memory);
  item.set_value(0x9abc);
  std::memcpy(&stored, memory + 32, 2);
  EXPECT_EQ(stored, 0x9abc) << "bound again: at 32";
}

TEST(RfmItem, AssigningAnItemOfTheSameClassCopiesOffsetAddressAndMode) {
  unsigned char memory[16] = {};
  RFM::Data<I32> source;
  source.offset = 4;
  source.mode = "r";
  source.set_addr(memory);
  RFM::Data<I32> target;
  const Descriptor* const d = RFM::Data<I32>::getClassDescriptor();
  // Assignment goes through the descriptor, the way reflection copies objects.
  ASSERT_EQ(d->set(Instance(&target, d), Instance(&source, d)), STATUS_SUCCESS);
  EXPECT_EQ(target.offset, 4u);
  EXPECT_TRUE(target.is_read_mode());
  // The mode does not stop set_value: target is a read item by now and still stores. Source sees
  // the -7 because both items point at memory + 4.
  target.set_value(-7);
  EXPECT_EQ(source.get_value(), -7.0) << "one address";
  RFM::Data<I16> other;
  // An item of another class is refused, and the target keeps what it had.
  EXPECT_EQ(d->set(Instance(&target, d), Instance(&other, RFM::Data<I16>::getClassDescriptor())), STATUS_FAILURE);
  EXPECT_EQ(target.offset, 4u);
}

// ---- the conversions, one table per type ----

template <class T>
struct Conversion {
  double in;
  // What the memory must hold after set_value(in); its value as a double is what get_value must
  // return.
  T stored;
};

// Declared without a body, so a type added to ItemTypes without its own table fails at link time.
template <class T>
std::vector<Conversion<T>> conversions();

// Bit patterns of the stored value, compared as bytes (so NaN and -0.0 compare as they are).
template <>
std::vector<Conversion<I8>> conversions() {
  // The results are those of cutting the fraction to get an I32, then keeping the low byte: 300.7
  // gives 300 = 0x12C, so 0x2C = 44, and -129 gives 0xFFFFFF7F, so 127. NaN and values outside the
  // I32 range become 0x80000000, whose low byte is 0.
  return {{0.0, 0},      {1.9, 1},     {-1.9, -1},   {127.0, 127},     {128.0, -128},      {300.7, 44},
          {-129.0, 127}, {-128.0, -128}, {3000000000.0, 0}, {2147483647.0, -1}, {-2147483648.0, 0},
          {-2147483649.0, 0}, {kNaN, 0}, {kInf, 0}, {-kInf, 0}};
}
template <>
std::vector<Conversion<U8>> conversions() {
  // The low byte of the U32 result, not of an I32: 4294967295.0 is 0xFFFFFFFF and leaves 255,
  // where the I32 route would give 0.
  return {{0.0, 0},     {255.9, 255},       {256.0, 0}, {-1.5, 255}, {300.7, 44}, {4294967295.0, 255},
          {4294967296.0, 0}, {-3000000000.0, 0}, {kNaN, 0},  {kInf, 0},   {-kInf, 0}};
}
template <>
std::vector<Conversion<I16>> conversions() {
  // As for I8, with the low 16 bits: 70000 - 65536 = 4464, and -32769 is 0xFFFF7FFF, which leaves
  // 32767.
  return {{70000.0, 4464}, {-32769.0, 32767}, {32767.0, 32767}, {-32768.0, -32768}, {3000000000.0, 0},
          {kNaN, 0},       {-kInf, 0}};
}
template <>
std::vector<Conversion<U16>> conversions() {
  // The low 16 bits of the U32 result: 3000000000 is 0xB2D05E00, and 0x5E00 is 24064. -3000000000
  // first becomes 0x80000000 and so leaves 0.
  return {{3000000000.0, 24064}, {-1.0, 65535}, {65536.0, 0}, {-3000000000.0, 0}, {kNaN, 0}, {kInf, 0}};
}
template <>
std::vector<Conversion<I32>> conversions() {
  constexpr I32 kMin = std::numeric_limits<I32>::min();
  // Whatever does not fit becomes the smallest I32, large positive values included. The fraction
  // goes first, so 2147483647.9 still fits.
  return {{3000000000.0, kMin}, {kNaN, kMin}, {kInf, kMin}, {-kInf, kMin}, {2147483647.9, 2147483647},
          {-2147483648.9, kMin}, {-2147483649.0, kMin}, {-5.5, -5}};
}
template <>
std::vector<Conversion<U32>> conversions() {
  // Two routes, split at 2^31. Below it the value converts as an I32 and keeps its bits: -1.5
  // gives -1, all bits set, and -3000000000 gives 0x80000000. From 2^31 on, 2^31 is taken off
  // before the conversion and the top bit flipped after it, so 4294967296 overflows to 0x80000000
  // and flips to 0. NaN ends like the second route.
  return {{-1.5, 4294967295u},         {4294967296.0, 0},   {4294967295.0, 4294967295u}, {-3000000000.0, 2147483648u},
          {-2147483648.0, 2147483648u}, {kNaN, 0},          {kInf, 0},                   {-kInf, 2147483648u},
          {2147483648.5, 2147483648u}};
}
template <>
std::vector<Conversion<S64>> conversions() {
  constexpr S64 kMin = std::numeric_limits<S64>::min();
  // Values outside the range and NaN become the smallest S64. The literal ending in 993 has no
  // double of its own and is already rounded to the one ending in 992 before set_value sees it.
  return {{1e19, kMin}, {-1e19, kMin}, {kNaN, kMin}, {kInf, kMin}, {-9007199254740993.0, -9007199254740992LL},
          {-2.5, -2}};
}
template <>
std::vector<Conversion<U64>> conversions() {
  constexpr U64 kTop = 9223372036854775808ull;
  // The U32 scheme with the split at 2^63: -1e19 overflows the signed route to kTop, and 1e20
  // overflows the upper one to 0. NaN differs from U32, giving kTop and not 0.
  // 18446744073709549568 is 2^64 - 2048, the largest double below 2^64.
  return {{-1.0, 18446744073709551615ull}, {1e20, 0},   {kNaN, kTop},      {-1e19, kTop}, {kInf, 0}, {-kInf, kTop},
          {18446744073709549568.0, 18446744073709549568ull}, {9223372036854775808.0, kTop}, {0.9, 0}};
}
template <>
std::vector<Conversion<F32>> conversions() {
  // Values beyond the F32 range become infinity of the same sign instead of stopping at the
  // largest number.
  return {{1e39, std::numeric_limits<F32>::infinity()},
          {-1e39, -std::numeric_limits<F32>::infinity()},
          {0.1, 0.1f},
          {16777217.0, 16777216.0f},  // a tie goes to the even neighbour
          {-0.0, -0.0f},
          {kNaN, std::numeric_limits<F32>::quiet_NaN()}};
}
template <>
std::vector<Conversion<F64>> conversions() {
  // Nothing is converted: the sign of zero and the smallest subnormal number have to survive.
  return {{0.1, 0.1}, {-0.0, -0.0}, {kInf, kInf}, {kNaN, kNaN}, {4.9e-324, 4.9e-324}};
}
template <>
std::vector<Conversion<Boolean>> conversions() {
  // True means greater than zero, not different from zero: -2.0 is false, and so is NaN, for which
  // the comparison fails.
  return {{0.5, true}, {1.0, true}, {kInf, true}, {0.0, false}, {-0.0, false}, {-2.0, false}, {kNaN, false},
          {-kInf, false}};
}

template <class T>
class RfmConversion : public ::testing::Test {};

using ItemTypes = ::testing::Types<I8, U8, I16, U16, I32, U32, S64, U64, F32, F64, Boolean>;
TYPED_TEST_SUITE(RfmConversion, ItemTypes);

// Each value lands at its offset, unaligned, in exactly the type's width, and reads back as the
// double of what was stored.
TYPED_TEST(RfmConversion, SetValueStoresTheRuleOfItsTypeInItsBytesOnly) {
  constexpr unsigned kOffset = 3;  // no type's alignment
  alignas(16) unsigned char memory[32];
  RFM::Data<TypeParam> item;
  item.set_offset(kOffset);
  item.set_addr(memory);
  const Descriptor* const described = item.getDescriptor();
  EXPECT_EQ(described, Descriptors::get(Named<TypeParam>::name));
  for (const Conversion<TypeParam>& c : conversions<TypeParam>()) {
    SCOPED_TRACE(c.in);
    // Filled anew for each value, so leftovers of the previous one can neither hide a missing
    // store nor look like a stray one.
    std::memset(memory, 0xEE, sizeof memory);
    item.set_value(c.in);
    unsigned char expected[sizeof(TypeParam)];
    std::memcpy(expected, &c.stored, sizeof expected);
    // Compared as bytes because NaN is not equal to itself and -0.0 equals 0.0.
    EXPECT_EQ(std::memcmp(memory + kOffset, expected, sizeof expected), 0);
    for (unsigned i = 0; i < sizeof memory; ++i) {
      // For a U16 at offset 3 just bytes 3 and 4 may change; a store that is too wide shows at
      // byte 5.
      if (i < kOffset || i >= kOffset + sizeof(TypeParam)) {
        ASSERT_EQ(memory[i], 0xEE) << "byte " << i;
      }
    }
    const double back = item.get_value();
    const double wanted = static_cast<double>(c.stored);
    if (std::isnan(wanted)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      EXPECT_EQ(back, wanted);
      // The equality above accepts -0.0 for 0.0, so the sign is checked separately.
      EXPECT_EQ(std::signbit(back), std::signbit(wanted));
    }
  }
}

TEST(RfmReading, WideIntegersRoundToTheNearestDoubleAndABoolByteReadsAsItsNumber) {
  unsigned char memory[16] = {};
  RFM::Data<U64> u64;
  u64.set_addr(memory);
  const U64 top = std::numeric_limits<U64>::max();
  std::memcpy(memory, &top, 8);
  // 2^64 - 1 has no double of its own; the nearest is 2^64.
  EXPECT_EQ(u64.get_value(), 18446744073709551616.0);
  RFM::Data<S64> s64;
  s64.set_addr(memory);
  // From 2^53 on doubles are 2 apart, so 2^53 + 1 lies midway between two of them and goes down to
  // 2^53, while 2^53 + 3 goes up to 2^53 + 4.
  const S64 odd = (1LL << 53) + 1;
  std::memcpy(memory, &odd, 8);
  EXPECT_EQ(s64.get_value(), 9007199254740992.0);
  const S64 odd3 = (1LL << 53) + 3;
  std::memcpy(memory, &odd3, 8);
  EXPECT_EQ(s64.get_value(), 9007199254740996.0) << "ties to even";
  RFM::Data<Boolean> flag;
  flag.set_addr(memory);
  // The byte is read as a number and not reduced to 0 or 1, so 2 reads as 2.0 and 255 as 255.0,
  // although set_value stores just 0 or 1.
  for (unsigned byte : {0u, 1u, 2u, 255u}) {
    memory[0] = static_cast<unsigned char>(byte);
    EXPECT_EQ(flag.get_value(), static_cast<double>(byte));
  }
}

}  // namespace
