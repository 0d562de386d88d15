// Snapshots: the file image is written by one bounded writer and read by one bounded parser over
// a byte cursor. A take copies the state into frame 0 of the snapshot client and hands it to the
// sender; a restore reads the file whole, checks every section against the bytes read and the
// model, and only then copies anything back.
#include "hostlink/snapshots.h"

#include <sys/stat.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "hostlink/host_send.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "hostlink/target_msg.h"
#include "rtcore/byte_cursor.h"
#include "rtcore/command_line.h"
#include "rtcore/model_glue.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_sys.h"

// Serves snapshot requests from the host: it saves the model state to a file and copies it back,
// reporting progress through statusSnapshot. VornSnapshot_Init comes first, because it sizes the
// image from the model and the elements registered so far, registers the two-frame client and
// allocates snapshotData. VornSnapshot_Recv only checks a request, stores its name and comment and
// sets snapshotCommand. A take then runs through VornSnapshot_Take and VornSnapshot_IsDone or
// VornSnapshot_WaitIsDone, a restore through VornSnapshot_RestorePrep and VornSnapshot_Restore.
// The size, take, parse and restore functions share one section order and must change together.
VornSnapshotRecord snapshot = {};
int snapshotEnabled = 0;
uint8_t* snapshotData = nullptr;
uint8_t VornRecvSnapshotData[311];

namespace {

constexpr int kSnapshotKind = 3;
constexpr int kDisabledError = 19;
constexpr int kBusyError = 16;
// Fixed byte counts of two file sections. Changing either one moves every section behind it, so
// files written before the change no longer parse at the right offsets.
constexpr int kTimingImage = 124;
constexpr int kModelDataImage = 48;

// Also the size of the snapshotData allocation and the limit of a restore read, so a file longer
// than this can't be restored.
int32_t gDataSize = 0;  // the client's data size: frame 0's image room + the feedback frame
// VornSnapshot_RestorePrep sets it and VornSnapshot_Restore parses the same count again, so
// snapshotData and gRead have to stay as the check left them between the two calls.
int32_t gRead = 0;      // bytes of the file read for the restore

double stepCount() { return memRT != nullptr ? *RtShMem_StepCounter(memRT) : 0.0; }

// ---------------------------------------------------------------------------------------------
// The model's sections

struct Sections {
  int parameters;   // bytes
  int outputs;
  int dwork;
  // Eight bytes per continuous state, so 3 states give 24. The disabled section has the same size,
  // although its flags take one byte per state.
  int contStates;   // bytes of each of the state, zero-crossing and disabled-flag sections
  int zeroCrossings;
  int disabled;
};

Sections sectionsOf(SimStruct* model) {
  // Negative counts become 0 here and below, so no later cast to size_t can turn one into a huge
  // length.
  const int states = std::max(Vorn_rtmGetNumContStates(model), 0);
  return {std::max(vornSizeRTP, 0), std::max(vornSizeBlockIO, 0), std::max(vornSizeDwork, 0), 8 * states,
          8 * std::max(Vorn_rtmGetNumNonSampledZCs(model), 0), 8 * states};
}

const char* solverOf(SimStruct* model) {
  const char* name = Vorn_rtsiGetSolverName(model);
  return name != nullptr ? name : "";
}

// Cuts the text to room - 1 characters and terminates it: 10 characters into a room of 8 keep 7.
// The room must be at least 1, since room - 1 would wrap at 0.
void copyText(char* to, size_t room, const char* from, size_t length) {
  const size_t kept = std::min(length, room - 1);
  std::memcpy(to, from, kept);
  to[kept] = '\0';
}

// Joins the texts into out (room bytes, always terminated): false when they do not fit.
bool join(char* out, size_t room, std::initializer_list<const char*> parts) {
  size_t used = 0;
  bool fits = true;
  for (const char* part : parts) {
    const size_t length = std::strlen(part);
    // used never exceeds room - 1, so the subtraction can't wrap. With room 8, the parts "abc",
    // "/" and "defgh" give "abc/def" and false: after 4 characters only 3 places are left. Once a
    // part is cut, later ones add nothing.
    const size_t kept = std::min(length, room - 1 - used);
    std::memcpy(out + used, part, kept);
    used += kept;
    fits = fits && kept == length;
  }
  out[used] = '\0';
  return fits;
}

// Gives null until the client has a registered frame 0, and again after VornSnapshot_Close.
// Callers test for that before they touch the counters or the path.
FrameControlBlock* imageControl() {
  CS_ClientHeader* header = snapshot.client.header;
  return header != nullptr && header->frames[0].start != nullptr ? reinterpret_cast<FrameControlBlock*>(header->frames[0].start)
                                                                   : nullptr;
}

// The base names: working directory, '/', the model name, '_', the subsystem name.
void setBaseNames() {
  char subsystem[VORN_PATH_SIZE] = "";
  char model[VORN_MODEL_NAME_SIZE];
  std::snprintf(model, sizeof model, "%s", MODEL_NAME);
  // Without a subsystem name the part after '_' stays empty, so the base name ends in the
  // underscore.
  if (FindSubSysName(model, VornMaster, subsystem) == nullptr) subsystem[0] = '\0';
  char name[VORN_SNAPSHOT_NAME_SIZE];
  // Each part is cut at 150 characters, so the combined name has at most 301.
  std::snprintf(name, sizeof name, "%.150s_%.150s", originalModelName, subsystem);
  const char* directory = memRT != nullptr ? memRT->workingDir : originalModelPath;
  join(snapshot.baseName, sizeof snapshot.baseName, {directory, "/", name});
  join(snapshot.initialBaseName, sizeof snapshot.initialBaseName, {directory, "/vn", name});
  snapshot.numbered = 1;
}

void stepWarning(const char* text) {
  VORN_WARNING(VORN_LEVEL_ALWAYS, " [%.0f]: %s", stepCount(), text);
}

// The frame-0 control block carries the file name to the sender: false when it does not fit.
bool nameForSender(const char* path) {
  FrameControlBlock* control = imageControl();
  if (control == nullptr) return false;
  // The scan stops at the field's size, so a result equal to that size means there is no place
  // left for the terminator and the name is refused, not cut.
  const size_t length = strnlen(path, sizeof control->path);
  if (length >= sizeof control->path) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "SNAPSHOT: file name of %d characters is longer than %d: %.64s...", static_cast<int>(length),
               static_cast<int>(sizeof control->path) - 1, path);
    return false;
  }
  std::memcpy(control->path, path, length + 1);
  return true;
}

