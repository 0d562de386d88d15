// Return signals: the host's requests of client 4 and their answers on client kind 4. Values
// are those of the last completed step; every count and index that arrives is checked against
// the payload and the table before it is used.
#include "hostlink/return_signals.h"

#include <cstring>

#include "hostlink/client_server.h"
#include "hostlink/target_msg.h"
#include "rtcore/byte_cursor.h"
#include "rtcore/command_line.h"
#include "rtcore/model_glue.h"
#include "rtcore/monitoring.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"

VornReturnSignalsTable VornRecvSimulinkData = {};
int g_signalsMaxValuesCnt = 0;

namespace {

constexpr int kSignalsKind = 4;
constexpr int kOffNode = 23;
constexpr int kOffCount = 39;
constexpr int kOffValues = 41;
constexpr int kRecordExtra = 553;  // the answer's record: 8n + 553 bytes (561 without values)
constexpr int kSetEntry = 10;      // code 53: u16 index, double value
constexpr int kReadEntry = 8;      // codes 56 and 57: two i32

CS_Client gClient = {};
// The answer is built here: the largest holds 8121 values.
alignas(8) uint8_t gAnswer[8 * VORN_SIGNALS_MAX_VALUES + kRecordExtra + 8];

int clientDataSize() { return (8 * g_signalsMaxValuesCnt + kRecordExtra + 8) * CS_QueueLength(kSignalsKind); }

// The zeroed answer for n values with its header; the values go from kOffValues (unaligned).
uint8_t* beginAnswer(int code, int n, int countField) {
  const int32_t total = n == 0 ? kOffValues + 8 : kOffValues + 8 * n;
  std::memset(gAnswer, 0, static_cast<size_t>(total));
  auto* head = reinterpret_cast<TargetMsgHeader*>(gAnswer);
  head->kind = kSignalsKind;
  head->command = static_cast<int16_t>(code);
  head->marker = 1;
  head->chunkLength = total;
  VornBytes_Store<uint16_t>(gAnswer + kOffNode, static_cast<uint16_t>(VornLogicalNode));
  VornBytes_Store<uint16_t>(gAnswer + kOffCount, static_cast<uint16_t>(countField));
  return gAnswer + kOffValues;
}

void putValue(uint8_t* values, int i, double value) { VornBytes_Store<double>(values + 8 * i, value); }

int sendAnswer(int code) {
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Sending feedback request for signals (cmd %d)", code);
  if (gClient.state != 1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Signals: client not registered, cmd %d not answered", code);
    return -8;
  }
  gClient.header->currentFrame = 0;
  return CS_RequestSendData(gAnswer, &gClient);
}

// The u16 count at the start of a request and its entries must lie in what arrived.
bool readCount(const uint8_t* request, uint32_t length, uint32_t entrySize, const char* code, int* n) {
  if (length < 4) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Signals: %s request of %u bytes has no count", code, length + 4);
    return false;
  }
  *n = VornBytes_Load<uint16_t>(request);
  if (*n > VORN_SIGNALS_MAX_VALUES || 4 + static_cast<uint64_t>(*n) * entrySize > length) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Signals: %s request for %d values does not fit its %u bytes (at most %d values)", code,
               *n, length + 4, VORN_SIGNALS_MAX_VALUES);
    return false;
  }
  return true;
}

bool controlBlockPresent(const VornReturnSignalsTable* table) {
  return table->controlPresent != 0 && table->controlValues != nullptr && table->controlCount > 0;
}

int setControlValues(VornReturnSignalsTable* table, const uint8_t* request, uint32_t length) {
  if (!controlBlockPresent(table)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "RECV_Param icon parameters invalid");
    return -1;
  }
  if (length < 4) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "RECV_Param DATA FORMAT ERROR");
    return -1;
  }
  VornByteReader in{request, request + length};
  const int n = in.value<uint16_t>();
  const int declared = in.value<uint16_t>();
  if (declared != kSetEntry * n + 4 || 4 + static_cast<uint64_t>(n) * kSetEntry > length) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "RECV_Param DATA FORMAT ERROR");
    return -1;
  }
  VornMonitoring_LogStart(VORN_MON_SIGNALS_CHANGE);
  for (int i = 0; i < n; ++i) {
    const int index = in.value<uint16_t>();
    const double value = in.value<double>();
    if (index < table->controlCount) {
      table->controlValues[index] = value;
    } else {
      VORN_WARNING(VORN_LEVEL_ALWAYS, "Ignoring received signal (%lf) at position %d. Does not exist.", value, index);
    }
  }
  VornMonitoring_LogStop(VORN_MON_SIGNALS_CHANGE);
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "Done updating %d signals.", n);
  return 0;
}

}  // namespace

int VornSignals_AddSendBlock(int width, const double* const* signals, int group) {
  VornReturnSignalsTable& table = VornRecvSimulinkData;
  if (table.count < 0 || table.count >= VORN_SIGNALS_MAX_SEND_BLOCKS) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Return signals: table full (%d send blocks); group %d not added",
               VORN_SIGNALS_MAX_SEND_BLOCKS, group + 1);
    return -1;
  }
  table.blocks[table.count] = {1, width, signals, group};
  table.count++;
  return 0;
}

int VornSignals_BlockOutputCount() { return vornSizeBlockIO > 0 ? vornSizeBlockIO / 8 : 0; }

