// Blobs: named blocks of bytes (at most 65536) that the host writes to or reads from the
// subsystem through callbacks registered under a blob id (a text of up to 256 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int VORN_BLOB_ID_SIZE = 256;
inline constexpr uint32_t VORN_BLOB_MAX_SIZE = 65536;

// mode 0: the host wrote a blob (data points at it, size holds its length);
// mode 1: the host asks for a blob, returned through data and size.
using VornBlobCallback = void (*)(int mode, void** data, uint32_t* size, void* userData);

// Callback registry, in registration order. Registering: 0; 22 for a null id or callback or an
// id already registered; 12 when no memory is left.
int VornBlobs_RegisterCallback(const char* id, VornBlobCallback callback, void* userData);
int VornBlobs_GetRegisteredIdCount();
int VornBlobs_GetRegisteredIdList(void* buffer, unsigned capacity);
int VornBlobs_IdHasCallbackRegistered(const char* id);
void VornBlobs_GetCallbackFromId(const char* id, VornBlobCallback* out, void** userData);
int VornBlobs_IsCallbackRegistered(VornBlobCallback callback);
int VornBlobs_Reset();

// ---------------------------------------------------------------------------------------------
// The blob service: host-request client 5. Writes (58) and reads (59) wait for the blobs phase
// of the status words so that every subsystem carries them out on one step; the number (60)
// and the list (61) of registered ids are answered in the pass that receives them. Answers are
// messages of client kind 5.

enum : int16_t {
  VORN_BLOB_WRITE = 58,
  VORN_BLOB_READ = 59,
  VORN_BLOB_ID_COUNT = 60,
  VORN_BLOB_ID_LIST = 61,
};

// The request as the host sends it, and the receive record that keeps a 58 or 59 until the
// blobs phase lets it be carried out (packed, little-endian).
#pragma pack(push, 1)
struct VornBlobRequest {
  int16_t command;        // 0
  int32_t requestId;      // 2
  uint8_t masterSyncOnly; // 6
  char id[VORN_BLOB_ID_SIZE];  // 7
  uint32_t dataLength;    // 263
  uint8_t data[VORN_BLOB_MAX_SIZE + 1];  // 267
};
#pragma pack(pop)
inline constexpr uint32_t VORN_BLOB_REQUEST_HEAD = 267;
static_assert(sizeof(VornBlobRequest) == 65804);
static_assert(offsetof(VornBlobRequest, requestId) == 2);
static_assert(offsetof(VornBlobRequest, masterSyncOnly) == 6);
static_assert(offsetof(VornBlobRequest, id) == 7);
static_assert(offsetof(VornBlobRequest, dataLength) == 263);
static_assert(offsetof(VornBlobRequest, data) == VORN_BLOB_REQUEST_HEAD);

// Answers: the stored header of a client message, then per command the fields below.
inline constexpr int VORN_BLOB_OFF_TEXT = 40;       // feedback text with its zero
inline constexpr int VORN_BLOB_OFF_NODE = 23;       // i16 logical node (blob answer)
inline constexpr int VORN_BLOB_OFF_COUNT = 39;      // u32 blob size, or i32 number of ids
inline constexpr int VORN_BLOB_OFF_DATA = 43;       // the blob, or the ids
inline constexpr int VORN_BLOB_COUNT_ANSWER = 299;  // length of the number-of-ids answer
inline constexpr int VORN_BLOB_CLIENT_MIN = 65580;  // smallest data size before the 512 extra
inline constexpr int VORN_BLOB_CLIENT_EXTRA = 512;

extern uint8_t* pVornRecvBlobsData;  // the receive record (null before VornBlobs_Initialize)
extern int g_registeredIdCnt;        // ids registered when the client was

// 0 or 12: allocates the receive record once.
int VornBlobs_Initialize();
// 0 or the registration error: registers the kind-5 client, sized for the ids registered now.
int VornBlobs_MemInit();
// Handler of host-request client 5: 0, or -1 for a refused request.
int VornBlobs_Recv(void* record, void* payload, uint32_t length);
// Carries out the 58 or 59 waiting in the receive record (the blobs phase allows it): 0, 2, 7.
int VornBlobs_Hanlde();
int VornBlobs_Close();

int VornBlobs_Feedback(int command, int requestId, int error, const char* text);
int VornBlobs_ReplyToReqIdNum();
int VornBlobs_ReplyToReqIdValues();
int VornBlobs_ReplyToReqBlob(const void* data, uint32_t size, int requestId);