// Accepts both separators and takes the later one; a path with neither is returned whole. The
// result points into the argument.
const char* baseOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* back = std::strrchr(path, '\\');
  const char* last = slash > back ? slash : back;
  return last != nullptr ? last + 1 : path;
}

// The restore parser over the file read: every section must lie in it and fit the model.
struct Image {
  const char* comment;
  double stepCounter;
  double calculationStep;
  const uint8_t* parameters;
  const uint8_t* outputs;
  const uint8_t* contStates;
  const uint8_t* zeroCrossings;
  const uint8_t* disabled;
  const uint8_t* modelData;
  const uint8_t* timing;
  const uint8_t* dwork;
  const uint8_t* users;
  const uint8_t* end;
};

// Solver and Sizes mean a readable file that belongs to a different model; Corrupt means that a
// read ran past the end or a stored element size was negative.
enum class Check { Fits, Solver, Sizes, Corrupt };

// Walks the file in the order VornSnapshot_Take writes it: comment, step counter, calculation
// step, solver name, model sizes, three section sizes, model data, timing, work data, user
// elements. It only records pointers and changes nothing in the model, so callers can reject a
// file without side effects.
Check parse(SimStruct* model, const uint8_t* bytes, int32_t length, Image* image) {
  VornByteReader reader{bytes, bytes + length};
  const Sections s = sectionsOf(model);
  image->comment = reader.text();
  image->stepCounter = reader.value<double>();
  image->calculationStep = reader.value<double>();
  const char* solver = reader.text();
  // The reader's state is tested before the solver name is compared, so a truncated file is
  // reported as corrupt and not as a file for another solver.
  if (!reader.ok) return Check::Corrupt;
  if (std::strcmp(solver, solverOf(model)) != 0) return Check::Solver;
  const uint8_t* sizes = reader.take(static_cast<size_t>(Vorn_GetSizesSize()));
  // The declarators are evaluated from left to right, which matches the order in
  // VornSnapshot_Take_CheckSum: outputs, work data, parameters. Reordering them would swap the
  // sizes.
  const int32_t outputs = reader.value<int32_t>(), dwork = reader.value<int32_t>(), parameters = reader.value<int32_t>();
  if (!reader.ok) return Check::Corrupt;
  // The stored sizes must equal the model's exactly. From here on the model's own sizes locate
  // each section, which is valid only because of this match.
  if (std::memcmp(sizes, Vorn_GetSizesPtr(model), static_cast<size_t>(Vorn_GetSizesSize())) != 0 || outputs != s.outputs ||
      dwork != s.dwork || parameters != s.parameters) {
    return Check::Sizes;
  }
  image->parameters = reader.take(static_cast<size_t>(s.parameters));
  image->outputs = reader.take(static_cast<size_t>(s.outputs));
  image->contStates = reader.take(static_cast<size_t>(s.contStates));
  image->zeroCrossings = reader.take(static_cast<size_t>(s.zeroCrossings));
  image->disabled = reader.take(static_cast<size_t>(s.disabled));
  image->modelData = reader.take(kModelDataImage);
  image->timing = reader.take(kTimingImage);
  image->dwork = reader.take(static_cast<size_t>(s.dwork));
  // The user elements have no count in the file; they run from here to the last byte.
  image->users = reader.at;
  image->end = reader.end;
  // The stored user elements: each a name, a size and that many bytes, all inside the file.
  while (reader.ok && reader.at < reader.end) {
    reader.text();
    const int32_t size = reader.value<int32_t>();
    if (size < 0) return Check::Corrupt;
    reader.take(static_cast<size_t>(size));
  }
  return reader.ok ? Check::Fits : Check::Corrupt;
}

