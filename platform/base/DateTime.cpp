/*
 * Converts between a count of seconds and its UTC text. The three ways to get text share
 * formatSeconds() and differ in where the result goes: toString() replaces the string,
 * valueToString() appends to it, and RTvalueToString() fills the caller's buffer without building
 * a String. Reading parses into local variables and assigns data only after the last check.
 */
#include "platform/base/DateTime.h"

#include <cstdio>
#include <ctime>
#include <sys/stat.h>

#include "platform/base/WallClock.h"
#include "platform/base/Path.h"

namespace {

// Writes the text form into a buffer of at least 20 bytes; returns its length (19).
int formatSeconds(U32 seconds, char* buffer, unsigned size) {
  const time_t t = static_cast<time_t>(seconds);
  tm parts;
  gmtime_r(&t, &parts);
  const int n = std::snprintf(buffer, size, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                              parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  if (n < 0 || size == 0) return 0;
  // snprintf returns the length it wanted, not what fitted. With size 11 it wants 19 but stores
  // the 10 characters of the date, so 10 is returned.
  return static_cast<unsigned>(n) < size ? n : static_cast<int>(size - 1);
}

}  // namespace

DateTime DateTime::getCurrent() { return DateTime(WallClock::get().getCurrentSeconds()); }

DateTime DateTime::getFileModificationTime(const Path& path) {
  struct stat status;
  if (path.isEmpty() || ::stat(path.get(), &status) != 0) return DateTime();
  return DateTime(static_cast<U32>(status.st_mtim.tv_sec));
}

void DateTime::toString(String& text) const {
  char buffer[32];
  const int n = formatSeconds(data, buffer, sizeof buffer);
  text.set(buffer, n);
}

String DateTime::toString() const {
  String text;
  toString(text);
  return text;
}

Status DateTime::set(const String& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = 0;
  int used = 0;
  // %n is not counted, so a bare date gives 3 fields and a full date and time 7. A date followed
  // by just a space gives 4 and is refused.
  const int fields =
      std::sscanf(text.get(), " %4d-%2d-%2d%c%2d:%2d:%2d%n", &year, &month, &day, &separator, &hour, &minute, &second, &used);
  if (fields == 3) {
    hour = minute = second = 0;
  } else if (fields != 7 || (separator != ' ' && separator != 'T')) {
    return STATUS_FAILURE;
  }
  // %2d takes a sign too: a negative field would otherwise be normalised into another time.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60 || year < 1970) {
    return STATUS_FAILURE;
  }
  tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  const time_t t = timegm(&parts);
  // timegm normalises days a month lacks: 2023-02-30 becomes March 2, and the changed tm_mday
  // gives it away. The upper limit is the last second 32 bits hold, 2106-02-07 06:28:15.
  if (t < 0 || t > static_cast<time_t>(0xFFFFFFFFu) || parts.tm_mday != day) return STATUS_FAILURE;
  data = static_cast<U32>(t);
  return STATUS_SUCCESS;
}

int valueToString(const DateTime& value, String& text) {
  char buffer[32];
  const int n = formatSeconds(value.data, buffer, sizeof buffer);
  text.append(buffer, n);
  return n;
}

Status stringToValue(const String& text, DateTime& value) { return value.set(text); }

int RTvalueToString(const DateTime& value, unsigned size, char* buffer) {
  if (buffer == nullptr || size == 0) return 0;
  return formatSeconds(value.data, buffer, size);
}
