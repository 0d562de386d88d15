// Acquisition per step: each registered group applies its pending parameters at safe moments,
// runs its frame state machine, samples its signals at its decimation into the frame written in
// place in its client buffer, and queues the filled low-water chunks for the sender. Runs inside
// the real-time step: nothing is allocated, nothing blocks, no file is touched.
#include <sys/io.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "hostlink/acq/acq_groups.h"
#include "hostlink/probe_ctrl.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "infrastructure/entry_points.h"
#include "rtcore/command_line.h"
#include "rtcore/model_glue.h"
#include "rtcore/monitoring.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"

namespace {

constexpr int kProbeAcquisition = VORN_MON_DATA_ACQUISITION;
constexpr int kProbeNewAcquisition = VORN_MON_NEW_DATA_ACQUISITION;
constexpr unsigned short kTimingPort = 0x378;

// Views a plain control word as an atomic, so the counts that the sender also changes can be read
// and written with ordering without changing the record's layout.
template <typename T>
std::atomic_ref<T> shared(T& word) {
  return std::atomic_ref<T>(word);
}

// True on the steps where subsystems sharing a group act together. With statusDecimation 4 that is
// each fourth advance, when statusStep is back at 0; a value of 1 or less makes every step a
// boundary.
bool boundary(const AcqGroup& group) {
  return group.statusDecimation <= 1 || group.statusStep % group.statusDecimation == 0;
}

// Counts modulo statusDecimation, so a value of 3 gives 0, 1, 2, 0. Without a decimation the
// counter stays at 0.
void advanceStatusStep(AcqGroup& group) {
  group.statusStep = group.statusDecimation > 1 ? (group.statusStep + 1) % group.statusDecimation : 0;
}

// The size counts values, not bytes: 4 columns of 100 samples make 400. It is also the modulus of
// every ring index, so callers must keep it above zero.
int ringSize(const AcqGroup& group) { return group.nbColumns * group.samplesPerFrame; }

CS_ClientHeader* headerOf(AcqGroup& group) { return group.client.header; }

CS_FrameRecord* currentRecord(AcqGroup& group) {
  CS_ClientHeader* header = headerOf(group);
  return header != nullptr ? &header->frames[group.currentFrame] : nullptr;
}

// A missing record counts as a console slot, and so do the open and close types; just
// VORN_ACQ_SLOT_FILE selects the headerless file layout.
bool consoleSlot(AcqGroup& group) {
  const CS_FrameRecord* record = currentRecord(group);
  return record == nullptr || record->targetCommand != VORN_ACQ_SLOT_FILE;
}

// The values of the current frame: behind the header and ids of a console frame, at the file
// write position of a file slot.
double* ringBase(AcqGroup& group) {
  // In a console frame with 3 id pairs the values start 26 + 24 = 50 bytes into the frame, which
  // is why they may be unaligned. In a file slot, writeSlot is a byte offset that moves on by one
  // chunk after each queued frame.
  uint8_t* frame = VornAcq_FrameStart(group, group.currentFrame);
  if (frame == nullptr) return nullptr;
  if (!consoleSlot(group)) return reinterpret_cast<double*>(frame + headerOf(group)->writeSlot);
  return reinterpret_cast<double*>(frame + sizeof(AcqFrameHeader) + 8 * static_cast<size_t>(group.nbHeaderIds));
}

AcqFrameHeader* frameHeader(AcqGroup& group) {
  return reinterpret_cast<AcqFrameHeader*>(VornAcq_FrameStart(group, group.currentFrame));
}

// The ring holds doubles at 8-byte steps from an address that need not be aligned.
double loadValue(const double* ring, int index) {
  double value;
  std::memcpy(&value, ring + index, sizeof value);
  return value;
}
void storeValue(double* ring, int index, double value) { std::memcpy(ring + index, &value, sizeof value); }

// Moves the time of the oldest sample when that sample is overwritten or dropped. A file slot has
// values where the header would be, so it is left alone; the stamp sits at packed offset 10 and is
// therefore copied with memcpy.
void addToStamp(AcqGroup& group, double delta) {
  AcqFrameHeader* header = frameHeader(group);
  if (header == nullptr || !consoleSlot(group)) return;
  double stamp;
  std::memcpy(&stamp, &header->firstStamp, sizeof stamp);
  stamp += delta;
  std::memcpy(&header->firstStamp, &stamp, sizeof stamp);
}

// Distance between two samples in the stamp's unit. With a base repeat factor of 4 and a requested
// decimation of 8, applyDecimation stores 2, and 2 x 4 gives 8 again.
double sampleStamp(const AcqGroup& group) { return static_cast<double>(group.decimation) * group.baseRepeatFactor; }

// The flag is raised in this subsystem's own record, while the state machine tests StatusLocal.
// The two differ until the exchange fed by endOfWalk has brought the flag back.
void raiseStarted(int g) { VornAcq_RaiseBit(*pStatusAcqSync, g, VORN_ACQ_BIT_STARTED); }
void clearStarted(int g) { VornAcq_ClearBit(*pStatusAcqSync, g, VORN_ACQ_BIT_STARTED); }

// Both references are double pointers, and the trigger code reads them as **ref, so the outer and
// the inner pointer of signal and level are checked before any evaluation.
bool hasTriggerSignal(const AcqGroup& group) {
  return group.triggerSignalRef != nullptr && *group.triggerSignalRef != nullptr && group.triggerLevelRef != nullptr &&
         *group.triggerLevelRef != nullptr;
}

// The live row: the step time first for a file slot, then the fixed and the dynamic signals.
void liveRow(AcqGroup& group, double* row) {
  // The column order must match nbColumns, which is fixed plus dynamic signals plus toFile. A null
  // signal still fills its column with 0.0, so the later columns do not shift.
  int column = 0;
  // stepTime was set at the end of the previous step's walk as model time plus one fixed step.
  if (group.toFile != 0) row[column++] = LD.stepTime;
  for (int i = 0; i < group.nbFixedSignals + group.nbDynSignals; ++i) {
    const double* signal = group.signals[i];
    row[column++] = signal != nullptr ? *signal : 0.0;
  }
}

// ---------------------------------------------------------------------------------------------
// Writing a sample

void writeHeader(AcqGroup& group) {
  // The fields are built in an aligned local and copied as a block, since the frame may be
  // unaligned; the value initialisation also provides the zero reserved bytes. The id pairs follow
  // directly, where ringBase expects to skip them.
  AcqFrameHeader* header = frameHeader(group);
  if (header == nullptr) return;
  AcqFrameHeader fields{};
  fields.decimation = static_cast<uint32_t>(group.decimation);
  fields.nbFixedSignals = static_cast<uint16_t>(group.nbFixedSignals);
  // Without id pairs the count of dynamic signals is sent as 0, even if the frame has dynamic
  // columns.
  fields.nbDynSignals = static_cast<uint16_t>(group.nbHeaderIds > 0 ? group.nbDynSignals : 0);
  fields.nbHeaderIds = static_cast<uint16_t>(group.nbHeaderIds);
  fields.firstStamp = LD.passCounter * group.baseRepeatFactor;
  std::memcpy(header, &fields, sizeof fields);
  if (group.nbHeaderIds > 0 && group.headerIds != nullptr) {
    std::memcpy(reinterpret_cast<uint8_t*>(header) + sizeof fields, group.headerIds, 8u * static_cast<size_t>(group.nbHeaderIds));
  }
}

// Checks the write position against the length prepareFrame stored. For 2 columns, 10 samples and
// no ids, the length is 186, and index 21 is the first refused (8 x 21 + 18 = 186). As writeRow
// wraps the index at the ring size, this trips when ring and stored length no longer agree.
bool overflows(AcqGroup& group) {
  const CS_FrameRecord* record = currentRecord(group);
  const int64_t length = record != nullptr ? record->frameLength : 0;
  if (consoleSlot(group)) return 8 * (int64_t{group.writeIndex} + group.nbHeaderIds) + 18 >= length;
  return 8 * int64_t{group.writeIndex} - 8 >= length;
}

// Row buffer B keeps the values each write overwrites, unless the row comes from B itself.
void writeRow(AcqGroup& group, const double* row) {
  // Until the ring is full, valuesWritten grows; from then on each value written also pushes
  // oldestIndex forward. With a ring of 6 values, the eighth write leaves valuesWritten at 6 and
  // both writeIndex and oldestIndex at 2.
  double* ring = ringBase(group);
  const int size = ringSize(group);
  const bool keepOverwritten = row != group.rowBufferB;
  bool wrappedNow = false;
  for (int repeat = 0; repeat < group.repeatFactor; ++repeat) {
    for (int column = 0; column < group.nbColumns; ++column) {
      if (keepOverwritten) group.rowBufferB[column] = loadValue(ring, group.writeIndex);
      storeValue(ring, group.writeIndex, row[column]);
      group.writeIndex = (group.writeIndex + 1) % size;
      if (group.valuesWritten < size) {
        group.valuesWritten++;
      } else {
        group.oldestIndex = (group.oldestIndex + 1) % size;
        group.wrapped = 1;
        wrappedNow = true;
      }
    }
  }
  // All repeats of a row form one sample, so the stamp moves once per call and not once per
  // overwritten value.
  if (wrappedNow) addToStamp(group, sampleStamp(group));
}

void countChunks(AcqGroup& group) {
  // With 2 columns, 10 samples and a low-water mark of 4, a chunk is 8 values. The full ring of 20
  // gives 2 whole chunks plus one for the remainder; if 2 are already queued, 1 is ready.
  const int size = ringSize(group);
  group.frameComplete = group.valuesWritten >= size ? 1 : 0;
  const int chunk = group.nbColumns * std::max(group.lowWaterMark, 1);
  int ready = group.valuesWritten / chunk - group.chunksQueued;
  if (group.frameComplete != 0 && group.valuesWritten % chunk != 0) ready++;
  // The difference can fall below zero when more chunks were queued than the current chunk size
  // accounts for, so it is held at 0.
  group.chunksReady = std::max(ready, 0);
}

}  // namespace