// Returns the failed status it has just set, so a restore function can report the error and leave
// in one statement.
int failRestore(const char* first, const char* second = nullptr) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "%s", first);
  if (second != nullptr) VORN_ERROR(VORN_LEVEL_ALWAYS, "%s", second);
  statusSnapshot = VORN_SNAP_FAILED;
  return statusSnapshot;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sizes and sections

int VornSnapshot_SizeOf_ModelData(SimStruct* model) {
  const Sections s = sectionsOf(model);
  return s.parameters + s.outputs + s.contStates + s.zeroCrossings + s.disabled + kModelDataImage;
}

int VornSnapshot_SizeOf_CheckSum(SimStruct* model) {
  // The 13 bytes are the solver name's terminator plus three 32-bit sizes. A solver name of 4
  // characters therefore adds 17 bytes to the model's sizes block.
  return Vorn_GetSizesSize() + static_cast<int>(std::strlen(solverOf(model))) + 13;
}

int VornSnapshot_SizeOf_TimingData(SimStruct*) { return kTimingImage; }

int VornSnapshot_SizeOf_UserData() {
  int size = 0;
  for (const VornSnapshotElement* e = snapshot.elements; e != nullptr; e = e->next) {
    // The 5 extra bytes are the name's terminator and the 32-bit size. An element named "gain"
    // with 8 data bytes takes 4 + 8 + 5 = 17.
    size += static_cast<int>(std::strlen(e->name)) + e->size + 5;
  }
  return size;
}

// Writes the block that parse compares with the model before it accepts a section. It returns the
// bytes written, or 0 when the writer ran out of room.
int VornSnapshot_Take_CheckSum(SimStruct* model, uint8_t* at) {
  VornByteWriter writer{at, at + VornSnapshot_SizeOf_CheckSum(model)};
  const Sections s = sectionsOf(model);
  writer.text(solverOf(model), SIZE_MAX);
  writer.put(Vorn_GetSizesPtr(model), static_cast<size_t>(Vorn_GetSizesSize()));
  writer.value<int32_t>(s.outputs);
  writer.value<int32_t>(s.dwork);
  writer.value<int32_t>(s.parameters);
  return writer.ok ? static_cast<int>(writer.at - at) : 0;
}

int VornSnapshot_Take_ModelData(SimStruct* model, uint8_t* at) {
  // This writer is bounded by the section's own size and not by the frame. The total check in
  // VornSnapshot_Take, made before the first write, is what keeps the section inside the image
  // room.
  VornByteWriter writer{at, at + VornSnapshot_SizeOf_ModelData(model)};
  const Sections s = sectionsOf(model);
  writer.put(Vorn_rtmGetDefaultParam(model), static_cast<size_t>(s.parameters));
  writer.put(Vorn_rtmGetBlockIO(model), static_cast<size_t>(s.outputs));
  writer.put(Vorn_rtmGetContStates(model), static_cast<size_t>(s.contStates));
  writer.put(Vorn_rtmGetZcSignalValues(model), static_cast<size_t>(s.zeroCrossings));
  // The disabled flags are one byte per state; their section keeps its 8 bytes per state.
  const size_t states = static_cast<size_t>(s.disabled / 8);
  writer.put(Vorn_rtmGetContStateDisabled(model), states);
  // With 3 states the section is 3 flag bytes followed by 21 zero bytes, 24 in total. The padding
  // keeps the model data behind it at the offset parse expects.
  writer.zeros(static_cast<size_t>(s.disabled) - states);
  writer.put(Vorn_GetModelDataPtr(model), kModelDataImage);
  return writer.ok ? static_cast<int>(writer.at - at) : 0;
}

int VornSnapshot_Take_TimingData(SimStruct* model, uint8_t* at) {
  std::memcpy(at, Vorn_GetTimingPtr(model), kTimingImage);
  return kTimingImage;
}

int VornSnapshot_Take_UserData(uint8_t* at) {
  VornByteWriter writer{at, at + VornSnapshot_SizeOf_UserData()};
  for (const VornSnapshotElement* e = snapshot.elements; e != nullptr; e = e->next) {
    writer.text(e->name, sizeof e->name);
    writer.value<int32_t>(e->size);
    writer.put(e->data, static_cast<size_t>(e->size));
  }
  return writer.ok ? static_cast<int>(writer.at - at) : 0;
}

