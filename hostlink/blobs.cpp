// The blob service: the host's requests of client 5 and their answers on client kind 5.
// Writes and reads wait in the receive record until the blobs phase of the status words lets
// the execution loop carry them out on the same step in every subsystem; the queries for the
// registered ids are answered at once, straight from the request.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hostlink/blobs.h"
#include "hostlink/client_server.h"
#include "hostlink/target_msg.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"

uint8_t* pVornRecvBlobsData = nullptr;
int g_registeredIdCnt = 0;

namespace {

constexpr int kBlobKind = 5;
constexpr int kMaxText = 128;

struct BlobService {
  CS_Client client;
  bool pending;   // a 58 or 59 waits in the receive record for the blobs phase
  uint8_t* list;  // the list answer, sized with the client for the ids registered then
};
BlobService gBlobs = {};

VornBlobRequest* receiveRecord() { return reinterpret_cast<VornBlobRequest*>(pVornRecvBlobsData); }

int cycle() { return static_cast<int>(VornActualStep_Count()); }

// The kind-5 stored header with the fields every answer carries.
void fillHeader(TargetMsgHeader* head, int command, int error, int marker, int32_t total) {
  *head = TargetMsgHeader{};
  head->kind = kBlobKind;
  head->command = static_cast<int16_t>(command);
  head->value = static_cast<int16_t>(error);
  head->marker = static_cast<int16_t>(marker);
  head->chunkLength = total;
}

int clientDataSize(int ids) {
  return std::max(ids * VORN_BLOB_ID_SIZE + VORN_BLOB_OFF_DATA, VORN_BLOB_CLIENT_MIN) + VORN_BLOB_CLIENT_EXTRA;
}

// The answer functions register the client themselves when the main-loop start-up did not.
bool ready(const char* complaint) {
  if (gBlobs.client.state == 1 || VornBlobs_MemInit() == 0) return true;
  VORN_ERROR(VORN_LEVEL_ALWAYS, "%s", complaint);
  return false;
}

int queue(void* head, uint32_t headLength, const void* body, uint32_t bodyLength, int command) {
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Sending feedback request for blobs (cmd %d)", command);
  gBlobs.client.header->currentFrame = 0;
  return CS_RequestSendDataParts(head, headLength, body, bodyLength, &gBlobs.client);
}

// A feedback that leaves the blobs phase alone: the refusals of a request on reception.
int sendFeedback(int command, int requestId, int error, const char* text) {
  if (!ready("Blobs not initialized")) return -8;
  struct {
    TargetMsgHeader head;
    uint8_t spare;
    char text[kMaxText];
  } __attribute__((packed)) answer;
  static_assert(offsetof(decltype(answer), text) == VORN_BLOB_OFF_TEXT);
  const size_t length = text != nullptr ? strnlen(text, kMaxText - 1) : 0;
  const int32_t textLength = text != nullptr ? static_cast<int32_t>(length + 1) : 0;
  fillHeader(&answer.head, command, error, requestId, VORN_BLOB_OFF_TEXT + textLength);
  answer.head.dataLength = textLength;
  answer.spare = 0;
  if (text != nullptr) {
    std::memcpy(answer.text, text, length);
    answer.text[length] = '\0';
  }
  return queue(&answer, static_cast<uint32_t>(VORN_BLOB_OFF_TEXT + textLength), nullptr, 0, command);
}

int noCallback(const VornBlobRequest& request) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "Blob request reception: no callback registered for id %s", request.id);
  VornBlobs_Feedback(request.command, request.requestId, 2, "No function registered for this blob id.");
  return 2;
}

// The "too big" answer; a refusal on reception leaves the blobs phase of a waiting request alone.
int tooBig(int command, int requestId, uint32_t size, bool onReception) {
  char text[kMaxText];
  std::snprintf(text, sizeof text, "Requested blob is too big (%u bytes). Maximum size is %d", size,
                static_cast<int>(VORN_BLOB_MAX_SIZE));
  if (onReception) {
    sendFeedback(command, requestId, 7, text);
  } else {
    VornBlobs_Feedback(command, requestId, 7, text);
  }
  return 7;
}

int writeBlob(const VornBlobRequest& request) {
  VornBlobCallback callback = nullptr;
  void* userData = nullptr;
  VornBlobs_GetCallbackFromId(request.id, &callback, &userData);
  if (callback == nullptr) return noCallback(request);
  void* data = const_cast<uint8_t*>(request.data);
  uint32_t size = request.dataLength;
  callback(0, &data, &size, userData);
  VornBlobs_Feedback(VORN_BLOB_WRITE, request.requestId, 0, nullptr);
  return 0;
}

