// A process start-up for the run-sequence tests: the environment of a lone auto-run subsystem
// (no launcher, no host, no watchdog), a temporary working directory, the fixture model named
// like a master subsystem, and VornInit with its table of calls recorded.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exchange/sync_exchanger_manager.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "runtime/callbacks.h"
#include "runtime/signals.h"
#include "runtime/startup.h"
#include "tests/runtime/fixture_model.h"
#include "tests/runtime/ops_recorder.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/test_support.h"

namespace VornTest {

inline const std::vector<std::string> kRunSequenceVariables = {
    "nODE_mAP_lOG_nAME",    "nODE_mAP_lOG_sUBsYSnAME", "nODE_mAP_lOG_eXEnAME", "nODE_mAP_nAME_iPaDDR",
    "nODE_mAP_nAME_vIAnAME", "REDHAWK_CORVANE_ROOT",   "WATCHDOG",             "WATCHDOG_TIMEOUT",
    "ENABLE_WATCHDOG",      "VORN_PRINT_MAX",          "POLLING_COMMRT",       "FREE_RUNNING",
    "TimeFactor",           "OriginalModelName",       "OriginalModelPath",    "OriginalProjectPath",
    "LastLoaderMachineName", "LastLoaderUserName",     "SNAPSHOT_INIT_RESTORE_FILE",
};

inline VornStartupOps recordedStartupOps() {
  VornStartupOps ops = *VornStartup_DefaultOps();
  VORN_RECORD_OP(ops, VornStartupOps, systemCtrlInit, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, exchangeInitialize, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, getAcquisitionService, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, setTargetTopology, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, acqInit, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, initializeAcquisitionSources, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, initializeParameters, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, getParameterService, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, getParameterUpdateCallback, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, blobsInitialize, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, hostRequestInit, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, getHostRequestPort, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, targetRequestInit, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, sendPidPorts, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, hostRequestFinishInit, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, targetRequestFinishInit, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, sharedMemDoExist, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, createSharedMem, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, checkSharedMem, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, initSharedMem, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, rtInit, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, initIOAccess, VornStartup_DefaultOps);
  VORN_RECORD_OP(ops, VornStartupOps, monitoringSyncLogger, VornStartup_DefaultOps);
  return ops;
}

class RunSequenceEnvironment {
 public:
  RunSequenceEnvironment() : mEnv(kRunOptionVariables) {
    for (const std::string& name : kRunSequenceVariables) mEnv.unset(name);
    mEnv.set("VoRnAuToRuN", "RECONNECT");
    mEnv.set("DISPLAY_PRINTF", "ON");  // a release start-up would silence the test's output
    mEnv.set("WATCHDOG", "OFF");
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) mPreviousDir = cwd;
    if (chdir(mDir.path().c_str()) != 0) mPreviousDir.clear();
    // The process's run-time state at its start, whatever an earlier start-up of this process
    // left (the program may run whole).
    VornErrorState_Reset();
    VornCommandLine_Reset();
    VornCallbacks_Reset();
    VornSignals_Reset();
    VornSyncExchangerManager_SystemInitialize();  // as main does before start-up
    opsScript().clear();
    mOps = recordedStartupOps();
    VornStartup_SetOps(&mOps);
    mModel.record()->modelName = "fixture_1_sm_test";
  }
  ~RunSequenceEnvironment() {
    VornSyncExchangerManager_Uninitialize();  // as main does after the run
    VornStartup_SetOps(nullptr);
    if (!mPreviousDir.empty() && chdir(mPreviousDir.c_str()) != 0) mPreviousDir.clear();
  }
  RunSequenceEnvironment(const RunSequenceEnvironment&) = delete;
  RunSequenceEnvironment& operator=(const RunSequenceEnvironment&) = delete;

  ScopedEnv& env() { return mEnv; }
  FixtureModel& model() { return mModel; }
  const TempDir& dir() const { return mDir; }

  // VornInit with the seven arguments of a lone master in simulation mode (or those given), for
  // the fixture model or the record given.
  int init(std::vector<std::string> arguments = {}, int firstTaskId = -1, int numSampleTimes = 1,
           SimStruct* record = nullptr) {
    if (arguments.empty()) arguments = {"0.00005", "1", "1", "0", "1", "1", "127.0.0.1:0"};
    mArguments = {"tarn_1_sm"};
    mArguments.insert(mArguments.end(), arguments.begin(), arguments.end());
    mArgv.clear();
    for (std::string& argument : mArguments) mArgv.push_back(argument.data());
    mArgv.push_back(nullptr);
    mRecord = record != nullptr ? record : mModel.record();
    return VornInit(static_cast<int>(mArguments.size()), mArgv.data(), &mRecord, numSampleTimes, firstTaskId, 0, 0);
  }
  SimStruct** recordRef() { return &mRecord; }

 private:
  ScopedEnv mEnv;
  TempDir mDir;
  std::string mPreviousDir;
  FixtureModel mModel;
  VornStartupOps mOps{};
  std::vector<std::string> mArguments;
  std::vector<char*> mArgv;
  SimStruct* mRecord = nullptr;
};

}  // namespace VornTest
