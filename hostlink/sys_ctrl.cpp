#include "hostlink/sys_ctrl.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/status_words.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm_util.h"
#include "os/vorn_sys.h"

VornLastSysCmd gLastSysCmd = {};
int gSysFeedbackSent = 1;

namespace {

struct SysCtrlState {
  SysCtrlShm* memory = nullptr;
  size_t size = 0;
  int slots = 0;       // Q of this process, never read back from the memory
  int handle = -1;
  bool owner = false;
  char name[4097] = "";
};

SysCtrlState gSys;
char gNotificationMsg[513] = "";

template <typename T>
std::atomic_ref<T> shared(T& word) {
  return std::atomic_ref<T>(word);
}

// Through the print facility: a terminal that does not read must never stall the loop.
void writeStdout(const char* text) { VornPrintText(text); }

int32_t currentStep() { return static_cast<int32_t>(VornActualStep_Count()); }

// "VN_TR_SYS_<model>_<pid>" gives <model>; any other name is taken whole.
void modelNameFrom(const char* name, char* model, size_t size) {
  const size_t prefix = std::strlen(VORN_SYS_SHM_PREFIX);
  const char* start = name;
  if (std::strncmp(name, VORN_SYS_SHM_PREFIX, prefix) == 0 && name[prefix] == '_') start = name + prefix + 1;
  size_t length = std::strlen(start);
  const char* underscore = std::strrchr(start, '_');
  if (underscore != nullptr && underscore[1] != '\0') {
    bool digits = true;
    for (const char* c = underscore + 1; *c != '\0'; ++c) digits = digits && std::isdigit(static_cast<unsigned char>(*c));
    if (digits) length = static_cast<size_t>(underscore - start);
  }
  if (length >= size) length = size - 1;
  std::memcpy(model, start, length);
  model[length] = '\0';
}

// Claims a slot: true and the slot index, or false when none is free.
bool claimSlot(SysCtrlShm* memory, int* slot) {
  auto released = shared(memory->frameControl.releasedCount);
  auto taken = shared(memory->frameControl.takenCount);
  int32_t claimed = taken.load(std::memory_order_acquire);
  for (;;) {
    if (VornSystemCtrl_CountsApart(released.load(std::memory_order_acquire), claimed) <= 0) return false;
    if (taken.compare_exchange_weak(claimed, static_cast<int32_t>(static_cast<uint32_t>(claimed) + 1u),
                                    std::memory_order_acq_rel)) break;
  }
  auto writeSlot = shared(memory->writeSlot);
  int32_t current = writeSlot.load(std::memory_order_acquire);
  for (;;) {
    int32_t index = current >= 0 && current < gSys.slots ? current : 0;  // range-checked read-back
    if (writeSlot.compare_exchange_weak(current, (index + 1) % gSys.slots, std::memory_order_acq_rel)) {
      *slot = index;
      return true;
    }
  }
}

// Writes the message into its slot; returns true when the sender has not given the slot up.
bool fillSlot(SysCtrlShm* memory, int slot, const SysRequestRecord* record, const char* text, int textLength) {
  uint8_t* bytes = VornSystemCtrl_Slot(memory, slot);
  auto* header = reinterpret_cast<SysMsgHeader*>(bytes);
  // The mark of an earlier round goes before the ready byte, so the sender never sees this slot
  // being written and marked at once.
  shared(header->givenUp).store(0, std::memory_order_release);
  shared(header->ready).store(0, std::memory_order_release);
  // The sender's "passed" mark (the stored last-chunk byte) goes too; ready is 0 before it does.
  shared(header->head.lastChunk).store(0, std::memory_order_release);
  header->head.headerLength = VORN_MSG_HEADER_SIZE;
  header->head.kind = 0;
  header->head.chunkNumber = 0;
  header->head.command = record->head.head.command;
  header->head.origin = record->head.head.origin;
  header->head.value = record->head.head.value;
  std::memcpy(header->head.client, record->head.head.client, sizeof header->head.client);
  header->head.marker = record->head.head.marker;
  header->head.dataLength = textLength;
  header->head.stepNumber = currentStep();
  header->head.chunkLength = textLength + VORN_MSG_STORED_HEADER_SIZE;
  header->mode = record->head.mode;
  header->argument = record->head.argument;
  header->modelState = record->head.modelState;
  header->extra = record->head.extra;
  if (textLength > 0) {
    std::memcpy(bytes + VORN_MSG_STORED_HEADER_SIZE, text, static_cast<size_t>(textLength - 1));
    bytes[VORN_MSG_STORED_HEADER_SIZE + textLength - 1] = '\0';
  } else {
    bytes[VORN_MSG_STORED_HEADER_SIZE] = '\0';
  }
  // Ready, then look for the sender's mark; the sender marks, then looks at ready again. With
  // both in one total order at least one side sees the other, so a message is either sent or
  // known to be given up.
  shared(header->ready).store(1, std::memory_order_seq_cst);
  if (shared(header->givenUp).load(std::memory_order_seq_cst) == 0) return true;
  shared(header->head.lastChunk).store(1, std::memory_order_release);  // never to be sent: passed
  return false;
}

SysRequestRecord makeRecord(int command, int origin, int value, int marker) {
  SysRequestRecord record = {};
  record.head.head.headerLength = VORN_MSG_HEADER_SIZE;
  record.head.head.command = static_cast<int16_t>(command);
  record.head.head.origin = static_cast<int16_t>(origin);
  record.head.head.value = static_cast<int16_t>(value);
  record.head.head.marker = static_cast<int16_t>(marker);
  return record;
}

int queueText(SysRequestRecord* record, const char* text) {
  return CS_RequestSysSendData(text, text != nullptr ? static_cast<int>(std::strlen(text)) + 1 : 0, record);
}

bool mapSizeMatches(int descriptor, size_t size) {
  struct stat status;
  return VornSys_Fstat(descriptor, &status) == 0 && static_cast<size_t>(status.st_size) >= size;
}

}  // namespace

