/*
 * Sends the platform log to standard error while a statement runs, and builds the pattern that
 * finds its assertion report there.
 */
#include "tests/support/death_support.h"

#include <cstdio>
#include <cstring>

#include "platform/base/PlatformLog.h"

namespace VornTest {
namespace {

void stderrSink(void*, VornPlatform::LogKind, const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
}

}  // namespace

void runReportingToStderr(void (*statement)()) {
  VornPlatform::setLogSink(stderrSink, nullptr);
  statement();
  // Reached only when the statement returns.
  VornPlatform::setLogSink(nullptr, nullptr);
}

std::string assertionPattern(const std::string& expression) {
  std::string pattern = "Assertion failed: ";
  for (char c : expression) {
    // The expression a[0] becomes a\[0\], so its brackets match literally.
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  pattern += ", function ";
  return pattern;
}

}  // namespace VornTest
