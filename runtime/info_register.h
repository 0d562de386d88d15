// The information register: drivers and libraries of the process enter their product name,
// version and build; the host reads (and may rewrite) the register as a blob.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct VornInfoRecord {
  char name[34];     // 1 to 31 characters, unique in the register
  char product[32];
  char version[34];
  char build[32];
  char reserved[39];  // copied as given
};
#pragma pack(pop)
static_assert(sizeof(VornInfoRecord) == 171);
static_assert(__builtin_offsetof(VornInfoRecord, product) == 34);
static_assert(__builtin_offsetof(VornInfoRecord, version) == 66);
static_assert(__builtin_offsetof(VornInfoRecord, build) == 100);
static_assert(__builtin_offsetof(VornInfoRecord, reserved) == 132);

inline constexpr int VORN_INFO_REGISTER_MAX = 256;
inline constexpr uint32_t VORN_INFO_REGISTER_IMAGE_SIZE = 2 + VORN_INFO_REGISTER_MAX * sizeof(VornInfoRecord);
static_assert(VORN_INFO_REGISTER_IMAGE_SIZE == 43778);

int VornInitInfoRegister(int logicalNode);
int VornInfoRegister(VornInfoRecord record, VornInfoRecord** recordOut);
int VornInfoRegister_cb_fct(int operation, void** data, uint32_t* length, void* image);
void VornPrintInfoRegister(const VornInfoRecord* record);
int VornFreeInfoRegister();

// The register's image (count word followed by the records), null before VornInitInfoRegister.
extern uint8_t* pInfoRegisterBlobStruct;
