// Acquisition groups: the table LD of the 30 group slots (groups 1 to 25 for the host, 25 the
// monitoring group, 26 to 30 the file writers), their registration by blocks, their triggers,
// their client buffers sized from the environment, and the exchange of group use with the other
// subsystems. The per-step acquisition and the files work on the same records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostlink/client_server.h"
#include "platform/simulink/simstruc.h"
#include "rtcore/status_words.h"

inline constexpr int VORN_ACQ_GROUPS = 30;
inline constexpr int VORN_ACQ_HOST_GROUPS = 25;       // indexes 0 to 24
inline constexpr int VORN_ACQ_MONITORING_GROUP = 24;  // group 25
inline constexpr int VORN_ACQ_FIRST_FILE_GROUP = 25;  // groups 26 to 30
inline constexpr int VORN_ACQ_PATH_SIZE = 304;        // 303 characters and the zero
inline constexpr int VORN_ACQ_VARNAME_SIZE = 32;
inline constexpr int VORN_ACQ_NAME_ROOM = 4096;
inline constexpr int VORN_ACQ_FRAME_DATA_OFFSET = 4142;  // the frame within a slot's message area
inline constexpr int VORN_ACQ_SLOT_EXTRA = 4168;         // bytes of a slot besides its values
inline constexpr uint16_t VORN_ACQ_MAX_DYNAMIC = 65535;
inline constexpr int64_t VORN_ACQ_MAX_GROUP_BYTES = int64_t{1} << 30;

// Bits of a group's nibble in words 1 to 4 of the status words.
enum : int {
  VORN_ACQ_BIT_STARTED = 0,     // the trigger fired, a frame is under way
  VORN_ACQ_BIT_TRIGGER = 1,     // a trigger is registered for the group
  VORN_ACQ_BIT_HOST_READY = 2,  // the host is ready for the next frame (local to a subsystem)
};

inline constexpr int VornAcq_NibbleWord(int group) { return 1 + group / 8; }
inline constexpr uint32_t VornAcq_NibbleMask(int group, int bit) { return 1u << (4 * (group % 8) + bit); }
inline bool VornAcq_TestBit(const StatusWords& words, int group, int bit) {
  return (words.word[VornAcq_NibbleWord(group)] & VornAcq_NibbleMask(group, bit)) != 0;
}
inline void VornAcq_RaiseBit(StatusWords& words, int group, int bit) {
  words.word[VornAcq_NibbleWord(group)] |= VornAcq_NibbleMask(group, bit);
}
inline void VornAcq_ClearBit(StatusWords& words, int group, int bit) {
  words.word[VornAcq_NibbleWord(group)] &= ~VornAcq_NibbleMask(group, bit);
}
inline void VornAcq_SetNibble(StatusWords& words, int group) {
  words.word[VornAcq_NibbleWord(group)] |= 0xFu << (4 * (group % 8));
}

// The frame of a console slot: this header, the signal-id pairs (8 bytes each), then the values
// sample after sample (little-endian, packed). It lies VORN_ACQ_FRAME_OFFSET bytes into its slot.
#pragma pack(push, 1)
struct AcqFrameHeader {
  uint32_t decimation;
  uint16_t nbFixedSignals;
  uint16_t nbDynSignals;  // 0 when the frame carries no signal ids
  uint16_t nbHeaderIds;
  double firstStamp;      // pass counter x base repeat factor of the oldest sample
  uint8_t reserved[8];    // zero
};
#pragma pack(pop)
static_assert(sizeof(AcqFrameHeader) == 26);
static_assert(offsetof(AcqFrameHeader, nbFixedSignals) == 4);
static_assert(offsetof(AcqFrameHeader, nbDynSignals) == 6);
static_assert(offsetof(AcqFrameHeader, nbHeaderIds) == 8);
static_assert(offsetof(AcqFrameHeader, firstStamp) == 10);
static_assert(offsetof(AcqFrameHeader, reserved) == 18);

