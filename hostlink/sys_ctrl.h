// System-control shared memory: one POSIX shared memory per running subsystem, named
// "VN_TR_SYS_<model>_<pid>", that holds the slots of the system messages for the host
// (feedback, notifications, model information, file and path notifications, prints), the two
// request rings of the target-request layer, the print flow-control counters and the name of
// the system log file. Other processes of the model attach to it and queue prints.
//
// Several producers (the main loop, rate threads, the receive thread, attached processes)
// queue at once: slots and ring positions are claimed with atomic operations on the words of
// the layout, which stays as documented.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostlink/client_server.h"
#include "hostlink/target_msg.h"

inline constexpr const char VORN_SYS_SHM_PREFIX[] = "VN_TR_SYS";
inline constexpr int VORN_SYS_SLOT_SIZE = 562;
inline constexpr int VORN_SYS_TEXT_MAX = VORN_SYS_SLOT_SIZE - VORN_MSG_STORED_HEADER_SIZE;  // with its zero
inline constexpr int VORN_SYS_DEFAULT_QUEUE = 2005;
inline constexpr int VORN_SYS_SLOTS_OFFSET = 160412;
inline constexpr int VORN_SYS_FIXED_SIZE = 160416;  // everything but the slots (4 spare bytes at the end)
inline constexpr int VORN_SYS_PATH_SIZE = 304;

// Head of every frame buffer; for kind 0 the block in the system-control memory.
struct FrameControlBlock {
  int32_t fileHandle;     // open file (descriptor), 0 when none
  int32_t releasedCount;  // grows when the sender has finished with a message of the frame
  int32_t takenCount;     // grows when a producer takes a slot
  char path[VORN_SYS_PATH_SIZE];
  int32_t fileKind;
};
static_assert(sizeof(FrameControlBlock) == CS_FRAME_CONTROL_SIZE);

#pragma pack(push, 4)
struct SysCtrlShm {
  int32_t zero;
  int32_t creatorPid;
  int32_t writeSlot;       // next slot to fill, wraps at Q
  int32_t readSlot;        // next slot to send, wraps at Q
  int32_t backlog;         // messages queued before the host link was ready
  int32_t backlogHandled;  // backlog messages handled at start-up
  int32_t printAllowance;  // prints allowed after a "too many prints" warning
  int32_t waitCounter;     // sender's waits for a slot that is not ready
  int32_t totalSize;
  int32_t slotAreaSize;    // Q x 562
  uint8_t hostLinkReady;
  uint8_t reserved[3];
  int32_t creationTime;    // seconds since the epoch
  uint64_t creationClock;  // monotonic clock at creation, nanoseconds
  int32_t cpuMHz;
  CS_RequestRing lowRing;
  CS_RequestRing highRing;
  FrameControlBlock frameControl;
  // Q slots of 562 bytes follow at VORN_SYS_SLOTS_OFFSET, then one spare word (below).
};
#pragma pack(pop)
static_assert(offsetof(SysCtrlShm, creatorPid) == 4);
static_assert(offsetof(SysCtrlShm, writeSlot) == 8);
static_assert(offsetof(SysCtrlShm, readSlot) == 12);
static_assert(offsetof(SysCtrlShm, backlog) == 16);
static_assert(offsetof(SysCtrlShm, backlogHandled) == 20);
static_assert(offsetof(SysCtrlShm, printAllowance) == 24);
static_assert(offsetof(SysCtrlShm, waitCounter) == 28);
static_assert(offsetof(SysCtrlShm, totalSize) == 32);
static_assert(offsetof(SysCtrlShm, slotAreaSize) == 36);
static_assert(offsetof(SysCtrlShm, hostLinkReady) == 40);
static_assert(offsetof(SysCtrlShm, creationTime) == 44);
static_assert(offsetof(SysCtrlShm, creationClock) == 48);
static_assert(offsetof(SysCtrlShm, cpuMHz) == 56);
static_assert(offsetof(SysCtrlShm, lowRing) == 60);
static_assert(offsetof(SysCtrlShm, highRing) == 80076);
static_assert(offsetof(SysCtrlShm, frameControl) == 160092);
static_assert(sizeof(SysCtrlShm) == VORN_SYS_SLOTS_OFFSET);

// A system request record: the slot's 50-byte header layout, then room the builders do not use.
struct SysRequestRecord {
  SysMsgHeader head;
  uint8_t rest[282];
};
static_assert(sizeof(SysRequestRecord) == 332);

