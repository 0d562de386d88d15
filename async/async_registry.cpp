/*
 * Keeps a linked list of controllers, each with one list of send blocks and one of receive blocks,
 * so that a controller can later learn the widths and parameter counts its region must hold. A
 * controller has to be added before its blocks, and the blocks before their counts are fetched.
 * The public add and get functions are thin wrappers over two shared routines, which a small
 * descriptor points at the send or the receive list. Allocations go through one helper that can be
 * told to fail.
 */
#include "async/async_registry.h"

#include <cstdlib>

#include "rtcore/print.h"

AsyncCtrlEntry* headCtrl = nullptr;
AsyncCtrlEntry* tailCtrl = nullptr;

namespace {

constexpr int kMaxBlocksOfAKind = 255;

int gFailAfter = 0;
int gFailCount = 0;

void* allocate(size_t size) {
  // With after = 2 and count = 1, two allocations succeed, the third returns null and later ones
  // work normally again.
  if (gFailCount > 0) {
    if (gFailAfter > 0) {
      --gFailAfter;
    } else {
      --gFailCount;
      return nullptr;
    }
  }
  // Zero-filled memory gives new entries null links, zero counts and an unrecorded region size
  // without further code.
  return std::calloc(1, size);
}

AsyncCtrlEntry* findCtrl(int ctrlId) {
  // The id is cut to a byte like the stored one, so asking for 257 finds controller 1.
  auto id = static_cast<uint8_t>(ctrlId);
  for (AsyncCtrlEntry* entry = headCtrl; entry != nullptr; entry = entry->next) {
    if (entry->id == id) return entry;
  }
  return nullptr;
}

// Pointers to members select the list, its tail and its counter, so one routine serves both kinds;
// the texts differ only for the error messages.
struct Kind {
  AsyncBlockEntry* AsyncCtrlEntry::*head;
  AsyncBlockEntry* AsyncCtrlEntry::*tail;
  uint8_t AsyncCtrlEntry::*count;
  const char* noMemory;
  const char* noArrays;
};
constexpr Kind kSend = {&AsyncCtrlEntry::sendHead, &AsyncCtrlEntry::sendTail, &AsyncCtrlEntry::numSendBlocks,
                        "AddAsyncSend: ELEMENT INVALID IN THE FILE", "GetAsyncSend: Problem Allocating memory"};
constexpr Kind kRecv = {&AsyncCtrlEntry::recvHead, &AsyncCtrlEntry::recvTail, &AsyncCtrlEntry::numRecvBlocks,
                        "AddAsyncRecv: ELEMENT INVALID IN THE FILE", "GetAsyncRecv: Problem Allocating memory"};

int addBlock(const Kind& kind, int ctrlId, int width, uint8_t* index, int blockId, int paramCount, bool unique) {
  AsyncCtrlEntry* ctrl = findCtrl(ctrlId);
  if (ctrl == nullptr) return -1;
  // The search covers one kind under one controller, so a send and a receive block may share an
  // id.
  if (unique) {
    for (AsyncBlockEntry* entry = ctrl->*kind.head; entry != nullptr; entry = entry->next) {
      if (entry->blockId == blockId) return -2;
    }
  }
  // One more block would wrap the byte counter from 255 to 0, so a full list takes the same path
  // as a failed allocation.
  auto* entry = ctrl->*kind.count < kMaxBlocksOfAKind ? static_cast<AsyncBlockEntry*>(allocate(sizeof(AsyncBlockEntry)))
                                                       : nullptr;
  if (entry == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "%s", kind.noMemory);
    return 1;
  }
  // Counted only once the entry exists, so a refused block leaves the list and its counter in
  // step.
  ++(ctrl->*kind.count);
  entry->width = width;
  entry->blockId = blockId;
  entry->paramCount = paramCount;
  if (ctrl->*kind.head == nullptr) {
    ctrl->*kind.head = entry;
  } else {
    AsyncBlockEntry* last = ctrl->*kind.head;
    while (last->next != nullptr) last = last->next;
    last->next = entry;
    ctrl->*kind.tail = entry;
  }
  // The new block is last, so its index is the count less one: the third block gets 2 and the
  // largest index is 254.
  if (index != nullptr) *index = static_cast<uint8_t>(ctrl->*kind.count - 1);
  return 0;
}

int getBlocks(const Kind& kind, int ctrlId, int* count, int** widths, int** paramCounts) {
  // With no controller at all the caller's count stays as it was, while an unknown id sets it to
  // 0; both return -1.
  if (headCtrl == nullptr) return -1;
  *count = 0;
  AsyncCtrlEntry* ctrl = findCtrl(ctrlId);
  if (ctrl == nullptr) return -1;
  *count = ctrl->*kind.count;
  // Success without arrays: the caller's pointers keep their old values, so they should be null
  // beforehand if they are freed regardless.
  if (*count == 0) return 0;
  auto* w = static_cast<int*>(allocate(sizeof(int) * static_cast<size_t>(*count)));
  auto* p = w != nullptr ? static_cast<int*>(allocate(sizeof(int) * static_cast<size_t>(*count))) : nullptr;
  // Covers a failure of either allocation; freeing a null w does nothing. The count is already set
  // by now, so callers must go by the result before using the arrays.
  if (p == nullptr) {
    std::free(w);
    VORN_ERROR(VORN_LEVEL_ALWAYS, "%s", kind.noArrays);
    return 1;
  }
  int i = 0;
  for (AsyncBlockEntry* entry = ctrl->*kind.head; entry != nullptr && i < *count; entry = entry->next, ++i) {
    w[i] = entry->width;
    p[i] = entry->paramCount;
  }
  *widths = w;
  *paramCounts = p;
  return 0;
}

