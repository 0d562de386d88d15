// Shared mappings whose object another process may cut short. A process that shares a POSIX
// shared-memory object with a peer can have the peer ftruncate it: an access past the new end
// then raises SIGBUS, which would end the process. A guarded mapping is caught instead: the
// handler puts private zero pages in place of the whole mapping, marks it cut and lets the
// access run again on them; its owner sees the mark (or the zeros) and drops what used it.
//
// The handler is installed with the first guard and stays; a SIGBUS at any other address goes
// on to the handler that was there before (or the default action, which ends the process).
// Guards live in a fixed table that the handler reads without a lock: add and remove from any
// thread; a mapping must be removed before it is unmapped.
#pragma once

#include <cstddef>

namespace MappingGuard {

constexpr int CAPACITY = 4096;

// The guard's slot, or -1 when the table is full (the mapping then stays unguarded).
int add(void* begin, size_t size);
// Ends the guard of that slot; nothing for -1.
void remove(int slot);
// Whether the mapping of that slot was cut short (and replaced by zero pages); false for -1.
bool wasCut(int slot);

}  // namespace MappingGuard