// Takes either a live row, when the decimation is due, or the rows kept from the previous frame.
// Kept rows bypass the countdown because they were sampled earlier. The caller must have run
// prepareFrame, which sets the record length and resets the indexes used here.
void acq_one_data(AcqTable&, AcqGroup& group, int g, int* error) {
  if (group.nbFixedSignals + group.nbDynSignals == 0 && group.pendingRows == 0) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Please report acquisition warning 1 for group %d", g + 1);
  }
  if (group.pendingRows == 0) {
    // prepareFrame starts the countdown at 1, so the first call samples at once. With decimation 5
    // the samples then fall on calls 1, 6 and 11.
    group.decimationCountdown -= 1.0;
    if (group.decimationCountdown > 0.0) {
      advanceStatusStep(group);
      return;
    }
  }
  group.nbColumns = group.nbFixedSignals + group.nbDynSignals + group.toFile;
  // An empty ring must not reach writeRow or countChunks, where the ring size and the column count
  // are divisors.
  if (ringBase(group) == nullptr || group.nbColumns <= 0 || ringSize(group) <= 0) return;
  // The rows of this call, oldest first.
  const double* rows[2] = {nullptr, nullptr};
  int count = 1;
  if (group.pendingRows == 0) {
    liveRow(group, group.rowBufferA);
    rows[0] = group.rowBufferA;
  } else {
    if (group.pendingRows > 2) VORN_ERROR(VORN_LEVEL_ALWAYS, "Frame data error.");
    if (group.pendingRows >= 2) {
      // Row B is the older of the two and has to go first, also because writing row A then uses
      // buffer B to save the values it overwrites.
      rows[0] = group.rowBufferB;
      rows[1] = group.rowBufferA;
      count = 2;
    } else {
      rows[0] = group.rowBufferA;
    }
  }
  int written = 0;
  for (int r = 0; r < count; ++r) {
    // Pending rows are not written into a complete frame: they wait for the next one.
    if (group.pendingRows > 0 && group.valuesWritten >= ringSize(group)) break;
    // The check precedes the write, so a refused row changes nothing in the frame; clearing active
    // makes walkGroup skip the group from then on.
    if (overflows(group)) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Acquisition group %d error: stopped", g + 1);
      group.active = 0;
      *error = 1;
      return;
    }
    // The header goes in with the first row, so its stamp takes the pass counter of that moment.
    // Restarting statusStep here aligns the boundaries with the start of the frame.
    if (group.valuesWritten == 0 && consoleSlot(group)) {
      writeHeader(group);
      group.statusStep = 0;
    }
    writeRow(group, rows[r]);
    advanceStatusStep(group);
    ++written;
  }
  if (group.pendingRows > 0) group.pendingRows = count - written;  // what is left is row A
  // The countdown restarts once no kept row is left. If row A is still waiting, the next call
  // skips the countdown and writes it.
  if (group.pendingRows == 0) group.decimationCountdown = group.decimation;
  countChunks(group);
}

// ---------------------------------------------------------------------------------------------
// Slots

uint8_t* VornAcq_FrameStart(AcqGroup& group, int slot) {
  // Returns null for a buffer without header, a slot number out of range or a slot without memory;
  // ringBase passes that null on to its callers.
  CS_ClientHeader* header = headerOf(group);
  if (header == nullptr || slot < 0 || slot >= CS_MAX_FRAMES || header->frames[slot].start == nullptr) return nullptr;
  return header->frames[slot].start + VORN_ACQ_FRAME_OFFSET;
}

// The counts are shared with the sender, which releases a slot by one increment.
bool VornAcq_SlotFree(AcqGroup& group, int slot) {
  // After a take both counts are 0 and the slot reads as busy; one increment by the sender makes
  // them 1 and 0, hence free. A slot without a control block is reported as busy.
  FrameControlBlock* control = VornAcq_SlotControl(group, slot);
  return control != nullptr &&
         shared(control->releasedCount).load(std::memory_order_acquire) != shared(control->takenCount).load(std::memory_order_acquire);
}

int VornAcq_FileChunksOutstanding(AcqGroup& group) {
  FrameControlBlock* control = VornAcq_SlotControl(group, group.currentFrame);
  if (control == nullptr) return 0;
  // The release count restarts at 0 when the slot is taken, so it equals the chunks written since
  // then. With 5 pushed and 3 released, 2 are outstanding. The lower bound of 0 covers releases
  // that belong to no chunk, such as the one for an open.
  const int32_t written = shared(control->releasedCount).load(std::memory_order_acquire);
  return std::max(group.fileChunksPushed - written, 0);
}

void VornAcq_TakeSlot(AcqGroup& group, int slot) {
  FrameControlBlock* control = VornAcq_SlotControl(group, slot);
  if (control == nullptr) return;
  group.fileChunksPushed = 0;  // file chunks live in the one slot a file group has
  // Both counts end at zero, so they are equal and the slot reads as taken until the next release.
  // Resetting them also keeps the arithmetic of the outstanding chunks relative to this take.
  shared(control->takenCount).fetch_add(1, std::memory_order_acq_rel);
  shared(control->takenCount).store(0, std::memory_order_relaxed);
  shared(control->releasedCount).store(0, std::memory_order_release);
}

