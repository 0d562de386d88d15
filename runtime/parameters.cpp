// Parameter requests of the host (client 1): a change of model parameters waits in a
// preallocated receive area until the status exchange chooses the step that applies it; the
// feedback and the values read back go to the host through the parameters client (kind 2).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "hostlink/client_server.h"
#include "infrastructure/parameters/ParametersBridge.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/rounding.h"
#include "rtcore/model_glue.h"
#include "rtcore/rtmain_print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/host_request_handlers.h"

unsigned long VornMaxParamsValues = VORN_MAX_PARAMS_VALUES;
// Values on one full page, not the total, which is in gTotalValues. Both buffers are sized from
// this number.
unsigned long VornNumParamsValues = 0;
unsigned long VornNumParamsPages = 0;
unsigned long VornNumParamsLastPageValues = 0;
// The stored change: a VornParamRecvHeader, then the offsets, the sizes and the values. Null
// before VornParameter_Init and after VornParameter_Close.
uint8_t* pVornRecvParameterData = nullptr;

namespace {

inline constexpr int kParamKind = 2;
// Even without values this leaves 567 - 55 = 512 bytes for a text and its closing zero.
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
// A record carries either values from here or a text from kAtText, never both: the values run over
// the place of the text.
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
// Length of the whole parameter vector, against which checkChange tests each offset.
unsigned long gTotalValues = 0;

// Copied byte by byte because many offsets are odd, such as 9 and 11, where a typed pointer would
// be misaligned.
template <typename T>
void put(size_t at, T value) {
  std::memcpy(parameter.buffer + at, &value, sizeof value);
}

}  // namespace

// Has to run before VornParameter_Init, which sizes the buffers from the result. If the maximum
// were 1000, 2500 values would give 3 pages with 500 on the last. No values at all still give one
// page, an empty one.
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
  // No remainder means that the last page is full, not empty: with a maximum of 1000, 2000 values
  // make 2 pages of 1000.
  VornNumParamsLastPageValues = rest != 0 ? rest : VORN_MAX_PARAMS_VALUES;
}

// Zero until a change has been stored, since the area is allocated zeroed, and zero again after
// VornParameter_ClearRequest.
int VornParameter_SubsystemCount() {
  if (pVornRecvParameterData == nullptr) return 0;
  VornParamRecvHeader head;
  std::memcpy(&head, pVornRecvParameterData, sizeof head);
  return head.nbSubsystems;
}

// Only the counts are cleared. The arrays stay in the area, but with no parameters counted
// VornParameter_Update copies nothing. The wait for feedback is a separate flag and is not touched
// here.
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
  // Only the master answers the host; for a slave this counts as success.
  if (VornMaster == 0) return 0;
  if (parameter.buffer == nullptr || parameter.client.header == nullptr) return -8;

  // Clears the fixed part only. Bytes of an older text may remain further on, and the text length
  // tells how many count.
  std::memset(parameter.buffer, 0, kAtText);
  put<int16_t>(kAtKind, kParamKind);
  put<int16_t>(kAtCommand, static_cast<int16_t>(command));
  put<int16_t>(kAtError, static_cast<int16_t>(error));
  put<int16_t>(kAtRequestId, 1);
  int32_t textLength = 0;
  if (text != nullptr) {
    const size_t room = parameter.size - kAtText;
    // A long text is cut so that its closing zero still fits. The length sent includes that zero:
    // "ok" gives 3, and a record length of 58.
    const size_t length = std::min(std::strlen(text), room - 1);
    std::memcpy(parameter.buffer + kAtText, text, length);
    parameter.buffer[kAtText + length] = 0;
    textLength = static_cast<int32_t>(length + 1);
  }
  put<int32_t>(kAtTextLength, textLength);
  put<int32_t>(kAtRecordLength, textLength + static_cast<int32_t>(kAtText));
  parameter.client.header->currentFrame = 0;
  // The waiting change is marked as answered before the send, so a failed send does not make it
  // wait again.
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
              VornNumParamsValues, pRtModel != nullptr ? Vorn_rtmGetNumBlockParams(pRtModel) : 0, VornNumParamsPages);

  const size_t sendSize = kSendFixedSize + 8 * VornNumParamsValues;
  uint8_t* send = static_cast<uint8_t*>(std::calloc(1, sendSize));
  if (send == nullptr) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "VornParameter_Init : error allocating %d bytes of memory for send parameter.",
                 static_cast<int>(sendSize));
    return -12;
  }
  // checkChange limits the arrays of a change to the same 12 bytes a value, so a change that
  // passes fits this area.
  const size_t recvSize = kRecvFixedSize + 12 * VornNumParamsValues;
  uint8_t* recv = static_cast<uint8_t*>(std::calloc(1, recvSize));
  if (recv == nullptr) {
    std::free(send);
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "VornParameter_Init : error allocating %d bytes of memory for recv parameter",
                 static_cast<int>(recvSize));
    return -12;
  }
  // The old buffers go only now that both new ones exist; a failed allocation above leaves them in
  // place.
  VornParameter_Close();
  parameter.buffer = send;
  parameter.size = sendSize;
  pVornRecvParameterData = recv;
  gRecvSize = recvSize;

  parameter.client = {};
  parameter.client.kind = kParamKind;
  parameter.client.frameCount = 1;
  // Room for as many whole records as the queue of this kind may hold.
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

