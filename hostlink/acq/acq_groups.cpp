// Acquisition groups: registration, triggers, client buffers and the exchange of group use.
// Everything here runs on the main thread during start-up, model initialisation and main-loop
// start; only the triggers change later (probe control, on the loop's pass).
#include "hostlink/acq/acq_groups.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostlink/blobs.h"
#include "hostlink/sys_ctrl.h"
#include "rtcore/byte_cursor.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/model_glue.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"

// Builds and releases the shared table LD, in which each group has a working record and a request
// record. VornAcq_Init must come first: it empties the table and reads the dynamic-signal maxima
// that later size each group's signal array. Signal and trigger registrations then fill the
// records. VornAcq_MemInit completes the groups that lack a registration or a trigger before it
// sizes client buffers from the AcquisitionMemory text. VornAcq_Synchronize can then tell the
// other nodes which groups are in use and take over their trigger offsets.
AcqTable LD = {};
// VornAcq_TriggerRegisterDynamic does not write here, so an entry keeps the registered trigger
// while the request record follows later changes.
VnTrigInfo VnTrigInfoData[VORN_ACQ_GROUPS] = {};
// Unassigned dynamic entries of a group's signal array point here, so they have a valid double to
// read.
double VornAcqDummmy = 0.0;
// VornAcq_Init sets this pointer and the next one from the run's settings; until then both mean
// StatusLocal.
StatusWords* ProbeStatus = &StatusLocal;
StatusWords* pStatusAcqSync = &StatusLocal;