// Slot types (the frame record's target command).
enum : int32_t { VORN_ACQ_SLOT_CONSOLE = 0, VORN_ACQ_SLOT_OPEN = 1, VORN_ACQ_SLOT_FILE = 2, VORN_ACQ_SLOT_CLOSE = 3 };

// The words below stay int32_t, as the host and the blocks write them; these name their values.

// AcqGroupRequest::apply: whether update_param applies the requested parameters.
enum AcqApply : int32_t {
  VORN_ACQ_APPLY_NONE = 0,
  VORN_ACQ_APPLY_NOW = 1,
  VORN_ACQ_APPLY_DELAYED = 2,  // synchronised probe commands are still pending: applied a step later
};

// AcqGroupRequest::triggerMode: what the next update does to the group's arming.
enum AcqTriggerMode : int32_t {
  VORN_ACQ_TRIGGER_KEEP = 0,
  VORN_ACQ_TRIGGER_DISARM = 1,
  VORN_ACQ_TRIGGER_ARM = 2,
  VORN_ACQ_TRIGGER_ARM_FREE = 3,  // armed with the trigger disabled: frames start without a trigger
};

// AcqGroupRequest::fileRequest: a file-writer block's pending open or close.
enum AcqFileRequest : int32_t { VORN_ACQ_FILE_REQUEST_NONE = 0, VORN_ACQ_FILE_REQUEST_OPEN = 1, VORN_ACQ_FILE_REQUEST_CLOSE = 2 };

// AcqGroup::triggerType and AcqGroupRequest::triggerType: when the trigger signal fires.
enum AcqTriggerType : int32_t {
  VORN_ACQ_TRIGGER_EITHER_EDGE = 0,
  VORN_ACQ_TRIGGER_RISING = 1,
  VORN_ACQ_TRIGGER_FALLING = 2,
  VORN_ACQ_TRIGGER_ABOVE = 3,
  VORN_ACQ_TRIGGER_BELOW = 4,
};

// AcqGroup::state: the frame state machine that acq_step runs once per step.
enum AcqGroupState : int32_t {
  VORN_ACQ_WAIT_SLOT = 0,  // waiting for a free frame slot (and opening or closing files)
  VORN_ACQ_ARMED = 1,      // a slot is taken; waiting for the trigger
  VORN_ACQ_ACQUIRING = 2,  // the frame is being filled
  VORN_ACQ_CHANGE_SLOTS = 3,  // the buffer's slot count changes to the group's first
};

// AcqGroup::fileState: the group's file, as the sender reports it. It is also the word a
// file-writer block reads.
enum AcqFileState : int32_t {
  VORN_ACQ_FILE_CLOSED = 0,
  VORN_ACQ_FILE_CLOSING = 1,  // the close is queued; the sender's answer is awaited
  VORN_ACQ_FILE_OPEN = 2,
  VORN_ACQ_FILE_OPENING = 3,  // the open is queued; the sender's answer is awaited
  VORN_ACQ_FILE_FULL = 4,     // open, and every chunk of the file area still waits for the sender
  VORN_ACQ_FILE_ERROR = 5,
};

// The parameters the host (probe control) or a block asks for; applied by update_param.
struct AcqGroupRequest {
  int32_t apply;                // AcqApply
  int32_t pendingSyncCommands;  // synchronised probe commands not yet applied
  int32_t decimation;
  int32_t decimationChanged;
  int32_t samplesPerFrame;
  int32_t lowWaterMark;
  int32_t repeatFactor;
  int32_t syncDecimation;       // acquisition synchronisation decimation
  int32_t nbDynIds;
  int32_t nbHeaderPairs;
  int32_t holdOff;
  int32_t triggerEnable;
  int32_t triggerMode;          // AcqTriggerMode
  uint8_t toFile;
  int32_t fileSizeLimit;
  char filePath[VORN_ACQ_PATH_SIZE];
  char variableName[VORN_ACQ_VARNAME_SIZE];
  int32_t fileRequest;          // AcqFileRequest
  uint16_t maxDynamicSignals;
  uint8_t* headerPairs;         // maxDynamicSignals pairs of 8 bytes
  int32_t* dynIds;              // maxDynamicSignals block-output indexes
  const double* const* triggerSignal;
  const double* const* triggerLevel;
  double* triggerOutput;
  int32_t triggerType;          // AcqTriggerType
  int32_t triggerOffset;
  int32_t memorySize;           // samples per signal of the client buffer (AcquisitionMemory)
};

