// Snapshots of the example model: a take (the image built in the client's frame, no allocation)
// beside a memcpy of the image's size, and a restore of that file (read, checks, copies).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "hostlink/snapshots.h"
#include "model/tarn_1_sm/tarn_1_sm_model.h"
#include "rtcore/command_line.h"
#include "rtcore/model_glue.h"
#include "rtcore/print.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/exec_loop.h"
#include "tests/hostlink/client_server_fixture.h"
#include "tests/support/alloc_counter.h"

namespace {

// Times taking and restoring a snapshot of a started model, with a plain copy of equal size as the
// yardstick. Each benchmark builds one ExampleSnapshots, which sets up the model and the runtime's
// globals and takes them down again at the end. Since those globals are shared by the process, two
// such objects must not live at once. The restore needs a take first, because its file is written
// from that image.
struct ExampleSnapshots {
  ExampleSnapshots() {
    global_print_level = VORN_LEVEL_ALWAYS;
    cpuSpeedMhz = 0;  // no duration message per take
    model = tarn_1_sm_model();
    VornModel_SetHooks(&tarn_1_sm_model_hooks);
    MdlStart();
    rt = std::make_unique<RtShMem>();
    std::snprintf(rt->workingDir, sizeof rt->workingDir, "/tmp");
    memRT = rt.get();
    snapshotEnabled = 1;
    VornSnapshot_Init(model);
    std::snprintf(snapshot.fileName, sizeof snapshot.fileName, "/tmp/vorn_bench_%d.snap", static_cast<int>(getpid()));
  }
  ~ExampleSnapshots() {
    std::remove(snapshot.fileName);
    VornSnapshot_Close();
    snapshotEnabled = 0;
    // The destructor's body runs before the members are destroyed, so memRT is cleared while rt
    // still owns the block.
    memRT = nullptr;
    MdlTerminate();
    VornModel_SetHooks(nullptr);
  }
  int32_t imageLength() const { return snapshot.client.header->frames[0].frameLength; }
  VornTest::ClientServerMemory memory;
  SimStruct* model = nullptr;
  std::unique_ptr<RtShMem> rt;
};

void BM_SnapshotTake(benchmark::State& state) {
  ExampleSnapshots bench;
  // Read after the setup, which is thus left out; the difference is a total over all iterations
  // and includes anything drain allocates.
  const uint64_t allocations = VornTest::allocationCount();
  for (auto _ : state) {
    VornSnapshot_Take(bench.model, 1, 0);
    state.PauseTiming();
    bench.memory.drain();
    state.ResumeTiming();
  }
  state.counters["allocations"] = static_cast<double>(VornTest::allocationCount() - allocations);
  state.counters["image_bytes"] = bench.imageLength();
}
BENCHMARK(BM_SnapshotTake);

void BM_MemcpyOfTheImage(benchmark::State& state) {
  std::vector<uint8_t> from, to;
  {
    // Needed for the image length alone; the block tears the model down before the copies are
    // timed.
    ExampleSnapshots bench;
    VornSnapshot_Take(bench.model, 1, 1);
    from.assign(bench.imageLength(), 0x5a);
  }
  to.resize(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyOfTheImage);

void BM_SnapshotRestore(benchmark::State& state) {
  ExampleSnapshots bench;
  VornSnapshot_Take(bench.model, 1, 1);
  FILE* file = std::fopen(snapshot.fileName, "wb");
  std::fwrite(snapshot.image, 1, static_cast<size_t>(bench.imageLength()), file);
  std::fclose(file);
  for (auto _ : state) {
    // Requested anew in each iteration, since the last one left the word changed. RESTORE_NOW is
    // set only after the prep has answered READY_TO_RESTORE.
    statusSnapshot = VORN_SNAP_RESTORE_REQUESTED;
    VornSnapshot_RestorePrep(bench.model);
    if (statusSnapshot != VORN_SNAP_READY_TO_RESTORE) {
      state.SkipWithError("the file was refused");
      break;
    }
    statusSnapshot = VORN_SNAP_RESTORE_NOW;
    VornSnapshot_Restore(bench.model);
  }
  statusSnapshot = 0;
}
BENCHMARK(BM_SnapshotRestore);

}  // namespace