// The buffer stays owned here: the next feedback or values record overwrites it, and
// VornParameter_Init or VornParameter_Close frees it.
const uint8_t* VornParameter_SendRecord() { return parameter.buffer; }

// May be called before any VornParameter_Init or twice in a row, since free accepts null and the
// pointers are reset. VornParameter_Init calls it too, to replace earlier buffers.
void VornParameter_Close() {
  std::free(parameter.buffer);
  parameter.buffer = nullptr;
  parameter.size = 0;
  std::free(pVornRecvParameterData);
  pVornRecvParameterData = nullptr;
  gRecvSize = 0;
}

namespace {

// A change request is checked whole against what arrived and against the parameter vector
// before anything is copied; a refused one leaves the pending change and the vector as they are.
const char* checkChange(const VornParamRecvHeader& head, const uint8_t* payload, uint32_t length) {
  // Comes first because a shorter request has filled only part of head, and the rest of it is
  // zero.
  if (length < kRecvFixedSize) return "header";
  if (head.nbSubsystems < 1 || head.nbSubsystems > nbSubSys) return "number of subsystems";
  if (head.nbParams < 0 || head.nbValues < 0) return "counts";
  // An offset and a size take 8 bytes for each parameter, and each value takes 8. The sum is made
  // in 64 bits, so that large counts cannot wrap and pass the tests below.
  const uint64_t arrays = 8ull * static_cast<uint64_t>(head.nbParams) + 8ull * static_cast<uint64_t>(head.nbValues);
  if (arrays > 12ull * VornNumParamsValues) return "counts";
  if (length < kRecvFixedSize + arrays) return "payload length";
  const uint8_t* offsets = payload + kRecvFixedSize;
  const uint8_t* sizes = offsets + 4ull * static_cast<uint64_t>(head.nbParams);
  uint64_t valuesUsed = 0;
  for (int32_t i = 0; i < head.nbParams; ++i) {
    int32_t offset;
    int32_t size;
    std::memcpy(&offset, offsets + 4 * static_cast<size_t>(i), 4);
    std::memcpy(&size, sizes + 4 * static_cast<size_t>(i), 4);
    // A size of 0, 1 or less stands for a single value. VornParameter_Update counts in the same
    // way, and the two have to agree or it would copy more than was checked here.
    const uint64_t count = size < 2 ? 1 : static_cast<uint64_t>(size);
    // With 10 values in the vector, offset 8 and size 2 end exactly at 10 and pass; size 3 is
    // refused.
    if (offset < 0 || static_cast<uint64_t>(offset) + count > gTotalValues) return "offset or size";
    valuesUsed += count;
  }
  // Values left over are accepted, missing ones are not: sizes 1 and 3 need at least 4 values.
  if (valuesUsed > static_cast<uint64_t>(head.nbValues)) return "number of values";
  return nullptr;
}

int receiveChange(const uint8_t* payload, uint32_t length) {
  VornParamRecvHeader head = {};
  // Copies only what arrived, so a request shorter than the header is not read past its end.
  std::memcpy(&head, payload, std::min<size_t>(length, sizeof head));
  if (pVornRecvParameterData == nullptr) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Parameters: change received before the parameters were initialised");
    return 22;
  }
  if (const char* field = checkChange(head, payload, length)) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Parameters: change request refused (invalid %s)", field);
    char text[96];
    std::snprintf(text, sizeof text, "Invalid parameter change request (%s)", field);
    const int pending = parameter.noChangePending;  // an earlier change may still wait
    // VornParameter_Feedback sets the flag to 1 when it answers. The refusal must not count as the
    // answer to an earlier change, so the flag is put back afterwards.
    parameter.noChangePending = 0;
    VornParameter_Feedback(VORN_PARAM_CHANGE, 22, text);
    parameter.noChangePending = pending;
    return 22;
  }
  const size_t arrays = 8 * static_cast<size_t>(head.nbParams) + 8 * static_cast<size_t>(head.nbValues);
  VornParamRecvHeader stored = {};
  stored.code = head.code;
  stored.nbSubsystems = head.nbSubsystems;
  stored.nbParams = head.nbParams;
  stored.nbValues = head.nbValues;
  // The positions are computed here and not taken from the request. With 3 parameters the sizes
  // start 12 bytes behind the offsets, and the values 12 bytes behind the sizes.
  stored.offsetsAt = static_cast<uint32_t>(kRecvFixedSize);
  stored.sizesAt = stored.offsetsAt + 4 * static_cast<uint32_t>(head.nbParams);
  stored.valuesAt = stored.sizesAt + 4 * static_cast<uint32_t>(head.nbParams);
  // An accepted change replaces one that still waits: there is a single area.
  std::memcpy(pVornRecvParameterData, &stored, sizeof stored);
  std::memcpy(pVornRecvParameterData + kRecvFixedSize, payload + kRecvFixedSize, arrays);
  // Raised only once the area is filled. A change without parameters is stored and waits for its
  // feedback, but gives no command.
  if (head.nbParams > 0) parameterCommand = 1;
  if (parameter.buffer != nullptr) put<int16_t>(kAtCommand, head.code);
  parameter.noChangePending = 0;
  return 0;
}

}  // namespace