namespace {

constexpr int kStaticEntries = VORN_ACQ_HOST_GROUPS;
// Two 32-bit words, a 16-bit group number and two bytes left at zero.
constexpr int kStaticEntrySize = 12;
constexpr uint16_t kUseEntriesLength = 8 * VORN_ACQ_GROUPS;  // 240
// The 6 leading bytes are the entries' length, the node number and two zero bytes. Group g's entry
// starts at 6 + 8 * g, so group 29 ends exactly at 246.
constexpr int kUseRecordSize = 6 + kUseEntriesLength;         // 246

// Static because AcqStatic_cb_fct hands out its address: the receiver must not free it, and the
// next call rewrites it.
uint8_t gStaticInfo[kStaticEntries * kStaticEntrySize];

bool validGroup(int g) { return g >= 0 && g < VORN_ACQ_GROUPS; }

// The four dynamic-signal buffers of a group with a maximum of v: ids filled with -1.
int allocateDynamic(int g, uint16_t v) {
  // The old buffers are freed and their pointers cleared first, so after a failure each pointer is
  // either null or owned by the group and can be freed later. A maximum of 0 only releases.
  // Earlier contents are not carried over.
  AcqGroupRequest& request = LD.requests[g];
  AcqGroup& group = LD.groups[g];
  std::free(request.dynIds);
  std::free(group.dynIds);
  std::free(request.headerPairs);
  std::free(group.headerIds);
  request.dynIds = group.dynIds = nullptr;
  request.headerPairs = group.headerIds = nullptr;
  if (v == 0) return 0;
  const size_t ids = sizeof(int32_t) * v, pairs = 8u * v;
  request.dynIds = static_cast<int32_t*>(std::malloc(ids));
  group.dynIds = static_cast<int32_t*>(std::malloc(ids));
  if (request.dynIds == nullptr || group.dynIds == nullptr) {
    VORN_ERROR(VORN_LEVEL_DEBUG_INIT, "Error allocating %d bytes of memory for dynamic signals indices", static_cast<int>(ids));
    return -4;
  }
  std::memset(request.dynIds, 0xFF, ids);
  std::memset(group.dynIds, 0xFF, ids);
  request.headerPairs = static_cast<uint8_t*>(std::calloc(v, 8));
  group.headerIds = static_cast<uint8_t*>(std::calloc(v, 8));
  if (request.headerPairs == nullptr || group.headerIds == nullptr) {
    VORN_ERROR(VORN_LEVEL_DEBUG_INIT, "Error allocating %d bytes of memory for dynamic signals Ids", static_cast<int>(pairs));
    return -4;
  }
  return 0;
}

// One number of a MaxDynamicSignals or AcquisitionMemory text; false at its end.
bool nextNumber(const char** cursor, char separator, long long* out) {
  // Steps over one separator, then reads a number and moves on to the next separator, ignoring
  // what follows the digits. In "1,,3" the calls give 1, 0 and 3, as an empty field counts as 0;
  // in "5," the second call returns false. A value beyond the 64-bit range becomes -1 or
  // VORN_ACQ_MAX_GROUP_BYTES, so the caller's range check decides on it.
  const char* at = *cursor;
  if (*at == separator) ++at;
  if (*at == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(at, &end, 10);
  if (end == at) {
    // atoi reads what is not a number as 0 and the text goes on after it
    *out = 0;
    while (*at != '\0' && *at != separator) ++at;
    *cursor = at;
    return true;
  }
  *out = errno == ERANGE ? (value < 0 ? -1 : VORN_ACQ_MAX_GROUP_BYTES) : value;
  while (*end != '\0' && *end != separator) ++end;
  *cursor = end;
  return true;
}

// The text is a count followed by zero-based group and maximum pairs: "2/0/16/3/8" gives group 0 a
// maximum of 16 and group 3 one of 8. An unset or empty variable is no error. A bad pair ends the
// reading with a negative result, but the pairs before it stay applied.
int readMaxDynamicSignals() {
  const char* text = std::getenv("MaxDynamicSignals");
  if (text == nullptr || text[0] == '\0') return 0;
  const char* cursor = text;
  long long count = 0;
  if (!nextNumber(&cursor, '/', &count)) return 0;
  // The text's end also stops the loop, so a count larger than the pairs present does no more than
  // read them all.
  for (long long i = 0; i < count; ++i) {
    long long g = 0, v = 0;
    if (!nextNumber(&cursor, '/', &g)) break;
    const bool haveValue = nextNumber(&cursor, '/', &v);
    if (g < 0 || g >= VORN_ACQ_HOST_GROUPS) {
      VORN_INFO(VORN_LEVEL_ALWAYS, "Error getting max dynamic signals. Acquisition group %d is invalid !", static_cast<int>(g));
      return -2;
    }
    // Both ends are tested, so the value also fits the 16-bit field it is narrowed to below.
    if (v < 0 || v > VORN_ACQ_MAX_DYNAMIC) {
      VORN_INFO(VORN_LEVEL_ALWAYS, "Error getting max dynamic signals. Found negative value %d !", static_cast<int>(v));
      return -3;
    }
    if (g == VORN_ACQ_MONITORING_GROUP) continue;  // from the monitoring controller
    LD.requests[g].maxDynamicSignals = static_cast<uint16_t>(v);
    if (allocateDynamic(static_cast<int>(g), static_cast<uint16_t>(v)) != 0) return -4;
    if (!haveValue) break;
  }
  return 0;
}

void registerInList(int g) {
  // Keeps each group once, in order of first registration, so registering a group again does not
  // use up another place.
  for (int i = 0; i < LD.nbRegistered; ++i) {
    if (LD.registered[i] == g) return;
  }
  if (LD.nbRegistered < VORN_ACQ_GROUPS) LD.registered[LD.nbRegistered++] = g;
}

// The second word is the one VornAcq_Init chose, so triggers must be registered after it.
// VornAcq_TriggerUnregister clears the same three.
void raiseTriggerBit(int g) {
  VornAcq_RaiseBit(StatusLocal, g, VORN_ACQ_BIT_TRIGGER);
  VornAcq_RaiseBit(*pStatusAcqSync, g, VORN_ACQ_BIT_TRIGGER);
  VornAcq_RaiseBit(ACTIVE_ACQGR_MASK, g, VORN_ACQ_BIT_TRIGGER);
}

// Clearing the pointers lets this run again on the same group, or on one never registered, since
// freeing null does nothing. The active flag and the client record are left as they are.
void freeGroup(int g) {
  AcqGroup& group = LD.groups[g];
  AcqGroupRequest& request = LD.requests[g];
  std::free(group.signals);  // a file writer's signals are a copy of its block's too
  group.signals = nullptr;
  if (g < VORN_ACQ_HOST_GROUPS) {
    std::free(group.dynIds);
    std::free(request.dynIds);
    std::free(group.headerIds);
    std::free(request.headerPairs);
    group.dynIds = request.dynIds = nullptr;
    group.headerIds = request.headerPairs = nullptr;
  }
  std::free(group.rowBufferA);
  std::free(group.rowBufferB);
  group.rowBufferA = group.rowBufferB = nullptr;
}

void blobCallback(int mode, void** data, uint32_t* size, void*) { AcqStatic_cb_fct(mode, data, size); }

// Sizes and registers the client buffer of group g for n samples per signal.
void registerClientBuffer(int g, long long n) {
  AcqGroup& group = LD.groups[g];
  const long long d = LD.requests[g].maxDynamicSignals;
  const long long frames = group.client.frameCount > 0 ? group.client.frameCount : 2;
  // Per slot: n times, d header pairs and n rows of all signals, 8 bytes each, plus a fixed extra.
  // With n = 100, d = 5 and 3 fixed signals that is 800 + 40 + 6400 = 7240 bytes and the extra,
  // then times the number of slots. The limit below applies to all slots together.
  const long long bytes = (8 * n + 8 * d + 8 * n * (d + group.nbFixedSignals) + VORN_ACQ_SLOT_EXTRA) * frames;
  if (bytes > VORN_ACQ_MAX_GROUP_BYTES) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "AcqInit: Invalid acquisition memory size (%d) for group %d.", static_cast<int>(n), g + 1);
    // The group stays active but gets no client buffer from this entry.
    return;
  }
  LD.frameDataOffset = VORN_ACQ_FRAME_DATA_OFFSET;
  group.client.kind = g + CS_FIRST_ACQ_KIND;
  group.client.frameCount = static_cast<int32_t>(frames);
  group.client.dataSize = static_cast<int32_t>(bytes);
  const int result = CS_Register(0, 0, &group.client, 1);
  if (result != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornAcq_MemInit : error %d registering", result);
    group.client.state = 0;
    return;
  }
  // Recorded in samples per signal, not bytes, and only once the registration has succeeded.
  LD.requests[g].memorySize = static_cast<int32_t>(n);
  CS_ClientHeader* header = group.client.header;
  header->kind = group.client.kind;
  header->triggerMode = 1;
  for (int i = 0; i < header->frameCount; ++i) {
    CS_FrameRecord& frame = header->frames[i];
    // dataSize covers all slots, so it is divided among them before the part in front of the data
    // is taken off.
    frame.frameSize = group.client.dataSize / header->frameCount - VORN_ACQ_FRAME_DATA_OFFSET;
    frame.producerWord = VORN_ACQ_NAME_ROOM;
    FrameControlBlock* control = VornAcq_SlotControl(group, i);
    control->takenCount = 0;
    control->releasedCount = i == 0 ? 0 : 1;  // slot 0 taken, the others free
  }
}