int VornSystemCtrl_QueueLength() {
  const char* value = std::getenv("VORN_PRINT_MAX");
  if (value == nullptr || value[0] == '\0') return VORN_SYS_DEFAULT_QUEUE;
  char* end = nullptr;
  errno = 0;
  long number = std::strtol(value, &end, 10);
  if (errno != 0 || end == value || *end != '\0' || number <= 2000) return VORN_SYS_DEFAULT_QUEUE;
  const long limit = (INT32_MAX - VORN_SYS_FIXED_SIZE) / VORN_SYS_SLOT_SIZE - 5;
  if (number > limit) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "VORN_PRINT_MAX %ld is too large (at most %ld); using %d slots", number, limit,
                 VORN_SYS_DEFAULT_QUEUE);
    return VORN_SYS_DEFAULT_QUEUE;
  }
  return static_cast<int>(number + 5);
}

int VornSystemCtrl_SlotCount(const SysCtrlShm* memory) {
  if (memory == nullptr) return -1;
  auto* mutableMemory = const_cast<SysCtrlShm*>(memory);
  const int32_t area = shared(mutableMemory->slotAreaSize).load(std::memory_order_acquire);
  const int32_t total = shared(mutableMemory->totalSize).load(std::memory_order_acquire);
  if (area <= 0 || area % VORN_SYS_SLOT_SIZE != 0) return -1;
  if (static_cast<int64_t>(total) != static_cast<int64_t>(area) + VORN_SYS_FIXED_SIZE) return -1;
  if (memory == gSys.memory && static_cast<size_t>(total) != gSys.size) return -1;
  return area / VORN_SYS_SLOT_SIZE;
}

uint16_t* VornSystemCtrl_OwedWord(SysCtrlShm* memory) {
  if (memory == nullptr || memory != gSys.memory) return nullptr;
  return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(memory) + gSys.size - sizeof(int32_t));
}

SysCtrlShm* VornSystemCtrl_Memory() { return gSys.memory; }
const char* VornSystemCtrl_Name() { return gSys.name; }

