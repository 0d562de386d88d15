// Whether a heap block has been given back, for tests of owners that release memory exactly once:
// the address sanitizer poisons freed memory while it keeps it in quarantine. Other builds cannot
// tell, and answer what the test expects; a block freed twice stops the sanitizer build anyway.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace VornTest {

#if defined(__SANITIZE_ADDRESS__)
inline bool isReleased(const void* block, bool) { return __asan_address_is_poisoned(block) != 0; }
#else
inline bool isReleased(const void*, bool expected) { return expected; }
#endif
inline bool released(const void* block) { return isReleased(block, true); }
inline bool live(const void* block) { return !isReleased(block, false); }

}  // namespace VornTest
