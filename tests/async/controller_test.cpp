// The controller block through its S-function record: registration, the callbacks, the launch
// of the real process, the close and a process that ends early.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>

#include "async/async_region.h"
#include "async/async_registry.h"
#include "async/async_sfunctions.h"
#include "async/async_shm.h"
#include "async/gen_async_ctrl.h"
#include "runtime/callbacks.h"
#include "rtcore/child_registry.h"
#include "rtcore/error_state.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "tests/async/async_fixture.h"
#include "tests/support/block_record.h"

using VornTest::BlockRecord;
using namespace AsyncRegion;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::vector<double>> ctrlParams(double id, const std::string& path, int extra = 0) {
  std::vector<std::vector<double>> p = {BlockRecord::real(id)};
  for (int i = 0; i < 12; ++i) p.push_back(BlockRecord::real(i + 0.5));
  for (int i = 0; i < 12; ++i) p.push_back(BlockRecord::text("ctrl " + std::to_string(i)));
  p.push_back(BlockRecord::text(path));
  p.push_back(BlockRecord::real(9));
  for (int i = 0; i < extra; ++i) p.push_back(BlockRecord::real(27.0 + i));
  return p;
}

class Controller : public AsyncTest::AsyncFixture {
 protected:
  void SetUp() override {
    AsyncFixture::SetUp();
    dravikstruct = 1;
    VornExecState = VORN_EXEC_RUNNING;
    for (const char* name : {"ASYNC_CTRL1_DEBUG", "VORN_ASYNC_CLOSE_NBR_100MS_LOOPS", "QORLINK_MODE"}) unsetenv(name);
    setenv("QORLINK_TRACE", tracePath().c_str(), 1);
  }
  void TearDown() override {
    for (auto& block : mBlocks) block->terminate();
    mBlocks.clear();
    for (const char* name : {"ASYNC_CTRL1_DEBUG", "VORN_ASYNC_CLOSE_NBR_100MS_LOOPS", "QORLINK_MODE", "QORLINK_TRACE"}) {
      unsetenv(name);
    }
    for (const auto& name : VornTest::shmNamesContaining("AsyncP_")) shm_unlink(("/" + name).c_str());
    VornChildren_Reset();
    dravikstruct = 0;
    AsyncFixture::TearDown();
  }