int VornSystemCtrl_Init(const char* name, SysCtrlShm** memory, int* handle, int cpuMHz) {
  VORN_TRACE_FUNCTION();
  if (name == nullptr || memory == nullptr) return -1;
  if (gSys.memory != nullptr) {
    SysCtrlShm* previous = gSys.memory;
    int previousHandle = gSys.handle;
    VornSystemCtrl_Stop(&previous, &previousHandle);
  }
  const int slots = VornSystemCtrl_QueueLength();
  const size_t size = VornSystemCtrl_SizeFor(slots);
  std::snprintf(gSys.name, sizeof gSys.name, "%s", name);

  int descriptor = -1;
  void* address = VornShMemInit(name, size, &descriptor, 1);
  if (address == MAP_FAILED) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornSystemCtrl_Init: cannot create shared memory %s (%s)", name,
               std::strerror(errno));
    gSys.name[0] = '\0';
    return -1;
  }
  auto* shm = static_cast<SysCtrlShm*>(address);
  CS_CLIENT_MAX_QUEUE[0] = slots;
  shm->zero = 0;
  shm->creatorPid = static_cast<int32_t>(getpid());
  shm->totalSize = static_cast<int32_t>(size);
  shm->slotAreaSize = slots * VORN_SYS_SLOT_SIZE;
  shm->creationClock = VornClock_NowNs();
  shm->cpuMHz = cpuMHz;
  const time_t now = std::time(nullptr);
  shm->creationTime = static_cast<int32_t>(now);
  tm local = {};
  localtime_r(&now, &local);
  char model[256];
  modelNameFrom(name, model, sizeof model);
  std::snprintf(shm->frameControl.path, sizeof shm->frameControl.path, "%s_%.3d_%.2d%.2d%.2d%s", model, local.tm_yday,
                local.tm_hour, local.tm_min, local.tm_sec, ".log");
  shm->frameControl.fileKind = 1;
  CS_RingInit(&shm->lowRing);
  CS_RingInit(&shm->highRing);
  shared(shm->frameControl.takenCount).store(0);
  shared(shm->frameControl.releasedCount).store(slots, std::memory_order_release);

  gSys.memory = shm;
  gSys.size = size;
  gSys.slots = slots;
  gSys.handle = descriptor;
  gSys.owner = true;
  *memory = shm;
  if (handle != nullptr) *handle = descriptor;

  VornSystemCtrl_CleanOldLogs(".//", model, local.tm_yday);
  VornRegisterPrints();
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "DATA MEM: allocated %d bytes for system client", static_cast<int>(size));
  return 0;
}

int VornSystemCtrl_Stop(SysCtrlShm** memory, int* handle) {
  if (memory == nullptr || *memory == nullptr) return 0;
  const bool ours = *memory == gSys.memory;
  size_t size = ours ? gSys.size : static_cast<size_t>(VornSystemCtrl_SizeFor(VornSystemCtrl_QueueLength()));
  VornCloseMemoryEx(ours ? gSys.name : nullptr, *memory, size, ours && gSys.owner ? 1 : 0);
  if (handle != nullptr && *handle >= 0) {
    VornSys_Close(*handle);
    *handle = -1;
  }
  if (ours) {
    gSys = SysCtrlState{};
  }
  *memory = nullptr;
  return 0;
}

int VornSystemCtrl_Register(const char* name) {
  if (name == nullptr) return -1;
  if (gSys.memory != nullptr) VornSystemCtrl_UnRegister(gSys.name);
  const int slots = VornSystemCtrl_QueueLength();
  const size_t size = VornSystemCtrl_SizeFor(slots);
  int descriptor = -1;
  void* address = VornShMemInit(name, size, &descriptor, 0);
  const bool tooSmall = address == MAP_FAILED && errno == EAGAIN;
  if (address == MAP_FAILED && !tooSmall) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornSystemCtrl_Register: cannot open shared memory %s (%s)", name,
               std::strerror(errno));
    return -1;
  }
  auto* shm = static_cast<SysCtrlShm*>(address);
  if (tooSmall || !mapSizeMatches(descriptor, size) || shared(shm->totalSize).load() != static_cast<int32_t>(size) ||
      shared(shm->slotAreaSize).load() != slots * VORN_SYS_SLOT_SIZE) {
    VORN_ERROR(VORN_LEVEL_ALWAYS,
               "VornSystemCtrl_Register: shared memory %s does not have the expected size %d (VORN_PRINT_MAX must "
               "be the same in every process of the model)",
               name, static_cast<int>(size));
    if (!tooSmall) {
      VornSys_Munmap(address, size);
      VornSys_Close(descriptor);
    }
    return -1;
  }
  gSys.memory = shm;
  gSys.size = size;
  gSys.slots = slots;
  gSys.handle = descriptor;
  gSys.owner = false;
  std::snprintf(gSys.name, sizeof gSys.name, "%s", name);
  CS_CLIENT_MAX_QUEUE[0] = slots;
  VornRegisterPrints();
  return 0;
}

