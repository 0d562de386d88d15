// Text forms of the native types and of String.
//   valueToString(value, text) appends the value's text to text and returns the number of
//   characters appended. Integers in decimal; F32/F64 in the shortest form that reads back to the
//   same value, "nan", "inf", "-inf" when not finite; Boolean "true"/"false"; a String plainly.
//   stringToValue(text, value) reads a leading value (blanks before it skipped, text after it
//   ignored: "2/value" gives 2); Boolean also takes "1"/"0". On failure it returns
//   STATUS_FAILURE and leaves value unchanged; out-of-range numbers fail.
//   RTvalueToString(value, size, buffer[, format]) writes into a caller's buffer without
//   allocating, always terminated when size > 0, and returns the characters written. The default
//   formats: "%d" for int, "%u" for unsigned int, "%llu" for U64, "%.12g" for double.
#pragma once

#include "platform/base/BasicTypes.h"
#include "platform/base/Status.h"

class String;

#define VORN_DECLARE_TEXT_FORMS(Type)                                          \
  int valueToString(Type value, String& text);                                 \
  Status stringToValue(const String& text, Type& value);                       \
  int RTvalueToString(Type value, unsigned size, char* buffer, const char* format); \
  int RTvalueToString(Type value, unsigned size, char* buffer);

VORN_DECLARE_TEXT_FORMS(char)
VORN_DECLARE_TEXT_FORMS(signed char)
VORN_DECLARE_TEXT_FORMS(unsigned char)
VORN_DECLARE_TEXT_FORMS(short)
VORN_DECLARE_TEXT_FORMS(unsigned short)
VORN_DECLARE_TEXT_FORMS(int)
VORN_DECLARE_TEXT_FORMS(unsigned int)
VORN_DECLARE_TEXT_FORMS(long)
VORN_DECLARE_TEXT_FORMS(unsigned long)
VORN_DECLARE_TEXT_FORMS(long long)
VORN_DECLARE_TEXT_FORMS(unsigned long long)
VORN_DECLARE_TEXT_FORMS(float)
VORN_DECLARE_TEXT_FORMS(double)
VORN_DECLARE_TEXT_FORMS(bool)

#undef VORN_DECLARE_TEXT_FORMS

int valueToString(const String& value, String& text);
Status stringToValue(const String& text, String& value);
int RTvalueToString(const String& value, unsigned size, char* buffer, const char* format);
int RTvalueToString(const String& value, unsigned size, char* buffer);

// One byte as two hexadecimal digits, upper case ("0A"), appended to text; the digits appended.
int valueToHex(unsigned char value, String& text);
// Exactly two hexadecimal digits of either case into a byte; STATUS_FAILURE, value unchanged,
// for any other text.
Status hexToValue(const String& text, unsigned char& value);
Status hexToValue(const char* digits, int count, unsigned char& value);

// A C string: "%s" unless another format is given.
int RTvalueToString(const char* value, unsigned size, char* buffer, const char* format);
int RTvalueToString(const char* value, unsigned size, char* buffer);

// The id of a numbered item: the number in eight decimal digits, zero-padded ("00000000" for 0),
// so ids of 0 to 99999999 sort as their numbers. A negative number keeps its sign ("-0000001").
String valueToId(Integer value);
// The same id written over id (its room kept, so a reused string allocates once).
void valueToId(Integer value, String& id);