  BlockRecord& controller(double id = 1, const std::string& path = AsyncTest::qorlinkPath()) {
    mBlocks.push_back(std::make_unique<BlockRecord>(sfun_gen_async_ctrl, ctrlParams(id, path), std::vector<int>{},
                                                    std::vector<int>{}));
    mBlocks.back()->start();
    return *mBlocks.back();
  }
  BlockRecord& sendBlock(double id, double mode) {
    std::vector<std::vector<double>> p = {BlockRecord::real(id), BlockRecord::real(1), BlockRecord::real(mode + 1)};
    for (int i = 0; i < 10; ++i) p.push_back(BlockRecord::real(0));
    mBlocks.push_back(std::make_unique<BlockRecord>(sfun_send_async, p, std::vector<int>{1, 2}, std::vector<int>{1}));
    mBlocks.back()->start();
    return *mBlocks.back();
  }
  static AsyncCtrlBlock* record(BlockRecord& b) { return static_cast<AsyncCtrlBlock*>(ssGetPWork(b.S())[0]); }
  // Terminates the block now (and not again in TearDown); the time it took.
  Clock::duration terminate(BlockRecord& b) {
    auto before = Clock::now();
    b.terminate();
    return Clock::now() - before;
  }
  static bool waitForLog(const VornTest::LogCapture& log, const std::string& text) {
    for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;) {
      if (log.contains(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::vector<std::unique_ptr<BlockRecord>> mBlocks;
};

TEST_F(Controller, TooFewParametersAndRegistrationFailuresStopTheModel) {
  BlockRecord few(sfun_gen_async_ctrl, std::vector<std::vector<double>>(26, BlockRecord::real(1)), {}, {});
  EXPECT_STREQ(few.modelError(), "Too few parameters provided, expects at least 27 parameters.");
  EXPECT_EQ(ssGetNumSFcnParams(few.S()), 27);

  VornTest::LogCapture log;
  BlockRecord& first = controller(1);
  BlockRecord& second = controller(257);  // the same controller to the registry
  EXPECT_TRUE(log.contains("GenAsyncCtrl: A Controller with ID 1 already exist"));
  EXPECT_TRUE(log.contains("VnGenAsyncCtrl block: Initialization ERROR"));
  EXPECT_EQ(VornErrorStatus, 42);
  EXPECT_STREQ(VornSourceError, "sfun_gen_async_ctrl");
  EXPECT_EQ(init_error, 1);
  AsyncRegistry_FailAllocations(1, 0);
  controller(2);
  EXPECT_TRUE(log.contains("AddAsyncCtrl: ELEMENT INVALID IN THE FILE"));
  EXPECT_EQ(log.count("VnGenAsyncCtrl block: Initialization ERROR"), 2u);

  // The first controller runs and closes as usual: its process ends and its region goes.
  CB_VornAfterInit(0.0);
  ASSERT_TRUE(waitForLog(log, "Qorlink: region "));
  std::string name = record(first)->shmName;
  terminate(second);
  EXPECT_EQ(VornTest::shmNamesContaining(name).size(), 1u);
  terminate(first);
  EXPECT_TRUE(log.contains("Cleaning Asynchronous shared memory"));
  EXPECT_TRUE(VornTest::shmNamesContaining(name).empty());
}

TEST_F(Controller, CallbacksWriteTheStampsTheTimeAndTheState) {
  BlockRecord& block = controller(1, "/nonexistent/Qorlink");
  CB_VornAfterInit(0.0);
  AsyncCtrlBlock* c = record(block);
  ASSERT_NE(c->shmBase, nullptr);
  uint8_t* area = c->shmBase + load<int32_t>(c->shmBase, kCtrlOffset);
  EXPECT_EQ(load<int32_t>(c->shmBase, kCtrlIntParam), 9);
  EXPECT_EQ(area[kCtrlId], 1);
  EXPECT_EQ(load<double>(area, kCtrlFloatParams + 8 * 11), 11.5);

  *block.S()->timingPtrs.t = 0.25;
  CB_VornPreExecute(0.0);
  uint64_t step = load<uint64_t>(area, kStepTsc);
  EXPECT_NE(step, 0u);
  EXPECT_EQ(load<double>(area, kModelTime), 0.25);
  EXPECT_EQ(VornSemGetValue(sem(c->shmBase, kMainLock)), 1);  // released again
  CB_VornPause();
  uint64_t pause = load<uint64_t>(area, kPauseTsc);
  EXPECT_GT(pause, step);
  EXPECT_EQ(pause, c->pauseTsc);
  CB_VornFromPause();
  uint64_t resume = load<uint64_t>(area, kResumeTsc);
  EXPECT_GT(resume, pause);
  EXPECT_EQ(resume, c->resumeTsc);
  *block.S()->timingPtrs.t = 0.5;
  CB_VornPreExecute(0.0);
  EXPECT_EQ(load<uint64_t>(area, kResumeTsc), resume);
  EXPECT_EQ(load<double>(area, kModelTime), 0.5);

  VornExecState = VORN_EXEC_PAUSED;
  block.outputs();
  EXPECT_EQ(load<int32_t>(c->shmBase, kExecState), VORN_EXEC_PAUSED);
  VornExecState = VORN_EXEC_RESET;
  CB_VornPreReset();
  EXPECT_EQ(load<int32_t>(c->shmBase, kExecState), VORN_EXEC_RESET);
}

struct NoLaunchCase {
  const char* debug;  // null: unset
  bool exists;
  std::vector<std::string> texts;
  bool regionKept;  // left for a process started by hand
};

TEST_F(Controller, TheDebugVariableOrAMissingProgramLaunchesNothing) {
  const std::string manual = std::string("The asynchronous process '") + AsyncTest::qorlinkPath() +
                             "' was not started. You should start it manually\n          by entering the "
                             "following command in a RedHawk shell: ";
  const NoLaunchCase cases[] = {
      {"manual", true, {manual}, true},
      {"MaNuAl", true, {manual}, true},
      {"1", true, {}, false},
      {"manual", false, {"Asynchronous process executable (/nonexistent/Qorlink) not found. It will not be started."},
       false},
  };
  int id = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.debug);
    ++id;
    std::string variable = "ASYNC_CTRL" + std::to_string(id) + "_DEBUG";
    setenv(variable.c_str(), k.debug, 1);
    VornCallbacks_Reset();
    VornTest::LogCapture log;
    BlockRecord& block = controller(id, k.exists ? AsyncTest::qorlinkPath() : "/nonexistent/Qorlink");
    CB_VornAfterInit(0.0);
    AsyncCtrlBlock* c = record(block);
    EXPECT_EQ(c->pid, -1);
    EXPECT_EQ(c->process, nullptr);
    size_t warnings = 0;
    for (const auto& entry : log.entries()) warnings += entry.kind == VornPlatform::LogKind::Warning ? 1 : 0;
    EXPECT_EQ(warnings, k.texts.size());
    for (const auto& text : k.texts) EXPECT_TRUE(log.contains(text)) << text;
    if (k.exists && !k.texts.empty()) {
      EXPECT_TRUE(log.contains(std::string(AsyncTest::qorlinkPath()) + " " + c->shmName + " " + std::to_string(c->shmSize) +
                               " VN_TR_SYS_" + MODEL_NAME + "_" + std::to_string(getpid())));
    }
    std::string name = c->shmName;
    ASSERT_EQ(VornTest::shmNamesContaining(name).size(), 1u);
    EXPECT_LT(terminate(block), std::chrono::milliseconds(1000));
    EXPECT_EQ(log.contains("' may still be alive. Remove it manually."), k.regionKept);
    // Only a process that the user was told to start by hand may still be using the region.
    EXPECT_EQ(VornTest::shmNamesContaining(name).size(), k.regionKept ? 1u : 0u);
    unsetenv(variable.c_str());
  }
}

// A killed run leaves its regions behind: the next start removes those of this model whose
// owner is gone, and no other.
TEST_F(Controller, TheStartRemovesTheRegionsOfThisModelWhoseOwnerIsGone) {
  VornTest::ChildProcess ended({"/bin/true"});
  ASSERT_EQ(ended.wait(std::chrono::seconds(10)), 0);
  const std::string model = MODEL_NAME;
  const std::string dead = std::to_string(ended.pid());
  const std::string live = std::to_string(getppid());
  const std::vector<std::string> stale = {"AsyncP_" + model + "_" + dead + "_1", "AsyncP_" + model + "_" + dead + "_12"};
  const std::vector<std::string> kept = {"AsyncP_" + model + "_" + live + "_1", "AsyncP_" + model + "x_" + dead + "_1",
                                         "AsyncP_" + model + "_" + dead + "_1_x", "AsyncP_" + model + "_" + dead};
  for (const auto* names : {&stale, &kept}) {
    for (const std::string& name : *names) {
      const int fd = shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0660);
      ASSERT_GE(fd, 0) << name;
      close(fd);
    }
  }
  BlockRecord& block = controller(3, "/nonexistent/Qorlink");
  CB_VornAfterInit(0.0);
  ASSERT_NE(record(block)->shmBase, nullptr);
  auto exists = [](const std::string& name) {
    const std::vector<std::string> found = VornTest::shmNamesContaining(name);
    return std::find(found.begin(), found.end(), name) != found.end();
  };
  for (const std::string& name : stale) EXPECT_FALSE(exists(name)) << name;
  for (const std::string& name : kept) {
    EXPECT_TRUE(exists(name)) << name;
    shm_unlink(("/" + name).c_str());
  }
}

