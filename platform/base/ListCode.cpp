#include "platform/base/ListCode.h"

#include <algorithm>
#include <cstring>

#include "platform/base/Check.h"
#include "platform/base/Memory.h"

namespace {

constexpr Natural kMaxCount = ListBase<Byte>::MAX_COUNT;
constexpr U64 kCountMask = ListBase<Byte>::COUNT_MASK;
constexpr U64 kTotalMask = ListBase<Byte>::TOTAL_MASK;
constexpr U64 kOwnershipBits = ListBase<Byte>::SHARE_BIT | ListBase<Byte>::STACK_BIT;
constexpr MemSize kMinimumBytes = 16;

}  // namespace

void* ListCode::move(void* first, void* last, void* destination) {
  const MemSize bytes = static_cast<MemSize>(static_cast<Byte*>(last) - static_cast<Byte*>(first));
  if (bytes != 0) std::memmove(destination, first, bytes);
  return static_cast<Byte*>(destination) + bytes;
}

void* ListCode::moveBackward(void* first, void* last, void* destinationEnd) {
  const MemSize bytes = static_cast<MemSize>(static_cast<Byte*>(last) - static_cast<Byte*>(first));
  Byte* destination = static_cast<Byte*>(destinationEnd) - bytes;
  if (bytes != 0) std::memmove(destination, first, bytes);
  return destination;
}

Byte* ListCode::allocateItems(Natural total) {
  return static_cast<Byte*>(Memory::allocate(static_cast<MemSize>(total) * size));
}

// Takes a fresh buffer of the list's own in place of the current one, which is freed unless it
// was lent (share) or is the owner's storage (stack).
void ListCode::adoptBuffer(Byte* fresh, Natural total) {
  if (list.data != nullptr && (list.bits & kOwnershipBits) == 0) Memory::release(list.data);
  list.data = fresh;
  list.bits = (list.bits & ~(kTotalMask | kOwnershipBits)) | (static_cast<U64>(total) << 32);
}

Byte* ListCode::moreItems(Byte* position, Natural n) {
  const Natural count = list.countBits();
  const Natural total = list.totalBits();
  Byte* const begin = list.data;
  Byte* const end = begin + static_cast<MemSize>(count) * size;
  VORN_ASSERT(begin <= position && position <= end, "Common/System/ListCode");
  const U64 needed = static_cast<U64>(count) + n;
  VORN_ASSERT(needed <= kMaxCount, "Common/System/ListCode");
  if (n == 0) return position;

  if (needed <= total) {
    if (position != end) moveBackward(position, end, end + static_cast<MemSize>(n) * size);
    list.replaceCount(static_cast<Natural>(needed));
    return position;
  }

  // Doubling keeps appends amortised O(1); small lists start at 16 bytes or 4 items.
  const U64 minimum = std::max<U64>(4, (kMinimumBytes + size - 1) / size);
  const Natural grown =
      static_cast<Natural>(std::min<U64>(kMaxCount, std::max({needed, static_cast<U64>(total) * 2, minimum})));
  Byte* fresh = allocateItems(grown);
  if (fresh == nullptr) return nullptr;
  const MemSize offset = static_cast<MemSize>(position - begin);
  if (begin != nullptr) {
    move(begin, position, fresh);
    move(position, end, fresh + offset + static_cast<MemSize>(n) * size);
  }
  adoptBuffer(fresh, grown);
  list.replaceCount(static_cast<Natural>(needed));
  return fresh + offset;
}

void ListCode::deleteBuffer() {
  if (list.data != nullptr && (list.bits & kOwnershipBits) == 0) Memory::release(list.data);
  list.data = nullptr;
  list.bits &= ~(kTotalMask | kOwnershipBits);
}

bool ListCode::resizeBuffer(Natural n) {
  VORN_ASSERT(n <= kMaxCount, "Common/System/ListCode");
  const Natural count = list.countBits();
  if (n <= list.totalBits()) return true;
  const Natural wanted = std::max(n, count);
  Byte* fresh = allocateItems(wanted);
  if (fresh == nullptr) return false;
  if (list.data != nullptr) move(list.data, list.data + static_cast<MemSize>(count) * size, fresh);
  adoptBuffer(fresh, wanted);
  return true;
}

void ListCode::shareBuffer(Byte* buffer, Natural count, Natural total) {
  VORN_ASSERT(list.countBits() == 0, "Common/System/ListCode");
  deleteBuffer();
  VORN_ASSERT(count <= total && total <= kMaxCount, "Common/System/ListCode");
  list.data = buffer;
  list.bits = (list.bits & ~(kCountMask | kTotalMask | kOwnershipBits)) | ListBase<Byte>::SHARE_BIT |
              (static_cast<U64>(total) << 32) | count;
}

void ListCode::useStorage(Byte* buffer, Natural total) {
  VORN_ASSERT(list.countBits() == 0, "Common/System/ListCode");
  deleteBuffer();
  VORN_ASSERT(total <= kMaxCount, "Common/System/ListCode");
  list.data = buffer;
  list.bits = (list.bits & ~(kCountMask | kTotalMask | kOwnershipBits)) | ListBase<Byte>::STACK_BIT |
              (static_cast<U64>(total) << 32);
}