// Reads zero-based group and size pairs: "0,1000,2,500" asks for 1000 samples per signal in group
// 0 and 500 in group 2. Unlike the dynamic maxima, a bad pair is reported and skipped, and the
// pairs after it still count.
void readAcquisitionMemory() {
  const char* text = std::getenv("AcquisitionMemory");
  if (text == nullptr || text[0] == '\0') return;
  const char* cursor = text;
  for (;;) {
    long long g = 0, n = 0;
    if (!nextNumber(&cursor, ',', &g)) return;
    if (!nextNumber(&cursor, ',', &n)) n = 0;  // a missing size counts as 0
    if (g < 0 || g >= VORN_ACQ_HOST_GROUPS) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "AcqInit: Invalid acquisition group %d.", static_cast<int>(g + 1));
      continue;
    }
    if (n < 1 || n > VORN_ACQ_MAX_GROUP_BYTES) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "AcqInit: Invalid acquisition memory size (%d) for group %d.", static_cast<int>(n),
                 static_cast<int>(g + 1));
      continue;
    }
    // Sizes for groups that are not active are passed over without a message, which is why
    // registration has to be finished before this text is read.
    if (LD.groups[g].active != 0) registerClientBuffer(static_cast<int>(g), n);
  }
}

}  // namespace

// The control block lies at the very start of a slot's memory. The result is null when the client
// has no header, the slot is out of range or the slot has no memory, so a caller that cannot rule
// these out must test it.
FrameControlBlock* VornAcq_SlotControl(AcqGroup& group, int slot) {
  CS_ClientHeader* header = group.client.header;
  if (header == nullptr || slot < 0 || slot >= CS_MAX_FRAMES || header->frames[slot].start == nullptr) return nullptr;
  return reinterpret_cast<FrameControlBlock*>(header->frames[slot].start);
}