// The state of one group.
struct AcqGroup {
  int32_t active;
  int32_t state;  // AcqGroupState
  int32_t armedOnce;
  int32_t armed;
  int32_t holdOff;
  double decimationCountdown;
  int32_t postTriggerDelay;
  int32_t nbColumns;
  int32_t pendingRows;
  int32_t syncDone;
  const double** signals;  // nbFixedSignals + maxDynamic; dynamic slots point at VornAcqDummmy
  const double* const* triggerSignalRef;
  const double* const* triggerLevelRef;
  double* triggerOutput;
  int32_t triggerHasSignals;
  int32_t triggerRegistered;
  double previousTriggerValue;
  double* rowBufferA;
  double* rowBufferB;
  int32_t paramsApplied;
  int32_t decimation;
  int32_t samplesPerFrame;
  int32_t lowWaterMark;
  int32_t repeatFactor;
  int32_t baseRepeatFactor;
  int32_t statusDecimation;
  int32_t nbFixedSignals;
  int32_t nbDynSignals;
  int32_t nbHeaderIds;
  int32_t holdOffSetting;
  int32_t triggerEnable;
  int32_t triggerType;  // AcqTriggerType
  int32_t triggerOffset;
  int32_t requestedTriggerOffset;
  uint8_t toFile;
  char filePath[VORN_ACQ_PATH_SIZE];
  char variableName[VORN_ACQ_VARNAME_SIZE];
  int32_t fileRequestPending;
  uint8_t* headerIds;  // maxDynamic pairs of 8 bytes
  int32_t* dynIds;     // maxDynamic block-output indexes
  CS_Client client;    // kind = group index + 6
  // Frame progress.
  int32_t writeIndex;
  int32_t valuesWritten;
  int32_t oldestIndex;
  int32_t chunksReady;
  int32_t chunksQueued;
  int32_t frameComplete;
  int32_t frameSent;
  int32_t pretriggerAligned;
  int32_t wrapped;
  // Files.
  int32_t fileState;  // AcqFileState
  uint16_t currentFrame;
  int32_t fileChunk;
  int32_t chunksPerBuffer;
  uint8_t fileWrapped;
  int32_t appliedLowWaterMark;
  int32_t fileSizeLimit;
  int32_t bytesWritten;
  int32_t fileChunksPushed;  // chunks queued since the slot was taken; the sender releases each once written
  uint8_t framePrepared;
  uint8_t shared;  // another subsystem uses the group
  uint8_t waiting;
  int32_t statusStep;
};

// The module's table.
struct AcqTable {
  int32_t initialised;
  int32_t firstPassChecked;
  double passCounter;  // grows by the rate factor each step
  double stepTime;     // model time + fixed step of the last step
  AcqGroup groups[VORN_ACQ_GROUPS];
  AcqGroupRequest requests[VORN_ACQ_GROUPS];
  uint16_t nbRegistered;
  int32_t registered[VORN_ACQ_GROUPS];  // group indexes in registration order
  char message[512];
  int32_t frameDataOffset;
  const double* monitoringBase;  // block-output base of the monitoring group's dynamic signals
};
extern AcqTable LD;

// What a block registered as its group's trigger (signal, level, output, type, offset), kept for
// probe control's restore.
struct VnTrigInfo {
  const double* const* signal;
  const double* const* level;
  double* output;
  int32_t type;
  int32_t offset;
};
extern VnTrigInfo VnTrigInfoData[VORN_ACQ_GROUPS];

