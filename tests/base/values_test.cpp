// Text forms of values: round trips at the limits, failed parses, and the real-time forms.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/base/DateTime.h"
#include "platform/base/Guid.h"
#include "platform/base/Name.h"
#include "platform/base/Path.h"
#include "platform/base/Stringizer.h"
#include "tests/support/test_support.h"

namespace {

// Writes the value as text, parses that text and returns the result for the caller to compare. It
// uses EXPECT checks because the ASSERT forms need a function that returns void. valueToString()
// must also return the number of characters it wrote.
template <class T>
T roundTrip(T value, std::string* text = nullptr) {
  String written;
  const int n = valueToString(value, written);
  EXPECT_EQ(n, written.getCount());
  if (text != nullptr) *text = written.get();
  T back{};
  EXPECT_EQ(stringToValue(written, back), STATUS_SUCCESS) << written.get();
  return back;
}

TEST(Values, NativeTypesRoundTripAtTheirLimits) {
  EXPECT_EQ(roundTrip<I8>(std::numeric_limits<I8>::min()), std::numeric_limits<I8>::min());
  EXPECT_EQ(roundTrip<U8>(255), 255);
  EXPECT_EQ(roundTrip<I16>(-32768), -32768);
  EXPECT_EQ(roundTrip<U16>(65535), 65535);
  EXPECT_EQ(roundTrip<I32>(0), 0);
  EXPECT_EQ(roundTrip<I32>(-1), -1);
  EXPECT_EQ(roundTrip<I32>(INT_MIN), INT_MIN);
  EXPECT_EQ(roundTrip<I32>(INT_MAX), INT_MAX);
  EXPECT_EQ(roundTrip<U32>(UINT_MAX), UINT_MAX);
  EXPECT_EQ(roundTrip<S64>(LLONG_MIN), LLONG_MIN);
  EXPECT_EQ(roundTrip<U64>(ULLONG_MAX), ULLONG_MAX);
  EXPECT_EQ(roundTrip<F64>(0.1), 0.1);
  EXPECT_EQ(roundTrip<F64>(1e300), 1e300);
  // This is the smallest subnormal double. C parsing functions may report a range error for it
  // although they return the right value, so it must not be treated as an overflow.
  EXPECT_EQ(roundTrip<F64>(-4.9e-324), -4.9e-324);
  EXPECT_EQ(roundTrip<F32>(0.1f), 0.1f);
  EXPECT_EQ(roundTrip<F32>(std::numeric_limits<F32>::max()), std::numeric_limits<F32>::max());
  // NaN is unequal even to itself, so EXPECT_EQ could not pass here.
  EXPECT_TRUE(std::isnan(roundTrip<F64>(std::nan(""))));
  EXPECT_TRUE(std::isnan(roundTrip<F32>(std::nanf(""))));
  EXPECT_EQ(roundTrip<F64>(INFINITY), INFINITY);
  EXPECT_EQ(roundTrip<F64>(-INFINITY), -INFINITY);
  EXPECT_EQ(roundTrip<Boolean>(true), true);
  EXPECT_EQ(roundTrip<Boolean>(false), false);
}

TEST(Values, TextForms) {
  struct Case {
    std::string written;
    const char* expected;
  };
  auto text = [](auto value) {
    String s("=");  // appended to what is there
    valueToString(value, s);
    return std::string(s.get());
  };
  // A float is written from its own precision: 0.1f gives 0.1 and not 0.10000000149, which is what
  // it becomes when widened to a double.
  const Case cases[] = {
      {text(I8(-5)), "=-5"}, {text(U8(200)), "=200"}, {text(0.1), "=0.1"}, {text(1e300), "=1e+300"},
      {text(2.0), "=2"}, {text(0.1f), "=0.1"}, {text(std::nan("")), "=nan"}, {text(-INFINITY), "=-inf"},
      {text(true), "=true"}, {text(false), "=false"}, {text(String("a b")), "=a b"},
      {text(ULLONG_MAX), "=18446744073709551615"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected);
}

TEST(Values, ParsingReadsALeadingValueAndFailureLeavesTheDestination) {
  struct Case {
    const char* text;
    bool ok;
    int value;  // what the int holds afterwards (it starts at 77)
  };
  // Leading blanks and one sign are accepted, and text after the number is ignored, so "2/value"
  // gives 2. "99999999999" is above 2147483647 and fails instead of wrapping, and "+-3" fails for
  // its second sign.
  const Case cases[] = {
      {"2/value", true, 2}, {"  -17", true, -17}, {"+5", true, 5},  {"42abc", true, 42},
      {"", false, 77},      {"abc", false, 77},   {"-", false, 77}, {"99999999999", false, 77},
      {"+-3", false, 77},
  };
  for (const Case& c : cases) {
    int value = 77;
    EXPECT_EQ(stringToValue(String(c.text), value), c.ok ? STATUS_SUCCESS : STATUS_FAILURE) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  unsigned int u = 3;
  // The C function strtoul() would accept "-1" and wrap it to a huge number; here a sign below
  // zero is an error for an unsigned type.
  EXPECT_EQ(stringToValue(String("-1"), u), STATUS_FAILURE);
  EXPECT_EQ(u, 3u);
  U8 small = 1;
  // One above the largest U8. It must fail and not be cut down to 0.
  EXPECT_EQ(stringToValue(String("256"), small), STATUS_FAILURE);
  EXPECT_EQ(small, 1);
  float f = 1.0f;
  // This fits a double but lies far above the float limit of about 3.4e38, so it must fail and not
  // turn into infinity.
  EXPECT_EQ(stringToValue(String("1e300"), f), STATUS_FAILURE);
  EXPECT_EQ(f, 1.0f);
  bool b = false;
  for (const char* yes : {"true", "TRUE", " 1 "}) {
    // Reset for each text, so an earlier success cannot hide a parse that stores nothing.
    b = false;
    EXPECT_EQ(stringToValue(String(yes), b), STATUS_SUCCESS) << yes;
    EXPECT_TRUE(b);
  }
  b = true;
  EXPECT_EQ(stringToValue(String("0"), b), STATUS_SUCCESS);
  EXPECT_FALSE(b);
  EXPECT_EQ(stringToValue(String("yes"), b), STATUS_FAILURE);
  EXPECT_FALSE(b);
}

TEST(Values, ValueTypesRoundTrip) {
  const Guid guid = Guid::getNew();
  EXPECT_EQ(roundTrip(guid), guid);
  Guid fromLower;
  EXPECT_EQ(stringToValue(String("0d3b8f2e-6c1a-4f7b-9e2d-5a4c3b2a1f0e"), fromLower), STATUS_SUCCESS);
  // Lower-case digits are stored in upper case, so both spellings of one id end up as the same
  // text.
  EXPECT_STREQ(fromLower.uuid.get(), "0D3B8F2E-6C1A-4F7B-9E2D-5A4C3B2A1F0E");
  Guid unchanged = guid;
  EXPECT_EQ(stringToValue(String("not a guid"), unchanged), STATUS_FAILURE);
  EXPECT_EQ(unchanged, guid);
  EXPECT_EQ(roundTrip(Name("10.0.0.1:80/root/a;3")), Name("10.0.0.1:80/root/a;3"));
  EXPECT_EQ(roundTrip(Path("/opt/vorn/Settings.json")), Path("/opt/vorn/Settings.json"));
  EXPECT_EQ(roundTrip(DateTime(1700000000)), DateTime(1700000000));
  // The largest 32-bit count of seconds. It would turn negative if it passed through a signed
  // 32-bit value on the way.
  EXPECT_EQ(roundTrip(DateTime(0xFFFFFFFFu)), DateTime(0xFFFFFFFFu));
  EXPECT_EQ(roundTrip(String("with blanks and \"quotes\"")), String("with blanks and \"quotes\""));
}

// A Status has no truth value (success is 0): it is compared with the named status instead.
static_assert(!std::is_constructible_v<bool, Status>);
// Together these make "if (status)" a compile error, while a Status can still be passed where an
// Integer is expected.
static_assert(std::is_convertible_v<Status, Integer>);

TEST(Values, StatusAndDateTimeTextForms) {
  EXPECT_STREQ(Status(STATUS_SUCCESS).toString().get(), "0");
  EXPECT_STREQ(Status(STATUS_FAILURE).toString().get(), "-1");
  EXPECT_EQ(Status::fromString(String("0")), STATUS_SUCCESS);
  EXPECT_EQ(Status::fromString(String("-1")), STATUS_FAILURE);
  // Unreadable text and a default Status both mean failure, so neither can be taken for success.
  EXPECT_EQ(Status::fromString(String("garbage")), STATUS_FAILURE);
  EXPECT_EQ(Status(), STATUS_FAILURE);
  // The text is in UTC, so the result does not depend on the time zone of the machine.
  EXPECT_STREQ(DateTime(1700000000).toString().get(), "2023-11-14 22:13:20");
  DateTime date;
  EXPECT_EQ(date.set(String("2023-11-14T22:13:20")), STATUS_SUCCESS);
  EXPECT_EQ(date.getSeconds(), 1700000000u);
  EXPECT_EQ(date.set(String("2023-11-15")), STATUS_SUCCESS);
  // A date without a time means midnight. From 22:13:20 to midnight is 1:46:40, or 6400 seconds,
  // and 1700000000 + 6400 gives this value.
  EXPECT_EQ(date.getSeconds(), 1700006400u);
  // February 30 is refused and not rolled over into March, and 1969 lies before the count begins.
  // Time fields with a minus sign fail too, though a plain number parser would read them.
  for (const char* bad : {"", "yesterday", "2023-13-01", "2023-02-30 00:00:00", "1969-12-31", "2023-11-15 10:-5:00",
                          "2023-11-15 10:00:-1", "2023-11-15 -1:30:00"}) {
    EXPECT_EQ(date.set(String(bad)), STATUS_FAILURE) << bad;
    EXPECT_EQ(date.getSeconds(), 1700006400u) << bad;
  }
}

// The real-time forms write into a small buffer, never allocate, and stay terminated.
TEST(Values, RealTimeFormsIntoASmallBufferWithoutAllocating) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    int (*write)(char*, unsigned);
    const char* full;
  };
  const Case cases[] = {
      {"%d", [](char* b, unsigned s) { return ValueStringizer<int>(-123456).rtappend(b, s); }, "-123456"},
      {"%u", [](char* b, unsigned s) { return ValueStringizer<unsigned>(4000000000u).rtappend(b, s); }, "4000000000"},
      {"%llu", [](char* b, unsigned s) { return ValueStringizer<U64>(18446744073709551615ull).rtappend(b, s); },
       "18446744073709551615"},
      {"%.12g", [](char* b, unsigned s) { return ValueStringizer<double>(0.1).rtappend(b, s); }, "0.1"},
      {"%.12g", [](char* b, unsigned s) { return ValueStringizer<double>(3.14159265358979).rtappend(b, s); },
       "3.14159265359"},
      {"%s", [](char* b, unsigned s) { return BuiltInStringStringizer("a text").rtappend(b, s); }, "a text"},
      {"format", [](char* b, unsigned s) { return RTvalueToString(255, s, b, "0x%04X"); }, "0x00FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int full = static_cast<int>(std::strlen(c.full));
    char buffer[64];
    // Read after SCOPED_TRACE, which may allocate itself. The strings compared in the size loop
    // have at most 4 characters, which fit in the short-string storage of std::string and leave
    // the count unchanged.
    const uint64_t before = VornTest::allocationCount();
    EXPECT_EQ(c.write(buffer, sizeof buffer), full);
    EXPECT_STREQ(buffer, c.full);
    // Size 5 leaves room for 4 characters and the terminator, so "-123456" becomes "-123" while
    // "0.1" still fits whole. Size 1 holds only the terminator and returns 0.
    for (unsigned size : {5u, 2u, 1u}) {
      std::memset(buffer, 'x', sizeof buffer);
      const int written = c.write(buffer, size);
      EXPECT_EQ(written, std::min(full, static_cast<int>(size) - 1));
      EXPECT_EQ(buffer[written], '\0');
      EXPECT_EQ(std::string(buffer), std::string(c.full, static_cast<MemSize>(written)));
      EXPECT_EQ(buffer[size], 'x');  // nothing beyond the buffer
    }
    // Size 0 has no room even for a terminator. The formula above would expect -1 here, so this
    // case is checked separately.
    EXPECT_EQ(c.write(buffer, 0), 0);
    EXPECT_EQ(VornTest::allocationCount(), before);
  }
}

TEST(Values, HexPairsAreWrittenUpperCaseAndReadInEitherCase) {
  String text("x");
  // Always two digits, so 0x0A keeps its leading zero, and they are appended after the "x" already
  // there.
  EXPECT_EQ(valueToHex(0x0A, text), 2);
  valueToHex(0xFF, text);
  valueToHex(0x00, text);
  EXPECT_STREQ(text.get(), "x0AFF00");
  // Exactly two hex digits are accepted. On failure the value keeps its starting 9, even for " 7",
  // where strtol() would skip the blank and return 7.
  const struct {
    const char* digits;
    Status status;
    int value;
  } rows[] = {{"7b", STATUS_SUCCESS, 0x7B}, {"7B", STATUS_SUCCESS, 0x7B}, {"00", STATUS_SUCCESS, 0},
              {"fF", STATUS_SUCCESS, 255}, {"7", STATUS_FAILURE, 9},     {"7g", STATUS_FAILURE, 9},
              {"123", STATUS_FAILURE, 9},  {"", STATUS_FAILURE, 9},      {" 7", STATUS_FAILURE, 9}};
  for (const auto& row : rows) {
    unsigned char value = 9;
    EXPECT_EQ(hexToValue(String(row.digits), value), row.status) << row.digits;
    EXPECT_EQ(value, row.value) << row.digits;
  }
}

}  // namespace