const double* VornAcq_BlockOutputs() {
  return pRtModel != nullptr ? static_cast<const double*>(Vorn_rtmGetBlockIO(pRtModel)) : nullptr;
}

// The model gives its size in bytes: 80 means 10 outputs of 8 bytes. Without a model or its
// outputs the count is 0.
int VornAcq_BlockOutputCount() { return VornAcq_BlockOutputs() != nullptr && vornSizeBlockIO > 0 ? vornSizeBlockIO / 8 : 0; }

int VornAcq_Init(void** probeControlData) {
  // Must precede the reset below, which would otherwise wipe the only pointers to the old buffers.
  VornAcq_CloseAll();
  LD = AcqTable{};
  for (auto& info : VnTrigInfoData) info = VnTrigInfo{};
  // Hands over the address of the request table itself, so changes made through it are seen here
  // directly.
  if (probeControlData != nullptr) *probeControlData = LD.requests;
  if (VornMaster != 0 && sendStateFirst != 0 && nbSubSys > 1) {
    ProbeStatus = &StatusRequest;
    pStatusAcqSync = &StatusAcqSync;
  } else {
    ProbeStatus = &StatusLocal;
    pStatusAcqSync = nbSubSys > 1 ? &StatusAcqSync : &StatusLocal;
  }
  const int result = readMaxDynamicSignals();
  if (result != 0) return result;
  // Reached only when the dynamic maxima were read without error; otherwise the flag stays 0 from
  // the reset.
  LD.initialised = 1;
  return 0;
}

int VornAcq_Register(const double* const* signals, int count, int g) {
  if (!validGroup(g) || count < 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VORN_ACQ: invalid registration (group %d, %d signals)", g + 1, count);
    return -1;
  }
  AcqGroup& group = LD.groups[g];
  AcqGroupRequest& request = LD.requests[g];
  const int maxDynamic = request.maxDynamicSignals;
  std::free(group.signals);
  group.nbFixedSignals = count;
  // Holds the fixed signals first and then room for the maximum of dynamic ones. The extra entry
  // keeps the size above zero. The maximum must therefore be known before the group is registered.
  group.signals = static_cast<const double**>(std::calloc(static_cast<size_t>(count + maxDynamic) + 1, sizeof(double*)));
  if (group.signals == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VORN_ACQ: Not enough memory for acquisition signals (%ld bytes)",
               static_cast<long>(count + maxDynamic) * 4);
    return -1;
  }
  if (signals != nullptr && count > 0) {
    for (int i = 0; i < count; ++i) group.signals[i] = signals[i];
  } else if (count == 0 && maxDynamic > 0 && request.nbDynIds == 0) {
    // A group with neither fixed signals nor chosen dynamic ones starts with one dynamic signal,
    // so its rows are not empty. It reads VornAcqDummmy until a real one is chosen.
    request.nbDynIds = 1;
    group.nbDynSignals = 1;
  }
  for (int i = 0; i < maxDynamic; ++i) group.signals[count + i] = &VornAcqDummmy;

  request.decimation = group.decimation = 1;
  request.samplesPerFrame = group.samplesPerFrame = 1;
  request.lowWaterMark = group.lowWaterMark = 1;
  request.repeatFactor = group.repeatFactor = group.baseRepeatFactor = 1;
  request.syncDecimation = group.statusDecimation = 1;
  request.triggerEnable = group.triggerEnable = 1;
  request.triggerMode = VORN_ACQ_TRIGGER_KEEP;
  group.armed = 1;
  group.fileState = VORN_ACQ_FILE_CLOSED;
  group.client = CS_Client{};
  // registerClientBuffer takes its number of slots from here; the memory itself is not registered
  // yet.
  group.client.frameCount = 2;
  group.client.kind = g + CS_FIRST_ACQ_KIND;
  group.statusStep = 0;
  group.state = VORN_ACQ_ARMED;
  group.active = 1;

  registerInList(g);
  VornAcq_RaiseBit(StatusLocal, g, VORN_ACQ_BIT_STARTED);
  VornAcq_RaiseBit(StatusRequest, g, VORN_ACQ_BIT_STARTED);
  VornAcq_RaiseBit(StatusAcqSync, g, VORN_ACQ_BIT_STARTED);
  VornAcq_SetNibble(ACTIVE_ACQGR_MASK, g);

  const size_t rowBytes = static_cast<size_t>(maxDynamic + count) * 8 + 8;
  std::free(group.rowBufferA);
  std::free(group.rowBufferB);
  group.rowBufferA = static_cast<double*>(std::calloc(1, rowBytes));
  group.rowBufferB = static_cast<double*>(std::calloc(1, rowBytes));
  if (group.rowBufferA == nullptr || group.rowBufferB == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "ACQ: Not enough memory");
    return -1;
  }
  if (g == VORN_ACQ_MONITORING_GROUP) {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Successfully registered %d signals for monitoring", maxDynamic);
  } else {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Successfully registered acq group %d for %ld fixed signals and %ld max dynamic signals",
              g + 1, static_cast<long>(count), static_cast<long>(maxDynamic));
  }
  return 0;
}