// Copies the sections back in the order VornSnapshot_Take_ModelData wrote them. It has no end
// bound of its own, so the caller must pass a section that parse has accepted.
int VornSnapshot_Restore_ModelData(SimStruct* model, const uint8_t* at) {
  const Sections s = sectionsOf(model);
  const uint8_t* cursor = at;
  auto copy = [&cursor](void* live, int size) {
    if (live != nullptr && size > 0) std::memcpy(live, cursor, static_cast<size_t>(size));
    // The cursor moves even when the model has no live area for the section; otherwise the next
    // copy would read the skipped section's bytes.
    cursor += size;
  };
  copy(Vorn_rtmGetDefaultParam(model), s.parameters);
  copy(Vorn_rtmGetBlockIO(model), s.outputs);
  copy(Vorn_rtmGetContStates(model), s.contStates);
  copy(Vorn_rtmGetZcSignalValues(model), s.zeroCrossings);
  if (Vorn_rtmGetContStateDisabled(model) != nullptr && s.disabled > 0) {
    std::memcpy(Vorn_rtmGetContStateDisabled(model), cursor, static_cast<size_t>(s.disabled / 8));
  }
  cursor += s.disabled;
  VornSnapshot_Copy_ModelData(cursor, model);
  cursor += kModelDataImage;  // by the section's size, not by what the copy took
  return static_cast<int>(cursor - at);
}

int VornSnapshot_Restore_TimingData(SimStruct* model, const uint8_t* at) {
  VornSnapshot_Copy_TimingData(at, model);
  return kTimingImage;
}

int VornSnapshot_Restore_DWorkData(SimStruct* model, const uint8_t* at) {
  if (Vorn_rtmGetDWork(model) != nullptr && vornSizeDwork > 0) VornSnapshot_Copy_DWork(at, Vorn_rtmGetDWork(model));
  // Returns the section's size even if nothing was copied.
  return std::max(vornSizeDwork, 0);
}

// Pairs stored and registered elements by position, not by name, so elements must be registered in
// the same order as when the file was taken. Surplus stored elements are ignored, and surplus
// registered ones keep their current data.
int VornSnapshot_Restore_UserData(const uint8_t* at, const uint8_t* end) {
  VornByteReader reader{at, end};
  for (VornSnapshotElement* e = snapshot.elements; e != nullptr && reader.ok && reader.at < reader.end; e = e->next) {
    const char* name = reader.text();
    const int32_t size = reader.value<int32_t>();
    const uint8_t* data = reader.take(static_cast<size_t>(std::max(size, 0)));
    if (!reader.ok) break;
    // The registered name is replaced by the stored one, so a later take writes the name that came
    // from the file.
    copyText(e->name, sizeof e->name, name, std::strlen(name));
    // A stored size of 12 for an 8-byte element copies 8 bytes, and the reader has already passed
    // all 12. A stored size of 4 leaves the last 4 bytes of the element unchanged.
    std::memcpy(e->data, data, static_cast<size_t>(std::min(size, e->size)));  // at most its own size
  }
  return static_cast<int>(reader.at - at);
}

// ---------------------------------------------------------------------------------------------
// Requests