TEST_F(Controller, AnEmptyProgramPathIsReportedMissingAndAnOverlongOneOnlyRefused) {
  setenv("VORN_TEST_LONG_FOLDER", ("/" + std::string(150, 'q')).c_str(), 1);
  VornTest::LogCapture log;
  BlockRecord& empty = controller(1, "");
  BlockRecord& overlong = controller(2, "$(VORN_TEST_LONG_FOLDER)/" + std::string(100, 'q'));  // too long once expanded
  CB_VornAfterInit(0.0);
  unsetenv("VORN_TEST_LONG_FOLDER");
  EXPECT_EQ(record(empty)->pid, -1);
  EXPECT_EQ(record(overlong)->pid, -1);
  EXPECT_EQ(log.count("Asynchronous process executable () not found. It will not be started."), 1u);
  EXPECT_EQ(log.count("is too long"), 1u);
  EXPECT_EQ(log.count("not found"), 1u);  // the refused path is not reported a second time
}

TEST_F(Controller, AProgramThatCannotBeRunIsReportedAndNotChanged) {
  std::string path = mTemp.file("not_executable");
  std::ofstream(path) << "#!/bin/sh\n";
  chmod(path.c_str(), 0644);
  VornTest::LogCapture log;
  BlockRecord& block = controller(1, path);
  CB_VornAfterInit(0.0);
  EXPECT_EQ(record(block)->pid, -1);
  EXPECT_TRUE(log.contains("Cannot launch asynchronous application '" + path + "'\n    error: Permission denied\n"));
  struct stat info {};
  stat(path.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0644u);  // the model does not make it executable
}

