// Probe control: the host's subcommands for one acquisition group, written into the group's
// pending request; the synchronisation of a request over every subsystem through the probe
// phase; the probe feedback and the monitoring description on client kind 1.
#include "hostlink/probe_ctrl.h"

#include <cstdio>
#include <cstring>

#include "hostlink/acq/acq_groups.h"
#include "hostlink/target_msg.h"
#include "rtcore/byte_cursor.h"
#include "rtcore/command_line.h"
#include "rtcore/monitoring.h"
#include "rtcore/print.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"

void* probeCtrlParam = nullptr;
VornProbeRecord probe = {0, 0, -1, 1, {}};
int probeNbSubsysToWait = INT32_MAX;
const double* ppSignalsValues = nullptr;
const double* ppSignalsLevel = nullptr;
double triggerLevel = 0.0;
double dummyTrigSigOut = 0.0;
double dummyTrigSig = 0.0;
const double* pdummyTrigSig = &dummyTrigSig;

namespace {

constexpr int kProbeKind = 1;
constexpr int kMonitoringCommand = 48;
constexpr int kSignalListCommand = 41;
constexpr int kTriggerFields = 35;  // code 47: the trigger block after its code

// The largest answer: the monitoring description with every name.
alignas(8) uint8_t gAnswer[VORN_PROBE_FEEDBACK_SIZE + VORN_PROBE_NAMES_LIMIT];

bool loggerOn() { return pMonLogger != nullptr && pMonLogger->enabled != 0; }

int32_t namesLength() {
  return loggerOn() && pMonLogger->packedNames != nullptr && pMonLogger->packedNamesSize > 0 ? pMonLogger->packedNamesSize
                                                                                             : 0;
}

// The header fields every kind-1 answer carries.
void beginAnswer(int command, int32_t total) {
  std::memset(gAnswer, 0, static_cast<size_t>(total));
  auto* head = reinterpret_cast<TargetMsgHeader*>(gAnswer);
  head->kind = kProbeKind;
  head->command = static_cast<int16_t>(command);
  head->marker = 1;
  head->chunkLength = total;
}

int queueAnswer() {
  if (probe.client.state != 1 || probe.client.header == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Probe control: client not registered, answer dropped");
    return -8;
  }
  probe.client.header->currentFrame = 0;
  probe.client.header->frames[0].targetCommand = 0;
  return CS_RequestSendData(gAnswer, &probe.client);
}

int monitoringDescription(int command) {
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "Monitoring: received request for number of probes");
  const int32_t names = namesLength() <= VORN_PROBE_NAMES_LIMIT ? namesLength() : 0;
  const int32_t total = VORN_PROBE_FEEDBACK_SIZE + names;
  beginAnswer(command, total);
  if (loggerOn()) {
    const MonLogger& logger = *pMonLogger;
    VornBytes_Store<int32_t>(gAnswer + 39, logger.nbCommProbes);
    VornBytes_Store<int32_t>(gAnswer + 43, logger.nbIoEventProbes);
    VornBytes_Store<uint32_t>(gAnswer + 47, logger.cpuMHz > 0.0 ? static_cast<uint32_t>(logger.cpuMHz) : 0u);
    VornBytes_Store<int32_t>(gAnswer + 51, static_cast<int32_t>(logger.nbProbes));
    const int32_t events = logger.nbIoEventProbes >= 0 && logger.nbIoEventProbes <= 128 ? logger.nbIoEventProbes : 0;
    VornBytes_Store<int32_t>(gAnswer + 55, events);
    for (int i = 0; i < events; ++i) VornBytes_Store<uint16_t>(gAnswer + 59 + 2 * i, logger.ioEventProbes[i]);
    VornBytes_Store<int32_t>(gAnswer + 315, logger.stampsSize);
    VornBytes_Store<double>(gAnswer + 319, logger.startOffset);
    VornBytes_Store<int32_t>(gAnswer + 327, names);
    if (names > 0) std::memcpy(gAnswer + 331, logger.packedNames, static_cast<size_t>(names));
  }
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Sending feedback request for monitoring (cmd %d)", command);
  return queueAnswer();
}

