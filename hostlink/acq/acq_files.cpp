// Acquisition files: the file-writer groups 26 to 30 of the file-writer blocks, name changes,
// and the opening and closing of a group's MAT file through its frame slot: the slot's type
// tells the sender what to do, the sender's release and the file handle it leaves tell the
// group how it went.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostlink/acq/acq_groups.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "rtcore/command_line.h"
#include "rtcore/print.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "platform/base/vorn_clock.h"

namespace {

// Turns a file-writer block into an acquisition group whose client buffer has a single slot, and
// opens and closes the group's file by a handshake over that slot. Registration checks the block's
// settings, sizes and registers the buffer, and returns the address of the group's file state. A
// name change only fills the group's request record. The open/close pass compares toFile with the
// file state, writes a command into the slot and pushes it to the sender, then either waits for
// the answer or leaves the group marked as waiting. The groups and their requests live in the
// shared table LD.
constexpr int kHeaderBytes = 21;  // MAT level-4 header (20) and the name's zero
constexpr int kSlotTail = 11;

// Group numbers are zero-based here and one-based in the messages: 25 to 29 pass and are shown as
// 26 to 30. Callers test this before they index LD.
bool fileWriter(int g) { return g >= VORN_ACQ_FIRST_FILE_GROUP && g < VORN_ACQ_GROUPS; }

void badWriterGroup(int g) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "VnWriteFile: bad acquisition group number %d (must be between %d et %d incl.).", g + 1,
             VORN_ACQ_FIRST_FILE_GROUP + 1, VORN_ACQ_GROUPS);
}

// The completed name of a block, with the block's messages; false when refused.
bool blockFileName(int g, const char* name, char* out, const char* separator) {
  // Room for a path too long to keep, so that the message shows all of it.
  char whole[RT_WORKING_DIR_SIZE + 2 * VORN_ACQ_PATH_SIZE];
  // A name that fills VORN_ACQ_PATH_SIZE without a zero counts as that full length, so it comes
  // back as too long (2) instead of being cut to a different file name.
  const size_t length = name != nullptr ? strnlen(name, VORN_ACQ_PATH_SIZE) : 0;
  const int result = VornAcq_CompleteFileName(name, length, whole, sizeof whole);
  const size_t kept = strnlen(whole, VORN_ACQ_PATH_SIZE - 1);
  std::memcpy(out, whole, kept);
  out[kept] = '\0';
  if (result == 1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VnWriteFile: invalid filename in VnWriteFile icon for group %d%sFilename = %s", g + 1,
               separator, name != nullptr ? name : "");
    return false;
  }
  if (result == 2) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VnWriteFile: the following file pathname is too long. Maxlength = %d.",
               VORN_ACQ_PATH_SIZE - 1);
    VORN_ERROR(VORN_LEVEL_ALWAYS, "%s", whole);
    return false;
  }
  return true;
}

// Cuts the text to room - 1 bytes and zeroes the rest, so the result is terminated and nothing of
// a longer earlier name stays behind. A null source gives an all-zero field. With room 8, "abc"
// becomes 3 bytes and 5 zeros. room must be at least 1.
void copyName(char* to, size_t room, const char* from) {
  const size_t length = from != nullptr ? strnlen(from, room - 1) : 0;
  if (length > 0) std::memcpy(to, from, length);
  std::memset(to + length, 0, room - length);
}

int32_t variableLength(const AcqGroup& group) {
  return static_cast<int32_t>(strnlen(group.variableName, VORN_ACQ_VARNAME_SIZE));
}

// The push comes last because it announces the slot to the sender: the command, path and names
// must be in place before this is called. The request carries the same kind number that the client
// was registered with.
void pushSlot(int g, AcqGroup& group) {
  CS_ClientHeader* header = group.client.header;
  VornAcq_TakeSlot(group, group.currentFrame);
  header->currentFrame = group.currentFrame;
  CS_PushRequest(group.client.mainMem->lowRing, g + CS_FIRST_ACQ_KIND, group.currentFrame);
}

int waitLimitMs() { return VornTimeoutExt != 0 ? 300000 : VORN_REQUEST_DONE_TIMEOUT_MS; }