// One slot spans the whole buffer, so both slots must be out of the sender's hands before the
// buffer goes to one: false while the other one is still being sent.
bool VornAcq_UseGroupSlots(AcqGroup& group) {
  CS_ClientHeader* header = group.client.header;
  if (header == nullptr) return false;
  // The header holds the count the buffer has now, group.client.frameCount the one the parameters
  // ask for; they differ until this function has made the change.
  if (header->frameCount == group.client.frameCount) return true;
  if (group.client.frameCount == 1) {
    // The current slot is already held by the group, so the other one is the one to wait for. On
    // false nothing has been changed, and the caller simply tries again on a later step.
    const int other = group.currentFrame == 0 ? 1 : 0;
    if (header->frameCount > 1 && !VornAcq_SlotFree(group, other)) return false;
    // The single slot is slot 0, whichever slot was current before. It is taken here, so the group
    // leaves holding it and with no file chunk counted.
    VornAcq_TakeSlot(group, 0);
    header->frameCount = 1;
    group.currentFrame = 0;
    return true;
  }
  // While the buffer had one slot, the other slots' control blocks lay inside its data: they are
  // set up only once no file chunk of it is left for the sender to write.
  if (header->frameCount == 1 && VornAcq_FileChunksOutstanding(group) > 0) return false;
  header->frameCount = group.client.frameCount;
  for (int slot = 0; slot < header->frameCount; ++slot) {
    // The current slot stays taken by the group. The others start with counts 1 and 0, which marks
    // them free, and with no file handle or path left over from the data that lay there.
    if (slot == group.currentFrame) continue;
    FrameControlBlock* control = VornAcq_SlotControl(group, slot);
    if (control == nullptr) continue;
    control->fileHandle = 0;
    std::memset(control->path, 0, sizeof control->path);
    std::atomic_ref<int32_t>(control->takenCount).store(0, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(control->releasedCount).store(1, std::memory_order_release);
  }
  return true;
}

namespace {

void markFree(AcqGroup& group, int slot) {
  // Writes the same counts that a release by the sender would leave, so the next slot wait can
  // take the slot. Callers check first that no chunk is outstanding where a file may be involved.
  FrameControlBlock* control = VornAcq_SlotControl(group, slot);
  if (control == nullptr) return;
  if (slot == group.currentFrame) group.fileChunksPushed = 0;  // given back with nothing outstanding
  shared(control->takenCount).store(0, std::memory_order_relaxed);
  shared(control->releasedCount).store(1, std::memory_order_release);
}

int slotCount(AcqGroup& group) { return headerOf(group) != nullptr ? headerOf(group)->frameCount : 0; }

// ---------------------------------------------------------------------------------------------
// Parameters

// Step 8 of the application: the sample count, the low-water mark and the file area.
int applySampleCount(int g, AcqGroup& group, AcqGroupRequest& request, CS_FrameRecord& slot0) {
  // The columns come from the request's file flag, which adds the time column; applyFileFlag has
  // already copied that flag into the group when this runs.
  const int columns = group.nbFixedSignals + group.nbDynSignals + request.toFile;
  // With a frame size of 4026 bytes, no ids and 4 columns, 4000 bytes remain and 125 samples fit.
  // The 64-bit arithmetic keeps the products from overflowing.
  const int64_t room = columns > 0 ? (int64_t{slot0.frameSize} - 8 * group.nbHeaderIds - 26) / (8 * columns) : 0;
  if (request.samplesPerFrame < 1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Aquisition group %d : Invalid number of samples (%d)", g + 1, request.samplesPerFrame);
    return -1;
  }
  if (request.samplesPerFrame > room) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Aquisition group %d : the number of samples (%d) has been set to %d because it does not fit in buffer",
                 g + 1, request.samplesPerFrame, static_cast<int>(room));
    // The reduced count is written back to the request, so a later application starts from the
    // value in use. If not even one sample fits, the parameters are refused.
    request.samplesPerFrame = static_cast<int>(room);
    if (room < 1) return -1;
  }
  if (request.lowWaterMark < 1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Aquisition group %d : Invalid low water mark (%d samples)", g + 1, request.lowWaterMark);
    return -1;
  }
  group.samplesPerFrame = request.samplesPerFrame;
  // A file is written in whole frames, so its low-water mark is the sample count. For the console
  // a mark above the sample count is cut down to it, making the frame one chunk.
  const int lowWater = request.toFile != 0 ? request.samplesPerFrame : std::min(request.lowWaterMark, request.samplesPerFrame);
  group.lowWaterMark = group.appliedLowWaterMark = lowWater;
  if (request.toFile == 0) return 0;
  // A file slot: whole chunks, and behind them one u32 per chunk.
  const int64_t chunk = 8 * int64_t{columns} * request.samplesPerFrame;
  // Each chunk needs its own bytes plus 4 in the table behind the area. With chunks of 1600 bytes
  // and a frame size of 9610, 6 chunks would need 9624 bytes, so 5 are kept and the area is 8000.
  int64_t chunks = chunk > 0 ? slot0.frameSize / chunk : 0;
  while (chunks > 0 && chunks * chunk + 4 * chunks > slot0.frameSize) --chunks;
  const int64_t area = chunks * chunk;
  if (area <= 0 || chunks <= 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Aquisition group %d : Write to file error. (%d, %d).", g + 1, static_cast<int>(area),
               static_cast<int>(chunks));
    return -1;
  }
  // prepareFrame derives the number of chunks from this area, and queueFile uses its end as the
  // start of the offset table.
  slot0.fileArea = static_cast<int32_t>(area);
  return 0;
}

// Step 4: the signal lists.
void applySignalLists(int g, AcqGroup& group, AcqGroupRequest& request) {
  const int capacity = request.maxDynamicSignals;
  // This tests the flag from before the update, because applyFileFlag runs later. Lists that
  // arrive together with a switch to file are therefore still applied, while those arriving during
  // the writing are replaced by the ones in use.
  if (group.toFile != 0) {
    // Writing to a file keeps the columns it started with.
    request.nbDynIds = group.nbDynSignals;
    request.nbHeaderPairs = group.nbHeaderIds;
    if (capacity > 0 && request.dynIds != nullptr && group.dynIds != nullptr) {
      std::memcpy(request.dynIds, group.dynIds, sizeof(int32_t) * static_cast<size_t>(capacity));
      std::memcpy(request.headerPairs, group.headerIds, 8u * static_cast<size_t>(capacity));
    }
    return;
  }
  // The monitoring group's ids index its own base array, the other groups' ids the model's block
  // outputs.
  const double* base = g == VORN_ACQ_MONITORING_GROUP ? LD.monitoringBase : VornAcq_BlockOutputs();
  const int limit = g == VORN_ACQ_MONITORING_GROUP ? capacity : VornAcq_BlockOutputCount();
  if (request.nbDynIds > 0 && capacity > 0 && request.dynIds != nullptr) {
    // The count is limited to the capacity the arrays were allocated for, so the signal pointers
    // stay inside the dynamic part behind the fixed signals.
    const int count = std::min(request.nbDynIds, capacity);
    for (int k = 0; k < count; ++k) {
      const int32_t id = request.dynIds[k];
      group.dynIds[k] = id;
      // Ids are checked when they arrive; -1 (none) reads the dummy value.
      assert(id == -1 || (id >= 0 && (base == nullptr || id < limit || g == VORN_ACQ_MONITORING_GROUP)));
      group.signals[group.nbFixedSignals + k] =
          id >= 0 && base != nullptr && (id < limit || g == VORN_ACQ_MONITORING_GROUP) ? base + id : &VornAcqDummmy;
    }
    // Unused dynamic entries point at the dummy value, so no pointer of an earlier, longer list
    // remains.
    for (int k = count; k < capacity; ++k) group.signals[group.nbFixedSignals + k] = &VornAcqDummmy;
    group.nbDynSignals = count;
  } else if (group.nbFixedSignals == 0 && capacity > 0 && request.dynIds != nullptr) {
    // A group without any signal gets one dummy column, since startAcquisition does not enter the
    // acquiring state with zero signals. The request is changed to match what is in use.
    request.nbDynIds = 1;
    request.dynIds[0] = -1;
    group.dynIds[0] = -1;
    group.signals[0] = &VornAcqDummmy;
    group.nbDynSignals = 1;
  } else {
    group.nbDynSignals = 0;
  }
  const int pairs = std::min(request.nbHeaderPairs, capacity);
  if (pairs > 0 && request.headerPairs != nullptr) std::memcpy(group.headerIds, request.headerPairs, 8u * static_cast<size_t>(pairs));
  group.nbHeaderIds = std::max(pairs, 0);
}

}  // namespace

namespace {

// Step 2: the rates, while nothing has run yet.
void applyRates(int g, AcqGroup& group, AcqGroupRequest& request) {
  // The base rates are settled before the first pass is counted and are left alone once a factor
  // other than 1 is in place. Stamps and later decimations are computed from them, so a change
  // during the run would shift the time scale.
  if (LD.passCounter != 0.0 || group.baseRepeatFactor != 1) return;
  if (request.repeatFactor == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Group %d: received invalid repeat factor (%d).", g + 1, request.repeatFactor);
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Group %d: this acquisition group may be lost if running in multirate mode.", g + 1);
    request.repeatFactor = 1;
  }
  // Zero has just been replaced by 1 with a message; a negative factor is raised to 1 without one.
  group.repeatFactor = group.baseRepeatFactor = std::max(request.repeatFactor, 1);
  if (request.syncDecimation == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Group %d: ignoring invalid acq. sync. decimation (%d).", g + 1, request.syncDecimation);
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Group %d: this acquisition group may be lost if running in multirate mode.", g + 1);
    request.syncDecimation = 1;
  }
  group.statusDecimation = std::max(request.syncDecimation, 1);
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Group %d: repeat factor = %d (%d), status decimation = %d", g + 1, group.repeatFactor,
            group.baseRepeatFactor, group.statusDecimation);
}

// Step 3: a new decimation.
void applyDecimation(AcqGroup& group, AcqGroupRequest& request) {
  if (request.decimationChanged == 0) return;
  request.decimationChanged = 0;
  // With a base repeat factor of 4, a decimation of 1 writes each row 4 times on every pass, 8
  // becomes every second pass without repeats, and 3 is rounded to every pass (3 / 4 = 0, raised
  // to 1).
  int decimation = std::max(request.decimation, 1);
  if (decimation < 2) {
    request.repeatFactor = group.baseRepeatFactor;
  } else {
    request.repeatFactor = 1;
    decimation = std::max(decimation / group.baseRepeatFactor, 1);
  }
  group.repeatFactor = request.repeatFactor;
  group.decimation = decimation;
  // Rows kept at the old decimation would not fit the spacing of the new frame, so they are
  // dropped.
  group.pendingRows = 0;
}

