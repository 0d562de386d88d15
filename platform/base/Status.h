// Status: the result of the object framework's operations, one 32-bit signed integer:
// STATUS_SUCCESS (0) or STATUS_FAILURE (-1); other values pass through unchanged.
// A result is never dropped unread ([[nodiscard]]; write (void) where ignoring is right), and it has
// no truth value: success is 0, so `if (!x.create())` would read as "if it worked". Compare with
// the named status or ask isSuccess()/isFailure().
#pragma once

#include "platform/base/BasicTypes.h"

class String;

enum : Integer { STATUS_SUCCESS = 0, STATUS_FAILURE = -1 };

class [[nodiscard]] Status {
 public:
  Status() : data(STATUS_FAILURE) {}  // nothing has succeeded yet
  Status(Integer value) : data(value) {}
  operator Integer() const { return data; }
  explicit operator bool() const = delete;  // refuses if (s), !s, s && ..., s ? ... : ...

  bool isSuccess() const { return data == STATUS_SUCCESS; }
  bool isFailure() const { return data != STATUS_SUCCESS; }

  // The text form is the decimal value ("0", "-1"); fromString gives STATUS_FAILURE for a text
  // without a leading number.
  String toString() const;
  void toString(String& text) const;
  static Status fromString(const String& text);

  Integer data;
};

static_assert(sizeof(Status) == 4);