// Host ids name block-output doubles, or -1 for none.
bool validSignalIndex(int32_t index) { return index == -1 || (index >= 0 && index < VornAcq_BlockOutputCount()); }

const double* blockOutput(int32_t index) {
  return index >= 0 && index < VornAcq_BlockOutputCount() ? VornAcq_BlockOutputs() + index : &VornAcqDummmy;
}

// Code 46: the file flag, its size limit, the completed file path and the variable name.
void setFileLogging(int g, AcqGroupRequest& request, const uint8_t* fields) {
  const uint8_t flag = fields[0];
  if (request.toFile != 0 && flag == 0) {
    VORN_INFO(VORN_LEVEL_ALWAYS, "Stopping data logging to file for group %d. Acquisition to the console will start", g + 1);
  }
  request.toFile = flag;
  request.fileSizeLimit = VornBytes_Load<int32_t>(fields + 1);
  if (flag == 0) return;
  char path[VORN_ACQ_PATH_SIZE];
  const int completed = VornAcq_CompleteFileName(reinterpret_cast<const char*>(fields + 5), VORN_ACQ_PATH_SIZE, path);
  if (completed == 1) {
    request.toFile = 0;
    std::fputs("ACQUISITION ERROR: FileName length == 0. \n", stdout);
    std::fflush(stdout);
    return;
  }
  if (completed == 2) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Acquisition group %d: file path too long (at most %d characters): %.64s...", g + 1,
               VORN_ACQ_PATH_SIZE - 1, path);
    request.toFile = 0;
    return;
  }
  std::memcpy(request.filePath, path, std::strlen(path) + 1);
  const size_t variable = strnlen(reinterpret_cast<const char*>(fields + 309), VORN_ACQ_VARNAME_SIZE - 1);
  std::memset(request.variableName, 0, sizeof request.variableName);
  std::memcpy(request.variableName, fields + 309, variable);
  VORN_INFO(VORN_LEVEL_ALWAYS, "Starting data logging to file for group %d. Acquisition to the console will stop", g + 1);
}

// Code 47: the group's trigger from the host, or back to the block's.
void setTrigger(int g, AcqGroupRequest& request, const uint8_t* fields) {
  const uint8_t kind = fields[0];
  const VnTrigInfo& block = VnTrigInfoData[g];
  if (kind == 0) {
    const int32_t node = VornBytes_Load<int32_t>(fields + 31);
    if (node == -1) {
      VornAcq_TriggerRegisterDynamic(&pdummyTrigSig, &pdummyTrigSig, &dummyTrigSigOut, g, 4, 0);
    } else if (node != VornLogicalNode) {
      VornAcq_TriggerRegisterDynamic(nullptr, nullptr, nullptr, g, 4, block.offset);
      request.triggerOffset = block.offset;
    } else {
      VornAcq_TriggerRegisterDynamic(block.signal, block.level, block.output, g, block.type, block.offset);
      request.triggerOffset = block.offset;
    }
    return;
  }
  VornByteReader in{fields + 1, fields + kTriggerFields};
  const double constant = in.value<double>();
  const int32_t offset = in.value<int32_t>();
  const int32_t type = in.value<int32_t>();
  const uint16_t levelMode = in.value<uint16_t>();
  const int32_t signal = in.value<int32_t>();
  const int32_t levelSignal = in.value<int32_t>();
  const int32_t node = in.value<int32_t>();
  if (node != VornLogicalNode) {
    // Evaluated in the other subsystem: here only its offset counts.
    VornAcq_TriggerRegisterDynamic(nullptr, nullptr, nullptr, g, 4, offset);
    request.triggerOffset = offset;
    return;
  }
  if (!validSignalIndex(signal) || (levelMode == 1 && !validSignalIndex(levelSignal))) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Probe: trigger of group %d refused: signal %d or level %d is not a block output", g + 1,
               signal, levelSignal);
    return;
  }
  ppSignalsValues = blockOutput(signal);
  if (levelMode == 1) {
    ppSignalsLevel = blockOutput(levelSignal);
  } else {
    triggerLevel = constant;
    ppSignalsLevel = &triggerLevel;
  }
  VornAcq_TriggerRegisterDynamic(&ppSignalsValues, &ppSignalsLevel, &dummyTrigSigOut, g, type, offset);
  request.triggerOffset = offset;
}