// Step 5: the file flag, with the file's path and variable name; -1 for a name too long.
int applyFileFlag(int g, AcqGroup& group, AcqGroupRequest& request, const CS_ClientHeader* header) {
  // With the flag unchanged, the path and variable name in the request are not taken over. Once a
  // file group has been armed its sample count is also held, since the chunk size and the file
  // area depend on it.
  if (request.toFile == group.toFile) {
    if (group.toFile != 0 && group.armedOnce != 0 && request.samplesPerFrame != group.samplesPerFrame) {
      VORN_WARNING(VORN_LEVEL_ALWAYS, "Aquisition group %d : cannot change number of samples when writing to file.", g + 1);
      request.samplesPerFrame = group.samplesPerFrame;
    }
    return 0;
  }
  group.toFile = request.toFile;
  // For host groups the variable name and a fixed 21 bytes are added to the limit: a name of 4
  // characters and a limit of 1000 give 1025. File-writer groups keep the limit they already have.
  if (g < VORN_ACQ_HOST_GROUPS) {
    // The host's limit counts the data; a limit below 1 is none (it must not become the header's 21 bytes).
    group.fileSizeLimit = request.fileSizeLimit < 1 ? 0
                                                     : static_cast<int32_t>(strnlen(request.variableName, VORN_ACQ_VARNAME_SIZE)) +
                                                           request.fileSizeLimit + 21;
  }
  std::memcpy(group.filePath, request.filePath, sizeof group.filePath);
  group.filePath[VORN_ACQ_PATH_SIZE - 1] = '\0';
  std::memcpy(group.variableName, request.variableName, sizeof group.variableName);
  group.variableName[VORN_ACQ_VARNAME_SIZE - 1] = '\0';
  if (static_cast<int>(std::strlen(group.variableName)) + 21 >= header->frames[0].producerWord) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Aquisition group %d : variable name is too long (%s).", g + 1, group.variableName);
    return -1;
  }
  // The switch itself is left to waitForSlot, which opens or closes the file once it holds the
  // slot. Changing the flag also clears an error state, which is the way out of the wait in which
  // a failed file leaves the group.
  group.fileRequestPending = 1;
  if (group.fileState == VORN_ACQ_FILE_ERROR) group.fileState = VORN_ACQ_FILE_CLOSED;
  // An armed group holds a taken slot that the sender will not release, so it is given back here;
  // otherwise the slot wait would never find it free. With chunks outstanding, the sender's own
  // releases free it.
  if (group.state == VORN_ACQ_ARMED && VornAcq_FileChunksOutstanding(group) == 0) markFree(group, group.currentFrame);
  group.state = VORN_ACQ_WAIT_SLOT;
  group.fileWrapped = 0;
  return 0;
}

// Step 6: the trigger enable.
void applyTriggerEnable(AcqGroup& group, AcqGroupRequest& request) {
  if (request.triggerEnable == group.triggerEnable) return;
  // Disabling the trigger clears armed here, but the mode set next makes applyArming arm the group
  // again for one free frame. Enabling it arms the group directly and leaves the mode at keep.
  group.triggerEnable = group.armed = request.triggerEnable;
  request.triggerMode = request.triggerEnable != 0 ? VORN_ACQ_TRIGGER_KEEP : VORN_ACQ_TRIGGER_ARM_FREE;
  // The slot count depends on the trigger enable, so an armed console group passes through the
  // slot change. A waiting group needs no such step because setUpFrame compares the counts.
  if (group.state == VORN_ACQ_ARMED && group.toFile == 0) group.state = VORN_ACQ_CHANGE_SLOTS;
}

// Step 7: the frame count, one slot when writing to a file or with the trigger disabled, and
// slot 0's size. The slots' control blocks are set up when the buffer changes to the new count
// (VornAcq_UseGroupSlots): while it has one slot, the sender may still be writing file chunks of
// its data where they lie.
void sizeSlots(int g, AcqGroup& group, CS_FrameRecord& slot0) {
  // File-writer groups keep the slot count set at their registration; the others depend on the
  // file flag and trigger enable, so both must be up to date before this runs.
  if (g < VORN_ACQ_FIRST_FILE_GROUP) {
    group.client.frameCount = group.toFile != 0 || group.triggerEnable == 0 ? 1 : 2;
  }
  const int allocatedSlots = group.client.frameCount > 0 ? group.client.frameCount : 1;
  // With 100000 bytes of data, two slots give a frame size of 50000 - 4142 = 45858 bytes, one slot
  // 95858.
  slot0.frameSize = group.client.dataSize / allocatedSlots - VORN_ACQ_FRAME_DATA_OFFSET;
}

// Step 9: the trigger, its offset kept inside the frame.
void applyTrigger(int g, AcqGroup& group, const AcqGroupRequest& request, int previousSamples) {
  group.triggerSignalRef = request.triggerSignal;
  group.triggerLevelRef = request.triggerLevel;
  group.triggerOutput = request.triggerOutput;
  group.triggerType = request.triggerType;
  // The offset as requested is kept beside the one in use, which may be cut below.
  group.triggerOffset = group.requestedTriggerOffset = request.triggerOffset;
  // A negative offset asks for samples before the trigger and cannot exceed the frame. With 100
  // samples, -150 becomes -100; if the frame had 200 samples before, the first message is printed,
  // because the offset did fit then.
  if (group.triggerOffset >= 0 || -group.triggerOffset <= group.samplesPerFrame) return;
  if (group.samplesPerFrame < previousSamples && -group.triggerOffset <= previousSamples) {
    // The offset fitted the frame until the frame became shorter.
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Group %d: Number of samples per signal has changed.", g + 1);
    VORN_WARNING(VORN_LEVEL_ALWAYS, "    Adjusting negative trigger offset to %d.\n", -group.samplesPerFrame);
  } else {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Acqusition Group %d: Setting negative trigger offset to %d.", g + 1,
                 -group.samplesPerFrame);
    VORN_WARNING(VORN_LEVEL_ALWAYS, "CAUSE: Specified negative trigger offset (%d) for group %d is", group.triggerOffset,
                 g + 1);
    VORN_WARNING(VORN_LEVEL_ALWAYS, "    greater than the number of samples per signal (%d)\n", group.samplesPerFrame);
  }
  group.triggerOffset = -group.samplesPerFrame;
}

// Step 10: the hold-off and the arming.
void applyArming(AcqGroup& group, AcqGroupRequest& request) {
  group.holdOffSetting = request.holdOff;
  if (request.triggerMode == VORN_ACQ_TRIGGER_DISARM) group.armed = 0;
  if (request.triggerMode == VORN_ACQ_TRIGGER_ARM || request.triggerMode == VORN_ACQ_TRIGGER_ARM_FREE) group.armed = 1;
  // The arming mode is consumed, so a later update for another parameter does not arm or disarm
  // the group again.
  request.triggerMode = VORN_ACQ_TRIGGER_KEEP;
  group.holdOff = 0;
  // Makes the armed state prepare its frame anew, with the lengths and columns that now apply, and
  // ends a hold-off still running.
  group.framePrepared = 0;
}

}  // namespace

// The order of the steps matters: the file flag and trigger enable decide the slot count, that
// decides the frame size, the size limits the sample count, and the sample count limits the
// trigger offset. A refusal returns in the middle with the earlier steps applied, so both callers
// disable the group.
int update_param(int g) {
  AcqGroup& group = LD.groups[g];
  AcqGroupRequest& request = LD.requests[g];
  CS_ClientHeader* header = headerOf(group);
  if (header == nullptr || header->frames[0].start == nullptr || group.client.state != 1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "update_param: Memory buffer for acquisition group #%d has not been allocated!", g + 1);
    return -1;
  }
  // Stays 0 if a step below refuses a parameter, which keeps walkGroup from running the state
  // machine on a half-changed group.
  group.paramsApplied = 0;
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "ACQ GROUP %d: UPDATING PARAMETER AT PASS %f ....\n", g + 1, LD.passCounter);
  applyRates(g, group, request);
  applyDecimation(group, request);
  applySignalLists(g, group, request);  // step 4
  if (applyFileFlag(g, group, request, header) != 0) return -1;
  applyTriggerEnable(group, request);
  CS_FrameRecord& slot0 = header->frames[0];
  sizeSlots(g, group, slot0);
  // Kept from before the sample count changes, so applyTrigger can tell a shortened frame from an
  // offset that was too large from the start.
  const int previousSamples = group.samplesPerFrame;
  if (applySampleCount(g, group, request, slot0) != 0) return -1;  // step 8
  applyTrigger(g, group, request, previousSamples);
  applyArming(group, request);
  if (statusProbe == 2) {
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "Probe cmd has been applied at pass %f.", LD.passCounter);
    statusProbe = 0;
  }
  group.nbColumns = group.nbFixedSignals + group.nbDynSignals + group.toFile;
  group.paramsApplied = 1;
  return 0;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The group walk

