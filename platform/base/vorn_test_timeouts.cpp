/*
 * Parses VORN_TEST_TIMEOUTS into a fixed table on the first lookup and answers that and later
 * lookups from it. The table is a function-local static, so concurrent first callers build it once
 * and later changes to the environment go unseen. When a name is listed twice, its first valid
 * entry wins.
 */
#include "platform/base/vorn_test_timeouts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct Entry {
  char name[32];
  long long ms;
};

struct Table {
  static constexpr int kEntries = 16;
  Entry entries[kEntries] = {};
  int count = 0;

  // "name=ms,name=ms": an entry that does not parse is left out, the rest still count.
  explicit Table(const char* text) {
    // Entries beyond the sixteenth valid one are ignored.
    while (text != nullptr && *text != '\0' && count < kEntries) {
      const char* end = std::strchr(text, ',');
      const size_t length = end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
      const char* equals = static_cast<const char*>(std::memchr(text, '=', length));
      // The name must be non-empty and leave room for a terminator, which the zero-filled entry
      // supplies.
      if (equals != nullptr && equals != text && static_cast<size_t>(equals - text) < sizeof entries[0].name) {
        char value[24] = {};
        // For "ab=50" the length is 5 and the value starts at 3, leaving 2.
        const size_t valueLength = length - static_cast<size_t>(equals + 1 - text);
        if (valueLength > 0 && valueLength < sizeof value) {
          std::memcpy(value, equals + 1, valueLength);
          char* rest = nullptr;
          errno = 0;
          const long long ms = std::strtoll(value, &rest, 10);
          // strtoll reports overflow through errno alone, hence the reset above; *rest catches
          // trailing text such as "50ms".
          if (errno == 0 && *rest == '\0' && ms > 0) {
            Entry& entry = entries[count++];
            std::memcpy(entry.name, text, static_cast<size_t>(equals - text));
            entry.ms = ms;
          }
        }
      }
      text = end != nullptr ? end + 1 : nullptr;
    }
  }
};

}  // namespace

long long VornTestTimeout_Ms(const char* name, long long defaultMs) {
  static const Table table(std::getenv("VORN_TEST_TIMEOUTS"));
  for (int i = 0; i < table.count; ++i) {
    if (std::strcmp(table.entries[i].name, name) == 0) return table.entries[i].ms;
  }
  return defaultMs;
}