// Code 41: the dynamic signal ids and the header pairs. False when refused.
bool setSignalList(AcqGroupRequest& request, const uint8_t* fields, int n, int m) {
  const int maximum = request.maxDynamicSignals;
  bool valid = n <= maximum && m <= maximum && request.dynIds != nullptr && request.headerPairs != nullptr;
  for (int i = 0; valid && i < n; ++i) valid = validSignalIndex(VornBytes_Load<int32_t>(fields + 8 + 4 * i));
  if (!valid && !(n == 0 && m == 0)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "SetSignalList command ignored. Please report DynaSig Error 1.");
    return false;
  }
  request.nbDynIds = n;
  for (int i = 0; i < n; ++i) request.dynIds[i] = VornBytes_Load<int32_t>(fields + 8 + 4 * i);
  request.nbHeaderPairs = m;
  if (m > 0) std::memcpy(request.headerPairs, fields + 8 + 4 * n, 8u * static_cast<size_t>(m));
  return true;
}

struct Subcommand {
  int fields;  // bytes after the code that the subcommand reads
  int next;    // where the next code lies (relative to this one)
};

// The layout of a subcommand (41's sizes depend on its counts): false for an unknown code.
bool layoutOf(int code, const uint8_t* at, uint32_t room, Subcommand* out) {
  switch (code) {
    case 34: case 35: case 36: *out = {4, 24}; return true;
    case 37: case 40: *out = {8, 28}; return true;
    case 38: *out = {0, 24}; return true;
    case 39: *out = {0, 55}; return true;
    case 42: case 43: case 44: *out = {0, 0}; return true;
    case 45: *out = {0, 22}; return true;
    case 46: *out = {357, 361}; return true;
    case 47: *out = {kTriggerFields, 55}; return true;
    case kSignalListCommand: {
      if (room < 4 + 8) {
        *out = {8, 28};
        return true;
      }
      const int n = VornBytes_Load<uint16_t>(at + 4), m = VornBytes_Load<uint16_t>(at + 8);
      *out = {8 + 4 * n + 8 * m, 28 + 4 * n + 8 * m};
      return true;
    }
    default: return false;
  }
}

// Applies one subcommand at `at` (room bytes from it to the end of the payload); true when it
// changed the request.
bool applySubcommand(int g, AcqGroupRequest& request, int code, const uint8_t* at) {
  const uint8_t* fields = at + 4;
  switch (code) {
    case 34:
      request.decimation = VornBytes_Load<int32_t>(fields);
      request.decimationChanged = 1;
      return true;
    case 35: request.samplesPerFrame = VornBytes_Load<int32_t>(fields); return true;
    case 36: request.lowWaterMark = VornBytes_Load<int32_t>(fields); return true;
    case 37:
      request.repeatFactor = VornBytes_Load<int32_t>(fields);
      request.syncDecimation = VornBytes_Load<int32_t>(fields + 4);
      return true;
    case 38: case 39: return true;
    case 40:
      request.triggerEnable = VornBytes_Load<int32_t>(fields);
      request.holdOff = VornBytes_Load<int32_t>(fields + 4);
      return true;
    case kSignalListCommand:
      return setSignalList(request, fields, VornBytes_Load<uint16_t>(fields), VornBytes_Load<uint16_t>(fields + 4));
    case 42: request.triggerMode = VORN_ACQ_TRIGGER_ARM; return true;
    case 43: request.triggerMode = VORN_ACQ_TRIGGER_DISARM; return true;
    case 44: request.triggerMode = VORN_ACQ_TRIGGER_ARM_FREE; return true;
    case 45:
      if (VornMaster != 0) {
        VornAcq_RaiseBit(statusAcq, g, VORN_ACQ_BIT_HOST_READY);
      } else {
        VORN_WARNING(VORN_LEVEL_ALWAYS, "Please report NTReady warning 1!");
      }
      return false;
    case 46: setFileLogging(g, request, fields); return true;
    case 47: setTrigger(g, request, fields); return true;
    default: return false;
  }
}