void firstPassCheck() {
  // An inactive group is skipped by walkGroup, so its trigger could not be evaluated; it is
  // unregistered on the first pass.
  for (int g = 0; g < VORN_ACQ_GROUPS; ++g) {
    const AcqGroup& group = LD.groups[g];
    if (group.triggerRegistered == 0 || group.active != 0) continue;
    VORN_WARNING(VORN_LEVEL_ALWAYS, "This subsystem has registered a trigger for acquisition");
    VORN_WARNING(VORN_LEVEL_ALWAYS, "group %d but does not send any signal for this group.", g + 1);
    VORN_WARNING(VORN_LEVEL_ALWAYS, "This trigger will be disabled!\n");
    VornAcq_TriggerUnregister(g);
  }
}

// Step 1: the file-writer slots turn their pending file request into a file-flag change.
void fileWriterRequest(int g, AcqGroup& group, AcqGroupRequest& request) {
  if (g < VORN_ACQ_FIRST_FILE_GROUP) return;
  if (request.fileRequest == VORN_ACQ_FILE_REQUEST_OPEN) {
    // Replacing an open file takes several passes. The open request stays in place while toFile
    // drops to 0 and the file closes; when the state reads closed, toFile is set to 1 and the
    // request is consumed.
    if (group.fileState != VORN_ACQ_FILE_CLOSED) {
      if (request.toFile != 0) {
        request.toFile = 0;  // the file open now is closed first
        request.apply = VORN_ACQ_APPLY_NOW;
      }
    } else {
      if (request.toFile == 0) {
        request.toFile = 1;
        request.apply = VORN_ACQ_APPLY_NOW;
      }
      request.fileRequest = VORN_ACQ_FILE_REQUEST_NONE;
    }
  } else if (request.fileRequest == VORN_ACQ_FILE_REQUEST_CLOSE) {
    if (request.toFile != 0) {
      request.toFile = 0;
      request.apply = VORN_ACQ_APPLY_NOW;
    }
    request.fileRequest = VORN_ACQ_FILE_REQUEST_NONE;
  }
}

// Step 2: a synchronised probe command is applied on the same step everywhere.
void probeGate(int g, AcqGroup& group, AcqGroupRequest& request) {
  // While a probe command is pending, a request with synchronised commands is put back to delayed.
  // It becomes due again either when the exchanged status reads started for this group at a
  // boundary, or when the pending flag is gone.
  if (VornStatus_Get(StatusLocal, VORN_STATUS_PROBE_PENDING) != 0) {
    if (request.apply == VORN_ACQ_APPLY_NOW && request.pendingSyncCommands > 0) {
      request.apply = VORN_ACQ_APPLY_DELAYED;
      VORN_INFO(VORN_LEVEL_DEBUG_RUN, "Application of previous probe cmd delayed (group %d, pass %f) ...", g + 1, LD.passCounter);
    }
  } else if (boundary(group) && VornStatus_Get(StatusLocal, VORN_STATUS_PROBE) == VORN_PROBE_STARTED && probe.group == g) {
    if (request.pendingSyncCommands >= 1) {
      // One start consumes one synchronised command, and the completed status is this subsystem's
      // acknowledgement of it.
      request.pendingSyncCommands--;
      VornStatus_Set(*ProbeStatus, VORN_STATUS_PROBE, VORN_PROBE_COMPLETED);
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Probe cmd (%d) group %d: ok to apply at pass %f", probe.command, g + 1, LD.passCounter);
      request.apply = VORN_ACQ_APPLY_NOW;
    } else if (VornMaster == 0 || probeStatusUpdated != 0) {
      probeStatusUpdated = 0;
      VornStatus_Set(*ProbeStatus, VORN_STATUS_PROBE, VORN_PROBE_IDLE);
    }
  } else if (request.apply == VORN_ACQ_APPLY_DELAYED) {
    request.apply = VORN_ACQ_APPLY_NOW;
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "Delayed probe cmd group %d: ok to apply at pass %f\n", g + 1, LD.passCounter);
  }
}

// Step 3: parameters are applied while the group waits for a slot or is armed.
void applyPending(int g, AcqGroup& group, AcqGroupRequest& request) {
  // The frame being filled has its columns and length fixed, so a request that arrives during
  // acquisition stays set and is tried again on later passes.
  if (group.state != VORN_ACQ_WAIT_SLOT && group.state != VORN_ACQ_ARMED) return;
  // Host groups handle the close here, as queueFile asks for it at the size limit;
  // fileWriterRequest does the same for the file-writer groups.
  if (g < VORN_ACQ_HOST_GROUPS && request.fileRequest == VORN_ACQ_FILE_REQUEST_CLOSE) {
    request.toFile = 0;
    request.apply = VORN_ACQ_APPLY_NOW;
    request.fileRequest = VORN_ACQ_FILE_REQUEST_NONE;
  }
  // A group waiting for the sender's file answer or for the other subsystems must not change its
  // file flag or slots in between, so the request is kept.
  if (request.apply != VORN_ACQ_APPLY_NOW || group.waiting != 0) return;
  // Cleared before the call, so a refused request is not repeated.
  request.apply = VORN_ACQ_APPLY_NONE;
  if (update_param(g) != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Acquisition group %d : update parameter error. This group has been disabled", g + 1);
    group.active = 0;
  }
}

// After taking a slot: armed, or changing the slot count first when the buffer's count differs.
void setUpFrame(AcqGroup& group) {
  group.framePrepared = 0;
  // The slot just taken stays held while the count changes; VornAcq_UseGroupSlots then waits for
  // the other slot if there is one.
  if (slotCount(group) != group.client.frameCount) {
    group.state = VORN_ACQ_CHANGE_SLOTS;
    return;
  }
  group.state = VORN_ACQ_ARMED;
  group.statusStep = 0;
}

void waitForSlot(int g, AcqGroup& group);

// Step 5: VORN_ACQ_WAIT_SLOT, waiting for a free frame slot.
void waitForSlot(int g, AcqGroup& group) {
  // The hold-off falls by one per step. A file error keeps the group here until an update changes
  // its file flag.
  if (group.holdOff > 0 || group.fileState == VORN_ACQ_FILE_ERROR) {
    if (group.holdOff > 0) group.holdOff--;
    return;
  }
  group.holdOff = 0;
  CS_ClientHeader* header = headerOf(group);
  if (group.fileState == VORN_ACQ_FILE_CLOSING || group.fileState == VORN_ACQ_FILE_OPENING) {
    group.waiting = 1;
    // The release answers the queued open or close. Taking the slot again resets the counts, so a
    // release that turned out to be a chunk write is followed by a wait for the next one.
    if (VornAcq_SlotFree(group, group.currentFrame)) {
      FrameControlBlock* control = VornAcq_SlotControl(group, group.currentFrame);
      VornAcq_TakeSlot(group, group.currentFrame);
      // The handle tells the result: a nonzero one after opening means the file is open, zero
      // after closing means it is closed.
      const int32_t handle = control != nullptr ? shared(control->fileHandle).load(std::memory_order_acquire) : 0;
      // Each chunk written releases the slot too: a release with the file still open while
      // closing is one of them, and the close itself is still to come.
      if (group.fileState == VORN_ACQ_FILE_CLOSING && handle != 0) {
        group.pendingRows = 0;
        return;
      }
      if (group.fileState == VORN_ACQ_FILE_OPENING) {
        group.fileState = handle != 0 ? VORN_ACQ_FILE_OPEN : VORN_ACQ_FILE_ERROR;  // a file the sender could not open is an error
      } else {
        group.fileState = handle == 0 ? VORN_ACQ_FILE_CLOSED : VORN_ACQ_FILE_ERROR;
      }
      group.waiting = 0;
      if (group.fileState != VORN_ACQ_FILE_ERROR) {
        setUpFrame(group);
        return;
      }
      VORN_ERROR(VORN_LEVEL_ALWAYS, "FILE_ERROR detected fp=%lu, fileState=%d \n", static_cast<unsigned long>(handle),
                 group.fileState);
    }
    // Samples pass unrecorded during the wait, so rows kept from the last frame would no longer
    // join up with the next sample and are dropped.
    group.pendingRows = 0;
    return;
  }
  // The file chunks still to be written hold the buffer: a chunk that the sender has taken from
  // the ring may still be on its way to the file.
  if (header == nullptr || VornAcq_FileChunksOutstanding(group) > 0) {
    group.pendingRows = 0;
    return;
  }
  const int slots = std::max(slotCount(group), 1);
  for (int k = 0; k < slots; ++k) {
    // The search starts at the current slot. With two slots and frame 0 still at the sender, it
    // goes on to slot 1, so one frame can be filled while the other is sent.
    const int slot = (group.currentFrame + k) % slots;
    if (!VornAcq_SlotFree(group, slot)) continue;
    VornAcq_TakeSlot(group, slot);
    group.currentFrame = static_cast<uint16_t>(slot);
    if (group.fileRequestPending != 0) {
      if (slotCount(group) != group.client.frameCount) {
        group.state = VORN_ACQ_CHANGE_SLOTS;  // a file lies in slot 0 of a buffer of one slot: change the count first
        return;
      }
      // Called without waiting, since this runs in the real-time step; the answer is picked up on
      // a later step by the branch above.
      VornAcq_OpenCloseFile(g, 0);
      if (group.fileState == VORN_ACQ_FILE_CLOSING || group.fileState == VORN_ACQ_FILE_OPENING) {
        group.pendingRows = 0;
        return;  // the sender's release completes it
      }
      // Nothing was due (the switch was undone before it came): the slot just taken is used.
    }
    // This point is reached with no chunk outstanding, so the file area that was full is empty
    // again.
    if (group.fileState == VORN_ACQ_FILE_FULL) group.fileState = VORN_ACQ_FILE_OPEN;
    setUpFrame(group);
    return;
  }
  group.pendingRows = 0;
}