// Step 4 of an open or close that waits: the sender's answer decides the file state.
void awaitSender(int g, AcqGroup& group) {
  FrameControlBlock* control = VornAcq_SlotControl(group, group.currentFrame);
  // Widened before multiplying: 300000 ms is 300000000000 ns, which does not fit in 32 bits.
  const uint64_t limitNs = static_cast<uint64_t>(waitLimitMs()) * 1000000u;
  const uint64_t start = VornClock_NowNs();
  int waited = 0;
  int32_t handle = 0;
  for (;;) {
    const uint64_t spentMs = (VornClock_NowNs() - start) / 1000000u;
    // What is left of one common limit, so that repeated rounds of the loop do not each get the
    // full time. With a limit of 300000 ms and 120000 ms spent, the next wait gets 180000 ms; at 0
    // the wait is skipped and counts as failed.
    const int left = spentMs >= static_cast<uint64_t>(waitLimitMs()) ? 0 : waitLimitMs() - static_cast<int>(spentMs);
    waited = left > 0 ? VornWaitForRequestDone(&control->releasedCount, &control->takenCount, left) : -1;
    // Loaded after the wait, so that it is the handle the sender left when it released the slot.
    // Nonzero means a file is open, which is what an open hopes for and a close must outlast.
    handle = std::atomic_ref<int32_t>(control->fileHandle).load(std::memory_order_acquire);
    // A chunk written before the close releases the slot too: the close is still to come.
    if (waited != 0 || group.fileState != VORN_ACQ_FILE_CLOSING || handle == 0 || VornClock_NowNs() - start >= limitNs) break;
  }
  if (waited != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "WriteFile Group %d: the sender did not %s the file within %d ms", g + 1,
               group.fileState == VORN_ACQ_FILE_OPENING ? "open" : "close", waitLimitMs());
    VORN_ERROR(VORN_LEVEL_ALWAYS, "FILE_ERROR detected fp=%lu, fileState=%d \n", static_cast<unsigned long>(handle),
               group.fileState);
    group.fileState = VORN_ACQ_FILE_ERROR;
  } else if (handle != 0 || group.fileState != VORN_ACQ_FILE_OPENING) {
    // An answer in time completes the change that was under way: OPENING becomes OPEN and CLOSING
    // becomes CLOSED. An answer in any other state is an error.
    group.fileState = group.fileState == VORN_ACQ_FILE_OPENING   ? VORN_ACQ_FILE_OPEN
                      : group.fileState == VORN_ACQ_FILE_CLOSING ? VORN_ACQ_FILE_CLOSED
                                                                 : VORN_ACQ_FILE_ERROR;
  } else {
    // Reached when the slot was released in time but an open left handle 0: the sender answered
    // without having a file.
    VORN_ERROR(VORN_LEVEL_ALWAYS, "FILE_ERROR detected fp=%lu, fileState=%d \n", static_cast<unsigned long>(handle),
               group.fileState);
    group.fileState = VORN_ACQ_FILE_ERROR;
  }
  VornAcq_TakeSlot(group, group.currentFrame);  // the slot is the group's again, its counts from 0
  group.waiting = 0;
  const int slots = group.client.header != nullptr ? group.client.header->frameCount : 0;
  group.state = group.client.frameCount == slots ? VORN_ACQ_ARMED : VORN_ACQ_CHANGE_SLOTS;
  group.statusStep = 0;
}

// Steps 2 to 5 for one group: 1 an open or close was started, 0 nothing was due, -1 an open
// waits for the buffer's slots.
int openOrClose(int g, AcqGroup& group, bool wait) {
  CS_ClientHeader* header = group.client.header;
  FrameControlBlock* control = VornAcq_SlotControl(group, group.currentFrame);
  // Without a registered buffer, or with no memory behind the current slot, there is nowhere to
  // put a command, so nothing counts as due.
  if (header == nullptr || control == nullptr) return 0;
  // An open starts from CLOSED alone. A group already OPENING is not asked twice, and one in ERROR
  // is not retried from here.
  if (group.toFile != 0 && group.fileState == VORN_ACQ_FILE_CLOSED) {
    if (!VornAcq_UseGroupSlots(group)) return -1;  // tried again at the next pass that waits for a slot
    // Looked up again after the slots were settled, so that control belongs to the currentFrame
    // used below.
    control = VornAcq_SlotControl(group, group.currentFrame);
    CS_FrameRecord& slot = header->frames[group.currentFrame];
    slot.targetCommand = VORN_ACQ_SLOT_OPEN;
    group.fileState = VORN_ACQ_FILE_OPENING;
    // The file size starts with what precedes the rows: for the variable "data", 4 + 21 = 25
    // bytes.
    group.bytesWritten = variableLength(group) + kHeaderBytes;
    copyName(control->path, sizeof control->path, group.filePath);
    copyName(CS_HeaderName(header), CS_HEADER_NAME_SIZE, group.variableName);
    // One column more than the signals, as in the row buffers: 3 fixed and 2 dynamic signals give
    // 6.
    header->producer[1] = group.nbFixedSignals + group.nbDynSignals + 1;
    header->writeSlot = 0;
    group.fileChunk = 0;
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "WriteFile Group %d: OPENING FILE", g + 1);
  } else if (group.toFile == 0 && (group.fileState == VORN_ACQ_FILE_OPEN || group.fileState == VORN_ACQ_FILE_FULL)) {
    // A FULL file is still open at the sender, so it needs the close command just as an OPEN one
    // does.
    header->frames[group.currentFrame].targetCommand = VORN_ACQ_SLOT_CLOSE;
    group.fileState = VORN_ACQ_FILE_CLOSING;
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "WriteFile Group %d: CLOSING FILE", g + 1);
  } else {
    return 0;
  }
  pushSlot(g, group);
  if (wait) {
    awaitSender(g, group);
  } else {
    group.state = VORN_ACQ_WAIT_SLOT;  // the state change is completed once the sender has released the slot
    // While this is set, VornAcq_OpenCloseFile applies no new parameters to the group, so its
    // settings hold still until the sender has answered.
    group.waiting = 1;
  }
  return 1;
}

}  // namespace

