// Native descriptors: names and sizes, the conversions of get and set, the F64 table, the
// implicit casts, the creation cascade, text and binary forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "framework/reflection/NativeDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"
#include "framework/reflection/ValueText.h"
#include "platform/base/BinaryStream.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::isRegistered;
using VornTest::of;
using VornTest::store;

// All native types by registered name. The total number of casts is summed over this list, so a
// missing name would make that sum too small.
const char* const kNativeNames[] = {"U64", "S64", "U32", "I32", "U16", "I16", "U8", "I8", "F32", "F64", "Boolean"};

// Asks the registry by name instead of going through DescriptorHelper, which would create the very
// descriptors whose absence is being checked.
std::set<std::string> registeredNatives() {
  std::set<std::string> present;
  for (const char* name : kNativeNames) {
    if (isRegistered(name)) present.insert(name);
  }
  return present;
}


// The static cast is valid only if the descriptor found for T is the native one. It must not be
// used where a foreign descriptor has taken the name.
template <class T>
const typename NativeDescriptor<T>::CasterMap& castsOf() {
  return static_cast<const NativeDescriptor<T>*>(DescriptorHelper<T>::getDescriptor())->implicitCasters;
}

// Declared early because the cascade tests use it before its definition.
std::vector<std::string> castSources(const Descriptor* descriptor);

// ---- names, sizes, kinds ----

template <class T>
void expectNative(const char* name, MemSize size) {
  // This request comes first because it creates the descriptor if needed; the lookup by name on
  // the next lines then has something to find.
  const Descriptor* d = DescriptorHelper<T>::getDescriptor();
  ASSERT_NE(d, nullptr) << name;
  EXPECT_EQ(Descriptors::get(name), d) << name;
  EXPECT_EQ(d->getClassName(), name);
  EXPECT_EQ(d->getTypeSize(), size) << name;
  EXPECT_TRUE(d->isNative() && d->isNumeric() && d->canBinarize()) << name;
  EXPECT_FALSE(d->isArray() || d->isMapArray() || d->isLink() || d->isPointer() || d->isEnum() || d->isGenericDescriptor())
      << name;
  EXPECT_EQ(d->getSuperclass(), nullptr);
  // A new instance is value-initialized, so numbers start at 0 and a bool at false. The memory
  // goes back through deleteInstance() of the same descriptor.
  T* made = static_cast<T*>(d->createInstance());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(*made, T()) << name;
  d->deleteInstance(made);
  // Null is accepted and does nothing.
  d->deleteInstance(nullptr);
  // Asking again returns the same object, so descriptors can be compared by address.
  EXPECT_EQ(DescriptorHelper<T>::getDescriptor(), d);
}

TEST(NativeDescriptorTest, NamesSizesKindsAndNewValues) {
  expectNative<U64>("U64", 8);
  expectNative<S64>("S64", 8);
  expectNative<U32>("U32", 4);
  expectNative<I32>("I32", 4);
  expectNative<U16>("U16", 2);
  expectNative<I16>("I16", 2);
  expectNative<U8>("U8", 1);
  expectNative<I8>("I8", 1);
  expectNative<F32>("F32", 4);
  expectNative<F64>("F64", 8);
  expectNative<bool>("Boolean", 1);
  // void is a valid template argument that simply has no descriptor.
  EXPECT_EQ(DescriptorHelper<void>::getDescriptor(), nullptr);
}

// ---- the creation cascade ----

TEST(NativeCascadeTest, TheFirstRequestForI32CreatesTheSmallerIntegersOnly) {
  // Descriptors stay registered for the life of the process, so the set created by one request is
  // visible only where nothing has asked before.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    ASSERT_TRUE(registeredNatives().empty());
    DescriptorHelper<I32>::getDescriptor();
    // I32 brings in its unsigned partner of equal width and everything narrower. The 64-bit types,
    // the floats and Boolean stay out.
    EXPECT_EQ(registeredNatives(), (std::set<std::string>{"I32", "U32", "U16", "I16", "U8", "I8"}));
    // Each caster map is complete, including those of descriptors found unfinished on the way.
    EXPECT_EQ(castSources(Descriptors::get("I32")), (std::vector<std::string>{"I16", "I8", "U16", "U32", "U8"}));
    // I32 and U32 are sources of each other, so one of them is needed while the other is still
    // being built. The names come in text order, which puts I16 and I32 before I8.
    EXPECT_EQ(castSources(Descriptors::get("U32")), (std::vector<std::string>{"I16", "I32", "I8", "U16", "U8"}));
    EXPECT_EQ(castSources(Descriptors::get("U16")), (std::vector<std::string>{"I16", "I8", "U8"}));
    EXPECT_EQ(castSources(Descriptors::get("I16")), (std::vector<std::string>{"I8", "U16", "U8"}));
    EXPECT_EQ(castSources(Descriptors::get("U8")), (std::vector<std::string>{"I8"}));
    // At the smallest width the only source left is the partner of equal width.
    EXPECT_EQ(castSources(Descriptors::get("I8")), (std::vector<std::string>{"U8"}));
  });
}

