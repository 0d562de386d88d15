// Assertions of the base library and the object framework: a broken invariant is reported
// with the expression as written, the function's signature, the source path and the line, and
// the process stops. Assertions stay active in every build; each is one compare on the fast path.
#pragma once

namespace VornPlatform {

// Logs "Assertion failed: <expression>, function <function>, file <sourcePath>, line <line>"
// through the platform log, flushes standard output and aborts.
[[noreturn]] void assertionFailed(const char* expression, const char* function, const char* sourcePath,
                                  int line);

}  // namespace VornPlatform

// sourcePath is the logical path of the module ("Common/System/List"), not the file name, so
// reports stay the same whatever the build tree looks like.
#define VORN_ASSERT(expression, sourcePath)                                                      \
  (__builtin_expect(static_cast<bool>(expression), 1)                                            \
       ? static_cast<void>(0)                                                                    \
       : ::VornPlatform::assertionFailed(#expression, __PRETTY_FUNCTION__, sourcePath, __LINE__))
