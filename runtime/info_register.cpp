/*
 * Keeps product records in a single blob image, a count word followed by packed records, and
 * threads a linked list through it whose nodes point at the records in place. VornInitInfoRegister
 * must run first, since it allocates the image and hands it to the blob service; until then a
 * registration returns 12. Registering appends to both structures: the image count picks the slot
 * and the size the host reads, while the list serves the duplicate check and printing.
 */
#include "runtime/info_register.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostlink/blobs.h"
#include "rtcore/print.h"

uint8_t* pInfoRegisterBlobStruct = nullptr;

namespace {

struct InfoNode {
  VornInfoRecord* record;
  InfoNode* next;
};

InfoNode* headInfoRegister = nullptr;
InfoNode* tailInfoRegister = nullptr;

uint16_t imageCount() {
  uint16_t count;
  std::memcpy(&count, pInfoRegisterBlobStruct, sizeof count);
  return count;
}

void setImageCount(uint16_t count) { std::memcpy(pInfoRegisterBlobStruct, &count, sizeof count); }

// Records start right after the two-byte count and have no padding: index 2 is at byte 2 + 2 * 171
// = 344. The index is not checked here, so the caller keeps it below VORN_INFO_REGISTER_MAX.
VornInfoRecord* imageSlot(unsigned index) {
  return reinterpret_cast<VornInfoRecord*>(pInfoRegisterBlobStruct + 2 + index * sizeof(VornInfoRecord));
}

// A text field is valid when it is terminated within 32 characters (31 and the zero).
bool textFits(const char* field, size_t fieldSize) { return ::strnlen(field, fieldSize) < 32; }

// The blob callback has the blob service's signature; the register's own takes an int result.
void infoRegisterBlobCallback(int mode, void** data, uint32_t* size, void* userData) {
  VornInfoRegister_cb_fct(mode, data, size, userData);
}

}  // namespace

int VornInitInfoRegister(int logicalNode) {
  // A repeated call keeps the existing image and its records, and only registers the callbacks
  // again.
  if (pInfoRegisterBlobStruct == nullptr) {
    pInfoRegisterBlobStruct = static_cast<uint8_t*>(std::calloc(1, VORN_INFO_REGISTER_IMAGE_SIZE));
    if (pInfoRegisterBlobStruct == nullptr) return 12;
  }
  char setName[VORN_BLOB_ID_SIZE];
  std::snprintf(setName, sizeof setName, "%s_%d", "VN_INFO_REGISTER_SET_INFO", logicalNode);
  VornBlobs_RegisterCallback("VN_INFO_REGISTER_GET_INFO", infoRegisterBlobCallback, pInfoRegisterBlobStruct);
  VornBlobs_RegisterCallback(setName, infoRegisterBlobCallback, pInfoRegisterBlobStruct);
  return 0;
}

// Returns 0 on success, 12 without image or memory, 13 when full, 22 for an empty name or an
// overlong text, and 11 for a name already listed. Each refusal leaves image and list unchanged.
int VornInfoRegister(VornInfoRecord record, VornInfoRecord** recordOut) {
  if (pInfoRegisterBlobStruct == nullptr) return 12;
  uint16_t count = imageCount();
  if (count >= VORN_INFO_REGISTER_MAX) return 13;
  if (record.name[0] == '\0' || !textFits(record.name, sizeof record.name) ||
      !textFits(record.product, sizeof record.product) || !textFits(record.version, sizeof record.version) ||
      !textFits(record.build, sizeof record.build) || !textFits(record.reserved, sizeof record.reserved)) {
    return 22;
  }
  auto* node = static_cast<InfoNode*>(std::malloc(sizeof(InfoNode)));
  if (node == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornInfoRegister: Cannot allocate memory");
    return 12;
  }
  for (InfoNode* it = headInfoRegister; it != nullptr; it = it->next) {
    if (std::strncmp(it->record->name, record.name, sizeof record.name) == 0) {
      std::free(node);
      return 11;
    }
  }
  VornInfoRecord* slot = imageSlot(count);
  std::memcpy(slot, &record, sizeof record);
  node->record = slot;
  node->next = nullptr;
  if (tailInfoRegister == nullptr) {
    headInfoRegister = node;
  } else {
    tailInfoRegister->next = node;
  }
  tailInfoRegister = node;
  if (recordOut != nullptr) *recordOut = slot;
  // The count is raised after the record is in place. With count 3 the new record goes to byte 515
  // and the count becomes 4.
  setImageCount(static_cast<uint16_t>(count + 1));
  return 0;
}

// Operation 0 copies the caller's bytes into the image; operation 1 hands out the image itself,
// not a copy, with the length in use, so two records give 344 bytes. The result is 0 even for a
// refused write, which shows only in the log.
int VornInfoRegister_cb_fct(int operation, void** data, uint32_t* length, void* image) {
  auto* bytes = static_cast<uint8_t*>(image);
  if (bytes == nullptr || data == nullptr || length == nullptr) return 0;
  if (operation == 0) {
    // A write that does not fit the image, or claims more records than it can hold, is
    // refused whole so the register never reads past its image.
    uint16_t newCount = 0;
    if (*length >= 2 && *data != nullptr) std::memcpy(&newCount, *data, sizeof newCount);
    if (*data == nullptr || *length > VORN_INFO_REGISTER_IMAGE_SIZE || newCount > VORN_INFO_REGISTER_MAX) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "VornInfoRegister: refused a write of %u bytes to the information register",
                 *length);
      return 0;
    }
    std::memcpy(bytes, *data, *length);
  } else if (operation == 1) {
    uint16_t count;
    std::memcpy(&count, bytes, sizeof count);
    *data = bytes;
    *length = 2 + sizeof(VornInfoRecord) * count;
  }
  return 0;
}

// A null record prints the whole list in order of registration, through one nested call per
// record.
void VornPrintInfoRegister(const VornInfoRecord* record) {
  if (record == nullptr) {
    for (InfoNode* it = headInfoRegister; it != nullptr; it = it->next) VornPrintInfoRegister(it->record);
    return;
  }
  VORN_INFO(VORN_LEVEL_ALWAYS, "INFORMATION: '%.33s' has registered the following information:", record->name);
  VORN_INFO(VORN_LEVEL_ALWAYS, "\t\tProduct : %.32s (version = %.34s, build = %.32s)", record->product,
            record->version, record->build);
}

// Frees the list nodes only; the image keeps its records, so pointers given out through recordOut
// still point into it.
int VornFreeInfoRegister() {
  InfoNode* node = headInfoRegister;
  headInfoRegister = nullptr;
  tailInfoRegister = nullptr;
  while (node != nullptr) {
    InfoNode* next = node->next;
    std::free(node);
    node = next;
  }
  return 0;
}
