// Fuzz target: a snapshot file as a restore meets it (the host names any file), read by the real
// restore: the read and checks of the preparation, then the copies into the example model's
// record. The set-up is the least the restore needs: the model's record with the sizes its start
// gives (its blocks are not started), one registered user element and the client/server memory
// that the snapshot client registers in; no target runs, since the restore reads neither the
// run's shared memory nor its threads. The reader takes files only (tests/fuzz/fuzz_input_file.h).
// After each input the model's state is put back, so that every input meets the same model.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hostlink/snapshots.h"
#include "model/tarn_1_sm/tarn_1_sm_model.h"
#include "platform/base/PlatformLog.h"
#include "rtcore/model_glue.h"
#include "rtcore/status_words.h"
#include "tests/fuzz/fuzz_input_file.h"
#include "tests/hostlink/client_server_fixture.h"

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

// The model and what a restore may change of it.
struct Restorable {
  SimStruct record;
  Parameters_tarn_1_sm_model parameters;
  BlockIO_tarn_1_sm_model outputs;
  D_Work_tarn_1_sm_model dwork;
  double element[2];

  void save(SimStruct* model, const double* live) {
    record = *model;
    parameters = tarn_1_sm_model_P;
    outputs = tarn_1_sm_model_B;
    dwork = tarn_1_sm_model_DWork;
    std::memcpy(element, live, sizeof element);
  }
  void putBack(SimStruct* model, double* live) const {
    *model = record;
    tarn_1_sm_model_P = parameters;
    tarn_1_sm_model_B = outputs;
    tarn_1_sm_model_DWork = dwork;
    std::memcpy(live, element, sizeof element);
  }
};

struct Setup {
  Setup() {
    VornPlatform::setLogSink(quiet, nullptr);
    model = tarn_1_sm_model();
    VornModel_SetHooks(&tarn_1_sm_model_hooks);
    vornSizeDwork = static_cast<int>(sizeof tarn_1_sm_model_DWork);
    vornSizeBlockIO = static_cast<int>(sizeof tarn_1_sm_model_B);
    vornSizeRTP = static_cast<int>(sizeof tarn_1_sm_model_P);
    snapshotEnabled = 1;
    if (VornSnapshotRegister(element, sizeof element, "fuzz element") != 1 || VornSnapshot_Init(model) != 1) {
      __builtin_trap();
    }
    const VornFuzz::InputFile& file = VornFuzz::InputFile::get("snapshot", ".snap");
    std::snprintf(snapshot.fileName, sizeof snapshot.fileName, "%s", file.path().c_str());
    saved.save(model, element);
  }

  VornTest::ClientServerMemory memory;
  SimStruct* model = nullptr;
  double element[2] = {1.5, -2.5};
  Restorable saved{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Left to the process's end: the client's memory goes with it.
  static Setup* const setup = new Setup();
  const VornFuzz::InputFile& file = VornFuzz::InputFile::get("snapshot", ".snap");
  if (size > 1 << 20 || !file.write(data, size)) return 0;
  statusSnapshot = VORN_SNAP_RESTORE_REQUESTED;
  VornSnapshot_RestorePrep(setup->model);
  if (statusSnapshot == VORN_SNAP_READY_TO_RESTORE) {
    statusSnapshot = VORN_SNAP_RESTORE_NOW;
    VornSnapshot_Restore(setup->model);
    if (statusSnapshot != VORN_SNAP_RESTORED) __builtin_trap();  // a checked file always restores
  }
  statusSnapshot = 0;
  setup->saved.putBack(setup->model, setup->element);
  return 0;
}