// The first trigger of a group wins and a second is refused until the first is unregistered. The
// block counts types from 1 and the records from 0, so type 4 is stored as 3. The trigger goes
// into the request record.
int VornAcq_TriggerRegister(const double* const* signal, const double* const* level, double* output, int g, int type,
                            int offset) {
  if (!validGroup(g)) return -1;
  AcqGroup& group = LD.groups[g];
  if (group.triggerRegistered != 0) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Found more than one VnTrigger for acq group %d.", g + 1);
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Only one VnTrigger will be registered.");
    return -1;
  }
  const int kind = type - 1;
  if (kind < 0 || kind > 4) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid trigger type (%d) for acquisition group %d\n\t(should be between %d and %d inclusive).",
               type, g + 1, 1, 5);
    return -1;
  }
  group.triggerRegistered = 1;
  group.triggerHasSignals = signal != nullptr && level != nullptr ? 1 : 0;
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Registering trigger for acq group %d : type is %d, offset is %d", g + 1, kind, offset);
  AcqGroupRequest& request = LD.requests[g];
  request.triggerSignal = signal;
  request.triggerLevel = level;
  request.triggerOutput = output;
  request.triggerType = kind;
  request.triggerOffset = offset;
  // Kept as the block gave it, for probe control's restore.
  VnTrigInfoData[g] = {signal, level, output, kind, offset};
  raiseTriggerBit(g);
  return 0;
}

// Replaces the trigger of a group that already has one. type is already zero-based here, so 0 to 4
// are accepted and stored unchanged.
int VornAcq_TriggerRegisterDynamic(const double* const* signal, const double* const* level, double* output, int g,
                                   int type, int offset) {
  if (!validGroup(g)) return -1;
  if (LD.groups[g].triggerRegistered == 0) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Cannot modify trigger for acq group %d.", g + 1);
    VORN_WARNING(VORN_LEVEL_ALWAYS, "No trigger has been registered previously.");
    return -1;
  }
  if (type < 0 || type > 4) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid trigger type (%d) for acquisition group %d", type, g + 1);
    VORN_ERROR(VORN_LEVEL_ALWAYS, "(should be between %d and %d inclusive).", 1, 5);
    return -1;
  }
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "Changing trigger for acq group %d : type is %d, offset is %d", g + 1, type, offset);
  AcqGroupRequest& request = LD.requests[g];
  request.triggerSignal = signal;
  request.triggerLevel = level;
  request.triggerType = type;
  request.triggerOffset = offset;
  // An output that is already set is kept; the new one only fills an empty place.
  if (request.triggerOutput == nullptr) request.triggerOutput = output;
  return 0;
}

