/*
 * Turns native values into text and back. The appending forms use std::to_chars, the numeric reads
 * use std::from_chars, and the caller's-buffer forms go through snprintf, apart from the default
 * one for double. Templates in the unnamed namespace hold the shared logic, and a macro stamps out
 * the integer overloads over them. The numeric, Boolean and hexadecimal reads write the caller's
 * value only once the text is accepted, so a failure leaves it as it was. Hexadecimal bytes and
 * padded ids are assembled digit by digit.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <system_error>

#include "platform/base/String.h"

namespace {

const char* skipBlanks(const char* p, const char* end) {
  while (p != end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  return p;
}

template <class T>
int appendInteger(T value, String& text) {
  // A 64-bit number takes at most 20 characters (-9223372036854775808), so to_chars cannot run out
  // of room and its error code needs no check.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const int n = static_cast<int>(result.ptr - digits);
  text.append(digits, n);
  return n;
}

template <class T>
Status parseInteger(const String& text, T& value) {
  const char* end = text.get() + text.getCount();
  const char* p = skipBlanks(text.get(), end);
  // from_chars takes no leading plus, so one is stepped over here. "+5" reads as 5; "+-5" and a
  // lone "+" keep theirs and fail.
  if (p != end && *p == '+' && p + 1 != end && *(p + 1) != '-') ++p;
  T parsed{};
  const auto result = std::from_chars(p, end, parsed);
  // A number that does not fit T fails here, such as "300" for an unsigned char; so does "-1" for
  // an unsigned type, because from_chars takes no minus there.
  if (result.ec != std::errc() || result.ptr == p) return STATUS_FAILURE;
  value = parsed;
  return STATUS_SUCCESS;
}

template <class T>
int appendFloating(T value, String& text) {
  // Handled before to_chars, which may give a NaN a sign; this way there is a single spelling.
  if (std::isnan(value)) {
    text.append("nan", 3);
    return 3;
  }
  if (std::isinf(value)) {
    text.append(value < 0 ? "-inf" : "inf");
    return value < 0 ? 4 : 3;
  }
  // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308.
  char digits[40];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const int n = static_cast<int>(result.ptr - digits);
  text.append(digits, n);
  return n;
}

template <class T>
Status parseFloating(const String& text, T& value) {
  const char* end = text.get() + text.getCount();
  const char* p = skipBlanks(text.get(), end);
  if (p != end && *p == '+' && p + 1 != end && *(p + 1) != '-') ++p;
  T parsed{};
  // The general format takes plain and exponent notation alike: "1.5e3" gives 1500. "1e999" is out
  // of range for a double and fails.
  const auto result = std::from_chars(p, end, parsed, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr == p) return STATUS_FAILURE;
  value = parsed;
  return STATUS_SUCCESS;
}

// The format reaches snprintf unchecked, so it must suit T as it is after the default argument
// promotions.
template <class T>
int formatInto(T value, unsigned size, char* buffer, const char* format) {
  if (buffer == nullptr || size == 0) return 0;
  const int n = std::snprintf(buffer, size, format, value);
  // On an encoding error the buffer's content is not dependable, so it is made an empty string.
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // snprintf returns the length the full text would have had. With size 4, 12345 under "%d"
  // returns 5 but only "123" is stored, so the result is 3.
  return static_cast<unsigned>(n) < size ? n : static_cast<int>(size - 1);
}

}  // namespace

// The default format must match Type after promotion: char and short travel through the variable
// arguments as int, which is why "%d" fits them. Character types are treated as numbers
// throughout, so 'A' comes out as 65.
#define VORN_INTEGER_TEXT_FORMS(Type, defaultFormat)                                                       \
  int valueToString(Type value, String& text) { return appendInteger(value, text); }                       \
  Status stringToValue(const String& text, Type& value) { return parseInteger(text, value); }              \
  int RTvalueToString(Type value, unsigned size, char* buffer, const char* format) {                       \
    return formatInto(value, size, buffer, format);                                                        \
  }                                                                                                        \
  int RTvalueToString(Type value, unsigned size, char* buffer) {                                           \
    return formatInto(value, size, buffer, defaultFormat);                                                 \
  }

VORN_INTEGER_TEXT_FORMS(char, "%d")
VORN_INTEGER_TEXT_FORMS(signed char, "%d")
VORN_INTEGER_TEXT_FORMS(unsigned char, "%u")
VORN_INTEGER_TEXT_FORMS(short, "%d")
VORN_INTEGER_TEXT_FORMS(unsigned short, "%u")
VORN_INTEGER_TEXT_FORMS(int, "%d")
VORN_INTEGER_TEXT_FORMS(unsigned int, "%u")
VORN_INTEGER_TEXT_FORMS(long, "%ld")
VORN_INTEGER_TEXT_FORMS(unsigned long, "%lu")
VORN_INTEGER_TEXT_FORMS(long long, "%lld")
VORN_INTEGER_TEXT_FORMS(unsigned long long, "%llu")

#undef VORN_INTEGER_TEXT_FORMS

int valueToString(float value, String& text) { return appendFloating(value, text); }
Status stringToValue(const String& text, float& value) { return parseFloating(text, value); }
int RTvalueToString(float value, unsigned size, char* buffer, const char* format) {
  return formatInto(static_cast<double>(value), size, buffer, format);
}
int RTvalueToString(float value, unsigned size, char* buffer) {
  // Seven digits do not always read back to the same float: 16777216 becomes 1.677722e+07. The
  // appending form keeps the exact value.
  return formatInto(static_cast<double>(value), size, buffer, "%.7g");
}

int valueToString(double value, String& text) { return appendFloating(value, text); }
Status stringToValue(const String& text, double& value) { return parseFloating(text, value); }
int RTvalueToString(double value, unsigned size, char* buffer, const char* format) {
  return formatInto(value, size, buffer, format);
}
// "%.12g" through to_chars: the same text as printf, and never an allocation.
int RTvalueToString(double value, unsigned size, char* buffer) {
  if (buffer == nullptr || size == 0) return 0;
  char digits[40];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 12);
  MemSize n = static_cast<MemSize>(result.ptr - digits);
  // Cut to leave room for the terminator, which to_chars does not write.
  if (n >= size) n = size - 1;
  std::memcpy(buffer, digits, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int valueToString(bool value, String& text) {
  text.append(value ? "true" : "false");
  return value ? 4 : 5;
}

Status stringToValue(const String& text, bool& value) {
  const char* end = text.get() + text.getCount();
  const char* p = skipBlanks(text.get(), end);
  // Trailing blanks are dropped too, because the whole word must match here, unlike a number: "
  // True " is accepted and "true/x" is not. Text of blanks alone leaves n at 0 and fails.
  const char* q = end;
  while (q != p && (q[-1] == ' ' || q[-1] == '\t' || q[-1] == '\r' || q[-1] == '\n')) --q;
  const MemSize n = static_cast<MemSize>(q - p);
  // The length is tested first, so the comparison never reads beyond the text.
  if ((n == 4 && strncasecmp(p, "true", 4) == 0) || (n == 1 && *p == '1')) {
    value = true;
    return STATUS_SUCCESS;
  }
  if ((n == 5 && strncasecmp(p, "false", 5) == 0) || (n == 1 && *p == '0')) {
    value = false;
    return STATUS_SUCCESS;
  }
  return STATUS_FAILURE;
}

int RTvalueToString(bool value, unsigned size, char* buffer, const char* format) {
  // The word is passed on, not the number, so a caller's format needs "%s" and not "%d".
  return formatInto(value ? "true" : "false", size, buffer, format);
}
int RTvalueToString(bool value, unsigned size, char* buffer) {
  return formatInto(value ? "true" : "false", size, buffer, "%s");
}

int valueToString(const String& value, String& text) {
  text.append(value);
  return value.getCount();
}

Status stringToValue(const String& text, String& value) {
  // Blanks are kept and no text is refused, unlike in the other reads.
  value = text;
  return STATUS_SUCCESS;
}

int RTvalueToString(const String& value, unsigned size, char* buffer, const char* format) {
  return formatInto(value.get(), size, buffer, format);
}
int RTvalueToString(const String& value, unsigned size, char* buffer) {
  return formatInto(value.get(), size, buffer, "%s");
}

int RTvalueToString(const char* value, unsigned size, char* buffer, const char* format) {
  // A null pointer under "%s" is undefined, so it is written as an empty string.
  return formatInto(value != nullptr ? value : "", size, buffer, format);
}
int RTvalueToString(const char* value, unsigned size, char* buffer) {
  return formatInto(value != nullptr ? value : "", size, buffer, "%s");
}

int valueToHex(unsigned char value, String& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  // High digit first: 0x3F gives '3' and 'F'. The pair has no terminator, hence the explicit count
  // below.
  const char pair[2] = {kDigits[value >> 4], kDigits[value & 0x0F]};
  text.append(pair, 2);
  return 2;
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Status hexToValue(const char* digits, int count, unsigned char& value) {
  if (digits == nullptr || count != 2) return STATUS_FAILURE;
  const int high = hexDigit(digits[0]);
  const int low = hexDigit(digits[1]);
  if (high < 0 || low < 0) return STATUS_FAILURE;
  // "7f" gives 7 << 4 | 15, which is 127.
  value = static_cast<unsigned char>(high << 4 | low);
  return STATUS_SUCCESS;
}

Status hexToValue(const String& text, unsigned char& value) { return hexToValue(text.get(), text.getCount(), value); }

void valueToId(Integer value, String& id) {
  // "%08d" written by hand: ids are made on every selection, and a formatted print costs more
  // than the lookup they serve.
  char digits[16];
  // Digits come out lowest first, so the buffer is filled from its end backwards.
  char* end = digits + sizeof digits;
  char* p = end;
  const bool negative = value < 0;
  // Negating as unsigned keeps the most negative value defined; negating it as signed would
  // overflow.
  unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  // The body runs at least once, so 0 still yields a digit.
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // The sign takes one of the eight places: -1 becomes "-0000001". Longer numbers are not cut, so
  // 123456789 keeps its nine digits.
  const int width = negative ? 7 : 8;
  while (end - p < width) *--p = '0';
  if (negative) *--p = '-';
  id.set(p, static_cast<int>(end - p));
}

String valueToId(Integer value) {
  String id;
  valueToId(value, id);
  return id;
}
