// Launch and supervision of the asynchronous process: path expansion, the start, the forwarding
// of its output to the log, and a release that never hangs.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "async/async_process.h"
#include "async/async_shm.h"
#include "rtcore/child_registry.h"
#include "rtcore/status_words.h"
#include "tests/async/async_fixture.h"

using Clock = std::chrono::steady_clock;

namespace {

// One row of the expansion test. The code reads no separate return code from it: an empty expected
// text stands for a result of -1, and warns means exactly one log entry.
struct ExpandCase {
  const char* path;
  const char* variable;
  const char* value;  // null: unset
  const char* expected;
  bool warns;
};

TEST(AsyncPath, ExpansionFollowsTheFirstReference) {
  // With the 11 characters of /0123456789 this value makes 201, more than the 199 that fit in
  // path[200] before the ending zero. That row expects an emptied path, -1 and one log entry
  // rather than a cut-off path.
  const std::string longValue(190, 'v');
  const ExpandCase cases[] = {
      {"$(DRAVIK_ROOT)/bin/app", "DRAVIK_ROOT", nullptr, "./bin/app", false},
      {"$(VORN_TEST_UNSET_ROOT)/bin/app", "VORN_TEST_UNSET_ROOT", nullptr, "./bin/app", true},
      {"abc$(VORN_TEST_HOME)/x", "VORN_TEST_HOME", "/home/u", "/home/u/x", false},
      {"$(VORN_TEST_HOME/x", "VORN_TEST_HOME", "/home/u", "$(VORN_TEST_HOME/x", false},
      {"./Qorlink", "VORN_TEST_HOME", "/home/u", "./Qorlink", false},
      {"$(VORN_TEST_HOME)/a$(VORN_TEST_HOME)", "VORN_TEST_HOME", "/h", "/h/a$(VORN_TEST_HOME)", false},
      {"$(VORN_TEST_LONG)/0123456789", "VORN_TEST_LONG", longValue.c_str(), "", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    if (k.value != nullptr) {
      // The rows set out the rules: text before the reference is dropped (abc$(VORN_TEST_HOME)/x
      // gives /home/u/x), a reference without its closing bracket stays as it is, and a second
      // reference is not expanded. An unset variable gives a dot, with a log entry except for
      // DRAVIK_ROOT.
      setenv(k.variable, k.value, 1);
    } else {
      unsetenv(k.variable);
    }
    VornTest::LogCapture log;
    char path[200];
    std::snprintf(path, sizeof path, "%s", k.path);
    int result = AsyncCtrl_ExpandPath(path, sizeof path);
    EXPECT_EQ(result, k.expected[0] == '\0' ? -1 : 0);
    EXPECT_STREQ(path, k.expected);
    EXPECT_EQ(log.entries().size(), k.warns ? 1u : 0u);
    unsetenv(k.variable);
  }
  VornTest::LogCapture log;
  unsetenv("VORN_TEST_UNSET_ROOT");
  char path[200] = "$(VORN_TEST_UNSET_ROOT)/bin";
  AsyncCtrl_ExpandPath(path, sizeof path);
  EXPECT_TRUE(log.contains("Environment variable VORN_TEST_UNSET_ROOT does not exist. Current directory will be used instead."));
}

class Launch : public AsyncTest::AsyncFixture {
 protected:
  // The temporary stream is closed at the end of its statement, before the file can be started;
  // Linux refuses to execute a file that is still open for writing.
  std::string script(const std::string& name, const std::string& body) {
    std::string file = mTemp.file(name);
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    chmod(file.c_str(), 0755);
    return file;
  }
  void TearDown() override {
    VornChildren_Reset();
    AsyncFixture::TearDown();
  }
};

TEST_F(Launch, TheProcessGetsItsWordsAndItsSummaryReachesTheLog) {
  AsyncCtrlBlock* c = addController(1);
  addSend(1, 1, 2, 2);
  createAndAttach(c);
  VornTest::LogCapture log;
  LaunchedProcess* process = nullptr;
  int pid = 0;
  std::string size = std::to_string(c->shmSize);
  // The arguments after the path are the region's name, its size as text and the system name; the
  // summary awaited below must repeat all three.
  ASSERT_EQ(launchProcess(AsyncTest::qorlinkPath(), c->shmName, size.c_str(), "VN_TR_SYS_m_1", &process, &pid), 0);
  ASSERT_NE(process, nullptr);
  EXPECT_GT(pid, 0);
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!log.contains("Qorlink: region ") && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(log.contains(std::string("Qorlink: region ") + c->shmName + " of " + size +
                           " bytes, 1 send and 0 receive areas, system VN_TR_SYS_m_1\n"));
  EXPECT_EQ(VornChildren_Poll(pid, nullptr), 0);  // listed and running
  // The order matters: the zero state goes into the region before the semaphore is posted, so the
  // process finds it when it wakes. It must then end by itself with status 0 within 5 s.
  VornExecState = 0;
  AsyncShm_WriteState(c);
  AsyncShm_PostMainSend(c);
  int status = -1;
  EXPECT_EQ(VornChildren_Wait(pid, 5000, &status), 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  waitProcess(process);
}

TEST_F(Launch, OutputPiecesBecomeEntriesWithoutALineEnd) {
  // The pause keeps the two writes apart. Without it both could arrive in one read and make a
  // single entry.
  std::string file = script("pieces", "printf 'first piece'; sleep 0.3; printf 'second'");
  VornTest::LogCapture log;
  LaunchedProcess* process = nullptr;
  int pid = 0;
  ASSERT_EQ(launchProcess(file.c_str(), "r", "1", "s", &process, &pid), 0);
  EXPECT_EQ(VornChildren_Wait(pid, 5000, nullptr), 0);
  waitProcess(process);
  // The log is read only after waitProcess, so that the last piece has been forwarded too.
  std::vector<std::string> texts = log.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "first piece");
  EXPECT_EQ(texts[1], "second");
}

TEST_F(Launch, TheChildStartsWithoutTheModelsDescriptorsAndSignalMask) {
  // The exec makes grep take the shell's place with the same signal mask, so SigBlk shows the mask
  // the child was started with.
  std::string file = script("clean", "[ -e /proc/$$/fd/77 ] && printf 'fd77 open ' || printf 'fd77 closed '; "
                                     "exec grep SigBlk /proc/self/status");
  int inherited = dup2(open("/dev/null", O_RDONLY), 77);  // a descriptor without close-on-exec
  ASSERT_EQ(inherited, 77);
  sigset_t alarm, saved;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, &saved);  // as the run time blocks it on its threads
  VornTest::LogCapture log;
  LaunchedProcess* process = nullptr;
  int pid = 0;
  int result = launchProcess(file.c_str(), "r", "1", "s", &process, &pid);
  // Mask and descriptor are put back before the result is asserted, since a failing ASSERT leaves
  // the test at once and would pass them on to later tests.
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  close(77);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(VornChildren_Wait(pid, 5000, nullptr), 0);
  waitProcess(process);
  std::string output;
  // The script writes twice, and the pieces may arrive as one entry or two, so they are joined
  // before the comparison.
  for (const auto& text : log.texts()) output += text;
  EXPECT_EQ(output, "fd77 closed SigBlk:\t0000000000000000\n");
}

TEST_F(Launch, AFailedStartGivesItsErrorNumberAndNoRecord) {
  std::string plain = mTemp.file("not_executable");
  std::ofstream(plain) << "#!/bin/sh\n";
  // Without any execute bit the start fails with EACCES even for root.
  chmod(plain.c_str(), 0644);
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {{mTemp.file("missing"), ENOENT}, {plain, EACCES}};
  for (const auto& k : cases) {
    // A non-null start value shows that a failed launch itself writes null; pid likewise goes from
    // 0 to -1.
    LaunchedProcess* process = reinterpret_cast<LaunchedProcess*>(1);
    int pid = 0;
    EXPECT_EQ(launchProcess(k.path.c_str(), "r", "1", "s", &process, &pid), k.error) << k.path;
    EXPECT_EQ(process, nullptr);
    EXPECT_EQ(pid, -1);
  }
  waitProcess(nullptr);
}

TEST_F(Launch, TheReleaseReturnsWhileTheChildKeepsItsOutputOpen) {
  // The sleep keeps the output open for 20 s, so a release that waited for its end would exceed
  // the limit below. Because of exec it also keeps the shell's pid, and the later kill ends the
  // very process that holds the output.
  std::string file = script("holds", "printf 'holding'; exec sleep 20");
  LaunchedProcess* process = nullptr;
  int pid = 0;
  ASSERT_EQ(launchProcess(file.c_str(), "r", "1", "s", &process, &pid), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto before = Clock::now();
  waitProcess(process);
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1600));
  kill(pid, SIGKILL);
  EXPECT_EQ(VornChildren_Wait(pid, 5000, nullptr), 0);  // reaped, no zombie
}

}  // namespace