void synchronise(int g, AcqGroupRequest& request, int firstCode, int nbSubsystems, bool masterOnly) {
  if (probeCommand != 0) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Probe cmd %d, group %d: not done synchronizing previous cmd (status %d)!!!", firstCode,
                 g + 1, probeCommand);
  }
  if (!(VornMaster != 0 && masterOnly)) probeCommand = 1;
  probe.feedbackSent = 0;
  probeNbSubsysToWait = nbSubsystems;
  probe.command = static_cast<uint16_t>(firstCode);
  probe.nbSubsystems = static_cast<uint16_t>(nbSubsystems);
  probe.group = static_cast<int16_t>(g);
  request.pendingSyncCommands++;
  if (masterOnly) {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Probe cmd %d for %d subSys. Master SYNC Only (group %d)\n", firstCode, nbSubsystems, g + 1);
  } else {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Probe cmd %d for %d subSys (group %d)", firstCode, nbSubsystems, g + 1);
  }
}

}  // namespace

int VornProbeCtrl_Recv(void* data, void* payload, uint32_t length) {
  auto* requests = static_cast<AcqGroupRequest*>(data);
  if (requests == nullptr || payload == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Data pointers null (0x%x, 0x%x)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(requests)),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(payload)));
    return -1;
  }
  const auto* bytes = static_cast<const uint8_t*>(payload);
  if (length < VORN_PROBE_HEADER) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Probe: request of %u bytes is shorter than its %d-byte header", length, VORN_PROBE_HEADER);
    return -1;
  }
  VornByteReader header{bytes, bytes + VORN_PROBE_HEADER};
  const int32_t g = header.value<int32_t>();
  const uint32_t count = header.value<uint32_t>();
  const int32_t nbSubsystems = header.value<int32_t>();
  const bool synchronised = header.value<int32_t>() != 0;
  const bool masterOnly = header.value<int32_t>() != 0;
  if (g < 0 || g >= VORN_ACQ_HOST_GROUPS) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid acquisition group %d", g);
    return -1;
  }
  const int firstCode = count > 0 && length >= VORN_PROBE_HEADER + 4 ? VornBytes_Load<int32_t>(bytes + VORN_PROBE_HEADER) : 0;
  if (g == VORN_ACQ_MONITORING_GROUP && firstCode == kMonitoringCommand) return monitoringDescription(kMonitoringCommand);
  if (g == VORN_ACQ_MONITORING_GROUP && firstCode == kSignalListCommand) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Monitoring: received invalid command %d", firstCode);
    return -1;
  }
  AcqGroupRequest& request = requests[g];
  bool changed = false;
  if (!(VornMaster != 0 && masterOnly)) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "Group %d: Receive %d cmd from probe", g + 1, count);
    uint32_t position = VORN_PROBE_HEADER;
    for (uint32_t i = 0; i < count; ++i) {
      if (position + 4 > length) {
        VORN_ERROR(VORN_LEVEL_ALWAYS, "Probe: subcommand %u of group %d lies past the %u bytes received", i + 1, g + 1, length);
        return -1;
      }
      const uint8_t* at = bytes + position;
      const int code = VornBytes_Load<int32_t>(at);
      Subcommand layout;
      if (!layoutOf(code, at, length - position, &layout)) {
        VORN_ERROR(VORN_LEVEL_ALWAYS, "Probe: received unknown command %d", code);
        return -1;
      }
      if (static_cast<uint64_t>(position) + 4 + static_cast<uint64_t>(layout.fields) > length) {
        VORN_ERROR(VORN_LEVEL_ALWAYS, "Probe: command %d of group %d runs past the %u bytes received", code, g + 1, length);
        return -1;
      }
      if (applySubcommand(g, request, code, at)) changed = true;
      // An arming code keeps the position: every iteration left would read it again with the same
      // effect, so a count of billions must not hold the loop for seconds.
      if (layout.next == 0) break;
      position += static_cast<uint32_t>(layout.next);
    }
  }
  if (!synchronised) {
    if (changed) request.apply = VORN_ACQ_APPLY_NOW;
    return 0;
  }
  synchronise(g, request, firstCode, nbSubsystems, masterOnly);
  return 0;
}