int VornSnapshot_Recv(void*, void* request, uint32_t length) {
  // Cleared for every request, so that the first feedback after it carries origin 0 and later ones
  // -1.
  snapshot.feedbackSent = 0;
  snapshot.initialRestore = 0;
  if (request == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Data pointer invalid");
    return -1;
  }
  const auto* bytes = static_cast<const uint8_t*>(request);
  if (length < VORN_SNAPSHOT_OFF_NAME) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Snapshot: request of %u bytes is shorter than its head", length);
    return -1;
  }
  uint16_t numbered, command, number;
  // The fields are copied out byte by byte because the payload need not be aligned for 16-bit
  // access.
  std::memcpy(&numbered, bytes, 2);
  std::memcpy(&command, bytes + 2, 2);
  std::memcpy(&number, bytes + 6, 2);
  // Any command other than a take is handled as a restore.
  const bool take = command == VORN_SNAPSHOT_TAKE;
  if (snapshotEnabled == 0) {
    if (take) {
      VornSnapshot_Feedback(VORN_SNAPSHOT_TAKE, kDisabledError, "Snapshot not taken because snapshot is disabled.");
      stepWarning("Snapshot not taken. Snapshot disabled");
    } else {
      VornSnapshot_Feedback(VORN_SNAPSHOT_RESTORE, kDisabledError, "Snapshot not restored because snapshot is disabled.");
      stepWarning("Snapshot not restored. Snapshot disabled");
    }
    return 0;
  }
  // A snapshot in progress keeps its name and comment (the sender may be writing its file).
  if (VornStatus_Get(StatusLocal, VORN_STATUS_SNAPSHOT) != 0 || statusSnapshot != 0) {
    VornSnapshot_Feedback(take ? VORN_SNAPSHOT_TAKE : VORN_SNAPSHOT_RESTORE, kBusyError,
                          "A snapshot command is currently in progress. Try again later");
    stepWarning("A snapshot command is currently in progress. Try again later");
    return 0;
  }
  // The name and the comment are bounded by what arrived and by their fields.
  char name[VORN_SNAPSHOT_NAME_SIZE + 1];
  // The subtraction can't wrap, because shorter requests were turned away above. A request that
  // ends exactly at the name offset gives an empty name.
  const uint32_t nameRoom = std::min<uint32_t>(length - VORN_SNAPSHOT_OFF_NAME, VORN_SNAPSHOT_NAME_SIZE);
  copyText(name, sizeof name, reinterpret_cast<const char*>(bytes + VORN_SNAPSHOT_OFF_NAME),
           strnlen(reinterpret_cast<const char*>(bytes + VORN_SNAPSHOT_OFF_NAME), nameRoom));
  char path[sizeof snapshot.fileName];
  // A name that starts with '/' is used as it is; any other is placed under the model's path.
  if (name[0] == '/') {
    join(path, sizeof path, {name});
  } else {
    join(path, sizeof path, {originalModelPath, "/", name});
  }
  char full[sizeof snapshot.fileName];
  // Makes the final name start at the root even when the model's path has no leading slash.
  const char* slash = path[0] == '/' ? "" : "/";
  if (take) {
    const unsigned taken = snapshot.counter;
    // A number from the host can select an earlier snapshot but can't run ahead of the counter.
    // With the counter at 3, number 2 gives "_2.snap" and number 7 gives "_3.snap".
    const unsigned chosen = numbered != 0 ? std::min<unsigned>(taken, number) : taken;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_%u.snap", chosen);
    join(full, sizeof full, {slash, path, suffix});
    if (length > VORN_SNAPSHOT_OFF_COMMENT) {
      const char* comment = reinterpret_cast<const char*>(bytes + VORN_SNAPSHOT_OFF_COMMENT);
      copyText(snapshot.comment, sizeof snapshot.comment, comment, strnlen(comment, length - VORN_SNAPSHOT_OFF_COMMENT));
    } else {
      // Clears the previous comment, which would otherwise be stored in this snapshot too.
      snapshot.comment[0] = '\0';
    }
    snapshot.numbered = numbered;
  } else {
    join(full, sizeof full, {slash, path});
  }
  // Testing the length now lets the host be told at once. On failure neither snapshot.fileName nor
  // snapshotCommand has been changed, so no take starts.
  if (take && !nameForSender(full)) {
    VornSnapshot_Feedback(VORN_SNAPSHOT_TAKE, 1, "Snapshot file name is too long.");
    return 0;
  }
  join(snapshot.fileName, sizeof snapshot.fileName, {full});
  // Set last, when the name and comment are complete. The copying itself is done by
  // VornSnapshot_Take or VornSnapshot_Restore.
  snapshotCommand = take ? VORN_SNAP_TAKE_REQUESTED : VORN_SNAP_RESTORE_REQUESTED;
  return 0;
}

int VornSnapshot_Init_FileName(void*) {
  setBaseNames();
  return 1;
}

int VornSnapshot_Alloc(CS_Client* client) {
  // With snapshots disabled, frame 0 has no image room, but the client is still registered so that
  // feedback can tell the host about it.
  const int room = snapshotEnabled != 0 ? snapshot.imageRoom : 0;
  const int feedback = VORN_SNAPSHOT_FEEDBACK_ROOM * CS_QueueLength(kSnapshotKind);
  *client = CS_Client{};
  client->kind = kSnapshotKind;
  client->frameCount = 2;
  client->dataSize = room + feedback;
  snapshot.feedbackSent = 1;
  const int result = CS_Register(0, 0, client, 1);
  if (result != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornSnapshot_Alloc : error %d registering", result);
    client->state = 0;
    return -1;
  }
  gDataSize = client->dataSize;
  // Frame 0 holds the image, frame 1 the feedback: their sizes differ, so frame 1 starts behind
  // frame 0's room (the buffer has 642 bytes beside its data for the two control blocks).
  CS_ClientHeader* header = client->header;
  CS_MainMem* memory = client->mainMem;
  header->kind = kSnapshotKind;
  header->triggerMode = 1;
  uint8_t* start = header->frames[0].start;
  // Rounds the offset from frame 0 up to the next multiple of the alignment, which must be a power
  // of two for the mask to work. With an alignment of 64, an offset of 1000 would become 1024.
  uint8_t* second = start + ((CS_FRAME_CONTROL_SIZE + static_cast<size_t>(room) + CS_FRAME_ALIGN - 1) & ~(CS_FRAME_ALIGN - 1));
  const int sizes[2] = {room, feedback};
  for (int f = 0; f < 2; ++f) {
    CS_FrameRecord& frame = header->frames[f];
    frame.index = f;
    frame.targetCommand = f == 0 ? 4 : 0;
    frame.frameSize = sizes[f];
    frame.frameLength = sizes[f];
    frame.valueLength = sizes[f];
    frame.startOffset = 0;
  }
  // The start of frame 1 is held in three places, the shared header, the client and the main
  // memory's table. All three have to be moved together.
  header->frames[1].start = second;
  client->frames[1] = second;
  memory->framePointers[kSnapshotKind][1] = second;
  auto* control = reinterpret_cast<FrameControlBlock*>(second);
  // Equal counters mean that no release is waiting to be taken.
  control->releasedCount = 0;
  control->takenCount = 0;
  VornTargetRequest_SetClientBuf(0, kSnapshotKind);
  VornTargetRequest_SetClientBuf(1, kSnapshotKind);
  return 0;
}