// Step 6: VORN_ACQ_CHANGE_SLOTS, the buffer's slot count changes to the group's. One slot spans the buffer,
// so both slots must be out of the sender's hands first.
void changeSlotCount(int g, AcqGroup& group) {
  // While this fails the state stays as it is, and the change is tried again on the next step.
  if (!VornAcq_UseGroupSlots(group)) return;
  group.statusStep = 0;
  if (group.fileRequestPending != 0) {
    // A file switch waited for the slots: the slot wait takes the slot again and starts it.
    markFree(group, group.currentFrame);
    group.state = VORN_ACQ_WAIT_SLOT;
    // Called directly so that the file switch starts in the same step instead of one step later.
    waitForSlot(g, group);
    return;
  }
  group.state = VORN_ACQ_ARMED;
}

void prepareFrame(AcqGroup& group) {
  CS_FrameRecord* record = currentRecord(group);
  CS_ClientHeader* header = headerOf(group);
  if (record == nullptr) return;
  group.nbColumns = group.nbFixedSignals + group.nbDynSignals + group.toFile;
  // The file flag alone is not enough: the slot gets the file layout once the sender has reported
  // the file open.
  if (group.toFile != 0 && group.fileState == VORN_ACQ_FILE_OPEN) {
    record->targetCommand = VORN_ACQ_SLOT_FILE;
    header->triggerMode = 0;
    record->frameLength = 8 * group.nbColumns * group.samplesPerFrame;
    // With an area of 9600 bytes and frames of 1600, 6 chunks fit; afterSent compares the
    // outstanding chunks with this number.
    group.chunksPerBuffer = record->frameLength > 0 ? record->fileArea / record->frameLength : 0;
  } else {
    record->targetCommand = VORN_ACQ_SLOT_CONSOLE;
    header->triggerMode = group.triggerEnable;
    // For 2 id pairs and 200 values the length is 26 + 16 + 1600 = 1642 bytes.
    record->frameLength = static_cast<int32_t>(sizeof(AcqFrameHeader)) + 8 * group.nbHeaderIds + 8 * ringSize(group);
    // queueConsole may have enlarged the mark to merge chunks of the previous frame, so the
    // applied value is restored.
    group.lowWaterMark = group.appliedLowWaterMark;
  }
  group.writeIndex = group.valuesWritten = group.oldestIndex = 0;
  group.chunksReady = group.chunksQueued = group.frameComplete = group.frameSent = 0;
  group.pretriggerAligned = group.wrapped = 0;
  record->valueLength = 8 * group.lowWaterMark * group.nbColumns;
  // Loaded now, but counted down in waitForSlot after this frame has gone out.
  group.holdOff = group.holdOffSetting;
  // Lets the first call of acq_one_data sample without waiting for a whole decimation period.
  group.decimationCountdown = 1.0;
  group.postTriggerDelay = std::max(0, group.triggerOffset);
  group.framePrepared = 1;
}

bool fires(int type, double previous, double current, double level) {
  switch (type) {
    // Reaching the level counts as crossing, leaving it does not. With level 1.0 a rising trigger
    // fires from 0.9 to 1.0 but not from 1.0 to 1.2. The above and below types compare the current
    // value alone and so fire on each step the condition holds.
    case VORN_ACQ_TRIGGER_EITHER_EDGE: return (previous < level && level <= current) || (previous > level && level >= current);
    case VORN_ACQ_TRIGGER_RISING: return previous < level && level <= current;
    case VORN_ACQ_TRIGGER_FALLING: return previous > level && level >= current;
    case VORN_ACQ_TRIGGER_ABOVE: return current >= level;
    case VORN_ACQ_TRIGGER_BELOW: return current <= level;
    default:
      VORN_ERROR(VORN_LEVEL_ALWAYS, "ACQUISITION: TRIG_TYPE is invalid");
      return false;
  }
}

void startAcquisition(int g, AcqGroup& group) {
  // A disarmed group stays in the armed state, holding its slot, until an update arms it again.
  if (group.armed == 0) return;
  group.armed = group.triggerEnable;  // a disabled trigger makes the next frame single-shot
  // Makes the armed state synchronise again before the next frame.
  group.syncDone = 0;
  group.waiting = 0;
  raiseStarted(g);
  group.statusStep = 0;
  if (group.nbFixedSignals + group.nbDynSignals > 0) group.state = VORN_ACQ_ACQUIRING;
}

// Step 7: VORN_ACQ_ARMED.
void armed(int g, AcqGroup& group, bool step) {
  if (group.syncDone == 0) {
    // In a shared group the started flag of the last frame must have dropped in the exchanged
    // status first; otherwise it would be taken for the start of the next frame. A group of one
    // subsystem has just the boundary to wait for.
    if (boundary(group) && (!VornAcq_TestBit(StatusLocal, g, VORN_ACQ_BIT_STARTED) || group.shared == 0)) {
      if (group.triggerOutput != nullptr && hasTriggerSignal(group)) *group.triggerOutput = 0.0;
      group.syncDone = 1;
      group.framePrepared = 0;
      group.waiting = 0;
    } else {
      group.waiting = 1;
      group.pendingRows = 0;
      advanceStatusStep(group);
    }
    // Repeated on each waiting step, so this subsystem's own share of the flag is down while it
    // waits for the others.
    clearStarted(g);
    if (group.syncDone == 0) return;
  }
  if (group.fileState == VORN_ACQ_FILE_ERROR) return;
  int error = 0;
  if (boundary(group) && group.framePrepared == 0) {
    prepareFrame(group);
    // Rows sampled while the last frame was complete but unsent become the first rows of the new
    // one, so no gap opens between the frames.
    if (group.pendingRows > 0) {
      group.pendingRows = std::min(group.pendingRows, group.samplesPerFrame);
      acq_one_data(LD, group, g, &error);
      if (error != 0) return;
    }
  }
  if (!step) return;
  bool start = false;
  const bool atBoundary = boundary(group);
  // Without a registered trigger the frame starts at the boundary. A shared group also starts when
  // the exchanged flag reports that a subsystem has seen the trigger.
  if (atBoundary && (!VornAcq_TestBit(StatusLocal, g, VORN_ACQ_BIT_TRIGGER) ||
                     (VornAcq_TestBit(StatusLocal, g, VORN_ACQ_BIT_STARTED) && group.shared != 0))) {
    start = true;
  } else if (hasTriggerSignal(group)) {
    // With a negative offset the trigger is ignored until enough samples precede it: for -20, 3
    // columns and no repeats, 60 values must be in the ring.
    const int samples = group.nbColumns > 0 && group.repeatFactor > 0 ? group.valuesWritten / group.nbColumns / group.repeatFactor : 0;
    if (group.triggerOffset >= 0 || samples >= -group.triggerOffset) {
      const double current = **group.triggerSignalRef;
      const double level = **group.triggerLevelRef;
      // On the first pass there is no earlier value; using the current one prevents a false edge.
      const double previous = LD.passCounter == 0.0 ? current : group.previousTriggerValue;
      if (fires(group.triggerType, previous, current, level)) {
        if (group.triggerOutput != nullptr) *group.triggerOutput = 1.0;
        // The subsystem that sees the trigger just raises the flag and starts later by the branch
        // above, when the flag returns through the exchange. Starting directly would put it ahead
        // of the others.
        if (group.shared != 0) {
          raiseStarted(g);
        } else {
          start = true;
        }
      }
    }
  }
  if (start) startAcquisition(g, group);
  // A file slot samples on the step it starts, so that the rows of consecutive chunks follow
  // each other without a gap.
  const bool fileStart = start && group.state == VORN_ACQ_ACQUIRING && !consoleSlot(group);
  // With a negative offset the ring is filled while the group waits, and the oldest samples are
  // overwritten, so the values before the trigger are there when it fires.
  if ((atBoundary && group.triggerOffset < 0) || fileStart) acq_one_data(LD, group, g, &error);
  // From here on a group writing to a file refuses a new sample count.
  group.armedOnce = 1;
}