// Returns 0 for a usable path, 1 for a null or empty name and 2 for a path that is too long. A
// name without '/' goes into the working directory, any other only gets a leading '/': with
// "/home/run", "a.mat" becomes "/home/run/a.mat" and "x/a.mat" becomes "/x/a.mat". out is
// terminated in every case, so outSize must be at least 1.
int VornAcq_CompleteFileName(const char* name, size_t length, char* out, size_t outSize) {
  out[0] = '\0';
  length = name != nullptr ? strnlen(name, length) : 0;
  if (length == 0) return 1;
  const char* directory = memRT != nullptr ? memRT->workingDir : "";
  const size_t directoryLength = strnlen(directory, RT_WORKING_DIR_SIZE);
  const bool inDirectory = std::memchr(name, '/', length) == nullptr;
  // "%s/%s" of an empty directory already starts with '/'.
  const bool leading = inDirectory ? directoryLength == 0 || directory[0] == '/' : name[0] == '/';
  // Counted from the parts and not from the text written, so the verdict does not depend on
  // outSize. The zero is not included, hence a total equal to VORN_ACQ_PATH_SIZE is already too
  // long.
  const size_t total = (leading ? 0 : 1) + (inDirectory ? directoryLength + 1 : 0) + length;
  std::snprintf(out, outSize, "%s%.*s%s%.*s", leading ? "" : "/", static_cast<int>(inDirectory ? directoryLength : 0),
                directory, inDirectory ? "/" : "", static_cast<int>(length), name);
  return total >= VORN_ACQ_PATH_SIZE ? 2 : 0;
}