int VornProbeCtrl_Feedback(int g, void*, int, int command) {
  if (VornMaster == 0 || probe.feedbackSent != 0) return 0;
  beginAnswer(command, VORN_PROBE_FEEDBACK_SIZE);
  VornBytes_Store<int32_t>(gAnswer + 11, 0);
  VornBytes_Store<int32_t>(gAnswer + 27, 0);
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Sending feedback request for probe (cmd %d, group %d)", command, g + 1);
  probe.feedbackSent = 1;
  return queueAnswer();
}

int VornMonitoring_ReturnInfos(int command) { return monitoringDescription(command); }

int VornProbeCtrl_Init() {
  const int32_t names = namesLength();
  if (names > VORN_PROBE_NAMES_LIMIT) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornProbeCtrl_Init : Total for monitoring probes names (%d) is greater than available limit (%d)",
               names, VORN_PROBE_NAMES_LIMIT);
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Remove some user monitoring probes to fix the problem.");
    return 7;
  }
  probe.client = CS_Client{};
  probe.client.kind = kProbeKind;
  probe.client.frameCount = 1;
  probe.client.dataSize = (VORN_PROBE_FEEDBACK_SIZE + names) * CS_CLIENT_MAX_QUEUE[kProbeKind];
  const int result = CS_Register(0, 0, &probe.client, 1);
  if (result != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornProbeCtrl_Init : error %d registering", result);
    probe.client.state = 0;
    return result;
  }
  CS_ClientHeader* header = probe.client.header;
  header->kind = kProbeKind;
  header->triggerMode = 0;
  for (int f = 0; f < header->frameCount; ++f) {
    header->frames[f].index = f;
    header->frames[f].targetCommand = 0;
    header->frames[f].frameLength = header->frames[f].frameSize;
  }
  probe.feedbackSent = 1;
  probe.group = -1;
  if (loggerOn()) {
    AcqGroupRequest& monitoring = LD.requests[VORN_ACQ_MONITORING_GROUP];
    for (int i = 0; i < monitoring.maxDynamicSignals && monitoring.dynIds != nullptr && monitoring.headerPairs != nullptr;
         ++i) {
      monitoring.dynIds[i] = i;
      VornBytes_Store<int32_t>(monitoring.headerPairs + 8 * i, i + 1);
      VornBytes_Store<int32_t>(monitoring.headerPairs + 8 * i + 4, 0);
    }
  }
  return 0;
}

int VornMonitoring_InitController(MonLogger* logger) {
  pMonLogger = logger;
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Monitoring Controller initialization, step 1 done");
  return 0;
}

int VornMonitoring_FinishCtrlInit(void* controllerRecord) {
  auto* controller = static_cast<AcqGroupRequest*>(controllerRecord);
  if (!loggerOn() || controller == nullptr) return 0;
  const int c = static_cast<int>(pMonLogger->nbProbes);
  controller->decimation = 1;
  controller->nbDynIds = 2 * c;
  controller->nbHeaderPairs = c;
  controller->maxDynamicSignals = static_cast<uint16_t>(2 * c);
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Monitoring Controller initialization completed.");
  return 0;
}

void VornProbeCtrl_Close() {
  probe = VornProbeRecord{0, 0, -1, 1, {}};
  probeNbSubsysToWait = INT32_MAX;
}
