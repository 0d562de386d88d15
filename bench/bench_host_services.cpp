// Host services: the answers that copy the most (a 64 KiB blob, 100 block outputs), each beside
// the plain copy it cannot beat, in one run.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <cstring>
#include <vector>

#include "hostlink/acq/acq_groups.h"
#include "hostlink/blobs.h"
#include "hostlink/probe_ctrl.h"
#include "hostlink/return_signals.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "platform/simulink/simstruc.h"
#include "rtcore/command_line.h"
#include "rtcore/model_glue.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/status_merge.h"
#include "tests/hostlink/client_server_fixture.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr uint32_t kBlobSize = 65536;

void BM_BlobReply64KiB(benchmark::State& state) {
  global_print_level = VORN_LEVEL_ALWAYS;
  VornTest::ClientServerMemory memory;
  VornBlobs_Reset();
  if (VornBlobs_Initialize() != 0 || VornBlobs_MemInit() != 0) {
    state.SkipWithError("blob service did not start");
    return;
  }
  std::vector<uint8_t> blob(kBlobSize, 0x5a);
  // Taken after the service has started and the blob is built, so the counter covers only the
  // replies and the draining.
  const uint64_t allocations = VornTest::allocationCount();
  for (auto _ : state) {
    if (VornBlobs_ReplyToReqBlob(blob.data(), kBlobSize, 7) != 0) {
      state.SkipWithError("not queued");
      break;
    }
    memory.drain();  // the sender takes it, so the one slot is free again
  }
  state.counters["allocations"] = static_cast<double>(VornTest::allocationCount() - allocations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlobSize);
  VornBlobs_Close();
}
BENCHMARK(BM_BlobReply64KiB);

