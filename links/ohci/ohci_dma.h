// The driver's allocator over the DMA buffers of a card: first-fit blocks rounded to 16 bytes,
// each with its virtual and physical address, and DMA nodes (a descriptor block and an
// optional data block).
#pragma once

#include <cstdint>

struct DmaBlockHandle {
  DmaBlockHandle* next;
  uint8_t isFree;
  uint8_t* virtualAddress;
  uint32_t size;       // allocated: as asked; free: the free block's size
  uint32_t allocSize;  // allocated: rounded to 16; free: 0
  uint32_t physical;
};

struct DmaPool {
  DmaBlockHandle* allocatedList;  // most recent first
  DmaBlockHandle* freeList;       // by increasing virtual address, neighbours merged
  uint32_t size;
  uint32_t physical;
  uint8_t* virtualAddress;
};

struct DmaNode {
  DmaBlockHandle* descr;
  DmaBlockHandle* data;  // null without a data block
};

// Makes the whole buffer one free block; 1, or 0 after its message (alignment, size, memory).
int DmaInitPool(DmaPool* pool, uint32_t size, uint32_t physical, void* virtualAddress);
// Releases every handle of the pool (the buffer itself is the caller's).
void DmaReleasePool(DmaPool* pool);

DmaBlockHandle* DmaAllocBlock(DmaPool* pool, uint32_t size);  // null after its message
void DmaFreeBlock(DmaPool* pool, DmaBlockHandle* block);

int DmaAllocDmaNode(uint32_t descrSize, uint32_t dataSize, DmaNode** nodeOut, DmaPool* pool);  // 1 or 0
void DmaFreeDmaNode(DmaPool* pool, DmaNode* node);

// Bytes in the pool's free list (tests and diagnostics).
uint32_t DmaFreeBytes(const DmaPool* pool);