TEST(NativeCascadeTest, BooleanCreatesOnlyItselfAndAFloatCreatesTheIntegers) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    DescriptorHelper<bool>::getDescriptor();
    EXPECT_EQ(registeredNatives(), (std::set<std::string>{"Boolean"}));
    // The set adds up: Boolean remains from the first request, and F32 adds itself and the eight
    // integers but not F64.
    DescriptorHelper<F32>::getDescriptor();
    EXPECT_EQ(registeredNatives(),
              (std::set<std::string>{"Boolean", "F32", "U64", "S64", "U32", "I32", "U16", "I16", "U8", "I8"}));
  });
}

TEST(NativeCascadeTest, AForeignDescriptorUnderTheNameIsReturnedAndNothingCascades) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    // The constructor registers the object under its name, so it must not be a stack object that
    // ends before the registry stops using it.
    Descriptor* foreign = new Descriptor("I32");
    EXPECT_EQ(DescriptorHelper<I32>::getDescriptor(), foreign);
    // No native descriptor was built, and so none of the smaller integers were requested either.
    EXPECT_EQ(registeredNatives(), (std::set<std::string>{"I32"}));
    // The cache keeps what it found, whatever the registry holds later.
    new Descriptor("I32");
    // A second descriptor of that name changes nothing for this helper, which answers from its
    // first result.
    EXPECT_EQ(DescriptorHelper<I32>::getDescriptor(), foreign);
  });
}

// ---- the casts ----

std::vector<std::string> castSources(const Descriptor* descriptor) {
  std::vector<std::string> names;
  // Every NativeDescriptor<T> has its own map type with no shared base to read it through, so a
  // generic lambda handles them all.
  auto collect = [&names](const auto* native) {
    // Walks by position, so the names come out in the order of the map. The expected vectors
    // depend on that order.
    for (Integer i = 0; i < native->implicitCasters.getCount(); ++i) {
      names.emplace_back(native->implicitCasters.getIterator(i)->index.get()->getClassName().get());
    }
  };
  // A descriptor matches at most one of these casts. One that is not native matches none and gives
  // an empty list.
  if (auto* d = dynamic_cast<const NativeDescriptor<U64>*>(descriptor)) collect(d);
  if (auto* d = dynamic_cast<const NativeDescriptor<S64>*>(descriptor)) collect(d);
  if (auto* d = dynamic_cast<const NativeDescriptor<U32>*>(descriptor)) collect(d);
  if (auto* d = dynamic_cast<const NativeDescriptor<I32>*>(descriptor)) collect(d);
  if (auto* d = dynamic_cast<const NativeDescriptor<U16>*>(descriptor)) collect(d);
  if (auto* d = dynamic_cast<const NativeDescriptor<I16>*>(descriptor)) collect(d);
  if (auto* d = dynamic_cast<const NativeDescriptor<U8>*>(descriptor)) collect(d);
  if (auto* d = dynamic_cast<const NativeDescriptor<I8>*>(descriptor)) collect(d);
  if (auto* d = dynamic_cast<const NativeDescriptor<F32>*>(descriptor)) collect(d);
  if (auto* d = dynamic_cast<const NativeDescriptor<F64>*>(descriptor)) collect(d);
  if (auto* d = dynamic_cast<const NativeDescriptor<bool>*>(descriptor)) collect(d);
  return names;
}