void BM_Memcpy64KiB(benchmark::State& state) {
  std::vector<uint8_t> from(kBlobSize, 0x5a), to(kBlobSize + 64);
  for (auto _ : state) {
    // The target starts at an odd offset, so it is not aligned. The 64 spare bytes leave room for
    // it: 43 + 65536 = 65579 of 65600.
    std::memcpy(to.data() + 43, from.data(), kBlobSize);
    // The copied bytes are never read, so without this barrier the compiler could drop the copy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlobSize);
}
BENCHMARK(BM_Memcpy64KiB);

// Code 57 with 100 indexes over a model of 1000 block outputs.
struct OutputsModel {
  // Publishes itself through the globals pRtModel and vornSizeBlockIO, so only one such model may
  // live at a time and it must not be copied or moved. The size is in bytes: 1000 doubles are
  // 8000.
  OutputsModel() : outputs(1000) {
    for (size_t i = 0; i < outputs.size(); ++i) outputs[i] = static_cast<double>(i) * 0.5;
    record.modelData.blockIO = outputs.data();
    pRtModel = &record;
    vornSizeBlockIO = static_cast<int>(outputs.size() * sizeof(double));
    // 37 shares no factor with 1000, so the 100 indexes are all different and spread over the
    // outputs: i = 27 gives 999, i = 28 wraps to 36.
    for (int i = 0; i < 100; ++i) indexes.push_back((i * 37) % 1000);
  }
  // Clears the globals so that they do not point into a destroyed record.
  ~OutputsModel() {
    pRtModel = nullptr;
    vornSizeBlockIO = 0;
  }
  SimStruct record{};
  std::vector<double> outputs;
  std::vector<int32_t> indexes;
};

void BM_BlockOutputs100(benchmark::State& state) {
  global_print_level = VORN_LEVEL_ALWAYS;
  VornTest::ClientServerMemory memory;
  OutputsModel model;
  g_signalsMaxValuesCnt = VORN_SIGNALS_MAX_VALUES;
  if (VornSignals_Alloc() != 0) {
    state.SkipWithError("return signals did not start");
    return;
  }
  // The request is an 8-byte head, with the code at 0 and the count at 4, followed by 8 bytes per
  // index of which the first 4 hold the value. For 100 indexes that makes 808 bytes, with the
  // second index at offset 16.
  std::vector<uint8_t> request(8 + 8 * model.indexes.size(), 0);
  const uint16_t code = 57, n = static_cast<uint16_t>(model.indexes.size());
  std::memcpy(request.data(), &code, 2);
  std::memcpy(request.data() + 4, &n, 2);
  for (size_t i = 0; i < model.indexes.size(); ++i) std::memcpy(request.data() + 8 + 8 * i, &model.indexes[i], 4);
  const uint64_t allocations = VornTest::allocationCount();
  for (auto _ : state) {
    if (VornReturnSignals_Recv(&VornRecvSimulinkData, request.data(), static_cast<uint32_t>(request.size())) != 0) {
      state.SkipWithError("not queued");
      break;
    }
    // The queued answer is taken out before the next request, as in the blob benchmark.
    memory.drain();
  }
  state.counters["allocations"] = static_cast<double>(VornTest::allocationCount() - allocations);
  VornSignals_Close();
}
BENCHMARK(BM_BlockOutputs100);

// Reads the same 100 scattered outputs as the request does, so both have the same memory access
// pattern and differ in the protocol work.
void BM_GatherLoop100(benchmark::State& state) {
  OutputsModel model;
  std::vector<double> gathered(model.indexes.size());
  for (auto _ : state) {
    for (size_t i = 0; i < model.indexes.size(); ++i) gathered[i] = model.outputs[static_cast<size_t>(model.indexes[i])];
    benchmark::DoNotOptimize(gathered.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GatherLoop100);

// A probe-control request of 10 subcommands into a group's pending request.
std::vector<uint8_t> probeRequest() {
  // The head is 20 bytes with the number of subcommands at offset 4. Seven subcommands of 24 bytes
  // and three of 28 follow, 272 bytes in all.
  std::vector<uint8_t> bytes(20, 0);
  // The lambda asks for data() on each call because the vector grows between calls and its storage
  // may move.
  auto put = [&bytes](size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); };
  const int32_t codes[] = {34, 35, 36, 37, 40, 38, 34, 35, 36, 37};
  // This count must agree with the length of the codes array below.
  put(4, 10);
  for (int32_t code : codes) {
    // The old end is the start of the new subcommand: 20, 44, 68, 92, and then 120 because code 37
    // takes 28 bytes.
    const size_t at = bytes.size();
    bytes.resize(at + (code == 37 || code == 40 ? 28 : 24), 0);
    put(at, code);
    put(at + 4, 3);
    put(at + 8, 1);
  }
  return bytes;
}

void BM_ProbeRequest10(benchmark::State& state) {
  global_print_level = VORN_LEVEL_ALWAYS;
  void* requests = nullptr;
  VornAcq_Init(&requests);
  std::vector<uint8_t> request = probeRequest();
  const uint64_t allocations = VornTest::allocationCount();
  for (auto _ : state) {
    // The same request is received again and again into the same table; nothing is queued for a
    // sender, so there is nothing to drain.
    if (VornProbeCtrl_Recv(requests, request.data(), static_cast<uint32_t>(request.size())) != 0) {
      state.SkipWithError("refused");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.counters["allocations"] = static_cast<double>(VornTest::allocationCount() - allocations);
  VornAcq_CloseAll();
}
BENCHMARK(BM_ProbeRequest10);

void BM_MemcpyProbeRequest(benchmark::State& state) {
  std::vector<uint8_t> request = probeRequest(), copy(request.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), request.data(), request.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyProbeRequest);

// VornAcq_Data per step over a lone subsystem's groups: each of `groups` groups samples `signals`
// doubles at decimation 1 into frames of 100 samples sent in quarter-frame requests; a sender
// outside the timed part takes the requests and frees the slots.
struct AcquisitionBench {
  // Sets up the acquisition tables in the order they need: memory sizes in the environment, groups
  // registered, memory laid out, and last the request that applies frame size and trigger. The
  // tables are globals, so only one bench may exist at a time.
  AcquisitionBench(int groups, int signals) : outputs(static_cast<size_t>(groups * signals), 1.0) {
    global_print_level = VORN_LEVEL_ALWAYS;
    nbSubSys = 1;
    VornMaster = 1;
    VornStatus_Init();
    // The pointers lead into outputs, which must keep its size from here on, since growing it
    // would move the doubles.
    for (double& value : outputs) pointers.push_back(&value);
    record.timingPtrs.t = &time;
    record.solverInfo.fixedStepSizePtr = &step;
    std::string memory;
    // The text is a list of pairs, group number and size: two groups give "0,200,1,200".
    for (int g = 0; g < groups; ++g) memory += (g == 0 ? "" : ",") + std::to_string(g) + ",200";
    setenv("AcquisitionMemory", memory.c_str(), 1);
    void* requests = nullptr;
    VornAcq_Init(&requests);
    // Groups share one pointer array, each starting where the previous one ends: with 32 signals,
    // group 2 starts at pointer 64.
    for (int g = 0; g < groups; ++g) VornAcq_Register(pointers.data() + g * signals, signals, g);
    VornAcq_MemInit(nullptr);
    // The variable belongs to the whole process, so it is removed once the memory is laid out and
    // the next benchmark does not find it.
    unsetenv("AcquisitionMemory");
    for (int g = 0; g < groups; ++g) {
      AcqGroupRequest& request = LD.requests[g];
      request.samplesPerFrame = 100;
      request.lowWaterMark = 25;
      request.apply = 1;
      VornAcq_TriggerRegisterDynamic(&pdummyTrigSig, &pdummyTrigSig, &dummyTrigSigOut, g, 4, 0);
    }
    this->groups = groups;
  }
  // Runs before the members are destroyed, so the groups are closed while the client-server memory
  // still exists.
  ~AcquisitionBench() {
    VornAcq_CloseAll();
    LD = AcqTable{};
    VornBlobs_Reset();
    VornStatus_Init();
  }
  // The sender's part: requests taken, finished frames' slots given back; the host is ready.
  void serve() {
    int32_t row = 0, frame = 0;
    while (CS_RingPop(memory.rings(), &row, &frame) == 1) ++requests;
    for (int g = 0; g < groups; ++g) {
      AcqGroup& group = LD.groups[g];
      // The ready bit is raised again at each call, so it is there whatever the step before did to
      // the status words.
      VornAcq_RaiseBit(StatusLocal, g, VORN_ACQ_BIT_HOST_READY);
      // Slots are given back only while the group's state is 0; in other states its frames are
      // left alone.
      if (group.state != 0) continue;
      for (int slot = 0; slot < 2; ++slot) {
        FrameControlBlock* control = VornAcq_SlotControl(group, slot);
        // Equal counts mark a slot that is not yet given back. With 3 and 3 the release makes 4
        // and 3, so the next call sees a difference and does not release the slot twice. The
        // current slot is skipped here and handled after the loop.
        if (control != nullptr && control->releasedCount == control->takenCount && slot != group.currentFrame) {
          control->releasedCount++;
        }
      }
      FrameControlBlock* current = VornAcq_SlotControl(group, group.currentFrame);
      if (current != nullptr && current->releasedCount == current->takenCount) current->releasedCount++;
    }
  }
  // Declared first, so it is ready before the constructor's body runs and is destroyed after the
  // other members.
  VornTest::ClientServerMemory memory;
  std::vector<double> outputs;
  std::vector<const double*> pointers;
  SimStruct record{};
  double time = 0.0;
  double step = 5e-05;
  int groups = 0;
  uint64_t requests = 0;
};

void acquisitionSteps(benchmark::State& state, int groups, int signals) {
  AcquisitionBench bench(groups, signals);
  // Ten untimed steps let the pending request be applied and the first-time work be done before
  // allocations are counted.
  for (int i = 0; i < 10; ++i) {
    VornAcq_Data(&bench.record, 1);
    bench.serve();
  }
  const uint64_t allocations = VornTest::allocationCount();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    VornAcq_Data(&bench.record, 1);
    // Only the acquisition step lies between the two clock readings; serve runs after the time has
    // been set.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    bench.serve();
  }
  state.counters["allocations"] = static_cast<double>(VornTest::allocationCount() - allocations);
  // The request count includes the ten steps before the loop, so they are added to the divisor as
  // well. At one request per 25 samples, 25 groups come to about one per step.
  state.counters["requests_per_step"] = static_cast<double>(bench.requests) / static_cast<double>(state.iterations() + 10);
}

void copySteps(benchmark::State& state, int groups, int signals) {
  std::vector<double> outputs(static_cast<size_t>(groups * signals), 1.0);
  std::vector<const double*> pointers;
  for (double& value : outputs) pointers.push_back(&value);
  // Room for 100 steps, like a frame of the real groups: 13 signals need 1300 doubles, 25 groups
  // of 32 need 80000.
  std::vector<double> ring(static_cast<size_t>(groups * signals) * 100);
  size_t at = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const double* pointer : pointers) {
      ring[at] = *pointer;
      // Wraps by comparison, which avoids a division for each sample.
      at = at + 1 == ring.size() ? 0 : at + 1;
    }
    benchmark::ClobberMemory();
    // Uses the same two clock readings as acquisitionSteps, so their cost is in both figures.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// The one-group and 25-group cases each stand beside a copy with the same shape; change the
// numbers in both or the comparison is lost.
void BM_AcqDataSendGroup(benchmark::State& state) { acquisitionSteps(state, 1, 13); }
BENCHMARK(BM_AcqDataSendGroup)->UseManualTime();
void BM_CopySendGroup(benchmark::State& state) { copySteps(state, 1, 13); }
BENCHMARK(BM_CopySendGroup)->UseManualTime();
void BM_AcqData25Groups32Signals(benchmark::State& state) { acquisitionSteps(state, 25, 32); }
BENCHMARK(BM_AcqData25Groups32Signals)->UseManualTime();
void BM_Copy25Groups32Signals(benchmark::State& state) { copySteps(state, 25, 32); }
BENCHMARK(BM_Copy25Groups32Signals)->UseManualTime();

// Sustained file writing: 10 groups of 10 signals (five file-writer groups and five host groups
// logged to a file) at a 20 kHz step, run as fast as the simulation mode allows, with the real
// target-request layer writing the MAT files from its send thread.
constexpr int kFileGroups = 10, kFileSignals = 10, kFileSteps = 100000, kFileSamples = 100;

std::string scratchDirectory() {
  // mkdtemp writes the chosen name into this array, so it cannot be a string literal; the returned
  // string copies it before the array goes away.
  char pattern[] = "/tmp/vorn_bench_files_XXXXXX";
  const char* made = mkdtemp(pattern);
  return made != nullptr ? made : "/tmp";
}

// Deletes the files by name, and rmdir succeeds only on an empty directory, so a file added to the
// benchmark must be added here too.
void removeDirectory(const std::string& directory) {
  for (int g = 0; g < kFileGroups; ++g) std::remove((directory + "/g" + std::to_string(g) + ".mat").c_str());
  std::remove((directory + "/plain.bin").c_str());
  rmdir(directory.c_str());
}

void BM_FileWriting10Groups(benchmark::State& state) {
  global_print_level = VORN_LEVEL_ALWAYS;
  const std::string directory = scratchDirectory();
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(directory.c_str()) != 0) {
    state.SkipWithError("no scratch directory");
    return;
  }
  SysCtrlShm* sys = nullptr;
  int handle = -1;
  // The process id keeps two runs on the same machine from using the same shared name.
  const std::string name = "VN_TR_SYS_benchfiles_" + std::to_string(getpid());
  uint16_t port = 0;
  TargetRequestSettings target = {nullptr, nullptr, &port, nullptr, 2, 1, 1, 11, 1, 0, 1000, nullptr};
  // The settings need the address that the first call produces, so it is stored between the two
  // calls. If the first call fails, the || skips both the assignment and the second call.
  if (VornSystemCtrl_Init(name.c_str(), &sys, &handle, 1000) != 0 || (target.sysCtrl = sys, VornTargetRequest_Init(&target)) != 0) {
    state.SkipWithError("no target-request layer");
    return;
  }
  VornTargetRequest_FinishInit();
  nbSubSys = 1;
  VornMaster = 1;
  VornStatus_Init();
  std::vector<double> outputs(kFileGroups * kFileSignals, 1.0);
  std::vector<const double*> pointers;
  for (double& value : outputs) pointers.push_back(&value);
  SimStruct record{};
  double time = 0.0, step = 5e-05;
  record.timingPtrs.t = &time;
  record.solverInfo.fixedStepSizePtr = &step;
  // Only the five host groups are listed; the file-writer groups bring their own size when they
  // are registered.
  setenv("AcquisitionMemory", "0,2000,1,2000,2,2000,3,2000,4,2000", 1);
  void* requests = nullptr;
  VornAcq_Init(&requests);
  for (int g = 0; g < 5; ++g) VornAcq_Register(pointers.data() + g * kFileSignals, kFileSignals, g);
  for (int g = 5; g < kFileGroups; ++g) {
    const std::string file = directory + "/g" + std::to_string(g) + ".mat";
    // The writer groups take the indexes 25 to 29. The size works out as 64 blocks of 100 rows of
    // 11 doubles, 563200 bytes; the eleventh column is the time.
    VornAcq_WriteFileRegister(kFileSignals, pointers.data() + g * kFileSignals, step, file.c_str(), "v", g - 5 + 25, 1,
                              kFileSamples, 64 * 8 * (kFileSignals + 1) * kFileSamples, 0);
  }
  VornAcq_MemInit(nullptr);
  unsetenv("AcquisitionMemory");
  for (int g = 0; g < 5; ++g) {
    AcqGroupRequest& request = LD.requests[g];
    request.samplesPerFrame = kFileSamples;
    // With the mark as high as the frame, a request covers a whole frame instead of a quarter.
    request.lowWaterMark = kFileSamples;
    request.toFile = 1;
    std::snprintf(request.filePath, sizeof request.filePath, "%s/g%d.mat", directory.c_str(), g);
    std::snprintf(request.variableName, sizeof request.variableName, "v");
    request.apply = 1;
    VornAcq_TriggerRegisterDynamic(&pdummyTrigSig, &pdummyTrigSig, &dummyTrigSigOut, g, 4, 0);
  }
  for (int k = 0; k < 3; ++k) {  // parameters applied, files switched on
    VornAcq_Data(&record, 1);
    VornTargetRequest_Handle(-1, nullptr);
  }
  VornAcq_OpenCloseFile(-1, 1);

  int maxOutstanding = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < kFileSteps; ++k) {
      // Signal i holds k + i, the same values the plain loop below writes, so both outputs carry
      // equal data.
      for (size_t i = 0; i < outputs.size(); ++i) outputs[i] = k + static_cast<double>(i);
      // A step merges the status first, samples next, and moves the time on only after the sample,
      // so the first row belongs to the time before the increment.
      UpdateStatusGlobal(&StatusLocal, nullptr);
      VornAcq_Data(&record, 1);
      time += step;
      VornTargetRequest_Handle(-1, nullptr);
      for (int g = 0; g < kFileGroups; ++g) {
        // Maps the loop's number to the table: 0 to 4 stay, 5 to 9 become 25 to 29.
        const int index = g < 5 ? g : g - 5 + 25;
        CS_ClientHeader* header = LD.groups[index].client.header;
        if (header != nullptr) maxOutstanding = std::max(maxOutstanding, VornAcq_FileChunksOutstanding(LD.groups[index]));
      }
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
  }
  // Read before the close, so it tells what the run itself left owed.
  const double owed = CS_OwedRequests();
  VornTargetRequest_Close();  // completes and closes the files
  double bytes = 0.0;
  for (int g = 0; g < kFileGroups; ++g) {
    struct stat info {};
    // The sizes are read after the close has completed the files; a file that cannot be found adds
    // nothing.
    if (::stat((directory + "/g" + std::to_string(g) + ".mat").c_str(), &info) == 0) bytes += static_cast<double>(info.st_size);
  }
  // The same rows written with fwrite, beside it.
  FILE* plain = std::fopen((directory + "/plain.bin").c_str(), "wb");
  // One place for the time and ten for the signals.
  std::vector<double> row(kFileSignals + 1);
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < kFileSteps; ++k) {
    for (int g = 0; g < kFileGroups; ++g) {
      row[0] = k * step;
      for (int i = 0; i < kFileSignals; ++i) row[static_cast<size_t>(i) + 1] = k + static_cast<double>(g * kFileSignals + i);
      std::fwrite(row.data(), sizeof(double), row.size(), plain);
    }
  }
  std::fclose(plain);
  // Taken after fclose, so flushing the stream's buffer is part of the time.
  const double plainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 100000 steps of 10 groups of 11 doubles make 88000000 bytes, 88 MB in the decimal unit used
  // below.
  const double plainBytes = static_cast<double>(kFileSteps) * kFileGroups * (kFileSignals + 1) * sizeof(double);
  state.counters["MB_per_s"] = bytes / seconds / 1e6;
  state.counters["fwrite_MB_per_s"] = plainBytes / plainSeconds / 1e6;
  state.counters["file_MB"] = bytes / 1e6;
  state.counters["owed_entries"] = owed;
  state.counters["max_outstanding_chunks"] = maxOutstanding;
  VornAcq_CloseAll();
  LD = AcqTable{};
  VornBlobs_Reset();
  VornSystemCtrl_Stop(&sys, &handle);
  // The working directory belongs to the whole process, so it is restored before the scratch
  // directory is removed.
  if (chdir(previous) != 0) state.SkipWithError("cannot go back");
  removeDirectory(directory);
}
// One iteration only: seconds keeps just the last iteration's time while the files grow over all
// of them, so the rate holds for a single one.
BENCHMARK(BM_FileWriting10Groups)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