void freeBlocks(AsyncBlockEntry* entry) {
  while (entry != nullptr) {
    // The link is read before the entry holding it is freed.
    AsyncBlockEntry* next = entry->next;
    std::free(entry);
    entry = next;
  }
}

}  // namespace

int AddAsyncCtrl(int ctrlId) {
  auto* entry = static_cast<AsyncCtrlEntry*>(allocate(sizeof(AsyncCtrlEntry)));
  if (entry == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "AddAsyncCtrl: ELEMENT INVALID IN THE FILE");
    return 1;
  }
  entry->id = static_cast<uint8_t>(ctrlId);
  if (headCtrl == nullptr) {
    headCtrl = entry;
    return 0;
  }
  // One pass both looks for a duplicate and leaves last at the end of the list, ready for the
  // append.
  AsyncCtrlEntry* last = headCtrl;
  for (AsyncCtrlEntry* cursor = headCtrl; cursor != nullptr; cursor = cursor->next) {
    // Both ids are already cut to a byte, so 256 collides with 0. The new entry is not linked yet
    // and can simply be freed.
    if (cursor->id == entry->id) {
      std::free(entry);
      return -1;
    }
    last = cursor;
  }
  last->next = entry;
  tailCtrl = entry;
  return 0;
}

int AddAsyncSend(int ctrlId, int width, uint8_t* index, int blockId) {
  return addBlock(kSend, ctrlId, width, index, blockId, 0, true);
}
int AddAsyncSend2(int ctrlId, int width, uint8_t* index, int blockId, int paramCount) {
  return addBlock(kSend, ctrlId, width, index, blockId, paramCount, true);
}
int AddAsyncSendMult(int ctrlId, int width, uint8_t* index, int blockId) {
  // The Mult forms skip the duplicate search, so several blocks may use the same id and -2 is not
  // returned; each still gets its own index.
  return addBlock(kSend, ctrlId, width, index, blockId, 0, false);
}
int AddAsyncSendMult2(int ctrlId, int width, uint8_t* index, int blockId, int paramCount) {
  return addBlock(kSend, ctrlId, width, index, blockId, paramCount, false);
}
int AddAsyncRecv(int ctrlId, int width, uint8_t* index, int blockId) {
  return addBlock(kRecv, ctrlId, width, index, blockId, 0, true);
}
int AddAsyncRecv2(int ctrlId, int width, uint8_t* index, int blockId, int paramCount) {
  return addBlock(kRecv, ctrlId, width, index, blockId, paramCount, true);
}
int AddAsyncRecvMult(int ctrlId, int width, uint8_t* index, int blockId) {
  return addBlock(kRecv, ctrlId, width, index, blockId, 0, false);
}
int AddAsyncRecvMult2(int ctrlId, int width, uint8_t* index, int blockId, int paramCount) {
  return addBlock(kRecv, ctrlId, width, index, blockId, paramCount, false);
}

int GetAsyncSend(int ctrlId, int* count, int** widths, int** paramCounts) {
  return getBlocks(kSend, ctrlId, count, widths, paramCounts);
}
int GetAsyncRecv(int ctrlId, int* count, int** widths, int** paramCounts) {
  return getBlocks(kRecv, ctrlId, count, widths, paramCounts);
}

int SetCtrlMemorySize(int ctrlId, int size) {
  AsyncCtrlEntry* ctrl = findCtrl(ctrlId);
  if (ctrl == nullptr) return -1;
  ctrl->memSize = size;
  return 0;
}

int GetCtrlMemorySize(int ctrlId, int* size) {
  // An unknown controller leaves the caller's size untouched, whereas a known one whose size was
  // not recorded yet yields 0 with success.
  AsyncCtrlEntry* ctrl = findCtrl(ctrlId);
  if (ctrl == nullptr) return -1;
  *size = ctrl->memSize;
  return 0;
}

void AsyncRegistry_Reset() {
  AsyncCtrlEntry* entry = headCtrl;
  while (entry != nullptr) {
    AsyncCtrlEntry* next = entry->next;
    // The block lists are reachable only through their controller, so they are freed before it.
    freeBlocks(entry->sendHead);
    freeBlocks(entry->recvHead);
    std::free(entry);
    entry = next;
  }
  headCtrl = nullptr;
  tailCtrl = nullptr;
  // Pending simulated failures are cancelled too, so they do not carry over into the next use.
  gFailCount = 0;
  gFailAfter = 0;
}

void AsyncRegistry_FailAllocations(int count, int after) {
  gFailCount = count;
  gFailAfter = after;
}