TEST(NativeCastTest, ThereAreFortyEightCastsNoneFromFloatsOrBoolean) {
  // F32 also creates the integers. F64 and Boolean need their own requests, after which all eleven
  // names can be looked up.
  DescriptorHelper<F32>::getDescriptor();
  DescriptorHelper<F64>::getDescriptor();
  DescriptorHelper<bool>::getDescriptor();
  size_t total = 0;
  for (const char* name : kNativeNames) {
    const std::vector<std::string> sources = castSources(Descriptors::get(name));
    total += sources.size();
    for (const std::string& source : sources) {
      EXPECT_TRUE(source != "F32" && source != "F64" && source != "Boolean") << name << " from " << source;
    }
  }
  // U64 and S64 have 7 sources each, U32 and I32 have 5, U16 and I16 have 3, U8 and I8 have 1,
  // which makes 32. F32 and F64 take all eight integers each, which adds 16.
  EXPECT_EQ(total, 48u);
  EXPECT_EQ(castsOf<bool>().getCount(), 0);
  EXPECT_EQ(castSources(Descriptors::get("F64")),
            (std::vector<std::string>{"I16", "I32", "I8", "S64", "U16", "U32", "U64", "U8"}));
}

TEST(NativeCastTest, RegisteringACastTwiceKeepsTheMap) {
  // The helper gives out const descriptors, and registering a cast changes one, hence the
  // const_cast.
  NativeDescriptor<I32>* i32 = const_cast<NativeDescriptor<I32>*>(
      static_cast<const NativeDescriptor<I32>*>(DescriptorHelper<I32>::getDescriptor()));
  const Integer before = i32->implicitCasters.getCount();
  // I8 is already a source of I32, so this must neither add an entry nor drop one.
  i32->registerImplicitCast<I8>();
  EXPECT_EQ(i32->implicitCasters.getCount(), before);
}

TEST(NativeCastTest, SetsWithoutACastFailAndLeaveTheValue) {
  F64 f64 = 1.5;
  // Even widening from F32 to F64 is refused, although no precision would be lost.
  EXPECT_EQ(store(f64, F32(2.5f)), STATUS_FAILURE);
  EXPECT_EQ(f64, 1.5);
  F32 f32 = 1.5f;
  EXPECT_EQ(store(f32, true), STATUS_FAILURE);
  EXPECT_EQ(f32, 1.5f);
  I8 i8 = 7;
  // The value 1 would fit into an I8. The types decide, not the value, so a narrowing set fails
  // whatever number it carries.
  EXPECT_EQ(store(i8, I32(1)), STATUS_FAILURE);
  EXPECT_EQ(i8, 7);
  U16 u16 = 7;
  EXPECT_EQ(store(u16, U32(1)), STATUS_FAILURE);
  bool flag = false;
  // No integer type is a source for Boolean, so every width and sign is tried. An F64 or a text
  // can set one, as other tests show.
  EXPECT_EQ(store(flag, U64(1)), STATUS_FAILURE);
  EXPECT_EQ(store(flag, S64(1)), STATUS_FAILURE);
  EXPECT_EQ(store(flag, U32(1)), STATUS_FAILURE);
  EXPECT_EQ(store(flag, I32(1)), STATUS_FAILURE);
  EXPECT_EQ(store(flag, U16(1)), STATUS_FAILURE);
  EXPECT_EQ(store(flag, I16(1)), STATUS_FAILURE);
  EXPECT_EQ(store(flag, U8(1)), STATUS_FAILURE);
  EXPECT_EQ(store(flag, I8(1)), STATUS_FAILURE);
  EXPECT_FALSE(flag);
}

TEST(NativeCastTest, IntegerCastsExtendBySourceSignAndKeepBitsAtOneWidth) {
  U16 u16 = 0;
  // The sign of the source is extended first: -1 becomes sixteen one bits, which read as unsigned
  // give 65535.
  EXPECT_EQ(store(u16, I8(-1)), STATUS_SUCCESS);
  EXPECT_EQ(u16, 65535);
  U32 u32 = 0;
  EXPECT_EQ(store(u32, I8(-1)), STATUS_SUCCESS);
  EXPECT_EQ(u32, 4294967295u);
  U64 u64 = 0;
  EXPECT_EQ(store(u64, I8(-1)), STATUS_SUCCESS);
  EXPECT_EQ(u64, ~0ull);
  I32 i32 = 0;
  EXPECT_EQ(store(i32, I8(-1)), STATUS_SUCCESS);
  EXPECT_EQ(i32, -1);
  // An unsigned source is filled with zeros, so the value stays positive in the wider type.
  EXPECT_EQ(store(i32, U16(65535)), STATUS_SUCCESS);
  EXPECT_EQ(i32, 65535);
  // At equal width the bits stay as they are: 32 one bits are -1 in an I32.
  EXPECT_EQ(store(i32, U32(4294967295u)), STATUS_SUCCESS);
  EXPECT_EQ(i32, -1);
  I8 i8 = 0;
  EXPECT_EQ(store(i8, U8(255)), STATUS_SUCCESS);
  EXPECT_EQ(i8, -1);
  I16 i16 = 0;
  EXPECT_EQ(store(i16, U16(65535)), STATUS_SUCCESS);
  EXPECT_EQ(i16, -1);
  EXPECT_EQ(store(u16, I16(-32768)), STATUS_SUCCESS);
  EXPECT_EQ(u16, 32768);
  S64 s64 = 0;
  // Only the top bit is set, which is the smallest S64.
  EXPECT_EQ(store(s64, U64(1ull << 63)), STATUS_SUCCESS);
  EXPECT_EQ(s64, std::numeric_limits<S64>::min());
  EXPECT_EQ(store(s64, U32(4294967295u)), STATUS_SUCCESS);
  EXPECT_EQ(s64, 4294967295ll);
}

