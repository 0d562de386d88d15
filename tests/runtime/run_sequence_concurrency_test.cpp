// The run sequence with its threads at work together: start-up in auto-run mode (the host
// receive and send threads start), the execution loop on this thread, and a loopback host that
// connects once the loop runs and drives it through pause, execute and reset, then the shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "node/hosttool/host_link.h"
#include "node/hosttool/host_messages.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/host_request_handlers.h"
#include "runtime/main_loop.h"
#include "runtime/shutdown.h"
#include "runtime/startup.h"
#include "tests/runtime/run_sequence_fixture.h"

namespace {

using namespace std::chrono_literals;

// Waits for an answer (origin 0) to the system command with the request id.
bool waitForAnswer(VornHostTool::SendLink& link, int command, int requestId, std::chrono::milliseconds timeout) {
  VornHostTool::Reassembler reassembler;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    VornHostTool::Chunk chunk;
    if (!link.readChunk(&chunk, 100)) {
      if (link.lastError() == "timeout") continue;
      return false;
    }
    VornHostTool::Message message;
    VornHostTool::SystemMessage system;
    if (reassembler.add(chunk, &message) && message.kind == 0 && VornHostTool::decodeSystem(message, &system) &&
        system.command == command && system.origin == 0 && system.marker == requestId) {
      return true;
    }
  }
  return false;
}

TEST(RunSequenceConcurrency, AHostDrivesTheRunningLoopThroughTheHostThreads) {
  VornTest::RunSequenceEnvironment bench;
  bench.model().setRecording(false);
  ASSERT_EQ(bench.init(), 0);
  const int requestPort = hostRequestPort;
  const int sendPort = std::atomic_ref<uint16_t>(targetRequestPort).load();
  ASSERT_GT(requestPort, 0);
  ASSERT_GT(sendPort, 0);

  std::atomic<int> answers{0};
  std::thread host([&] {
    // The send side accepts a host once the loop has started and the request side saw it come.
    for (int waited = 0; waited < 10000 && std::atomic_ref<uint8_t>(initProc[0]).load() == 0; waited += 10) {
      std::this_thread::sleep_for(10ms);
    }
    VornHostTool::RequestLink requests;
    if (!requests.connect("127.0.0.1", requestPort)) return;
    VornHostTool::SendLink sends;
    if (!sends.connect("127.0.0.1", sendPort, 10000)) return;
    const struct {
      uint8_t code;
      uint16_t id;
    } commands[] = {{VornHostTool::kPause, 1}, {VornHostTool::kSingleStep, 2}, {VornHostTool::kStopReceiving, 3}};
    for (const auto& command : commands) {
      if (requests.systemCommand(command.code, command.id) < 0) return;
      if (waitForAnswer(sends, command.code, command.id, 15s)) answers++;
    }
  });

  VornMainLoop(bench.recordRef(), nullptr, nullptr, nullptr);
  EXPECT_EQ(VornExecState, VORN_EXEC_RESET);
  EXPECT_GT(bench.model().steps(), 0);  // auto-run started the model before the host paused it
  VornClose(bench.recordRef());  // sends the reset's feedback while the host still reads
  host.join();
  EXPECT_EQ(answers.load(), 3);
  EXPECT_TRUE(VornTest::shmNamesContaining(std::to_string(getpid())).empty());
}

}  // namespace