// Returns -1 when the group has no trigger. Afterwards VornAcq_TriggerRegister accepts a new one
// for it.
int VornAcq_TriggerUnregister(int g) {
  if (!validGroup(g) || LD.groups[g].triggerRegistered == 0) return -1;
  AcqGroup& group = LD.groups[g];
  group.triggerRegistered = 0;
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Unregistering trigger for acq group %d.", g + 1);
  group.triggerSignalRef = nullptr;
  group.triggerLevelRef = nullptr;
  group.triggerOutput = nullptr;
  VornAcq_ClearBit(StatusLocal, g, VORN_ACQ_BIT_TRIGGER);
  VornAcq_ClearBit(*pStatusAcqSync, g, VORN_ACQ_BIT_TRIGGER);
  VornAcq_ClearBit(ACTIVE_ACQGR_MASK, g, VORN_ACQ_BIT_TRIGGER);
  return 0;
}

int VornAcq_MonitoringInit(void* controllerRecord) {
  const auto* controller = static_cast<const AcqGroupRequest*>(controllerRecord);
  if (controller == nullptr) return 0;
  AcqGroupRequest& request = LD.requests[VORN_ACQ_MONITORING_GROUP];
  // The controller is the monitoring group's own request record: the values are in place.
  const int32_t decimation = controller->decimation, ids = controller->nbDynIds, pairs = controller->nbHeaderPairs;
  const uint16_t maximum = controller->maxDynamicSignals;
  request.decimation = decimation;
  request.nbDynIds = ids;
  request.nbHeaderPairs = pairs;
  request.maxDynamicSignals = maximum;
  // readMaxDynamicSignals passes over this group, so its buffers are allocated here, from the
  // controller's maximum.
  if (maximum > 0 && allocateDynamic(VORN_ACQ_MONITORING_GROUP, maximum) != 0) return -4;
  return 0;
}

// The first loop registers groups that have room for dynamic signals but no block of their own. It
// has to run first, so that the second can give these groups a default trigger too. That trigger
// has no signals and offset 0.
int VornAcq_FinishRegister() {
  for (int g = 0; g < VORN_ACQ_HOST_GROUPS; ++g) {
    AcqGroup& group = LD.groups[g];
    if (group.active == 0 && group.nbFixedSignals == 0 && LD.requests[g].maxDynamicSignals > 0) {
      VornAcq_Register(nullptr, 0, g);
    }
  }
  for (int g = 0; g < VORN_ACQ_HOST_GROUPS; ++g) {
    AcqGroup& group = LD.groups[g];
    if (group.active == 0 || group.triggerRegistered != 0) continue;
    group.triggerRegistered = 1;
    group.triggerHasSignals = 0;
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Registering trigger for acq group %d : type is %d, offset is %d", g + 1, 3, 0);
    AcqGroupRequest& request = LD.requests[g];
    request.triggerType = VORN_ACQ_TRIGGER_ABOVE;
    request.triggerSignal = request.triggerLevel = nullptr;
    request.triggerOutput = nullptr;
    request.triggerOffset = 0;
    VnTrigInfoData[g] = {nullptr, nullptr, nullptr, 3, 0};
    raiseTriggerBit(g);
  }
  return 0;
}

int VornAcq_AllocateDynIds(int g) {
  if (!validGroup(g)) return -1;
  return allocateDynamic(g, LD.requests[g].maxDynamicSignals);
}

int VornAcq_MemInit(void* monitoringBase) {
  // Goes before readAcquisitionMemory, which gives buffers to active groups only.
  VornAcq_FinishRegister();
  VornBlobs_RegisterCallback("STATIC_ACQ_INFO", blobCallback, nullptr);
  LD.monitoringBase = static_cast<const double*>(monitoringBase);
  readAcquisitionMemory();
  return 0;
}

