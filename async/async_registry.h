// The in-process registry of asynchronous controllers and, under each, of its send and receive
// blocks in order of entry. A block's index is its place among its controller's blocks of its
// kind. Look-ups compare the low byte of the id asked for. Entries live until the process ends;
// only the model's initialising thread uses the registry, so it has no lock.
//
// Results: 0 done, -1 controller not registered, -2 duplicate block id, 1 no memory.
#pragma once

#include <cstdint>

struct AsyncBlockEntry {
  int width;       // the block's data width n
  int blockId;
  AsyncBlockEntry* next;
  int paramCount;  // additional parameters; 0 for the forms that carry none
};

struct AsyncCtrlEntry {
  uint8_t id;
  int memSize;  // the region's size, 0 until recorded
  uint8_t numSendBlocks;
  uint8_t numRecvBlocks;
  AsyncCtrlEntry* next;
  AsyncBlockEntry* sendHead;
  AsyncBlockEntry* sendTail;  // set from the second entry on
  AsyncBlockEntry* recvHead;
  AsyncBlockEntry* recvTail;
};

extern AsyncCtrlEntry* headCtrl;
extern AsyncCtrlEntry* tailCtrl;  // the last entry appended after the first

int AddAsyncCtrl(int ctrlId);

// Blocks of a kind are counted in a byte: a 256th block of one kind under one controller is
// refused with 1, like a failed allocation.
int AddAsyncSend(int ctrlId, int width, uint8_t* index, int blockId);
int AddAsyncSend2(int ctrlId, int width, uint8_t* index, int blockId, int paramCount);
int AddAsyncSendMult(int ctrlId, int width, uint8_t* index, int blockId);
int AddAsyncSendMult2(int ctrlId, int width, uint8_t* index, int blockId, int paramCount);
int AddAsyncRecv(int ctrlId, int width, uint8_t* index, int blockId);
int AddAsyncRecv2(int ctrlId, int width, uint8_t* index, int blockId, int paramCount);
int AddAsyncRecvMult(int ctrlId, int width, uint8_t* index, int blockId);
int AddAsyncRecvMult2(int ctrlId, int width, uint8_t* index, int blockId, int paramCount);

// The number of entries of the kind and two new arrays (free them with std::free) of their
// widths and parameter counts in index order; with no entry the arrays are left untouched.
int GetAsyncSend(int ctrlId, int* count, int** widths, int** paramCounts);
int GetAsyncRecv(int ctrlId, int* count, int** widths, int** paramCounts);

int SetCtrlMemorySize(int ctrlId, int size);
int GetCtrlMemorySize(int ctrlId, int* size);

// Test support: frees every entry; makes allocations fail after the next `after` succeed,
// `count` times.
void AsyncRegistry_Reset();
void AsyncRegistry_FailAllocations(int count, int after);