// The first two bytes choose the handler, whose result is returned. A null payload or an unknown
// code gives -1, a request that is too short 22.
int VornParameter_Recv(void* /*receiveArea*/, void* payload, uint32_t length) {
  if (payload == nullptr) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Please report parameter recv error 1");
    return -1;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(payload);
  if (length < 2) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Parameters: request of %u bytes is too short", length);
    return 22;
  }
  int16_t code;
  std::memcpy(&code, bytes, 2);
  if (code == VORN_PARAM_CHANGE) return receiveChange(bytes, length);
  if (code == VORN_PARAM_READ) {
    // The page number is the last field read, 4 bytes at offset 14, which makes 18.
    if (length < 18) {
      RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Parameters: read request of %u bytes is too short", length);
      return 22;
    }
    int32_t requestId;
    uint32_t page;
    std::memcpy(&requestId, bytes + 2, 4);
    std::memcpy(&page, bytes + 14, 4);
    return VornReturnParams_Values(requestId, page);
  }
  RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Parameters: received invalid code %d", code);
  return -1;
}

// Pages count from 0. With 3 pages of 1000 values, page 1 starts at value 1000, while page 2 and
// any higher number give the last page. With a single page the number is ignored.
int VornReturnParams_Values(int requestId, unsigned long page) {
  if (parameter.buffer == nullptr || parameter.client.header == nullptr) return -8;
  unsigned long first = 0;
  unsigned long count = 0;
  if (VornNumParamsPages < 2) {
    count = gTotalValues;
    RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "Retrieve param: sending all params (%lu values)", count);
  } else if (page + 1 < VornNumParamsPages) {
    first = page * VornNumParamsValues;
    count = VornNumParamsValues;
    RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "Retrieve param: sending page %lu / %lu, %lu values", page + 1,
                VornNumParamsPages, count);
  } else {
    // Taken from the number of pages and not from the request, so a page number that is too high
    // still stays within the vector.
    first = (VornNumParamsPages - 1) * VornNumParamsValues;
    count = VornNumParamsLastPageValues;
    RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "Retrieve param: sending last page (%lu/%lu), %lu values", VornNumParamsPages,
                VornNumParamsPages, count);
  }

  std::memset(parameter.buffer, 0, kAtValues);
  put<int16_t>(kAtKind, kParamKind);
  put<int16_t>(kAtCommand, VORN_PARAM_READ);
  put<int16_t>(kAtNode, static_cast<int16_t>(VornLogicalNode));
  put<int16_t>(kAtRequestId, static_cast<int16_t>(requestId));
  put<int32_t>(kAtTextLength, 0);
  // The fixed part and 8 bytes for each value: 10 values give 127.
  put<int32_t>(kAtRecordLength, static_cast<int32_t>(8 * count + kAtValues));
  put<int16_t>(kAtValueCount, static_cast<int16_t>(count));
  put<int16_t>(kAtPageCount, static_cast<int16_t>(VornNumParamsPages));
  put<int32_t>(kAtBlockParams, pRtModel != nullptr ? Vorn_rtmGetNumBlockParams(pRtModel) : 0);
  const double* values = pRtModel != nullptr ? Vorn_rtmGetDefaultParam(pRtModel) : nullptr;
  if (values != nullptr && count > 0) std::memcpy(parameter.buffer + kAtValues, values + first, 8 * count);

  RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "Sending feedback request for parameters (cmd %d)", VORN_PARAM_READ);
  parameter.client.header->currentFrame = 0;
  return CS_RequestSendData(parameter.buffer, &parameter.client);
}