TEST(NativeCastTest, IntegersRoundOnceIntoTheFloatingTypes) {
  F64 f64 = 0;
  // An F64 has 53 significant bits, so any 32-bit integer fits exactly.
  EXPECT_EQ(store(f64, U32(4294967295u)), STATUS_SUCCESS);
  EXPECT_EQ(f64, 4294967295.0);
  // 2^64 - 1 needs 64 bits and rounds up to 2^64, a value that U64 itself cannot hold.
  EXPECT_EQ(store(f64, U64(~0ull)), STATUS_SUCCESS);
  EXPECT_EQ(f64, 18446744073709551616.0);
  // 2^53 + 1 lies halfway between 2^53 and 2^53 + 2. The tie goes to the even significand, which
  // is 2^53.
  EXPECT_EQ(store(f64, U64((1ull << 53) + 1)), STATUS_SUCCESS);
  EXPECT_EQ(f64, 9007199254740992.0);
  EXPECT_EQ(store(f64, I8(-128)), STATUS_SUCCESS);
  EXPECT_EQ(f64, -128.0);
  F32 f32 = 0;
  EXPECT_EQ(store(f32, U32(4294967295u)), STATUS_SUCCESS);
  EXPECT_EQ(f32, 4294967296.0f);
  // With 24 significant bits, 16777217 is halfway between 16777216 and 16777218 and goes down to
  // the even one.
  EXPECT_EQ(store(f32, I32((1 << 24) + 1)), STATUS_SUCCESS);
  EXPECT_EQ(f32, 16777216.0f);
  EXPECT_EQ(store(f32, I32((1 << 24) + 3)), STATUS_SUCCESS);  // the tie goes to the even neighbour
  EXPECT_EQ(f32, 16777220.0f);
}

// ---- the F64 table ----