int readBlob(const VornBlobRequest& request) {
  VornBlobCallback callback = nullptr;
  void* userData = nullptr;
  VornBlobs_GetCallbackFromId(request.id, &callback, &userData);
  if (callback == nullptr) return noCallback(request);
  void* data = nullptr;
  uint32_t size = 0;
  callback(1, &data, &size, userData);
  if (size > VORN_BLOB_MAX_SIZE) return tooBig(VORN_BLOB_READ, request.requestId, size, false);
  if (data == nullptr || size == 0) {
    VornBlobs_Feedback(VORN_BLOB_READ, request.requestId, 2, "The registered callback function did not return any blob.");
    return 2;
  }
  VornBlobs_ReplyToReqBlob(data, size, request.requestId);
  return 0;
}

}  // namespace

int VornBlobs_Initialize() {
  if (pVornRecvBlobsData != nullptr) return 0;
  pVornRecvBlobsData = static_cast<uint8_t*>(std::calloc(1, sizeof(VornBlobRequest)));
  if (pVornRecvBlobsData == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Error allocating %d bytes for blobs", static_cast<int>(sizeof(VornBlobRequest)));
    return 12;
  }
  gBlobs.pending = false;
  return 0;
}

int VornBlobs_MemInit() {
  g_registeredIdCnt = VornBlobs_GetRegisteredIdCount();
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "Number of registered blobs ids = %d", g_registeredIdCnt);
  CS_Client& client = gBlobs.client;
  client = CS_Client{};
  client.kind = kBlobKind;
  client.frameCount = 1;
  client.dataSize = clientDataSize(g_registeredIdCnt);
  std::free(gBlobs.list);
  gBlobs.list = static_cast<uint8_t*>(std::calloc(1, VORN_BLOB_OFF_DATA + static_cast<size_t>(g_registeredIdCnt) * VORN_BLOB_ID_SIZE));
  if (gBlobs.list == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornBlobs_MemInit : error %d registering", 12);
    return 12;
  }
  const int result = CS_Register(0, 0, &client, 1);
  if (result != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornBlobs_MemInit : error %d registering", result);
    client.state = 0;
    return result;
  }
  CS_ClientHeader* header = client.header;
  header->triggerMode = 0;
  header->currentFrame = 0;
  header->frames[0].index = 0;
  header->frames[0].targetCommand = 0;
  header->frames[0].frameLength = header->frames[0].frameSize;
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "VornBlobs_MemInit, frame %d, actualDataSize %d", 0, header->frames[0].frameSize);
  return 0;
}

int VornBlobs_Recv(void*, void* payload, uint32_t length) {
  if (payload == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Blob request reception: invalid data pointer");
    return -1;
  }
  VornBlobRequest* record = receiveRecord();
  if (record == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Blob request reception: not initialized yet.");
    return -1;
  }
  if (length < VORN_BLOB_REQUEST_HEAD) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Blob request reception: request of %u bytes is shorter than its %u-byte head", length,
               VORN_BLOB_REQUEST_HEAD);
    return -1;
  }
  // The head is read from the payload; the receive record is written only for a 58 or 59.
  VornBlobRequest head;
  std::memcpy(&head, payload, VORN_BLOB_REQUEST_HEAD);
  head.id[VORN_BLOB_ID_SIZE - 1] = '\0';
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "received blob cmd %d at cycle %d", head.command, cycle());

  if (head.command == VORN_BLOB_ID_COUNT) {
    VornBlobs_ReplyToReqIdNum();
    return 0;
  }
  if (head.command == VORN_BLOB_ID_LIST) {
    VornBlobs_ReplyToReqIdValues();
    return 0;
  }
  if (head.command == VORN_BLOB_WRITE || head.command == VORN_BLOB_READ) {
    const uint32_t room = length - VORN_BLOB_REQUEST_HEAD;
    if (head.dataLength > VORN_BLOB_MAX_SIZE || head.dataLength > room) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Blob request reception: data length %u (%u bytes received) refused", head.dataLength,
                 room);
      tooBig(head.command, head.requestId, head.dataLength, true);
      return -1;
    }
    if (gBlobs.pending) {
      VORN_WARNING(VORN_LEVEL_ALWAYS, "Blob request reception: cmd %d replaces cmd %d not carried out yet", head.command,
                   record->command);
    }
    std::memcpy(record, &head, VORN_BLOB_REQUEST_HEAD);
    std::memcpy(record->data, static_cast<const uint8_t*>(payload) + VORN_BLOB_REQUEST_HEAD, head.dataLength);
    gBlobs.pending = true;
  }
  // Any other command goes through the phase too and is carried out as nothing.
  blobsCommand = 1;
  return 0;
}