namespace {

// The block's settings as the group's and its request's: armed, to file, every sample a row.
void setUpFileGroup(int g, const double* const* signals, int nbSignals, const char* path, const char* variableName,
                    int decimation) {
  // Group and request get the same values, so the two records agree from the start. The signal
  // pointers are copied into group.signals, which must already have room for nbSignals entries;
  // the values they point to stay the block's.
  AcqGroup& group = LD.groups[g];
  AcqGroupRequest& request = LD.requests[g];
  for (int i = 0; i < nbSignals; ++i) group.signals[i] = signals[i];
  group.nbFixedSignals = nbSignals;
  group.armed = 1;
  group.triggerEnable = request.triggerEnable = 1;
  group.decimation = request.decimation = std::max(decimation, 1);
  group.toFile = request.toFile = 1;
  request.triggerMode = VORN_ACQ_TRIGGER_ARM;
  copyName(group.filePath, sizeof group.filePath, path);
  copyName(request.filePath, sizeof request.filePath, path);
  copyName(group.variableName, sizeof group.variableName, variableName);
  copyName(request.variableName, sizeof request.variableName, variableName);
}

// The client buffer's bytes: at least the header and `samples` rows, whatever the block asked.
int64_t fileBufferBytes(int g, const AcqGroup& group, int nbSignals, int samples, int bufferSize) {
  const int headerBytes = 8 * group.nbHeaderIds + 26;
  // Raising the size to the header first keeps the subtraction below from going negative when the
  // block asks for 0. Example: 3 signals make rows of 32 bytes, so 1000 bytes hold (1000 - 26) /
  // 32 = 30 rows; for 100 samples the size becomes 26 + 3200 = 3226.
  int64_t buffer = std::max(bufferSize, headerBytes);
  const int64_t row = 8 * (int64_t{nbSignals} + 1);
  if ((buffer - headerBytes) / row < samples) {
    const int64_t wanted = headerBytes + row * samples;
    VORN_WARNING(VORN_LEVEL_ALWAYS, "VnWriteFile group %d: the specified buffer size (%d bytes) is not large enough", g + 1,
                 static_cast<int>(buffer));
    VORN_WARNING(VORN_LEVEL_ALWAYS, "for %d sample(s) of %d signal(s). The buffer size has been set to %d.", samples,
                 nbSignals, static_cast<int>(wanted));
    buffer = wanted;
  }
  return buffer;
}

// The group's client of one slot, registered, with its slot free; false when the registration failed.
bool registerFileClient(int g, int samples, int64_t buffer) {
  AcqGroup& group = LD.groups[g];
  AcqGroupRequest& request = LD.requests[g];
  group.samplesPerFrame = request.samplesPerFrame = samples;
  group.lowWaterMark = request.lowWaterMark = samples;
  group.repeatFactor = group.baseRepeatFactor = request.repeatFactor = 1;
  group.statusDecimation = request.syncDecimation = 1;
  group.holdOffSetting = request.holdOff = 0;
  group.paramsApplied = 1;
  request.apply = VORN_ACQ_APPLY_NOW;  // the file area follows from the samples the first time parameters are applied
  group.client = CS_Client{};
  group.client.kind = g + CS_FIRST_ACQ_KIND;
  group.client.frameCount = 1;
  // The sum is narrowed to 32 bits, which relies on the caller having held buffer to
  // VORN_ACQ_MAX_GROUP_BYTES.
  group.client.dataSize = static_cast<int32_t>(VORN_ACQ_FRAME_DATA_OFFSET + buffer + kSlotTail);
  const int result = CS_Register(0, 0, &group.client, 1);
  if (result != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VnWriteFile: error %d registering.", result);
    group.client.state = 0;
    return false;
  }
  CS_ClientHeader* header = group.client.header;
  header->triggerMode = 0;
  header->currentFrame = 0;
  group.currentFrame = 0;
  header->frames[0].index = 0;
  header->frames[0].frameSize = group.client.dataSize - VORN_ACQ_FRAME_DATA_OFFSET;
  header->frames[0].producerWord = VORN_ACQ_NAME_ROOM;
  FrameControlBlock* control = VornAcq_SlotControl(group, 0);
  control->takenCount = 0;
  control->releasedCount = 1;  // free
  return true;
}

// The group in the registration order and the status words, started.
void listFileGroup(int g) {
  // A group keeps one place in the registration order even when it is registered again.
  bool listed = false;
  for (int i = 0; i < LD.nbRegistered; ++i) listed = listed || LD.registered[i] == g;
  if (!listed && LD.nbRegistered < VORN_ACQ_GROUPS) LD.registered[LD.nbRegistered++] = g;
  VornAcq_SetNibble(ACTIVE_ACQGR_MASK, g);
  VornAcq_RaiseBit(StatusLocal, g, VORN_ACQ_BIT_STARTED);
  VornAcq_RaiseBit(StatusRequest, g, VORN_ACQ_BIT_STARTED);
  VornAcq_RaiseBit(StatusAcqSync, g, VORN_ACQ_BIT_STARTED);
}

// The extra 8 bytes are the row's additional column and keep the size above zero for a group
// without signals. If one allocation fails the other stays with the group, to be freed by the next
// call or by VornAcq_Close.
bool allocateRows(AcqGroup& group, int nbSignals) {
  std::free(group.rowBufferA);
  std::free(group.rowBufferB);
  const size_t rowBytes = static_cast<size_t>(nbSignals) * 8 + 8;
  group.rowBufferA = static_cast<double*>(std::calloc(1, rowBytes));
  group.rowBufferB = static_cast<double*>(std::calloc(1, rowBytes));
  return group.rowBufferA != nullptr && group.rowBufferB != nullptr;
}

}  // namespace