inline size_t VornSystemCtrl_SizeFor(int queueLength) {
  return static_cast<size_t>(queueLength) * VORN_SYS_SLOT_SIZE + VORN_SYS_FIXED_SIZE;
}
inline uint8_t* VornSystemCtrl_Slot(SysCtrlShm* memory, int slot) {
  return reinterpret_cast<uint8_t*>(memory) + VORN_SYS_SLOTS_OFFSET + static_cast<size_t>(slot) * VORN_SYS_SLOT_SIZE;
}
inline SysMsgHeader* VornSystemCtrl_SlotHeader(SysCtrlShm* memory, int slot) {
  return reinterpret_cast<SysMsgHeader*>(VornSystemCtrl_Slot(memory, slot));
}
// The spare word behind the slots: its first half counts ring entries owed because the
// high-priority ring was full (the sender pushes them again on a later pass). The word is only
// 2-byte aligned (Q x 562 need not be a multiple of 4), hence a 16-bit counter.
uint16_t* VornSystemCtrl_OwedWord(SysCtrlShm* memory);

// later - earlier for counts that only grow and wrap round at 2^32 (the slot counts of a long
// run): the difference is right whatever their values.
inline int32_t VornSystemCtrl_CountsApart(int32_t later, int32_t earlier) {
  return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

// Q: 2005, or VORN_PRINT_MAX + 5 when that variable holds a number above 2000.
int VornSystemCtrl_QueueLength();
// Q of a mapped memory (slot-area size / 562), range-checked against its total size.
int VornSystemCtrl_SlotCount(const SysCtrlShm* memory);

// Owner side. Init: 0, or -1 when the shared memory cannot be created.
int VornSystemCtrl_Init(const char* name, SysCtrlShm** memory, int* handle, int cpuMHz);
int VornSystemCtrl_Stop(SysCtrlShm** memory, int* handle);
// Attached processes: 0 or -1 (memory missing, or its size does not match this process's Q).
int VornSystemCtrl_Register(const char* name);
int VornSystemCtrl_UnRegister(const char* name);
// The memory this process queues into (its own, or the one it attached to); null when none.
SysCtrlShm* VornSystemCtrl_Memory();
const char* VornSystemCtrl_Name();

// Queues a system message: 0 queued (or kept for the backlog), -1 dropped.
int CS_RequestSysSendData(const char* text, int length, SysRequestRecord* record);

// The last host system command, which the system-command handler of the run time notes and the
// feedback builder reads.
struct VornLastSysCmd {
  uint16_t command;
  uint16_t error;  // 0 or 22
  uint16_t requestId;
};
extern VornLastSysCmd gLastSysCmd;
extern int gSysFeedbackSent;  // 0 while the feedback of the last command is owed

// Builders. Each returns the result of queueing. The feedback reads the last host system
// command (gLastSysCmd, gSysFeedbackSent).
int VornSystemCtrl_Feedback(const char* text);
int VornSystemCtrl_Notify(int code, int value, const char* text, int marker);
int VornSystemCtrl_SendModelInfos();
int VornSendSysAsyncFeedback(int code);
int VornSendFileName(const char* path, char mode, int kind);
int VornSendClosedFileName(const char* path);
int VornSendPathNotification(const char* path);
int GetHostModelState();  // 8 running or single-stepping, 7 paused, else 3

void VornSetSysNotifcationMsg(const char* text);
const char* VornGetSysNotifcationMsg();

// System message codes built here (the feedback carries the host command's own code).
enum : int {
  VORN_SYSMSG_PRINT = 5,
  VORN_SYSMSG_PAUSED = 7,
  VORN_SYSMSG_RUNNING = 9,
  VORN_SYSMSG_MODEL_INFO = 17,
  VORN_SYSMSG_RESET_PROGRESS = 21,
  VORN_SYSMSG_RESET_DONE = 22,
  VORN_SYSMSG_PATH = 29,
  VORN_SYSMSG_FILE_OPENED = 30,
  VORN_SYSMSG_FILE_CLOSED = 33,
};

// Removes the model's log files of other days from a directory ("<model>_DDD..." ".log", more
// than one day of the year away from today). Creation runs it on ".//".
void VornSystemCtrl_CleanOldLogs(const char* directory, const char* modelName, int dayOfYear);