TEST(NativeFromF64Test, IntegersTruncateTowardZeroAndWrapAtTheirWidth) {
  struct Case {
    double d;
    I32 i32;
    I8 i8;
    U8 u8;
    U16 u16;
    U32 u32;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The fraction is dropped first, then the low bits of the target width are kept. For 300.0 an I8
  // gets 300 - 256 = 44, and for 200.0 it gets 200 - 256 = -56. 3000000000 is B2D05E00 in
  // hexadecimal, so its low byte is 0 and its low 16 bits are 24064. NaN and the infinities give
  // 0.
  const Case cases[] = {
      {2.9, 2, 2, 2, 2, 2},
      {-2.9, -2, -2, 254, 65534, 4294967294u},
      {200.0, 200, -56, 200, 200, 200},
      {300.0, 300, 44, 44, 300, 300},
      {-1.0, -1, -1, 255, 65535, 4294967295u},
      {3000000000.0, -1294967296, 0, 0, 24064, 3000000000u},
      {4294967301.0, 5, 5, 5, 5, 5},
      {-0.5, 0, 0, 0, 0, 0},
      {nan, 0, 0, 0, 0, 0},
      {inf, 0, 0, 0, 0, 0},
      {-inf, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value that no row expects, so a result of 0 proves that the set wrote it.
    I32 i32 = 99;
    I8 i8 = 99;
    U8 u8 = 99;
    U16 u16 = 99;
    U32 u32 = 99;
    EXPECT_EQ(store(i32, c.d), STATUS_SUCCESS);
    EXPECT_EQ(store(i8, c.d), STATUS_SUCCESS);
    EXPECT_EQ(store(u8, c.d), STATUS_SUCCESS);
    EXPECT_EQ(store(u16, c.d), STATUS_SUCCESS);
    EXPECT_EQ(store(u32, c.d), STATUS_SUCCESS);
    EXPECT_EQ(i32, c.i32) << c.d;
    EXPECT_EQ(i8, c.i8) << c.d;
    EXPECT_EQ(u8, c.u8) << c.d;
    EXPECT_EQ(u16, c.u16) << c.d;
    EXPECT_EQ(u32, c.u32) << c.d;
  }
}

TEST(NativeFromF64Test, SixtyFourBitIntegersTruncateAndWrapModuloTwoToTheSixtyFour) {
  struct Case {
    double d;
    S64 s64;
    U64 u64;
  };
  // Values outside the range wrap modulo 2^64: 2^64 becomes 0, and -2^64 - 4096 becomes -4096, or
  // 2^64 - 4096 when unsigned. Doubles just beyond 2^64 are 4096 apart, so that input is exact.
  const Case cases[] = {
      {-1.0, -1, ~0ull},
      {1e18, 1000000000000000000ll, 1000000000000000000ull},
      {9223372036854775808.0, std::numeric_limits<S64>::min(), 1ull << 63},
      {18446744073709551616.0, 0, 0},
      {-9223372036854775808.0, std::numeric_limits<S64>::min(), 1ull << 63},
      {-18446744073709551616.0 - 4096.0, -4096, ~0ull - 4095},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},
  };
  for (const Case& c : cases) {
    S64 s64 = 7;
    U64 u64 = 7;
    EXPECT_EQ(store(s64, c.d), STATUS_SUCCESS);
    EXPECT_EQ(store(u64, c.d), STATUS_SUCCESS);
    EXPECT_EQ(s64, c.s64) << c.d;
    EXPECT_EQ(u64, c.u64) << c.d;
  }
}

TEST(NativeFromF64Test, BooleanIsTrueExactlyAboveZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The test is "greater than zero", unlike the C++ conversion to bool, which makes -1.0 and NaN
  // true. 1e-300 would turn into 0 if it passed through a float or an integer first, so it shows
  // that the double itself is compared.
  const std::pair<double, bool> cases[] = {{0.5, true}, {1e-300, true}, {0.0, false}, {-0.0, false},
                                           {-1.0, false}, {nan, false}, {HUGE_VAL, true}};
  for (const auto& c : cases) {
    // Starts as the opposite of the expected result, so a set that writes nothing fails.
    bool value = !c.second;
    EXPECT_EQ(store(value, c.first), STATUS_SUCCESS);
    EXPECT_EQ(value, c.second) << c.first;
  }
}

TEST(NativeFromF64Test, F32RoundsToNearestEven) {
  const double ulp = std::ldexp(1.0, -23);  // of 1.0f
  const float fmax = std::numeric_limits<float>::max();
  // Rounding edges of F32. Neighbours just below the largest value are 2^104 apart, so adding
  // 2^103 lands exactly halfway to 2^128. The tie goes to the even side, which is out of range and
  // becomes infinity.
  const struct {
    double d;
    float expected;
  } cases[] = {
      {1.0 + ulp / 2, 1.0f},                                       // tie: 1.0 is even
      {1.0 + 3 * ulp / 2, 1.0f + 2 * static_cast<float>(ulp)},     // tie: the upper neighbour is even
      {1.0 + ulp / 2 + 1e-12, 1.0f + static_cast<float>(ulp)},     // above the tie
      {-2.5, -2.5f},
      {0.1, 0.1f},
      {static_cast<double>(fmax) * 1.0000000001, fmax},            // beyond the largest, below halfway
      {static_cast<double>(fmax) + std::ldexp(1.0, 103), INFINITY},  // halfway: to the infinity
      {-1e300, -INFINITY},
  };
  for (const auto& c : cases) {
    F32 value = 0;
    EXPECT_EQ(store(value, c.d), STATUS_SUCCESS);
    EXPECT_EQ(value, c.expected) << c.d;
  }
  F32 value = 0;
  // Kept out of the table because NaN is unequal to everything, itself included, so EXPECT_EQ
  // could not check it.
  EXPECT_EQ(store(value, std::numeric_limits<double>::quiet_NaN()), STATUS_SUCCESS);
  EXPECT_TRUE(std::isnan(value));
}

// ---- get and set ----

TEST(NativeConversionTest, GetCopiesIntoItsOwnTypeOrWritesTextAndRefusesOthers) {
  I32 source = -42;
  const Descriptor* i32 = DescriptorHelper<I32>::getDescriptor();
  I32 copy = 0;
  EXPECT_EQ(i32->get(of(source), of(copy)), STATUS_SUCCESS);
  EXPECT_EQ(copy, -42);
  String text("old");
  EXPECT_EQ(i32->get(of(source), of(text)), STATUS_SUCCESS);
  EXPECT_EQ(text, "-42");
  F64 f64 = 0.25;
  // The cast from I32 to F64 belongs to set() on the F64 descriptor. get() on the source knows
  // just its own type and text, so this direction fails and leaves the target alone.
  EXPECT_EQ(i32->get(of(source), of(f64)), STATUS_FAILURE);
  EXPECT_EQ(f64, 0.25);
  F64 pi = 3.25;
  EXPECT_EQ(DescriptorHelper<F64>::getDescriptor()->get(of(pi), of(text)), STATUS_SUCCESS);
  EXPECT_EQ(text, "3.25");
}

TEST(NativeConversionTest, SetParsesTextAndAnUnreadableTextKeepsTheValue) {
  VornTest::LogCapture log;
  I32 value = 5;
  EXPECT_EQ(store(value, String("42")), STATUS_SUCCESS);
  EXPECT_EQ(value, 42);
  // An unreadable text still reports success. The unchanged value and the log line are the only
  // signs, so callers cannot detect it from the status.
  EXPECT_EQ(store(value, String("no number")), STATUS_SUCCESS);
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(log.contains("I32: the text \"no number\" is not a value of this type"));
  bool flag = false;
  EXPECT_EQ(store(flag, String("true")), STATUS_SUCCESS);
  EXPECT_TRUE(flag);
  F64 f64 = 0;
  EXPECT_EQ(store(f64, String("-inf")), STATUS_SUCCESS);
  EXPECT_EQ(f64, -INFINITY);
}

TEST(NativeConversionTest, ADescriptorNamedStringOfAnyKindIsText) {
  // A foreign descriptor under "String" before the string descriptor is asked for.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    // Has to be registered before anything asks for the string descriptor, which is possible only
    // in a new process.
    const Descriptor* foreign = new Descriptor("String");
    String text("17");
    I32 value = 0;
    // The pair is built by hand so that the String carries the foreign descriptor. It is still
    // parsed, so the class name decides and not the identity of the descriptor.
    EXPECT_EQ(DescriptorHelper<I32>::getDescriptor()->set(of(value), Instance(&text, foreign)), STATUS_SUCCESS);
    EXPECT_EQ(value, 17);
  });
}

