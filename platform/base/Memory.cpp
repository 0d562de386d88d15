/*
 * Allocates through the non-throwing operator new and counts createNew calls by tag in a
 * mutex-guarded table. createNew checks the size, calls Memory::allocate, records the outcome and
 * then logs a failure. allocateBuffer shares the size limit and the failure hook but leaves the
 * tag table alone.
 */
#include "platform/base/Memory.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "platform/base/PlatformLog.h"

namespace {

// Anything larger is a corrupted size, not a request: refuse it before the heap sees it.
constexpr U64 kLargestAllocation = 1ull << 40;

std::atomic<Memory::FailureHook> gFailureHook{nullptr};

struct TagTable {
  std::mutex mutex;
  // The transparent comparison lets find take a string_view, so a tag already listed is looked up
  // without building a std::string.
  std::map<std::string, Memory::TagStatistics, std::less<>> tags;
};

// Never destroyed: allocations may happen during static destruction of other units.
TagTable& tagTable() {
  alignas(TagTable) static unsigned char storage[sizeof(TagTable)];
  static TagTable* table = new (storage) TagTable;
  return *table;
}

void record(const char* tag, U64 bytes, bool failed) {
  TagTable& table = tagTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  // A null tag is counted under this literal key, the one getTagStatistics also uses for null; an
  // empty tag has its own entry.
  std::string_view key = tag != nullptr ? std::string_view(tag) : std::string_view("(no tag)");
  auto it = table.tags.find(key);
  if (it == table.tags.end()) it = table.tags.emplace(std::string(key), Memory::TagStatistics{}).first;
  if (failed) {
    ++it->second.failures;
  } else {
    ++it->second.allocations;
    it->second.bytes += bytes;
  }
}

}  // namespace

void* createNew(unsigned size, int count, const char* tag, const char* sourcePath, int line) {
  void* memory = nullptr;
  U64 bytes = 0;
  // A negative count leaves memory null and bytes 0, so it takes the failure path below.
  if (count >= 0) {
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
    bytes = static_cast<U64>(size) * static_cast<U64>(count);
    if (bytes <= kLargestAllocation) memory = Memory::allocate(static_cast<MemSize>(bytes));
  }
  record(tag, bytes, memory == nullptr);
  if (memory == nullptr) {
    char text[512];
    std::snprintf(text, sizeof text, "createNew: cannot allocate %d x %u bytes for '%s' (%s, line %d)", count,
                  size, tag != nullptr ? tag : "", sourcePath != nullptr ? sourcePath : "", line);
    logError(text);
  }
  return memory;
}

namespace Memory {

void* allocate(MemSize bytes) {
  FailureHook hook = gFailureHook.load(std::memory_order_acquire);
  if (hook != nullptr && hook(bytes)) return nullptr;
  return ::operator new(bytes, std::nothrow);
}

void release(void* memory) { ::operator delete(memory); }

void* allocateBuffer(MemSize bytes) { return bytes <= kLargestAllocation ? allocate(bytes) : nullptr; }

void copyRange(void* target, const void* source, MemSize bytes) {
  // The zero test keeps null pointers of empty buffers away from memmove.
  if (bytes != 0) std::memmove(target, source, bytes);
}

TagStatistics getTagStatistics(const char* tag) {
  TagTable& table = tagTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.tags.find(std::string_view(tag != nullptr ? tag : "(no tag)"));
  return it == table.tags.end() ? TagStatistics{} : it->second;
}

void setFailureHook(FailureHook hook) { gFailureHook.store(hook, std::memory_order_release); }

}  // namespace Memory