TEST_F(Controller, ALaunchedProcessGetsItsWordsAndEndsAtTheClose) {
  VornTest::LogCapture log;
  BlockRecord& block = controller(1);
  CB_VornAfterInit(0.0);
  AsyncCtrlBlock* c = record(block);
  ASSERT_GT(c->pid, 0);
  EXPECT_TRUE(log.contains(std::string("Asynchronous application '") + AsyncTest::qorlinkPath() + "' launched"));
  ASSERT_TRUE(waitForLog(log, std::string("Qorlink: region ") + c->shmName + " of " + std::to_string(c->shmSize) +
                                  " bytes, 0 send and 0 receive areas, system VN_TR_SYS_" + MODEL_NAME + "_" +
                                  std::to_string(getpid()) + "\n"));
  std::string name = c->shmName;
  int pid = c->pid;
  VornExecState = VORN_EXEC_RUNNING;  // a run stopped by a signal ends in this state
  EXPECT_LT(terminate(block), std::chrono::milliseconds(1500));
  EXPECT_TRUE(log.contains("Cleaning Asynchronous shared memory"));
  EXPECT_FALSE(log.contains("Waiting for asynchronous application"));  // ended within the first wait
  EXPECT_TRUE(VornTest::shmNamesContaining(name).empty());
  EXPECT_EQ(VornChildren_Poll(pid, nullptr), -1);  // reaped and forgotten
  EXPECT_NE(access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0);
}

TEST_F(Controller, AProcessThatOutlivesTheWaitKeepsItsRegion) {
  setenv("QORLINK_MODE", "linger:8000", 1);
  VornTest::LogCapture log;
  BlockRecord& block = controller(1);
  CB_VornAfterInit(0.0);
  AsyncCtrlBlock* c = record(block);
  ASSERT_GT(c->pid, 0);
  ASSERT_TRUE(waitForLog(log, "Qorlink: region "));
  std::string name = c->shmName;
  int pid = c->pid;
  auto took = terminate(block);
  EXPECT_GE(took, std::chrono::milliseconds(4000));  // 40 waits of 100 ms
  EXPECT_LT(took, std::chrono::milliseconds(6500));
  EXPECT_TRUE(log.contains("Waiting for asynchronous application '"));
  size_t waits = 0;
  for (const auto& text : log.texts()) waits += text.size() >= 5 && text.compare(text.size() - 5, 5, ": ...") == 0 ? 1 : 0;
  EXPECT_EQ(waits, 40u) << "one per wait";
  EXPECT_TRUE(log.contains("' is still alive. Remove it manually."));
  EXPECT_EQ(VornTest::shmNamesContaining(name).size(), 1u);
  kill(pid, SIGKILL);
}

TEST_F(Controller, TheCloseWaitsAtLeastFortyTimes) {
  const std::pair<const char*, int> cases[] = {{nullptr, 40}, {"100", 100}, {"10", 40}, {"0", 40},
                                               {"-1", 40},    {"", 40},     {"many", 40}};
  for (const auto& [value, loops] : cases) {
    if (value != nullptr) {
      setenv("VORN_ASYNC_CLOSE_NBR_100MS_LOOPS", value, 1);
    } else {
      unsetenv("VORN_ASYNC_CLOSE_NBR_100MS_LOOPS");
    }
    EXPECT_EQ(AsyncCtrl_CloseLoops(), loops) << (value != nullptr ? value : "unset");
  }
}

struct CrashCase {
  const char* what;
  bool killed;
  int status;
};

TEST_F(Controller, AProcessThatEndsEarlyIsReportedOnceAndReaped) {
  const CrashCase cases[] = {{"exit", false, 3}, {"kill -9", true, 137}};
  int id = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ++id;
    VornCallbacks_Reset();
    VornErrorState_Reset();
    if (!k.killed) {
      setenv("QORLINK_MODE", "exit", 1);
    } else {
      unsetenv("QORLINK_MODE");
    }
    VornTest::LogCapture log;
    BlockRecord& block = controller(id);
    BlockRecord& send = sendBlock(id, 1);
    CB_VornAfterInit(0.0);
    AsyncCtrlBlock* c = record(block);
    ASSERT_GT(c->pid, 0);
    ASSERT_TRUE(waitForLog(log, "Qorlink: region "));
    if (k.killed) kill(c->pid, SIGKILL);
    std::string text = std::string("Asynchronous application '") + AsyncTest::qorlinkPath() + "' ended (status " +
                       std::to_string(k.status) + ")";
    for (auto until = Clock::now() + std::chrono::seconds(5); !log.contains(text) && Clock::now() < until;) {
      CB_VornPreExecute(0.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CB_VornPreExecute(0.0);
    EXPECT_EQ(log.count(text), 1u);
    // The next send of mode 1 finds nobody to acknowledge it.
    send.input(0)[0] = 1.0;
    send.outputs();
    EXPECT_EQ(VornErrorStatus, 41);
    std::string name = c->shmName;
    int pid = c->pid;
    EXPECT_LT(terminate(block), std::chrono::milliseconds(1000));
    EXPECT_FALSE(log.contains("Waiting for asynchronous application"));
    EXPECT_TRUE(log.contains("Cleaning Asynchronous shared memory"));
    EXPECT_TRUE(VornTest::shmNamesContaining(name).empty());
    EXPECT_NE(access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0);  // no zombie
  }
}

}  // namespace