TEST(NativeConversionTest, TextFormsWorkWithoutAField) {
  const Descriptor* u16 = DescriptorHelper<U16>::getDescriptor();
  U16 value = 65535;
  String text("stale");
  // The null in front is the field; these conversions need just the address of the value.
  EXPECT_EQ(u16->getValue(nullptr, &value, text), STATUS_SUCCESS);
  EXPECT_EQ(text, "65535");
  EXPECT_EQ(u16->setValue(nullptr, &value, "12"), STATUS_SUCCESS);
  EXPECT_EQ(value, 12);
  // 70000 does not fit into 16 bits. It is not wrapped to 4464: the old 12 stays, and the status
  // is success as for any unreadable text.
  EXPECT_EQ(u16->setValue(nullptr, &value, "70000"), STATUS_SUCCESS);  // out of range: kept
  EXPECT_EQ(value, 12);
}

TEST(NativeConversionTest, SettingFromTheSameTypeAndThroughACastAllocateNothing) {
  I32 value = 0;
  const I32 same = 3;
  const I16 narrow = -4;
  const Descriptor* i32 = DescriptorHelper<I32>::getDescriptor();
  // The instances are prepared outside the loop, so the count covers the sets and not the building
  // of their operands.
  const Instance target = of(value);
  const Instance fromSame(&same, DescriptorHelper<I32>::getDescriptor());
  const Instance fromNarrow(&narrow, DescriptorHelper<I16>::getDescriptor());
  // One run of each path before counting, so that anything allocated on first use is already
  // there.
  EXPECT_EQ(i32->set(target, fromSame), STATUS_SUCCESS);
  EXPECT_EQ(i32->set(target, fromNarrow), STATUS_SUCCESS);
  // The expectations in the loop are counted too, so the comparison also relies on passing ones
  // allocating nothing.
  const uint64_t before = VornTest::allocationCount();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(i32->set(target, fromSame), STATUS_SUCCESS);
    EXPECT_EQ(i32->set(target, fromNarrow), STATUS_SUCCESS);
  }
  EXPECT_EQ(VornTest::allocationCount(), before);
  // The narrow source was set last in each round.
  EXPECT_EQ(value, -4);
}