// Returns 1 on success, also when snapshots are disabled, -1 when registration fails and 12 when
// the restore buffer can't be allocated.
int VornSnapshot_Init(SimStruct* model) {
  if (snapshotEnabled != 0) {
    const char* only = std::getenv("SNAPSHOT_PARAMETER_ONLY");
    snapshot.parametersOnly = only != nullptr && strcasecmp(only, "ON") == 0 ? 1 : 0;
    if (snapshot.parametersOnly != 0) VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Snapshot will restore parameters only.");
    snapshot.counter = 1;
    setBaseNames();
    // The room is fixed here, so elements registered later have only the allowance to draw on. The
    // allowance also covers the comment, its terminator, two doubles and the 13 bytes subtracted
    // here: a comment of 100 characters uses 100 + 1 + 16 + 13 = 130 bytes of it.
    snapshot.imageRoom = VornSnapshot_SizeOf_TimingData(model) + std::max(vornSizeDwork, 0) + VornSnapshot_SizeOf_CheckSum(model) -
                         13 + VornSnapshot_SizeOf_ModelData(model) + VornSnapshot_SizeOf_UserData() +
                         VORN_SNAPSHOT_ALLOWANCE;
  }
  if (VornSnapshot_Alloc(&snapshot.client) != 0) return -1;
  if (snapshotEnabled == 0) return 1;
  snapshot.image = snapshot.client.header->frames[0].start + CS_FRAME_CONTROL_SIZE;
  // Releases the buffer of an earlier initialization; on the first call the pointer is null and
  // free does nothing.
  std::free(snapshotData);
  snapshotData = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(gDataSize)));
  if (snapshotData == nullptr) {
    std::printf("VornSnapshot, line:%d, memory allocation error\n", 373);
    return 12;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Take

int VornSnapshot_Take(SimStruct* model, int kind, uint8_t initial) {
  if (kind != 1) return statusSnapshot;
  if (snapshot.image == nullptr || snapshot.client.header == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "SNAPSHOT: not initialized; snapshot not taken");
    statusSnapshot = VORN_SNAP_FAILED;
    return statusSnapshot;
  }
  const uint64_t start = ClockCycles();
  // Adds up the whole image before anything is written, because the section writers below don't
  // know where the frame ends. The 16 bytes are the step counter and the calculation step.
  const int needed = static_cast<int>(strnlen(snapshot.comment, sizeof snapshot.comment)) + 1 + 16 +
                     VornSnapshot_SizeOf_CheckSum(model) + VornSnapshot_SizeOf_ModelData(model) + kTimingImage +
                     std::max(vornSizeDwork, 0) + VornSnapshot_SizeOf_UserData();
  if (needed > snapshot.imageRoom) {
    VORN_ERROR(VORN_LEVEL_ALWAYS,
               "Snapshot internal error: memory copy range (%d) is larger than memory allocation (%d). Please report this error.%d",
               needed, snapshot.imageRoom, 0);
    statusSnapshot = VORN_SNAP_FAILED;
    return statusSnapshot;
  }
  if (!nameForSender(snapshot.fileName)) {
    statusSnapshot = VORN_SNAP_FAILED;
    return statusSnapshot;
  }
  VornByteWriter writer{snapshot.image, snapshot.image + snapshot.imageRoom};
  writer.text(snapshot.comment, sizeof snapshot.comment);
  writer.value<double>(stepCount());
  writer.value<double>(memRT != nullptr ? memRT->calculationStep : 0.0);
  // Each call returns the bytes it wrote, and the next section starts right behind them. The order
  // must stay the one that parse reads.
  writer.at += VornSnapshot_Take_CheckSum(model, writer.at);
  writer.at += VornSnapshot_Take_ModelData(model, writer.at);
  writer.at += VornSnapshot_Take_TimingData(model, writer.at);
  writer.put(Vorn_rtmGetDWork(model), static_cast<size_t>(std::max(vornSizeDwork, 0)));
  writer.at += VornSnapshot_Take_UserData(writer.at);

  CS_ClientHeader* header = snapshot.client.header;
  header->frames[0].targetCommand = 4;
  // Shortens the frame to the bytes written, so the unused part of the room stays out of the file.
  header->frames[0].frameLength = static_cast<int32_t>(writer.at - snapshot.image);  // the file is the image
  header->currentFrame = 0;
  // Queued only after the image, its length and the file name are complete. From here until the
  // release is seen, frame 0 must not be written again.
  CS_PushRequest(snapshot.client.mainMem->lowRing, kSnapshotKind, header->frames[0].index);
  // Advances with each queued take, also when the host chose the number itself.
  snapshot.counter++;
  if (statusSnapshot == VORN_SNAP_TAKE_NOW) statusSnapshot = VORN_SNAP_TAKING;

  // Cycles divided by MHz give microseconds: 3,000,000 cycles at 3000 MHz are 1000 us. With an
  // unknown clock speed, or a take below 1 us, the result is 0 and no message is printed.
  const int duration = cpuSpeedMhz > 0 ? static_cast<int>((ClockCycles() - start) / static_cast<uint64_t>(cpuSpeedMhz)) : 0;
  if (duration != 0) {
    if (initial != 0) {
      VORN_INFO(VORN_LEVEL_ALWAYS, "Snapshot taken (%s).", baseOf(snapshot.fileName));
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Estimated time to take a snapshot = %d us.", duration);
    } else {
      VORN_INFO(VORN_LEVEL_ALWAYS, " [%.0f]: Snapshot taken (%s), duration = %d us.", stepCount(), baseOf(snapshot.fileName),
                duration);
    }
  }
  return statusSnapshot;
}