int VornBlobs_Hanlde() {
  VornBlobRequest* request = receiveRecord();
  if (request == nullptr || !gBlobs.pending) {
    statusBlobs = 3;  // a replaced or unknown request: the phase still completes
    return 0;
  }
  gBlobs.pending = false;
  // Alone, the master-sync-only flag would leave the host without an answer.
  if (VornMaster != 0 && nbSubSys > 1 && request->masterSyncOnly != 0) {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "handling blob cmd %d at cycle %d (master sync only)", request->command, cycle());
    statusBlobs = 3;
    return 0;
  }
  switch (request->command) {
    case VORN_BLOB_WRITE:
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "handling blob cmd %d at cycle %d (blob %s)", request->command, cycle(),
                request->id);
      return writeBlob(*request);
    case VORN_BLOB_READ:
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "handling blob cmd %d at cycle %d (blob %s)", request->command, cycle(),
                request->id);
      return readBlob(*request);
    case VORN_BLOB_ID_COUNT:
      VornBlobs_ReplyToReqIdNum();
      return 0;
    case VORN_BLOB_ID_LIST:
      VornBlobs_ReplyToReqIdValues();
      return 0;
    default:
      statusBlobs = 3;
      return 0;
  }
}

int VornBlobs_Close() {
  std::free(gBlobs.list);
  std::free(pVornRecvBlobsData);
  pVornRecvBlobsData = nullptr;
  gBlobs = BlobService{};
  g_registeredIdCnt = 0;
  return VornBlobs_Reset();
}

int VornBlobs_Feedback(int command, int requestId, int error, const char* text) {
  statusBlobs = 3;
  return sendFeedback(command, requestId, error, text);
}

int VornBlobs_ReplyToReqIdNum() {
  if (!ready("Blobs have not been initialized.")) return -8;
  uint8_t answer[VORN_BLOB_COUNT_ANSWER] = {};
  auto* head = reinterpret_cast<TargetMsgHeader*>(answer);
  fillHeader(head, VORN_BLOB_ID_COUNT, 0, 1, VORN_BLOB_COUNT_ANSWER);
  const int32_t count = VornBlobs_GetRegisteredIdCount();
  std::memcpy(answer + VORN_BLOB_OFF_COUNT, &count, sizeof count);
  return queue(answer, sizeof answer, nullptr, 0, VORN_BLOB_ID_COUNT);
}

int VornBlobs_ReplyToReqIdValues() {
  if (!ready("Blobs have not been initialized.")) return -8;
  const int ids = g_registeredIdCnt;
  if (gBlobs.list == nullptr) return -8;
  uint8_t* answer = gBlobs.list;
  const int32_t total = VORN_BLOB_OFF_DATA + ids * VORN_BLOB_ID_SIZE;
  std::memset(answer, 0, VORN_BLOB_OFF_DATA);
  const int copied = VornBlobs_GetRegisteredIdList(answer + VORN_BLOB_OFF_DATA, static_cast<unsigned>(ids));
  if (copied < ids || (ids == 0 && VornBlobs_GetRegisteredIdCount() != 0)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Error trying to retrieve the list of registered ids");
    return -1;
  }
  fillHeader(reinterpret_cast<TargetMsgHeader*>(answer), VORN_BLOB_ID_LIST, 0, 1, total);
  std::memcpy(answer + VORN_BLOB_OFF_COUNT, &ids, sizeof ids);
  return queue(answer, static_cast<uint32_t>(total), nullptr, 0, VORN_BLOB_ID_LIST);
}

int VornBlobs_ReplyToReqBlob(const void* data, uint32_t size, int requestId) {
  statusBlobs = 3;
  if (!ready("Blobs have not been initialized.")) return -8;
  uint8_t head[VORN_BLOB_OFF_DATA] = {};
  fillHeader(reinterpret_cast<TargetMsgHeader*>(head), VORN_BLOB_READ, 0, requestId,
             static_cast<int32_t>(VORN_BLOB_OFF_DATA + size));
  const int16_t node = static_cast<int16_t>(VornLogicalNode);
  std::memcpy(head + VORN_BLOB_OFF_NODE, &node, sizeof node);
  std::memcpy(head + VORN_BLOB_OFF_COUNT, &size, sizeof size);
  return queue(head, sizeof head, data, size, VORN_BLOB_READ);
}