int VornSystemCtrl_UnRegister(const char*) {
  if (gSys.memory == nullptr || gSys.owner) return 0;
  VornSys_Munmap(gSys.memory, gSys.size);
  if (gSys.handle >= 0) VornSys_Close(gSys.handle);
  gSys = SysCtrlState{};
  return 0;
}

int CS_RequestSysSendData(const char* text, int length, SysRequestRecord* record) {
  SysCtrlShm* memory = gSys.memory;
  if (memory == nullptr || record == nullptr) return -1;
  const int command = record->head.head.command;
  const int32_t freeSlots =
      VornSystemCtrl_CountsApart(shared(memory->frameControl.releasedCount).load(std::memory_order_acquire),
                                 shared(memory->frameControl.takenCount).load(std::memory_order_acquire));
  char line[600];
  if (freeSlots <= 0) {
    std::snprintf(line, sizeof line, "*** system command %d dropped\n", command);
    writeStdout(line);
    return -1;
  }

  SysRequestRecord warning;
  char warningText[VORN_SYS_TEXT_MAX];
  if (command == VORN_SYSMSG_PRINT) {
    auto allowance = shared(memory->printAllowance);
    if (freeSlots < 6) {
      std::snprintf(line, sizeof line, "*** system print command dropped (%s)\n", text != nullptr ? text : "");
      writeStdout(line);
      return -1;
    }
    int32_t expected = allowance.load(std::memory_order_acquire);
    if (freeSlots == 6 && expected <= 0 &&
        allowance.compare_exchange_strong(expected, gSys.slots - 5, std::memory_order_acq_rel)) {
      warning = makeRecord(VORN_SYSMSG_PRINT, -1, 0, 1);
      std::snprintf(warningText, sizeof warningText,
                    "\n%s*** There are too many prints from this target subsystem (max. per execution cycle = %d).\n"
                    "%s*** Some messages may be dropped! Use the \"VORN_PRINT_MAX\" user variable for more prints.\n\n",
                    VORN_KIND_WARNING, gSys.slots - 5, VORN_KIND_WARNING);
      record = &warning;
      text = warningText;
      length = static_cast<int>(std::strlen(warningText)) + 1;
      writeStdout("*** system print buffer is full, adding \"buffer full\" message.\n");
    } else {
      int32_t current = allowance.load(std::memory_order_acquire);
      while (current > 0 && !allowance.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) {
      }
    }
  }

  int slot = 0;
  if (!claimSlot(memory, &slot)) {
    writeStdout("*** Please report system request warning 1\n");
    return -1;
  }
  int textLength = 0;
  if (text != nullptr && length > 0) {
    const size_t limit = static_cast<size_t>(length < VORN_SYS_TEXT_MAX ? length : VORN_SYS_TEXT_MAX) - 1;
    textLength = static_cast<int>(strnlen(text, limit)) + 1;
  }
  if (!fillSlot(memory, slot, record, text, textLength)) return 0;  // the sender has passed it

  if (shared(memory->hostLinkReady).load(std::memory_order_acquire) == 0) {
    shared(memory->backlog).fetch_add(1, std::memory_order_acq_rel);
    return 0;
  }
  if (CS_RingPush(&memory->highRing, 0, 0) != 0) {
    writeStdout("*** Please report request buffer FULL\n");
    shared(*VornSystemCtrl_OwedWord(memory)).fetch_add(static_cast<uint16_t>(1), std::memory_order_acq_rel);
  }
  return 0;
}