namespace {

// After the sender released the image: taken when it wrote the file whole, failed otherwise (it
// said why, and left no file under the name).
void settleTake(FrameControlBlock* control) {
  if (std::atomic_ref<int32_t>(control->fileHandle).load(std::memory_order_acquire) == VORN_FILE_FAILED) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "SNAPSHOT: the snapshot file could not be written (%s)", snapshot.fileName);
    statusSnapshot = VORN_SNAP_FAILED;
    return;
  }
  statusSnapshot = VORN_SNAP_TAKEN;
}

}  // namespace

// Polls without blocking. A difference between the counters means the sender has released the
// frame; adding 1 to the taken count consumes that release, so the same take isn't settled twice.
int VornSnapshot_IsDone() {
  FrameControlBlock* control = imageControl();
  if (control == nullptr) return statusSnapshot;
  std::atomic_ref<int32_t> released(control->releasedCount), taken(control->takenCount);
  if (released.load(std::memory_order_acquire) != taken.load(std::memory_order_acquire)) {
    taken.fetch_add(1, std::memory_order_acq_rel);
    settleTake(control);
  }
  return statusSnapshot;
}

int VornSnapshot_WaitIsDone() {
  FrameControlBlock* control = imageControl();
  if (control == nullptr) return -1;
  // The extended limit is 300000 ms, which is five minutes.
  const int limit = VornTimeoutExt != 0 ? 300000 : VORN_REQUEST_DONE_TIMEOUT_MS;
  if (VornWaitForRequestDone(&control->releasedCount, &control->takenCount, limit) != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "SNAPSHOT: the snapshot file was not written within %d ms (%s)", limit, snapshot.fileName);
    statusSnapshot = VORN_SNAP_FAILED;
    return -1;
  }
  settleTake(control);
  return statusSnapshot == VORN_SNAP_TAKEN ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// Restore

int VornSnapshot_RestorePrep(SimStruct* model) {
  FILE* file = std::fopen(snapshot.fileName, "rb");
  if (file == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "SNAPSHOT: Cannot open snapshot file.  FILENAME = %s", snapshot.fileName);
    if (statusSnapshot == VORN_SNAP_RESTORE_REQUESTED) statusSnapshot = VORN_SNAP_FAILED;
    return statusSnapshot;
  }
  struct stat info {};
  // A failed size query gives -1, which can never equal the bytes read, so it ends in the same
  // read error as a short read.
  const long length = VornSys_Fstat(fileno(file), &info) == 0 ? static_cast<long>(info.st_size) : -1;
  // The read stops at the buffer's size. A longer file then fails the length comparison below
  // instead of being restored in part.
  gRead = snapshotData != nullptr ? static_cast<int32_t>(std::fread(snapshotData, 1, static_cast<size_t>(gDataSize), file)) : 0;
  std::fclose(file);
  if (length != gRead) {
    char detail[4200];
    std::snprintf(detail, sizeof detail, "FILENAME = %s. read returns %d instead of expected value %ld", snapshot.fileName, gRead,
                  length);
    return failRestore("SNAPSHOT: Cannot read snapshot file.", detail);
  }
  Image image{};
  switch (parse(model, snapshotData, gRead, &image)) {
    case Check::Solver:
      return failRestore("SNAPSHOT: Snapshot file is not compatible with this model (different solvers).");
    case Check::Sizes:
      return failRestore("SNAPSHOT: Snapshot file is not compatible with this model (different sizes).");
    case Check::Corrupt:
      return failRestore("SNAPSHOT: Snapshot file is corrupted: a section runs past its end.");
    case Check::Fits:
      break;
  }
  if (statusSnapshot == VORN_SNAP_RESTORE_REQUESTED) statusSnapshot = VORN_SNAP_READY_TO_RESTORE;
  return statusSnapshot;
}