// Copies the stored change into the model's parameter vector without testing it again; that rests
// on checkChange having passed it. The change stays in the area, so another call before
// VornParameter_ClearRequest would write the same values once more.
int VornParameter_Update(SimStruct* model) {
  VornParamRecvHeader head = {};
  if (pVornRecvParameterData != nullptr) std::memcpy(&head, pVornRecvParameterData, sizeof head);
  double* vector = model != nullptr ? Vorn_rtmGetDefaultParam(model) : nullptr;
  if (vector != nullptr && head.nbParams > 0) {
    const uint8_t* offsets = pVornRecvParameterData + head.offsetsAt;
    const uint8_t* sizes = pVornRecvParameterData + head.sizesAt;
    const uint8_t* values = pVornRecvParameterData + head.valuesAt;
    // The values lie packed in the order of the parameters. With sizes 1 and 3, the first takes
    // value 0 and the second values 1 to 3.
    size_t next = 0;
    for (int32_t i = 0; i < head.nbParams; ++i) {
      int32_t offset;
      int32_t size;
      std::memcpy(&offset, offsets + 4 * static_cast<size_t>(i), 4);
      std::memcpy(&size, sizes + 4 * static_cast<size_t>(i), 4);
      const size_t count = size < 2 ? 1 : static_cast<size_t>(size);
      std::memcpy(vector + offset, values + 8 * next, 8 * count);
      next += count;
    }
  }
  // Set and returned even when there was nothing to copy.
  statusParam = 3;
  RTMAIN_INFO(VORN_LEVEL_ALWAYS, " [%.0f]: %d parameter(s) updated.", *VornActualStep, head.nbParams);
  return 3;
}

namespace {

// The fixed step in whole microseconds, kept from its last rounding: the step rarely changes.
// Per thread: the paused communication thread and the stepping one both update the service.
struct RoundedStep {
  // NaN differs from every number, so the first call in each thread does the rounding.
  double step = std::numeric_limits<double>::quiet_NaN();
  unsigned long long us = 0;
};
thread_local RoundedStep tRoundedStep;

unsigned long long fixedStepUs(double step) {
  if (step != tRoundedStep.step) {
    tRoundedStep = {step, static_cast<unsigned long long>(VornRound_Nearest(step * 1000000.0))};
  }
  return tRoundedStep.us;
}

}  // namespace

// Passes on the time at the end of the step: at 0.0001 s with a step of 0.00005 s this is 100 + 50
// = 150 us. Without a callback or a model nothing is called and the result is 0.
int VornParameters_Update(void* callback, SimStruct* model) {
  if (callback == nullptr || model == nullptr) return 0;
  // Each term to the nearest microsecond: 0.00005 s is a shade under 50 us in binary, and
  // truncating would put many step ends 1 us early.
  const unsigned long long timeUs = static_cast<unsigned long long>(VornRound_Nearest(Vorn_rtmGetT(model) * 1000000.0)) +
                                    fixedStepUs(Vorn_rtsiGetFixedStepSize(model));
  return updateRealTimeParameters(callback, &timeUs);
}