// On success the block gets a pointer to the group's file state inside LD, which it can read to
// follow the file; every refusal returns null. The third parameter is not used.
int32_t* VornAcq_WriteFileRegister(int nbSignals, const double* const* signals, double, const char* fileName,
                                   const char* variableName, int g, int decimation, int samples, int bufferSize,
                                   int maxFileSize) {
  const char* shownName = fileName != nullptr ? fileName : "";
  if (!fileWriter(g)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VnWriteFile (filename=%s): bad acquisition group number %d (must be between %d et %d incl.)",
               shownName, g + 1, VORN_ACQ_FIRST_FILE_GROUP + 1, VORN_ACQ_GROUPS);
    return nullptr;
  }
  AcqGroup& group = LD.groups[g];
  // Tested before anything is written, so a second block on the same group cannot disturb the
  // settings of the first.
  if (group.active != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VnWriteFile (filename=%s) error. Possible cause: more than one VnWriteFile icon found for group %d.",
               shownName, g + 1);
    return nullptr;
  }
  if (nbSignals < 0 || (nbSignals > 0 && signals == nullptr) || samples < 1) return nullptr;
  char path[VORN_ACQ_PATH_SIZE];
  if (!blockFileName(g, fileName, path, " ,")) return nullptr;

  std::free(group.signals);
  group.signals = static_cast<const double**>(std::calloc(static_cast<size_t>(nbSignals) + 1, sizeof(double*)));
  if (group.signals == nullptr) return nullptr;
  setUpFileGroup(g, signals, nbSignals, path, variableName, decimation);
  const int64_t buffer = fileBufferBytes(g, group, nbSignals, samples, bufferSize);
  // Compared while still 64 bits wide, before registerFileClient narrows the size.
  if (buffer > VORN_ACQ_MAX_GROUP_BYTES) return nullptr;
  if (!registerFileClient(g, samples, buffer)) return nullptr;
  group.fileSizeLimit = maxFileSize;
  group.state = VORN_ACQ_WAIT_SLOT;
  group.active = 1;
  // The header, the name and its zero must stay below the room set aside in front of the rows.
  // "data" needs 25 bytes.
  if (variableLength(group) + kHeaderBytes >= VORN_ACQ_NAME_ROOM) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VnWriteFile group %d: variable name is too long (%s).", g + 1, group.variableName);
    group.active = 0;
    return nullptr;
  }
  listFileGroup(g);
  if (!allocateRows(group, nbSignals)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "ACQ VnWriteFile: Not enough memory");
    group.active = 0;
    return nullptr;
  }
  return &group.fileState;
}

// A null fileName asks for a close, while an empty one is refused with -1. The new names go to the
// request record alone; the group's own names and its open file are not touched here.
int VornAcq_WriteFileChangeName(int g, const char* fileName, const char* variableName) {
  if (!fileWriter(g)) {
    badWriterGroup(g);
    return -1;
  }
  AcqGroupRequest& request = LD.requests[g];
  if (fileName == nullptr) {
    request.fileRequest = VORN_ACQ_FILE_REQUEST_CLOSE;
    return 0;
  }
  char path[VORN_ACQ_PATH_SIZE];
  if (!blockFileName(g, fileName, path, ", ")) return -1;
  copyName(request.filePath, sizeof request.filePath, path);
  copyName(request.variableName, sizeof request.variableName, variableName);
  // Set once both names are stored, so an open request stands with its complete names. A refused
  // path returns earlier and leaves the previous request as it was.
  request.fileRequest = VORN_ACQ_FILE_REQUEST_OPEN;
  return 0;
}

int32_t* VornAcq_WriteFileStatus(int g) {
  if (!fileWriter(g)) {
    badWriterGroup(g);
    return nullptr;
  }
  return &LD.groups[g].fileState;
}

int VornAcq_OpenCloseFile(int g, int wait) {
  // A negative g means all groups. A g past the end gives an empty range: 35 runs from 35 to 29,
  // so no group is visited.
  const int first = g < 0 ? 0 : g;
  const int last = g < 0 ? VORN_ACQ_GROUPS - 1 : std::min(g, VORN_ACQ_GROUPS - 1);
  for (int i = first; i <= last; ++i) {
    AcqGroup& group = LD.groups[i];
    if (group.active == 0) continue;
    AcqGroupRequest& request = LD.requests[i];
    if (wait != 0 && (group.state == VORN_ACQ_WAIT_SLOT || group.state == VORN_ACQ_ARMED) && request.apply == VORN_ACQ_APPLY_NOW && group.waiting == 0) {
      // Cleared before the update, so that parameters which fail are not applied again at the next
      // pass.
      request.apply = VORN_ACQ_APPLY_NONE;
      if (update_param(i) != 0) {
        VORN_ERROR(VORN_LEVEL_ALWAYS, "Acquisition group %d : update parameter error. This group has been disabled", i + 1);
        group.active = 0;
        continue;
      }
    }
    // A result of -1 keeps the request pending, so the open is tried again at a later pass.
    if (openOrClose(i, group, wait != 0) >= 0) group.fileRequestPending = 0;
  }
  return 0;
}