extern double VornAcqDummmy;          // what a dynamic slot without signal reads
extern StatusWords* ProbeStatus;      // the probe status word's record
extern StatusWords* pStatusAcqSync;   // this subsystem's acquisition flags

// The frame slot's control words (file handle, release count, take count, file name).
struct FrameControlBlock;
FrameControlBlock* VornAcq_SlotControl(AcqGroup& group, int slot);

// Start-up: clears LD, gives back the request table (probe-control data), reads
// MaxDynamicSignals: 0, -2 invalid group, -3 invalid value, -4 no memory.
int VornAcq_Init(void** probeControlData);
int VornAcq_Register(const double* const* signals, int count, int groupIndex);
int VornAcq_TriggerRegister(const double* const* signal, const double* const* level, double* output, int groupIndex,
                            int type, int offset);
int VornAcq_TriggerRegisterDynamic(const double* const* signal, const double* const* level, double* output,
                                   int groupIndex, int type, int offset);
int VornAcq_TriggerUnregister(int groupIndex);
// Main-loop start: the monitoring group from the monitoring controller (its AcqGroupRequest).
int VornAcq_MonitoringInit(void* controller);
int VornAcq_MemInit(void* monitoringBase);
int VornAcq_FinishRegister();
int VornAcq_AllocateDynIds(int groupIndex);
// The exchange of group use with the other subsystems: 0, -1 no memory, -2 exchange failure.
int VornAcq_Synchronize();
int AcqStatic_cb_fct(int kind, void** out, uint32_t* outLength);
int VornAcq_Close(int groupIndex);
void VornAcq_CloseAll();

// Every step (callFlag 1) and every paused pass (0): parameters, frames, samples, requests; 0.
int VornAcq_Data(SimStruct* model, uint8_t callFlag);
// Hands the step time (whole microseconds of model time plus the fixed step) to the object
// framework's acquisition service.
int VornAcq_UpdateAcquisition(void* service, SimStruct* model);
// One decimated sample (or the pending rows) of group g into its current frame; *error = 1 when
// the frame would overflow (the group is then stopped).
void acq_one_data(AcqTable& table, AcqGroup& group, int g, int* error);
// Applies the group's pending request: 0, or -1 when a parameter is refused.
int update_param(int g);
// Free slot helpers: a slot is free when its release and take counts differ.
bool VornAcq_SlotFree(AcqGroup& group, int slot);
void VornAcq_TakeSlot(AcqGroup& group, int slot);
uint8_t* VornAcq_FrameStart(AcqGroup& group, int slot);
// File chunks queued and not yet written by the sender (each write releases the slot once).
int VornAcq_FileChunksOutstanding(AcqGroup& group);
// Makes the buffer's slot count the group's: false while a slot is still in the sender's hands.
bool VornAcq_UseGroupSlots(AcqGroup& group);

// Acquisition files. A file name without '/' lies in the model's directory; one that does not
// start with '/' gets one. 0, 1 for an empty name, 2 when the result is longer than 303
// characters (out holds as much of it as outSize allows, always terminated).
int VornAcq_CompleteFileName(const char* name, size_t length, char* out, size_t outSize = VORN_ACQ_PATH_SIZE);
// A file-writer block (groups 26 to 30, index 25 to 29): its group's file state word, or null.
int32_t* VornAcq_WriteFileRegister(int nbSignals, const double* const* signals, double sampleTime, const char* fileName,
                                   const char* variableName, int groupIndex, int decimation, int samples, int bufferSize,
                                   int maxFileSize);
// A new file for a file-writer group (null name: close the file): 0 or -1.
int VornAcq_WriteFileChangeName(int groupIndex, const char* fileName, const char* variableName);
int32_t* VornAcq_WriteFileStatus(int groupIndex);
// Opens or closes the files that are due, of one group or of all (-1); with wait, until the
// sender has done it. Always 0.
int VornAcq_OpenCloseFile(int groupIndex, int wait);

// The model's block outputs as doubles (for range checks of host ids).
const double* VornAcq_BlockOutputs();
int VornAcq_BlockOutputCount();