int VornSnapshot_Restore(SimStruct* model) {
  Image image{};
  // Parsing again proves that the buffer still holds a file that fits the model. After
  // VornSnapshot_Close, or before any preparation, it fails here and the model stays untouched.
  if (snapshotData == nullptr || parse(model, snapshotData, gRead, &image) != Check::Fits) {
    return failRestore("SNAPSHOT: no checked snapshot file to restore.");
  }
  copyText(snapshot.comment, sizeof snapshot.comment, image.comment, std::strlen(image.comment));
  if (memRT != nullptr) {
    // Comment, step counter and calculation step are restored in parameters-only mode as well. The
    // counter is stored atomically, so a concurrent atomic reader can't see a half-written value.
    std::atomic_ref<double>(*RtShMem_StepCounter(memRT)).store(image.stepCounter, std::memory_order_relaxed);
    memRT->calculationStep = image.calculationStep;
  }
  const Sections s = sectionsOf(model);
  if (s.parameters > 0 && Vorn_rtmGetDefaultParam(model) != nullptr) {
    std::memcpy(Vorn_rtmGetDefaultParam(model), image.parameters, static_cast<size_t>(s.parameters));
  }
  // The parameters have been copied already, so parameters-only mode ends here. Otherwise
  // VornSnapshot_Restore_ModelData starts at the parameters again, since they are the first part
  // of its section.
  if (snapshot.parametersOnly == 0) {
    // Each section from where the parser found it: the cursor never follows a copy's count.
    const int modelData = VornSnapshot_Restore_ModelData(model, image.parameters);
    if (modelData != VornSnapshot_SizeOf_ModelData(model)) {
      VORN_INFO(VORN_LEVEL_ALWAYS, "ERROR: restored Model data size is incorrect. Data may have been corrupted.");
    }
    VornSnapshot_Restore_TimingData(model, image.timing);
    VornSnapshot_Restore_DWorkData(model, image.dwork);
    VornSnapshot_Restore_UserData(image.users, image.end);
  }
  if (statusSnapshot == VORN_SNAP_RESTORE_NOW) statusSnapshot = VORN_SNAP_RESTORED;
  return statusSnapshot;
}

// ---------------------------------------------------------------------------------------------
// Feedback, elements

int VornSnapshot_Feedback(int command, int error, const char* message) {
  if (VornMaster == 0) return 0;
  CS_ClientHeader* header = snapshot.client.header;
  if (snapshot.client.state != 1 || header == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Snapshot: client not registered, feedback %d not sent", command);
    return -8;
  }
  uint8_t record[VORN_SNAPSHOT_FEEDBACK_ROOM] = {};
  auto* head = reinterpret_cast<TargetMsgHeader*>(record);
  const size_t room = sizeof record - 40;
  // Longer messages are cut. The zero-filled record supplies the terminator, which messageLength
  // counts: a text of 31 characters gives a data length of 32 and a chunk length of 72 with the
  // 40-byte header.
  const size_t length = message != nullptr ? strnlen(message, room - 1) : 0;
  const int32_t messageLength = message != nullptr ? static_cast<int32_t>(length + 1) : 0;
  head->kind = kSnapshotKind;
  head->command = static_cast<int16_t>(command);
  head->origin = static_cast<int16_t>(snapshot.feedbackSent != 0 ? -1 : 0);  // u16 0xFFFF after the first
  head->value = static_cast<int16_t>(error);
  head->marker = 1;
  head->dataLength = messageLength;
  head->chunkLength = messageLength + 40;
  if (message != nullptr) std::memcpy(record + 40, message, length);
  snapshot.feedbackSent = 1;
  // Selects the feedback frame before sending, because a take leaves frame 0 as the current one.
  header->currentFrame = 1;
  header->frames[1].targetCommand = 0;
  return CS_RequestSendData(record, &snapshot.client);
}

// Keeps the caller's pointer, not a copy of the data, so the memory must stay valid until
// VornSnapshot_Close. Register before VornSnapshot_Init, so that the element is counted in the
// image room.
int VornSnapshotRegister(void* data, int size, const char* name) {
  if (snapshotEnabled == 0 || data == nullptr || size < 0 || name == nullptr) return -1;
  auto* element = static_cast<VornSnapshotElement*>(std::calloc(1, sizeof(VornSnapshotElement)));
  if (element == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornSnapshotRegister: INVALID ELEMENT IN THE FILE");
    return -1;
  }
  element->data = data;
  element->size = size;
  copyText(element->name, sizeof element->name, name, std::strlen(name));
  // Appending at the tail keeps the registration order, on which VornSnapshot_Restore_UserData
  // relies to pair elements with stored data.
  VornSnapshotElement** tail = &snapshot.elements;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = element;
  return 1;
}

int VornSnapshotSkipBlock(const char*) { return 0; }

void VornSnapshot_Close() {
  std::free(snapshotData);
  snapshotData = nullptr;
  gRead = 0;
  VornSnapshotElement* element = snapshot.elements;
  while (element != nullptr) {
    // The next pointer is read before the element is freed. The element's data isn't freed, as it
    // belongs to whoever registered it.
    VornSnapshotElement* next = element->next;
    std::free(element);
    element = next;
  }
  snapshot.elements = nullptr;
  snapshot.client = CS_Client{};
  // With the image pointer null, VornSnapshot_Take refuses to run until VornSnapshot_Init has been
  // called again.
  snapshot.image = nullptr;
}
