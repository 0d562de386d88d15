// Tracked allocation. createNew sits on ::operator new, so its memory may be released with
// delete or with Memory::release alike; each allocation is counted under its tag (the class or
// site it is for), which is what the tag table reports.
#pragma once

#include "platform/base/BasicTypes.h"

// count blocks of size bytes in one allocation; null (and an error line in the log) when the
// memory cannot be had or size * count is out of range. The tag is copied into the table.
void* createNew(unsigned size, int count, const char* tag, const char* sourcePath, int line);

namespace Memory {

void release(void* memory);

struct TagStatistics {
  U64 allocations = 0;  // successful createNew calls under the tag
  U64 bytes = 0;        // bytes they asked for
  U64 failures = 0;     // calls that returned null
};

// What the tag table holds for a tag (zeros for a tag never seen).
TagStatistics getTagStatistics(const char* tag);

// Test hook: when set, every allocation of the base library (createNew and list buffers) asks it
// first and fails when it answers true. Null removes it. Not for use while other threads allocate.
using FailureHook = bool (*)(MemSize bytes);
void setFailureHook(FailureHook hook);

// The base library's raw allocation, honouring the hook: null on failure.
void* allocate(MemSize bytes);

// A buffer of bytes for plain data, not initialised; null when it cannot be had (the hook
// included). Released with release().
void* allocateBuffer(MemSize bytes);
// Copies bytes from source to target; the two ranges may overlap.
void copyRange(void* target, const void* source, MemSize bytes);

}  // namespace Memory
