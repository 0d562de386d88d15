// POSIX shared memory named from a Guid: both processes call createName with the same Guid and
// get the same system name; the creator makes the object (mode 0660, every byte 0, its memory
// reserved before it is mapped, so a full /dev/shm fails the create instead of a later access)
// and removes the name when it closes, the other side opens the existing object. Mappings stay
// valid in the other processes until they close theirs. Each mapping is guarded (MappingGuard):
// when the other process cuts the object short, accesses find zeros and wasCut() says so.
#pragma once

#include "platform/base/Guid.h"

class SharedMemoryPosix {
 public:
  SharedMemoryPosix() : mBuffer(nullptr), mSize(0), mCreator(false) {}
  ~SharedMemoryPosix() { close(); }
  SharedMemoryPosix(const SharedMemoryPosix&) = delete;
  SharedMemoryPosix& operator=(const SharedMemoryPosix&) = delete;
  // The mapping, its guard and the creator's duty to remove the name pass to the new object;
  // the source is left closed, so only one of the two ever unmaps.
  SharedMemoryPosix(SharedMemoryPosix&& other) noexcept;
  SharedMemoryPosix& operator=(SharedMemoryPosix&&) = delete;

  void createName(const Guid& id);
  // Creates and maps size bytes; STATUS_FAILURE when the name exists already, or it or its
  // memory cannot be had (getLastError() tells why).
  Status doCreate(unsigned size);
  // Maps size bytes of an existing object; STATUS_FAILURE when there is none or it is smaller.
  Status doOpen(unsigned size);
  void close();
  // Removes the name that createName gives for id, for a side that outlived the creator; the
  // mappings of processes that still have one stay valid. STATUS_FAILURE when there was none.
  static Status remove(const Guid& id);

  // The errno of the last failed doCreate or doOpen.
  int getLastError() const { return mLastError; }
  // Whether the other side cut the object short under this mapping.
  bool wasCut() const;

  void* getBuffer() const { return mBuffer; }
  unsigned getSize() const { return mSize; }
  const Guid& getId() const { return mId; }
  const String& getSystemName() const { return mSystemName; }

  Guid mId;
  void* mBuffer;
  unsigned mSize;

 private:
  Status map(int fd, unsigned size);
  String mSystemName;
  bool mCreator;
  int mGuard = -1;
  int mLastError = 0;
};

// A mapping has one owner: a list relocates it by move.
template <>
struct TypeTraits<SharedMemoryPosix> : GenericTypeTraits<SharedMemoryPosix> {
  static constexpr bool hasMoveConstructor = true;
};
