// Stringizers: one value ready to be appended to a text, the arguments of String::format,
// String::formatString and the Log functions. append() may allocate; rtappend() writes into a
// caller's fixed buffer without allocating, always terminated, and returns the characters written.
#pragma once

#include <tuple>
#include <type_traits>

#include "platform/base/String.h"

class Stringizer {
 public:
  virtual void append(String&) const {}
  virtual int rtappend(char*, unsigned) const { return 0; }
  virtual ~Stringizer() = default;
};

// Any value with valueToString and RTvalueToString overloads (natives, value types; reflected
// classes bring theirs).
template <class T>
class ValueStringizer : public Stringizer {
 public:
  explicit ValueStringizer(const T& item) : item(item) {}
  void append(String& text) const override { valueToString(item, text); }
  int rtappend(char* buffer, unsigned size) const override { return RTvalueToString(item, size, buffer); }
  const T& item;
};

class BuiltInStringStringizer : public Stringizer {
 public:
  explicit BuiltInStringStringizer(const char* item) : item(item) {}
  void append(String& text) const override { text.append(item); }
  int rtappend(char* buffer, unsigned size) const override { return RTvalueToString(item, size, buffer, "%s"); }
  const char* item;
};

class StringStringizer : public Stringizer {
 public:
  explicit StringStringizer(const String& item) : item(item) {}
  void append(String& text) const override { text.append(item); }
  int rtappend(char* buffer, unsigned size) const override { return RTvalueToString(item, size, buffer, "%s"); }
  const String& item;
};

// Which stringizer String::format builds for an argument type; value types add their own.
template <class T, class Enable = void>
struct StringizerFor {
  typedef ValueStringizer<T> Type;
};
template <>
struct StringizerFor<String> {
  typedef StringStringizer Type;
};
template <>
struct StringizerFor<const char*> {
  typedef BuiltInStringStringizer Type;
};
template <>
struct StringizerFor<char*> {
  typedef BuiltInStringStringizer Type;
};
template <class T>
struct StringizerFor<T, std::enable_if_t<std::is_base_of_v<String, T> && !std::is_same_v<T, String>>> {
  typedef StringStringizer Type;
};

template <class T>
using StringizerOf = typename StringizerFor<std::decay_t<T>>::Type;

template <class... Arguments>
String String::format(const char* format, const Arguments&... arguments) {
  if constexpr (sizeof...(Arguments) == 0) {
    return formatString(format, 0, nullptr);
  } else {
    const std::tuple<StringizerOf<Arguments>...> stringizers{StringizerOf<Arguments>{arguments}...};
    return std::apply(
        [format](const auto&... each) {
          const Stringizer* const list[] = {&each...};
          return formatString(format, static_cast<int>(sizeof...(each)), list);
        },
        stringizers);
  }
}

// An empty string with every argument appended (texts as they are, other values by their text).
template <class... Parts>
String concatenate(const Parts&... parts) {
  String result;
  (StringizerOf<Parts>{parts}.append(result), ...);
  return result;
}
