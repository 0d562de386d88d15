/*
 * Hands out pieces of one DMA buffer and takes them back, using two linked lists of handles that
 * live in ordinary memory outside the buffer. The pool starts as a single free block; allocation
 * cuts from the front of a free block, and freeing puts the piece back in address order and joins
 * it to its neighbours. Virtual and physical addresses move by the same amount at each step, so
 * both stay at the same offset in the buffer. Nothing here takes a lock, so threads that share a
 * pool must take turns.
 */
#include "links/ohci/ohci_dma.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "links/ohci/ohci_device.h"
#include "rtcore/print.h"

namespace {

unsigned long addressOf(const void* pointer) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)); }

// Both addresses must run on without a gap, since a merged handle has one size for its virtual and
// its physical range.
bool contiguous(const DmaBlockHandle* first, const DmaBlockHandle* second) {
  return first->virtualAddress + first->size == second->virtualAddress &&
         first->physical + first->size == second->physical;
}

// Walks the links, not the blocks, so removing the head needs no special case. A block that is not
// on the list changes nothing.
void unlinkFrom(DmaBlockHandle** list, DmaBlockHandle* block) {
  for (DmaBlockHandle** link = list; *link != nullptr; link = &(*link)->next) {
    if (*link == block) {
      *link = block->next;
      return;
    }
  }
}

// Compares pointers and never reads through block, so DmaFreeBlock can ask about a handle that was
// already deleted.
bool listed(const DmaBlockHandle* list, const DmaBlockHandle* block) {
  for (; list != nullptr; list = list->next) {
    if (list == block) return true;
  }
  return false;
}

void releaseList(DmaBlockHandle* list) {
  while (list != nullptr) {
    DmaBlockHandle* next = list->next;
    delete list;
    list = next;
  }
}

}  // namespace

// The lists are overwritten, not released, so a pool in use needs DmaReleasePool first. After a
// failure both lists are null and allocations find no block.
int DmaInitPool(DmaPool* pool, uint32_t size, uint32_t physical, void* virtualAddress) {
  pool->allocatedList = nullptr;
  pool->freeList = nullptr;
  pool->size = size;
  pool->physical = physical;
  pool->virtualAddress = static_cast<uint8_t*>(virtualAddress);
  // With an aligned base and a size in multiples of 16, each cut of a rounded length leaves the
  // next free address aligned too.
  if (reinterpret_cast<uintptr_t>(virtualAddress) % 16 != 0) {
    VornPrint("ERROR: BlockAddress %08lX must be aligned on a 16-byte boundary!\n", addressOf(virtualAddress));
    return 0;
  }
  if (size % 16 != 0) {
    VornPrint("ERROR: BlockSize %08lX must be in multiples of 16 bytes!\n", static_cast<unsigned long>(size));
    return 0;
  }
  auto* block = new (std::nothrow) DmaBlockHandle{nullptr, 1, pool->virtualAddress, size, 0, physical};
  if (block == nullptr) {
    VornPrint("ERROR: Unable to allocate system memory for a new DMA Block Handle in the free list\n");
    return 0;
  }
  pool->freeList = block;
  return 1;
}

void DmaReleasePool(DmaPool* pool) {
  releaseList(pool->allocatedList);
  releaseList(pool->freeList);
  pool->allocatedList = nullptr;
  pool->freeList = nullptr;
}

// For size 20 the first free block of at least 32 bytes moves up by 32, and the new handle holds
// size 20 and allocSize 32.
DmaBlockHandle* DmaAllocBlock(DmaPool* pool, uint32_t size) {
  // Near the top of the range the addition wraps: 0xFFFFFFF8 rounds to 0, and the rounded < size
  // test below then refuses every block.
  const uint32_t rounded = (size + 15u) & ~15u;
  DmaBlockHandle* free = pool->freeList;
  while (free != nullptr && (free->size < rounded || rounded < size)) free = free->next;
  if (free == nullptr) {
    VornPrint("ERROR: No blocks found with enough space in free list\n");
    return nullptr;
  }
  // The handle is created before the free block is touched, so running out of memory here leaves
  // the pool unchanged.
  auto* block = new (std::nothrow) DmaBlockHandle{nullptr, 0, free->virtualAddress, size, rounded, free->physical};
  if (block == nullptr) {
    VornPrint("ERROR: Cannot allocate a new DMA Block Handle for the allocated list\n");
    return nullptr;
  }
  free->virtualAddress += rounded;
  free->physical += rounded;
  free->size -= rounded;
  if (free->size == 0) {
    unlinkFrom(&pool->freeList, free);
    delete free;
  }
  block->next = pool->allocatedList;
  pool->allocatedList = block;
  std::memset(block->virtualAddress, 0, rounded);
  return block;
}

