#include <cstdlib>
#include <cstring>

#include "hostlink/blobs.h"
#include "rtcore/print.h"

namespace {

struct BlobEntry {
  char id[VORN_BLOB_ID_SIZE];
  VornBlobCallback callback;
  void* userData;
  BlobEntry* next;
};

BlobEntry* g_pHead = nullptr;

// Ids are compared over their 256 bytes, as the host sends them zero-padded.
bool sameId(const char* stored, const char* id) {
  return std::strncmp(stored, id, VORN_BLOB_ID_SIZE) == 0;
}

BlobEntry* findEntry(const char* id) {
  for (BlobEntry* entry = g_pHead; entry != nullptr; entry = entry->next) {
    if (sameId(entry->id, id)) return entry;
  }
  return nullptr;
}

}  // namespace

int VornBlobs_RegisterCallback(const char* id, VornBlobCallback callback, void* userData) {
  // An entry without a callback would hide a later registration of the same id.
  if (id == nullptr || callback == nullptr) return 22;
  BlobEntry* existing = findEntry(id);
  if (existing != nullptr && existing->callback != nullptr) return 22;
  auto* entry = static_cast<BlobEntry*>(std::calloc(1, sizeof(BlobEntry)));
  if (entry == nullptr) return 12;
  std::strncpy(entry->id, id, VORN_BLOB_ID_SIZE - 1);
  entry->callback = callback;
  entry->userData = userData;
  BlobEntry** tail = &g_pHead;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "blobs: new callback function registered for blob id \"%s\"", entry->id);
  return 0;
}

int VornBlobs_GetRegisteredIdCount() {
  int count = 0;
  for (BlobEntry* entry = g_pHead; entry != nullptr; entry = entry->next) ++count;
  return count;
}

int VornBlobs_GetRegisteredIdList(void* buffer, unsigned capacity) {
  if (buffer == nullptr) return 0;
  int count = VornBlobs_GetRegisteredIdCount();
  if (capacity < static_cast<unsigned>(count)) return 0;
  auto* out = static_cast<char*>(buffer);
  int copied = 0;
  for (BlobEntry* entry = g_pHead; entry != nullptr; entry = entry->next) {
    std::memcpy(out + copied * VORN_BLOB_ID_SIZE, entry->id, VORN_BLOB_ID_SIZE);
    ++copied;
  }
  return copied;
}

int VornBlobs_IdHasCallbackRegistered(const char* id) {
  if (id == nullptr) return 0;
  BlobEntry* entry = findEntry(id);
  return entry != nullptr && entry->callback != nullptr ? 1 : 0;
}

void VornBlobs_GetCallbackFromId(const char* id, VornBlobCallback* out, void** userData) {
  if (id == nullptr) return;
  BlobEntry* entry = findEntry(id);
  if (entry == nullptr) return;
  if (out != nullptr) *out = entry->callback;
  if (userData != nullptr) *userData = entry->userData;
}

int VornBlobs_IsCallbackRegistered(VornBlobCallback callback) {
  for (BlobEntry* entry = g_pHead; entry != nullptr; entry = entry->next) {
    if (entry->callback == callback) return 1;
  }
  return 0;
}

int VornBlobs_Reset() {
  BlobEntry* entry = g_pHead;
  g_pHead = nullptr;
  while (entry != nullptr) {
    BlobEntry* next = entry->next;
    std::free(entry);
    entry = next;
  }
  return 0;
}
