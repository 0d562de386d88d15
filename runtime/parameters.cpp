// Parameter requests of the host (client 1): a change of model parameters waits in a
// preallocated receive area until the status exchange chooses the step that applies it; the
// feedback and the values read back go to the host through the parameters client (kind 2).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hostlink/cs_placeholder.h"
#include "runtime/command_line.h"
#include "runtime/rtmain_print.h"
#include "runtime/system_control.h"

unsigned long VornMaxParamsValues = VORN_MAX_PARAMS_VALUES;
unsigned long VornNumParamsValues = 0;
unsigned long VornNumParamsPages = 0;
unsigned long VornNumParamsLastPageValues = 0;
uint8_t* pVornRecvParameterData = nullptr;

namespace {

inline constexpr int kParamKind = 2;
inline constexpr size_t kSendFixedSize = 567;
inline constexpr size_t kRecvFixedSize = sizeof(VornParamRecvHeader);

// Offsets in a parameter record sent to the host.
inline constexpr size_t kAtKind = 2;
inline constexpr size_t kAtCommand = 9;
inline constexpr size_t kAtZero = 11;
inline constexpr size_t kAtError = 13;
inline constexpr size_t kAtNode = 23;
inline constexpr size_t kAtRequestId = 25;
inline constexpr size_t kAtTextLength = 27;
inline constexpr size_t kAtRecordLength = 35;
inline constexpr size_t kAtValueCount = 39;
inline constexpr size_t kAtPageCount = 41;
inline constexpr size_t kAtBlockParams = 43;
inline constexpr size_t kAtValues = 47;
inline constexpr size_t kAtText = 55;

// The send record: one feedback or values record at a time.
struct ParameterSend {
  uint8_t* buffer = nullptr;
  size_t size = 0;
  int noChangePending = 1;  // 0 while a change waits for its feedback
  CS_Client client = {};
};
ParameterSend parameter;
size_t gRecvSize = 0;
unsigned long gTotalValues = 0;

template <typename T>
void put(size_t at, T value) {
  std::memcpy(parameter.buffer + at, &value, sizeof value);
}

}  // namespace

void VornParameter_SetPages(unsigned long values) {
  gTotalValues = values;
  VornMaxParamsValues = VORN_MAX_PARAMS_VALUES;
  if (values <= VORN_MAX_PARAMS_VALUES) {
    VornNumParamsValues = values;
    VornNumParamsPages = 1;
    VornNumParamsLastPageValues = values;
    return;
  }
  VornNumParamsValues = VORN_MAX_PARAMS_VALUES;
  VornNumParamsPages = (values + VORN_MAX_PARAMS_VALUES - 1) / VORN_MAX_PARAMS_VALUES;
  const unsigned long rest = values % VORN_MAX_PARAMS_VALUES;
  VornNumParamsLastPageValues = rest != 0 ? rest : VORN_MAX_PARAMS_VALUES;
}

int VornParameter_SubsystemCount() {
  if (pVornRecvParameterData == nullptr) return 0;
  VornParamRecvHeader head;
  std::memcpy(&head, pVornRecvParameterData, sizeof head);
  return head.nbSubsystems;
}

void VornParameter_ClearRequest() {
  if (pVornRecvParameterData == nullptr) return;
  VornParamRecvHeader head;
  std::memcpy(&head, pVornRecvParameterData, sizeof head);
  head.nbSubsystems = 0;
  head.nbParams = 0;
  head.nbValues = 0;
  std::memcpy(pVornRecvParameterData, &head, sizeof head);
}

int VornParameter_Feedback(int command, int error, const char* text) {
  if (VornMaster == 0) return 0;
  if (parameter.buffer == nullptr || parameter.client.header == nullptr) return -8;

  std::memset(parameter.buffer, 0, kAtText);
  put<int16_t>(kAtKind, kParamKind);
  put<int16_t>(kAtCommand, static_cast<int16_t>(command));
  put<int16_t>(kAtError, static_cast<int16_t>(error));
  put<int16_t>(kAtRequestId, 1);
  int32_t textLength = 0;
  if (text != nullptr) {
    const size_t room = parameter.size - kAtText;
    const size_t length = std::min(std::strlen(text), room - 1);
    std::memcpy(parameter.buffer + kAtText, text, length);
    parameter.buffer[kAtText + length] = 0;
    textLength = static_cast<int32_t>(length + 1);
  }
  put<int32_t>(kAtTextLength, textLength);
  put<int32_t>(kAtRecordLength, textLength + static_cast<int32_t>(kAtText));
  parameter.client.header->currentFrame = 0;
  if (parameter.noChangePending == 0) {
    parameter.noChangePending = 1;
    put<int16_t>(kAtZero, 0);
    RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "Sending feedback request for parameters (cmd %d)", command);
  }
  return CS_RequestSendData(parameter.buffer, &parameter.client);
}

int VornParameter_Init() {
  parameter.noChangePending = 1;
  RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "Parameters Init: subsystem has %lu values (%d), %lu pages.\n",
              VornNumParamsValues, static_cast<int>(gTotalValues), VornNumParamsPages);

  const size_t sendSize = kSendFixedSize + 8 * VornNumParamsValues;
  uint8_t* send = static_cast<uint8_t*>(std::calloc(1, sendSize));
  if (send == nullptr) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "VornParameter_Init : error allocating %d bytes of memory for send parameter.",
                 static_cast<int>(sendSize));
    return -12;
  }
  const size_t recvSize = kRecvFixedSize + 12 * VornNumParamsValues;
  uint8_t* recv = static_cast<uint8_t*>(std::calloc(1, recvSize));
  if (recv == nullptr) {
    std::free(send);
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "VornParameter_Init : error allocating %d bytes of memory for recv parameter",
                 static_cast<int>(recvSize));
    return -12;
  }
  VornParameter_Close();
  parameter.buffer = send;
  parameter.size = sendSize;
  pVornRecvParameterData = recv;
  gRecvSize = recvSize;

  parameter.client = {};
  parameter.client.kind = kParamKind;
  parameter.client.frameCount = 1;
  parameter.client.dataSize = static_cast<int32_t>(sendSize) * CS_CLIENT_MAX_QUEUE[kParamKind];
  const int result = CS_Register(0, 0, &parameter.client, 1);
  if (result != 0) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "VornParameter_Init : error %d registering", result);
    return result;
  }
  parameter.client.header->kind = kParamKind;
  parameter.client.header->currentFrame = 0;
  return 0;
}

void VornParameter_Close() {
  std::free(parameter.buffer);
  parameter.buffer = nullptr;
  parameter.size = 0;
  std::free(pVornRecvParameterData);
  pVornRecvParameterData = nullptr;
  gRecvSize = 0;
}
