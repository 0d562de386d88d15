// The print queue with a real writer thread: lines keep their order, a writer stuck on its
// output never holds up a print (the ring drops and counts instead), and the stop writes what was
// queued before prints become synchronous again, also a line whose print was still being
// formatted when the stop began, and the lines behind it.
#include "os/vorn_print_queue.h"

#include <gtest/gtest.h>
#include <printf.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using VornPlatform::LogKind;

void print(LogKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void print(LogKind kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VornPrintQueue_Format(kind, nullptr, format, args);
  va_end(args);
}

// A log sink that can be held shut, as standard output is when nobody reads the pipe.
class GatedSink {
 public:
  GatedSink() { VornPlatform::setLogSink(&GatedSink::sink, this); }
  ~GatedSink() {
    open();
    VornPlatform::setLogSink(nullptr, nullptr);
  }
  void close() {
    std::lock_guard<std::mutex> lock(mMutex);
    mOpen = false;
  }
  void open() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mOpen = true;
    }
    mChanged.notify_all();
  }
  // True once the writer is held in the sink.
  bool waitUntilHeld(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout, [&] { return mHeld; });
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
  }

 private:
  static void sink(void* context, LogKind, const char* text) {
    auto* self = static_cast<GatedSink*>(context);
    std::unique_lock<std::mutex> lock(self->mMutex);
    if (!self->mOpen) {
      self->mHeld = true;
      self->mChanged.notify_all();
      self->mChanged.wait(lock, [&] { return self->mOpen; });
    }
    self->mLines.emplace_back(text);
  }
  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mOpen = true;
  bool mHeld = false;
  std::vector<std::string> mLines;
};

class PrintQueue : public ::testing::Test {
 protected:
  void TearDown() override { VornPrintQueue_Stop(5000); }
};

TEST_F(PrintQueue, LinesOfManyThreadsAreWrittenWholeAndEachThreadsInItsOrder) {
  VornTest::LogCapture log;
  ASSERT_EQ(VornPrintQueue_Start(), 0);
  ASSERT_TRUE(VornPrintQueue_Active());
  constexpr int kThreads = 4;
  constexpr int kLines = 200;  // fewer than the ring holds: nothing may be dropped
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) print(LogKind::Info, "thread %d line %d", t, i);
    });
  }
  for (auto& thread : threads) thread.join();
  VornPrintQueue_Stop(5000);
  EXPECT_FALSE(VornPrintQueue_Active());

  std::vector<int> next(kThreads, 0);
  const std::regex pattern("thread (\\d) line (\\d+)");
  size_t count = 0;
  for (const auto& entry : log.entries()) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(entry.text, match, pattern)) << entry.text;
    EXPECT_EQ(entry.kind, LogKind::Info);
    const int thread = std::stoi(match[1]);
    EXPECT_EQ(std::stoi(match[2]), next[thread]++) << entry.text;
    ++count;
  }
  EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
}

TEST_F(PrintQueue, AStuckWriterNeverHoldsUpAPrintAndTheDropsAreCountedOnceItMovesOn) {
  GatedSink sink;
  ASSERT_EQ(VornPrintQueue_Start(), 0);
  sink.close();
  print(LogKind::Warning, "the first line");
  ASSERT_TRUE(sink.waitUntilHeld(10s));
  const uint64_t droppedBefore = VornPrintQueue_DroppedTotal();
  constexpr int kLines = 3 * VORN_PRINT_QUEUE_SLOTS;
  auto printing = std::async(std::launch::async, [] {
    for (int i = 0; i < kLines; ++i) print(LogKind::Info, "line %d", i);
  });
  ASSERT_EQ(printing.wait_for(30s), std::future_status::ready) << "a print waited for the stuck writer";
  // The slot of the line being written stays taken until its write returns.
  constexpr int kRoom = VORN_PRINT_QUEUE_SLOTS - 1;
  const uint64_t dropped = VornPrintQueue_DroppedTotal() - droppedBefore;
  EXPECT_EQ(dropped, static_cast<uint64_t>(kLines - kRoom));

  sink.open();
  VornPrintQueue_Stop(5000);
  const std::vector<std::string> lines = sink.lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kRoom) + 2);
  EXPECT_EQ(lines.front(), "the first line");
  for (int i = 0; i < kRoom; ++i) EXPECT_EQ(lines[static_cast<size_t>(i) + 1], "line " + std::to_string(i));
  EXPECT_EQ(lines.back(), std::to_string(dropped) + " print lines dropped");
}

TEST_F(PrintQueue, WithoutTheQueueAndAfterItsStopLinesAreWrittenAtOnce) {
  VornTest::LogCapture log;
  print(LogKind::Error, "before %s", "the queue");
  EXPECT_TRUE(log.contains("before the queue"));
  ASSERT_EQ(VornPrintQueue_Start(), 0);
  VornPrintQueue_Text(LogKind::InfoNoEnter, "queued text\n");
  VornPrintQueue_Stop(5000);
  EXPECT_TRUE(log.contains("queued text\n"));
  print(LogKind::Info, "after the queue");
  const std::vector<std::string> texts = log.texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts.back(), "after the queue");
}

// "%W": an int whose formatting, once it began, lasts until the queue's stop has begun and a
// good while after, so the print is caught half-way while the queue stops.
std::atomic<bool> gSlowStarted{false};

int slowArguments(const printf_info*, size_t n, int* types, int* sizes) {
  if (n > 0) {
    types[0] = PA_INT;
    sizes[0] = sizeof(int);
  }
  return 1;
}

int slowOutput(FILE* stream, const printf_info*, const void* const* args) {
  gSlowStarted = true;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (VornPrintQueue_Active() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(200ms);  // far longer than the writer's last passes take
  return std::fprintf(stream, "%d", *static_cast<const int*>(args[0]));
}

// No format check: the conversion is our own.
void printUnchecked(LogKind kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VornPrintQueue_Format(kind, nullptr, format, args);
  va_end(args);
}

TEST_F(PrintQueue, ALineStillBeingFormattedWhenTheStopBeginsIsWrittenWithTheLinesBehindIt) {
  ASSERT_EQ(register_printf_specifier('W', &slowOutput, &slowArguments), 0);
  VornTest::LogCapture log;
  ASSERT_EQ(VornPrintQueue_Start(), 0);
  print(LogKind::Info, "first");
  std::thread slow([] { printUnchecked(LogKind::Info, "slow %W", 7); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!gSlowStarted && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(gSlowStarted);
  for (int i = 0; i < 3; ++i) print(LogKind::Info, "behind %d", i);
  VornPrintQueue_Stop(5000);
  slow.join();
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"first", "slow 7", "behind 0", "behind 1", "behind 2"}));
}

TEST_F(PrintQueue, ALongLineIsCutToTheBuffer) {
  VornTest::LogCapture log;
  ASSERT_EQ(VornPrintQueue_Start(), 0);
  const std::string longText(600, 'x');
  print(LogKind::Info, "%s", longText.c_str());
  VornPrintQueue_Stop(5000);
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_EQ(log.texts()[0].size(), static_cast<size_t>(VORN_PRINT_QUEUE_LINE - 1));
}

}  // namespace