int VornReturnSignals_Recv(void* data, void* payload, uint32_t length) {
  auto* table = static_cast<VornReturnSignalsTable*>(data);
  if (table == nullptr || payload == nullptr || length < 2) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Signals: invalid request (%u bytes)", length);
    return -1;
  }
  const auto* bytes = static_cast<const uint8_t*>(payload);
  const int code = VornBytes_Load<uint16_t>(bytes);
  const uint8_t* request = bytes + 4;
  const uint32_t requestLength = length >= 4 ? length - 4 : 0;
  switch (code) {
    case VORN_SIGNALS_SET_CONTROL:
      return setControlValues(table, request, requestLength);
    case VORN_SIGNALS_CONTROL_VALUES:
      return VornSignals_ReqControlValues(table);
    case VORN_SIGNALS_CONTROL_COUNT:
      return VornSignals_ReqNumControlSignals(table);
    case VORN_SIGNALS_ACQ_VALUES:
      return VornSignals_ReqAcqValues(table, request, requestLength);
    case VORN_SIGNALS_BLOCK_OUTPUTS:
      return VornSignals_ReqDynValues(request, requestLength);
    default:
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Signals: received invalid code %d", code);
      return -1;
  }
}

int VornSignals_ReqControlValues(VornReturnSignalsTable* table) {
  const bool present = controlBlockPresent(table);
  int n = present ? table->controlCount : 0;
  if (n > VORN_SIGNALS_MAX_VALUES) n = VORN_SIGNALS_MAX_VALUES;
  uint8_t* values = beginAnswer(VORN_SIGNALS_CONTROL_VALUES, n, n);
  if (n > 0) std::memcpy(values, table->controlValues, sizeof(double) * static_cast<size_t>(n));
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "ReturnSignalsReq, %d signals", n);
  return sendAnswer(VORN_SIGNALS_CONTROL_VALUES);
}

int VornSignals_ReqNumControlSignals(VornReturnSignalsTable* table) {
  const int count = controlBlockPresent(table) ? table->controlCount : 0;
  beginAnswer(VORN_SIGNALS_CONTROL_COUNT, 0, count);
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "ReturnNumSignalsReq, %d signals", count);
  return sendAnswer(VORN_SIGNALS_CONTROL_COUNT);
}

int VornSignals_ReqAcqValues(VornReturnSignalsTable* table, const uint8_t* request, uint32_t requestLength) {
  int n = 0;
  if (!readCount(request, requestLength, kReadEntry, "acquisition values", &n)) return -1;
  const int blocks = table->count > 0 && table->count <= VORN_SIGNALS_MAX_SEND_BLOCKS ? table->count : 0;
  uint8_t* values = beginAnswer(VORN_SIGNALS_ACQ_VALUES, n, blocks > 0 ? n : 0);
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "VornSignals_ReqAcqValues, %d signals, acquisition group count %d", blocks > 0 ? n : 0,
            blocks);
  for (int i = 0; i < n; ++i) {
    const uint8_t* entry = request + 4 + kReadEntry * i;
    const int signal = VornBytes_Load<int32_t>(entry);
    const int group = VornBytes_Load<int32_t>(entry + 4);
    for (int b = 0; b < blocks; ++b) {
      const VornSendBlockSignals& block = table->blocks[b];
      if (block.group != group) continue;
      if (block.inUse != 0 && block.signals != nullptr && signal >= 1 && signal <= block.width) {
        putValue(values, i, *block.signals[signal - 1]);
        break;
      }
      VORN_ERROR(VORN_LEVEL_ALWAYS, "VornSignals_ReqAcqValues, invalid signal, index %d, acq grp %d, isInit %d", signal,
                 group, block.inUse);
    }
  }
  return sendAnswer(VORN_SIGNALS_ACQ_VALUES);
}

int VornSignals_ReqDynValues(const uint8_t* request, uint32_t requestLength) {
  int n = 0;
  if (!readCount(request, requestLength, kReadEntry, "block-output values", &n)) return -1;
  uint8_t* values = beginAnswer(VORN_SIGNALS_BLOCK_OUTPUTS, n, n);
  const auto* outputs = pRtModel != nullptr ? static_cast<const double*>(Vorn_rtmGetBlockIO(pRtModel)) : nullptr;
  const int count = outputs != nullptr ? VornSignals_BlockOutputCount() : 0;
  for (int i = 0; i < n; ++i) {
    const int index = VornBytes_Load<int32_t>(request + 4 + kReadEntry * i);
    if (index >= 0 && index < count) {
      putValue(values, i, outputs[index]);
    } else {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "VornSignals_ReqDynValues, invalid signal, index %d, block outputs %d", index, count);
    }
  }
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "ReturnSignalsReq, %d signals", n);
  return sendAnswer(VORN_SIGNALS_BLOCK_OUTPUTS);
}

int VornSignals_Alloc() {
  gClient = CS_Client{};
  gClient.kind = kSignalsKind;
  gClient.frameCount = 1;
  gClient.dataSize = clientDataSize();
  const int result = CS_Register(0, 0, &gClient, 1);
  if (result != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornSignals_Alloc : error %d registering", result);
    gClient.state = 0;
    return result;
  }
  CS_ClientHeader* header = gClient.header;
  header->kind = kSignalsKind;
  header->triggerMode = 0;
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "ReturnSignalsInit, id %d, maxNbSignals %d, buf size %d", kSignalsKind,
            g_signalsMaxValuesCnt / 8, gClient.dataSize);
  for (int f = 0; f < header->frameCount; ++f) {
    CS_FrameRecord& frame = header->frames[f];
    frame.index = f;
    frame.targetCommand = 0;
    frame.frameLength = frame.frameSize;
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "ReturnSignalsInit, frame %d, actualDataSize %d", f, frame.frameSize);
  }
  return 0;
}

int VornSignals_Register(int bytes) {
  if (bytes >= 0) return 0;
  VORN_ERROR(VORN_LEVEL_ALWAYS, "VornSignals_Register: error, received %d as number of bytes of data.", bytes);
  return -1;
}

void VornSignals_Close() {
  gClient = CS_Client{};
  VornRecvSimulinkData = VornReturnSignalsTable{};
}