// 8.a: the ring of a negative trigger offset keeps exactly -offset samples before the trigger.
void alignPretrigger(int g, AcqGroup& group) {
  group.pretriggerAligned = 1;
  const int size = ringSize(group);
  const int sample = group.repeatFactor * group.nbColumns;
  // Counts whole samples; the repeats of one row count once.
  int n = group.nbColumns > 0 && group.repeatFactor > 0 ? group.valuesWritten / group.nbColumns / group.repeatFactor : 0;
  const int wanted = -group.triggerOffset;
  if (group.shared != 0) {
    if (group.wrapped != 0 && n - 2 < wanted) {
      // One sample back: the ring gets the values the last one overwrote, and the last one
      // becomes a pending row.
      double* ring = ringBase(group);
      group.writeIndex = (group.writeIndex - sample + size) % size;
      group.oldestIndex = (group.oldestIndex - sample + size) % size;
      group.valuesWritten -= sample;
      addToStamp(group, -sampleStamp(group));
      const int last = (group.writeIndex + sample - group.nbColumns) % size;
      for (int column = 0; column < group.nbColumns; ++column) {
        const double removed = loadValue(ring, last + column);
        storeValue(ring, last + column, group.rowBufferB[column]);
        group.rowBufferA[column] = removed;
      }
      group.pendingRows = 1;
    } else {
      // In a shared group the start came through the flag exchange, so the last two samples are
      // not counted as taken before the trigger.
      n -= 2;
    }
  }
  int error = 0;
  if (n > wanted) {
    // With 10 samples in the ring and an offset of -6 in an unshared group, 4 are surplus: the
    // oldest index and the stamp move on by 4 samples, and valuesWritten drops by 4, which leaves
    // room for samples after the trigger.
    const int surplus = n - wanted;
    group.oldestIndex = (group.oldestIndex + surplus * sample) % size;
    addToStamp(group, surplus * sampleStamp(group));
    group.valuesWritten -= surplus * sample;
    // The ring may have been marked complete while it rolled in the armed state; after the cut it
    // has to fill up again before it is sent.
    group.frameComplete = 0;
    group.chunksReady = 0;
    if (group.pendingRows > 0) acq_one_data(LD, group, g, &error);
  } else if (n < wanted) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Trigger group %d : Not all data were available. Stopped.", g + 1);
    group.active = 0;
  }
}

void pushChunks(int g, AcqGroup& group, CS_FrameRecord& record) {
  // The byte offset of the oldest value; after a wrap the frame's data starts in the middle of the
  // ring.
  record.startOffset = 8 * group.oldestIndex;
  CS_RequestRing* ring = group.client.mainMem != nullptr ? group.client.mainMem->lowRing : nullptr;
  while (group.chunksReady > 0) {
    // A full ring keeps the entry owed (CS_PushRequest), so the chunk still goes out later.
    CS_PushRequest(ring, g + CS_FIRST_ACQ_KIND, static_cast<int>(record.index));
    group.chunksQueued++;
    group.chunksReady--;
  }
}

// 8.e: a console frame goes out chunk by chunk once the host is ready for it.
void queueConsole(int g, AcqGroup& group, AcqGroupRequest& request) {
  CS_FrameRecord* record = currentRecord(group);
  if (record == nullptr) return;
  // Without a trigger the group stays in the acquiring state and the ring keeps rolling, so the
  // host gets recent samples once it is ready. With a trigger the frame is given up and the group
  // goes back to armed to synchronise anew.
  if (!VornAcq_TestBit(StatusLocal, g, VORN_ACQ_BIT_HOST_READY)) {
    if (VornAcq_TestBit(StatusLocal, g, VORN_ACQ_BIT_TRIGGER)) {
      group.state = VORN_ACQ_ARMED;
      group.statusStep = 0;
    }
    if (request.apply == VORN_ACQ_APPLY_NOW && request.toFile != 0) {
      // The state must be armed before the update, since applyFileFlag gives the slot back just
      // for an armed group. The switch to file is applied here because applyPending ignores an
      // acquiring group, which could otherwise wait for the host without end.
      group.state = VORN_ACQ_ARMED;
      group.statusStep = 0;
      request.apply = VORN_ACQ_APPLY_NONE;
      if (update_param(g) != 0) {
        VORN_ERROR(VORN_LEVEL_ALWAYS, "Acquisition group %d : update parameter error. This group has been disabled", g + 1);
        group.active = 0;
      }
    }
    return;
  }
  // Chunks that piled up before the first one was queued are merged: with a mark of 10 and 3
  // chunks ready, one entry of 30 samples goes out. The larger mark also becomes the unit in which
  // countChunks counts the rest of the frame.
  if (group.frameComplete == 0 && group.chunksReady > 1 && group.chunksQueued == 0) {
    record->valueLength *= group.chunksReady;
    group.lowWaterMark = group.nbColumns > 0 ? record->valueLength / (8 * group.nbColumns) : group.lowWaterMark;
    group.chunksReady = 1;
  }
  if (group.frameComplete != 0) {
    // The last entry carries all that was not queued yet. For 160 bytes of values with one chunk
    // of 64 queued, the rest is 96 bytes in one entry, even if that spans more than one chunk.
    const int32_t rest = record->frameLength - 8 * group.nbHeaderIds - static_cast<int32_t>(sizeof(AcqFrameHeader)) -
                         record->valueLength * group.chunksQueued;
    record->valueLength = rest;
    group.chunksReady = 1;
    // Cleared in both records, so the next frame waits until the host reports ready again instead
    // of seeing the old flag.
    VornAcq_ClearBit(*ProbeStatus, g, VORN_ACQ_BIT_HOST_READY);
    VornAcq_ClearBit(StatusLocal, g, VORN_ACQ_BIT_HOST_READY);
    group.frameSent = 1;
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "Group %d: Sending request, frame %d", g + 1, record->index);
  }
  pushChunks(g, group, *record);
}

// 8.f: a file chunk is queued unless it would pass the size limit.
void queueFile(int g, AcqGroup& group, AcqGroupRequest& request) {
  CS_FrameRecord* record = currentRecord(group);
  if (record == nullptr || group.frameComplete == 0) return;
  // The chunk is tested before it is queued, so one that would pass the limit is left out as a
  // whole. A limit below 1 means none.
  if (group.fileSizeLimit < 1 || int64_t{group.bytesWritten} + record->frameLength <= group.fileSizeLimit) {
    // The table behind the file area holds, for each chunk, the byte offset of its oldest value;
    // applySampleCount has reserved the 4 bytes per chunk.
    const int32_t oldest = 8 * group.oldestIndex;
    uint8_t* table = VornAcq_FrameStart(group, group.currentFrame) + record->fileArea + 4 * group.fileChunk;
    std::memcpy(table, &oldest, sizeof oldest);
    group.bytesWritten += record->frameLength;
    // The count is raised before the request is pushed, so it already includes the chunk when the
    // sender sees the request.
    headerOf(group)->queued.fetch_add(1, std::memory_order_acq_rel);
    group.fileChunksPushed++;
    CS_PushRequest(group.client.mainMem->lowRing, g + CS_FIRST_ACQ_KIND, static_cast<int>(record->index));
    group.frameSent = group.frameComplete;
    return;
  }
  VORN_INFO(VORN_LEVEL_ALWAYS, "Write to file, group %d: specified limit (%d) reached. Closing file.", g + 1, group.fileSizeLimit);
  // Just a request: the next walk turns it into a change of the file flag, which the waiting state
  // set here allows.
  request.fileRequest = VORN_ACQ_FILE_REQUEST_CLOSE;
  group.state = VORN_ACQ_WAIT_SLOT;
  // With nothing outstanding no release will come, so the slot is freed here; otherwise the
  // sender's releases do it.
  if (VornAcq_FileChunksOutstanding(group) == 0) markFree(group, 0);
}