// ---- binary form ----

template <class T>
void expectRoundTrip(T value) {
  MemoryStream stream;
  Writer writer(&stream);
  const Descriptor* d = DescriptorHelper<T>::getDescriptor();
  EXPECT_EQ(d->binarize(of(value), &writer), STATUS_SUCCESS);
  // The form is the bare value, with no type mark or length in front, so a reader must already
  // know the type.
  EXPECT_EQ(stream.getSize(), static_cast<int>(sizeof(T)));
  Reader reader(&stream);
  T back{};
  EXPECT_EQ(d->unbinarize(&reader, of(back)), STATUS_SUCCESS);
  // Compares the bytes, which is stricter than == for floating types, where 0.0 equals -0.0.
  EXPECT_EQ(std::memcmp(&back, &value, sizeof(T)), 0);
  // A short stream fails and leaves the value.
  T untouched = back;
  // The first read used up the whole stream, so this one finds no bytes left.
  EXPECT_EQ(d->unbinarize(&reader, of(untouched)), STATUS_FAILURE);
  EXPECT_EQ(std::memcmp(&untouched, &back, sizeof(T)), 0);
}

TEST(NativeBinaryTest, EveryNativeTypeRoundTrips) {
  expectRoundTrip<U64>(~0ull - 5);
  expectRoundTrip<S64>(std::numeric_limits<S64>::min() + 3);
  expectRoundTrip<U32>(4000000000u);
  expectRoundTrip<I32>(-123456789);
  expectRoundTrip<U16>(65000);
  expectRoundTrip<I16>(-32000);
  expectRoundTrip<U8>(250);
  expectRoundTrip<I8>(-100);
  expectRoundTrip<F32>(-1.5e-30f);
  expectRoundTrip<F64>(6.02214076e23);
  expectRoundTrip<bool>(true);
}

// ---- values at any address ----