// Does nothing in a run with one subsystem or in auto-run mode. Otherwise it sends this node's
// group use and merges the reply: a group also used by another node becomes shared, and a trigger
// with signals sets the group's offset. Records merged before a malformed one stay applied,
// although the result is then -2.
int VornAcq_Synchronize() {
  if (nbSubSys <= 1 || VornAutoRunMode != 0) return 0;
  uint8_t record[kUseRecordSize] = {};
  VornBytes_Store<uint16_t>(record, kUseEntriesLength);
  VornBytes_Store<uint16_t>(record + 2, static_cast<uint16_t>(VornLogicalNode));
  for (int i = 0; i < LD.nbRegistered; ++i) {
    const int g = LD.registered[i];
    if (!validGroup(g)) continue;
    uint8_t* entry = record + 6 + 8 * g;
    entry[0] = 1;
    // Tells the receivers whether the offset that follows counts: only a trigger with signals
    // imposes its offset on others.
    entry[1] = LD.groups[g].triggerHasSignals != 0 ? 1 : 0;
    VornBytes_Store<int32_t>(entry + 4, LD.requests[g].triggerOffset);
  }
  uint8_t* reply = nullptr;
  uint32_t length = 0;
  if (SendCommrtExtraInfo(0, record, &reply, &length) != 0 || reply == nullptr) {
    // The reply buffer belongs to this function once the call returns, so it is freed on this path
    // as well as at the end; null is allowed.
    std::free(reply);
    return -2;
  }
  // The reply must hold what its count and each record's length say, and every record its 30
  // entries.
  VornByteReader in{reply, reply + length};
  const uint16_t count = in.value<uint16_t>();
  for (uint16_t r = 0; in.ok && r < count; ++r) {
    const uint16_t entriesLength = in.value<uint16_t>();
    const uint16_t node = in.value<uint16_t>();
    in.skip(2);
    // A longer record is accepted and its extra bytes are passed over, but a shorter one could not
    // hold all 30 entries and ends the reading.
    const uint8_t* entries = entriesLength >= kUseEntriesLength ? in.take(entriesLength) : nullptr;
    if (entries == nullptr) {
      in.ok = false;
      break;
    }
    for (int g = 0; g < VORN_ACQ_GROUPS; ++g) {
      const uint8_t* entry = entries + 8 * g;
      if (entry[0] == 0 || LD.groups[g].active == 0) continue;
      if (node != VornLogicalNode) LD.groups[g].shared = 1;
      // When several nodes send a trigger with signals for the same group, the last record in the
      // reply decides.
      if (entry[1] != 0) LD.requests[g].triggerOffset = VornBytes_Load<int32_t>(entry + 4);
    }
  }
  const int result = in.ok ? 0 : -2;
  std::free(reply);
  if (result != 0) VORN_ERROR(VORN_LEVEL_ALWAYS, "VornAcq_Synchronize: malformed group-use reply (%u bytes)", length);
  return result;
}

// Rebuilds the whole table on every call, so it shows the groups as they are now, but hands out
// its address only for kind 1 with both outputs given. The first word of an entry is 1 for an
// active group whose trigger has signals.
int AcqStatic_cb_fct(int kind, void** out, uint32_t* outLength) {
  std::memset(gStaticInfo, 0, sizeof gStaticInfo);
  for (int g = 0; g < kStaticEntries; ++g) {
    uint8_t* entry = gStaticInfo + kStaticEntrySize * g;
    const AcqGroup& group = LD.groups[g];
    VornBytes_Store<uint32_t>(entry, group.active != 0 && group.triggerHasSignals != 0 ? 1u : 0u);
    VornBytes_Store<uint32_t>(entry + 4, static_cast<uint32_t>(VornLogicalNode));
    VornBytes_Store<uint16_t>(entry + 8, static_cast<uint16_t>(g));
  }
  if (kind == 1 && out != nullptr && outLength != nullptr) {
    *out = gStaticInfo;
    *outLength = sizeof gStaticInfo;
  }
  return 0;
}

// Frees the group's own buffers and nothing else; a group without any is accepted too.
int VornAcq_Close(int g) {
  if (!validGroup(g)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Cannot unregister acquisition group %d. Invalid group number.", g + 1);
    return -1;
  }
  freeGroup(g);
  return 0;
}

void VornAcq_CloseAll() {
  for (int g = 0; g < VORN_ACQ_GROUPS; ++g) freeGroup(g);
}