// 8.g: after a frame went out.
void afterSent(int g, AcqGroup& group) {
  CS_ClientHeader* header = headerOf(group);
  CS_FrameRecord* record = currentRecord(group);
  if (consoleSlot(group)) {
    group.state = VORN_ACQ_WAIT_SLOT;
  } else {
    // The next chunk goes behind this one, and back to the start when the rest of the area is too
    // short for a frame. With an area of 9600 and frames of 1600 that happens after the sixth
    // chunk.
    header->writeSlot += record->frameLength;
    group.fileChunk++;
    if (record->fileArea - header->writeSlot < record->frameLength) {
      header->writeSlot = 0;
      group.fileChunk = 0;
      group.fileWrapped = 1;
    }
    // All chunk places are still unwritten, so the next frame would overwrite data the sender
    // needs. The group waits for a slot, which waitForSlot grants when nothing is outstanding;
    // otherwise it goes on in the same slot.
    if (VornAcq_FileChunksOutstanding(group) >= group.chunksPerBuffer) {
      group.fileState = VORN_ACQ_FILE_FULL;
      group.state = VORN_ACQ_WAIT_SLOT;
    } else {
      group.state = VORN_ACQ_ARMED;
    }
    group.statusStep = 0;
    group.framePrepared = 0;
  }
  // In a shared group the flag stays up until the armed state clears it as part of its
  // synchronisation.
  if (group.shared == 0 && (group.toFile != 0 || group.triggerEnable != 0)) clearStarted(g);
}

// Step 8: VORN_ACQ_ACQUIRING.
void acquiring(int g, AcqGroup& group, AcqGroupRequest& request) {
  // Repeated on each step of the frame, which keeps the flag up for the subsystems that share the
  // group.
  raiseStarted(g);
  int error = 0;
  if (group.triggerOffset < 0 && VornAcq_TestBit(StatusLocal, g, VORN_ACQ_BIT_TRIGGER) && group.pretriggerAligned == 0) {
    alignPretrigger(g, group);
    if (group.active == 0) return;
  } else if (group.frameComplete != 0 && group.frameSent == 0) {
    if (VornAcq_TestBit(StatusLocal, g, VORN_ACQ_BIT_TRIGGER) || group.toFile != 0) {
      // The newest sample waits for the next frame (at most two are kept).
      if (group.pendingRows >= 1) std::memcpy(group.rowBufferB, group.rowBufferA, sizeof(double) * static_cast<size_t>(group.nbColumns));
      // Reached with a full frame that could not be sent. acq_one_data does not write kept rows
      // into a complete frame, so the data stays unchanged; when a third row comes, the oldest
      // kept one is lost.
      liveRow(group, group.rowBufferA);
      group.pendingRows = std::min(group.pendingRows + 1, 2);
    }
  } else if (group.postTriggerDelay > 0) {
    // A positive trigger offset of 5 lets 5 steps pass without a sample before the frame begins.
    group.postTriggerDelay--;
    return;
  }
  acq_one_data(LD, group, g, &error);
  if (error != 0 || (group.chunksReady == 0 && group.frameComplete == 0)) return;
  if (consoleSlot(group)) {
    // Console frames are queued on boundaries, where the subsystems sharing the group read the
    // host-ready flag on the same step.
    if (!boundary(group)) return;
    queueConsole(g, group, request);
  } else {
    queueFile(g, group, request);
  }
  // The queueing may have moved the group to another state, to close a file or to rearm it; that
  // state must not be replaced.
  if (group.frameSent != 0 && group.state == VORN_ACQ_ACQUIRING) afterSent(g, group);
}

void walkGroup(int g, bool step) {
  AcqGroup& group = LD.groups[g];
  AcqGroupRequest& request = LD.requests[g];
  if (group.active == 0) return;
  // File requests come before the probe gate, and both before the application, because each may
  // set request.apply for the one that follows.
  fileWriterRequest(g, group, request);
  probeGate(g, group, request);
  applyPending(g, group, request);
  // A paused pass ends here: parameters are applied, but no state advances and no sample is taken.
  // The update just made may also have disabled the group.
  if (!step || group.paramsApplied == 0 || group.active == 0) return;
  switch (group.state) {
    case VORN_ACQ_WAIT_SLOT:
      waitForSlot(g, group);
      break;
    case VORN_ACQ_CHANGE_SLOTS:
      changeSlotCount(g, group);
      break;
    case VORN_ACQ_ARMED:
      armed(g, group, step);
      break;
    case VORN_ACQ_ACQUIRING:
      acquiring(g, group, request);
      break;
    default:
      break;
  }
}

void endOfWalk(bool step, SimStruct* model) {
  const bool master = VornMaster != 0;
  // probeGate does not run for an inactive group, so a command aimed at one would not be
  // acknowledged; the master completes it here.
  if (master && VornStatus_Get(StatusLocal, VORN_STATUS_PROBE) == VORN_PROBE_STARTED && probe.group >= 0 &&
      probe.group < VORN_ACQ_GROUPS && LD.groups[probe.group].active == 0) {
    VornStatus_Set(*ProbeStatus, VORN_STATUS_PROBE, VORN_PROBE_COMPLETED);
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Probe cmd (%d) group %d: forcing master status to CHANGED at pass %f", probe.command,
              probe.group + 1, LD.passCounter);
  }
  VornStatus_Set(*ProbeStatus, VORN_STATUS_PROBE_PENDING, 0);
  if (!(master && sendStateFirst != 0 && nbSubSys > 1)) {
    for (int k = 1; k < VORN_STATUS_WORD_COUNT; ++k) {
      // The request combines bits from two records: those under the local mask come from
      // StatusLocal, those under the shared mask from this subsystem's own flags, as raised or
      // cleared during the walk.
      StatusRequest.word[k] = (StatusLocal.word[k] & VORN_ACQ_LOCAL_MASK) | (pStatusAcqSync->word[k] & VORN_ACQ_SHARED_MASK);
    }
    constexpr uint32_t kProbeBits = (VORN_STATUS_PROBE.mask << VORN_STATUS_PROBE.shift) |
                                    (VORN_STATUS_PROBE_PENDING.mask << VORN_STATUS_PROBE_PENDING.shift);
    // Word 0 carries other fields too, so just the probe bits are replaced.
    StatusRequest.word[0] = (StatusRequest.word[0] & ~kProbeBits) | (StatusLocal.word[0] & kProbeBits);
    if (master && VornStatus_Get(*ProbeStatus, VORN_STATUS_PROBE) == VORN_PROBE_COMPLETED) probeStatusUpdated = 0;
  }
  if (!step) return;
  LD.passCounter += static_cast<double>(FWrate);
  // Read by liveRow on the next step as the time column of a file row.
  LD.stepTime = Vorn_rtmGetT(model) + Vorn_rtsiGetFixedStepSize(model);
}

void timingPulseOff() {
  if (timing_outp != 0) outb(0, kTimingPort);
}

}  // namespace

int VornAcq_Data(SimStruct* model, uint8_t callFlag) {
  const bool step = callFlag != 0;
  if (step) {
    VornMonitoring_LogStart(kProbeAcquisition);
    timingPulseOff();
  }
  if (LD.passCounter == 0.0 && LD.firstPassChecked == 0) {
    LD.firstPassChecked = 1;
    firstPassCheck();
  }
  for (int i = 0; i < LD.nbRegistered; ++i) {
    const int g = LD.registered[i];
    if (g < 0 || g >= VORN_ACQ_GROUPS) continue;
    walkGroup(g, step);
    AcqGroup& group = LD.groups[g];
    // Stored after the walk and in every state of the group, so the armed state compares with the
    // value of the step before, not with the one from its last frame.
    if (step && hasTriggerSignal(group)) group.previousTriggerValue = **group.triggerSignalRef;
  }
  // Runs after the last group, so the status request contains all flags this walk has changed.
  endOfWalk(step, model);
  if (step) {
    timingPulseOff();
    VornMonitoring_LogStop(kProbeAcquisition);
  }
  return 0;
}

int VornAcq_UpdateAcquisition(void* service, SimStruct* model) {
  VornMonitoring_LogStart(kProbeNewAcquisition);
  // The two times are converted and truncated separately and then added: 0.5 s and a step of 0.25
  // s give 500000 + 250000 = 750000.
  const uint64_t time = static_cast<uint64_t>(Vorn_rtmGetT(model) * 1e6) + static_cast<uint64_t>(Vorn_rtsiGetFixedStepSize(model) * 1e6);
  const int result = updateAcquisitionSources(service, &time);
  VornMonitoring_LogStop(kProbeNewAcquisition);
  return result;
}