// A value inside a packed record or a strided item list need not be aligned for its type.
template <class T>
void expectUnalignedValue(T value, const char* text) {
  const Descriptor* d = DescriptorHelper<T>::getDescriptor();
  // The aligned start makes both offsets, 1 and 17, misaligned for every type wider than a byte.
  // Even 8-byte values end at bytes 8 and 24, so the two slots never overlap.
  alignas(16) unsigned char storage[48] = {};
  unsigned char* const at = storage + 1;
  unsigned char* const source = storage + 17;
  std::memcpy(source, &value, sizeof(T));
  const Instance target(at, d);
  // Copies the bytes out, because reading through a misaligned T pointer is undefined behaviour.
  auto held = [at] {
    T v;
    std::memcpy(&v, at, sizeof(T));
    return v;
  };
  // Same type, text, getValue and setValue.
  EXPECT_EQ(d->set(target, Instance(source, d)), STATUS_SUCCESS);
  EXPECT_EQ(held(), value);
  String out;
  EXPECT_EQ(d->get(target, of(out)), STATUS_SUCCESS);
  EXPECT_EQ(out, text);
  // Cleared so that the value left by the previous step cannot make the next check pass.
  std::memset(at, 0, sizeof(T));
  const String in(text);
  EXPECT_EQ(d->set(target, of(in)), STATUS_SUCCESS);
  EXPECT_EQ(held(), value);
  EXPECT_EQ(d->getValue(nullptr, at, out), STATUS_SUCCESS);
  EXPECT_EQ(out, text);
  std::memset(at, 0, sizeof(T));
  EXPECT_EQ(d->setValue(nullptr, at, in), STATUS_SUCCESS);
  EXPECT_EQ(held(), value);
  // From an F64 and through a cast from an I8, both read from odd addresses too.
  const F64 one = 1.0;
  std::memcpy(source, &one, sizeof one);
  // The source slot now holds an F64. The descriptor in the Instance is the only thing that says
  // how to read those bytes.
  EXPECT_EQ(d->set(target, Instance(source, DescriptorHelper<F64>::getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(held(), T(1));
  const I8 two = 2;
  std::memcpy(source, &two, sizeof two);
  // Needs a cast from I8, which every type used with this helper has.
  EXPECT_EQ(d->set(target, Instance(source, DescriptorHelper<I8>::getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(held(), T(2));
  // Binary form.
  std::memcpy(at, &value, sizeof(T));
  MemoryStream stream;
  Writer writer(&stream);
  EXPECT_EQ(d->binarize(target, &writer), STATUS_SUCCESS);
  // Cleared after writing, so the value checked at the end must come from the stream.
  std::memset(at, 0, sizeof(T));
  Reader reader(&stream);
  EXPECT_EQ(d->unbinarize(&reader, target), STATUS_SUCCESS);
  EXPECT_EQ(held(), value);
}

// One-byte types are aligned at any address and do not appear. Boolean could not use this helper
// anyway, since it has no cast from I8.
TEST(NativeAlignmentTest, ValuesAtOddAddressesConvertAndRoundTrip) {
  expectUnalignedValue<U64>(18446744073709551615ull, "18446744073709551615");
  expectUnalignedValue<S64>(-9000000000000000000ll, "-9000000000000000000");
  expectUnalignedValue<U32>(4000000000u, "4000000000");
  expectUnalignedValue<I32>(-123456, "-123456");
  expectUnalignedValue<U16>(65000, "65000");
  expectUnalignedValue<I16>(-32000, "-32000");
  expectUnalignedValue<F32>(-1.5f, "-1.5");
  expectUnalignedValue<F64>(0.1, "0.1");
}

}  // namespace

namespace {

// What the outside boundaries take as a whole value of a type, beside what the descriptors'
// own conversions read (a leading value, the rest ignored).
TEST(ValueTexts, AWholeValueIsOneNumberOrWordOfTheTypeWithBlanksAroundIt) {
  // One row per text, with the type it is checked against and whether all of it is accepted.
  struct Row {
    const Descriptor* type;
    const char* text;
    bool whole;
  };
  // The range counts as well as the form: 32768 is one above the largest I16, -1 is no U32, and
  // 1e39 exceeds the largest F32 of about 3.4e38. Blanks are allowed around a value but not inside
  // it, words ignore case, any text is a whole String, and without a type nothing is.
  const Row rows[] = {
      {DescriptorHelper<I16>::getDescriptor(), "12", true},
      {DescriptorHelper<I16>::getDescriptor(), " -32768\t", true},
      {DescriptorHelper<I16>::getDescriptor(), "+7", true},
      {DescriptorHelper<I16>::getDescriptor(), "12x", false},
      {DescriptorHelper<I16>::getDescriptor(), "32768", false},
      {DescriptorHelper<I16>::getDescriptor(), "70000", false},
      {DescriptorHelper<I16>::getDescriptor(), "", false},
      {DescriptorHelper<I16>::getDescriptor(), "1 2", false},
      {DescriptorHelper<I16>::getDescriptor(), "+-1", false},
      {DescriptorHelper<U8>::getDescriptor(), "255", true},
      {DescriptorHelper<U8>::getDescriptor(), "256", false},
      {DescriptorHelper<U32>::getDescriptor(), "-1", false},
      {DescriptorHelper<S64>::getDescriptor(), "-9223372036854775808", true},
      {DescriptorHelper<U64>::getDescriptor(), "18446744073709551616", false},
      {DescriptorHelper<F64>::getDescriptor(), "1.5e3", true},
      {DescriptorHelper<F64>::getDescriptor(), "-inf", true},
      {DescriptorHelper<F64>::getDescriptor(), "nan", true},
      {DescriptorHelper<F64>::getDescriptor(), "2.5.1", false},
      {DescriptorHelper<F64>::getDescriptor(), "abc", false},
      {DescriptorHelper<F32>::getDescriptor(), "1e39", false},
      {DescriptorHelper<Boolean>::getDescriptor(), " TRUE ", true},
      {DescriptorHelper<Boolean>::getDescriptor(), "0", true},
      {DescriptorHelper<Boolean>::getDescriptor(), "yes", false},
      {DescriptorHelper<String>::getDescriptor(), "12x", true},
      {nullptr, "1", false},
  };
  for (const Row& row : rows) {
    // The type may be null in the last row, so the message checks it before asking for a name.
    EXPECT_EQ(ValueText::isWhole(row.type, String(row.text)), row.whole)
        << (row.type != nullptr ? row.type->getClassName().get() : "none") << " \"" << row.text << "\"";
  }
}

}  // namespace
