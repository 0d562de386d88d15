// DateTime: one 32-bit word, seconds since 1970-01-01 00:00:00 UTC. Text form
// "YYYY-MM-DD HH:MM:SS" in UTC, so that it reads back the same on every machine.
#pragma once

#include "platform/base/String.h"

class Path;

class DateTime {
 public:
  DateTime() : data(0) {}
  explicit DateTime(U32 seconds) : data(seconds) {}

  // Now, on the installed clock (WallClock.h).
  static DateTime getCurrent();
  // The seconds from from to to (negative when to is earlier).
  static S64 getDeltaSeconds(const DateTime& from, const DateTime& to) {
    return static_cast<S64>(to.data) - static_cast<S64>(from.data);
  }
  // The last modification of the file or folder at path, in whole seconds; 0 when there is none.
  static DateTime getFileModificationTime(const Path& path);

  U32 getSeconds() const { return data; }
  // Replaces text with the text form.
  void toString(String& text) const;
  String toString() const;
  // Reads "YYYY-MM-DD HH:MM:SS" ('T' also separates), or "YYYY-MM-DD" for midnight;
  // STATUS_FAILURE leaves the value unchanged.
  Status set(const String& text);

  bool operator==(const DateTime& other) const { return data == other.data; }
  bool operator!=(const DateTime& other) const { return data != other.data; }
  bool operator<(const DateTime& other) const { return data < other.data; }

  U32 data;
};

static_assert(sizeof(DateTime) == 4);

int valueToString(const DateTime& value, String& text);
Status stringToValue(const String& text, DateTime& value);
int RTvalueToString(const DateTime& value, unsigned size, char* buffer);

class DateTimeStringizer : public Stringizer {
 public:
  explicit DateTimeStringizer(const DateTime& item) : item(item) {}
  void append(String& text) const override { valueToString(item, text); }
  int rtappend(char* buffer, unsigned size) const override { return RTvalueToString(item, size, buffer); }
  const DateTime& item;
};

template <>
struct StringizerFor<DateTime> {
  typedef DateTimeStringizer Type;
};