void DmaFreeBlock(DmaPool* pool, DmaBlockHandle* block) {
  if (block == nullptr) return;
  // Found by address before anything is read through it: a handle merged away earlier is
  // already released, and another pool's block must stay where it is.
  if (!listed(pool->allocatedList, block)) {
    if (listed(pool->freeList, block)) {
      VornPrint("ERROR: DMA Block Handle %08lX is already free\n", addressOf(block));
    } else {
      VornPrint("ERROR: Unable to find DMA Block Handle %08lX on the allocated list\n", addressOf(block));
    }
    return;
  }
  unlinkFrom(&pool->allocatedList, block);
  block->next = nullptr;
  // allocSize is what was really cut. Giving back only the 20 bytes asked for would lose 12 of the
  // 32 and stop the merge with the next block.
  block->size = block->allocSize;
  block->isFree = 1;
  block->allocSize = 0;

  DmaBlockHandle* previous = nullptr;
  DmaBlockHandle* following = pool->freeList;
  while (following != nullptr && following->virtualAddress < block->virtualAddress) {
    previous = following;
    following = following->next;
  }
  block->next = following;
  if (previous == nullptr) {
    pool->freeList = block;
  } else {
    previous->next = block;
  }
  // Merging forward first lets the backward merge take over the joined size: a freed 16 between
  // free blocks of 64 and 32 ends as one block of 112. The caller's handle may be deleted on the
  // way and must not be used again.
  if (following != nullptr && contiguous(block, following)) {
    block->size += following->size;
    block->next = following->next;
    delete following;
  }
  if (previous != nullptr && contiguous(previous, block)) {
    previous->size += block->size;
    previous->next = block->next;
    delete block;
  }
  g_OhciCurrentErr = Ohci_OK;
}

// The steps form one else-if chain, so the first failure skips the rest and reaches the shared
// exit, which gives back what the node already holds. nodeOut is written only on success.
int DmaAllocDmaNode(uint32_t descrSize, uint32_t dataSize, DmaNode** nodeOut, DmaPool* pool) {
  DmaNode* node = nullptr;
  if (descrSize == 0) {
    VornPrint("ERROR: Descriptor size %08lX is invalid\n", static_cast<unsigned long>(descrSize));
  } else if ((node = new (std::nothrow) DmaNode{nullptr, nullptr}) == nullptr) {
    int error = ENOMEM;
    VornPrint("ERROR: Unable to allocate dma node memory\n");
    VornPrint("Last error = %08x = %s\n", error, std::strerror(error));
  } else if ((node->descr = DmaAllocBlock(pool, descrSize)) == nullptr) {
    VornPrint("ERROR: Unable to allocate descriptor in dma memory\n");
  } else if (dataSize != 0 && (node->data = DmaAllocBlock(pool, dataSize)) == nullptr) {
    VornPrint("ERROR: Unable to allocate data in dma memory\n");
  } else {
    *nodeOut = node;
    g_OhciCurrentErr = Ohci_OK;
    return 1;
  }
  VornPrint("ERROR ( DmaAllocDmaNode ) : ExitWithError ");
  if (node != nullptr) DmaFreeDmaNode(pool, node);
  g_OhciCurrentErr = Ohci_OK;
  return 0;
}

// A half-built node is fine here, because DmaFreeBlock ignores a null descr or data.
void DmaFreeDmaNode(DmaPool* pool, DmaNode* node) {
  if (node == nullptr) return;
  DmaFreeBlock(pool, node->descr);
  DmaFreeBlock(pool, node->data);
  delete node;
}

uint32_t DmaFreeBytes(const DmaPool* pool) {
  uint32_t total = 0;
  for (const DmaBlockHandle* block = pool->freeList; block != nullptr; block = block->next) total += block->size;
  return total;
}
