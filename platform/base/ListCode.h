// The buffer manager of every List<T>: grows, shrinks and frees the buffer and relocates items.
// It works on raw bytes and reaches the element type only through the two virtual relocation
// operations, which each element type supplies through Buffer<T>::CodeNative or CodeGeneric.
// A handle is built on the stack by the list operation that needs it and discarded afterwards.
#pragma once

#include "platform/base/BasicTypes.h"
#include "platform/base/ListBase.h"

class ListCode {
 public:
  ListCode(ListBase<Byte>& list, Natural size, Natural alignment = 4)
      : list(list), size(size), alignment(alignment) {}

  // Raw moves of bytes over possibly overlapping ranges. move returns the end of the destination
  // range; moveBackward takes one past the last target and returns the start of the destination.
  virtual void* move(void* first, void* last, void* destination);
  virtual void* moveBackward(void* first, void* last, void* destinationEnd);

  // Makes room for n unconstructed items at position (between data and the end, both included):
  // the items from position on follow the new slots; the buffer may move. Returns the first new
  // slot, or null when the buffer cannot grow (the list is then unchanged).
  Byte* moreItems(Byte* position, Natural n);

  // Releases the buffer; called once every item is destroyed and the count is zero.
  void deleteBuffer();

  // Makes room for at least n items without changing the count; false when that fails.
  bool resizeBuffer(Natural n);

  // Makes an empty list refer to a buffer it does not own, holding count constructed items in
  // room for total: the share flag is set, so clear() and destruction leave buffer and items
  // alone. The buffer must be writable and outlive the list; growing moves the items into a
  // buffer of the list's own.
  void shareBuffer(Byte* buffer, Natural count, Natural total);

  // Gives an empty list storage of its owner's (on the stack, inside an object) for total items:
  // the stack flag is set; the list owns its items, the manager never frees the storage and moves
  // to a heap buffer when the storage is full.
  void useStorage(Byte* buffer, Natural total);

  ListBase<Byte>& list;
  Natural size;
  Natural alignment;

 protected:
  ~ListCode() = default;

 private:
  Byte* allocateItems(Natural total);
  void adoptBuffer(Byte* fresh, Natural total);
};