int VornSystemCtrl_Feedback(const char* text) {
  if (gSysFeedbackSent != 0) return 0;
  gSysFeedbackSent = 1;
  SysRequestRecord record = makeRecord(gLastSysCmd.command, 0, gLastSysCmd.error, gLastSysCmd.requestId);
  if (gLastSysCmd.command != 16) {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Sending feedback request for system control (cmd %d)", gLastSysCmd.command);
  }
  return queueText(&record, text);
}

int VornSystemCtrl_Notify(int code, int value, const char* text, int marker) {
  SysRequestRecord record = makeRecord(code, -1, value, marker);
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Sending notification request for system control (cmd %d)", code);
  return queueText(&record, text);
}

int VornSystemCtrl_SendModelInfos() {
  SysRequestRecord record = makeRecord(VORN_SYSMSG_MODEL_INFO, 0, 0, 1);
  record.head.modelState = static_cast<int16_t>(GetHostModelState());
  record.head.extra = -1;
  return queueText(&record, nullptr);
}

int VornSendSysAsyncFeedback(int code) {
  SysRequestRecord record = makeRecord(code, -1, 0, 1);
  return queueText(&record, nullptr);
}

int VornSendFileName(const char* path, char mode, int kind) {
  SysRequestRecord record = makeRecord(VORN_SYSMSG_FILE_OPENED, -1, 0, 1);
  record.head.mode = static_cast<uint8_t>(mode);
  record.head.argument = kind;
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Sending file name notification request for system control (cmd %d)",
            VORN_SYSMSG_FILE_OPENED);
  return queueText(&record, path);
}

int VornSendClosedFileName(const char* path) {
  SysRequestRecord record = makeRecord(VORN_SYSMSG_FILE_CLOSED, -1, 0, 1);
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Sending file name notification request for system control (cmd %d)",
            VORN_SYSMSG_FILE_CLOSED);
  return queueText(&record, path);
}

int VornSendPathNotification(const char* path) {
  SysRequestRecord record = makeRecord(VORN_SYSMSG_PATH, -1, 0, 1);
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Sending path notification request for system control (cmd %d)", VORN_SYSMSG_PATH);
  return queueText(&record, path);
}

int GetHostModelState() {
  const int32_t state = VornExecState;
  if (state == VORN_EXEC_RUNNING || state == VORN_EXEC_SINGLE_STEP) return 8;
  if (state == VORN_EXEC_PAUSED) return 7;
  return 3;
}

void VornSetSysNotifcationMsg(const char* text) {
  if (text == nullptr) return;
  std::snprintf(gNotificationMsg, sizeof gNotificationMsg, "%.512s", text);
}

const char* VornGetSysNotifcationMsg() { return gNotificationMsg; }

void VornSystemCtrl_CleanOldLogs(const char* directory, const char* modelName, int dayOfYear) {
  if (directory == nullptr || modelName == nullptr || modelName[0] == '\0') return;
  DIR* folder = opendir(directory);
  if (folder == nullptr) return;
  const size_t modelLength = std::strlen(modelName);
  while (dirent* entry = readdir(folder)) {
    const char* file = entry->d_name;
    const size_t length = std::strlen(file);
    if (length < modelLength + 1 + 3 + 4 || std::strncmp(file, modelName, modelLength) != 0) continue;
    if (file[modelLength] != '_' || std::strcmp(file + length - 4, ".log") != 0) continue;
    const char* day = file + modelLength + 1;
    // Three digits only: a file of another model whose name extends this one stays.
    if (!std::isdigit(static_cast<unsigned char>(day[0])) || !std::isdigit(static_cast<unsigned char>(day[1])) ||
        !std::isdigit(static_cast<unsigned char>(day[2])))
      continue;
    const int fileDay = (day[0] - '0') * 100 + (day[1] - '0') * 10 + (day[2] - '0');
    if (fileDay > 365 || std::abs(fileDay - dayOfYear) <= 1) continue;
    char path[4096 + 256];
    std::snprintf(path, sizeof path, "%s/%s", directory, file);
    struct stat status;
    if (lstat(path, &status) != 0 || !S_ISREG(status.st_mode)) continue;
    VornSys_Unlink(path);
  }
  closedir(folder);
}
