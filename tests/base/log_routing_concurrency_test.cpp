// The log's routing from many threads at once: every line lands whole in a log file, none is
// lost or written twice, while another thread switches sources on and off.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/LogFile.h"
#include "tests/support/test_support.h"

namespace {

TEST(LogRoutingThreads, LinesFromManyThreadsLandWholeAndOnceWhileSourcesSwitch) {
  constexpr int kThreads = 4;
  constexpr int kLines = 400;
  VornTest::TempDir dir;
  const String name(dir.file("threads.log").c_str());
  VornTest::LogCapture quiet;  // keeps the lines off standard output
  ASSERT_EQ(LogFile::registerFile(name, File::Mode::APPEND), STATUS_SUCCESS);
  // Enabling has to follow the registration, since enabling an unknown name changes nothing. This
  // source stays on throughout, so all its lines are expected in the file.
  Log::enable(name, String("Kept"), 15);

  std::atomic<bool> done{false};
  // Changes the routing as fast as it can while lines are being routed. How many "Toggled" lines
  // get through is left to chance, so they are checked for their form but not counted.
  std::thread switcher([&] {
    while (!done.load()) {
      Log::enable(name, String("Toggled"), 15);
      Log::disable(name, String("Toggled"), 15);
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        Log::info(Log::Source("Kept"), "thread %0 line %1 with some text to make it longer", t, i);
        Log::info(Log::Source("Toggled"), "toggled %0", i);
      }
    });
  }
  // The writers are joined before the switcher is told to stop, so the switching overlaps all of
  // their writing. The file is read after both have ended.
  for (std::thread& writer : writers) writer.join();
  done.store(true);
  switcher.join();
  Log::disable(name, String("*"), 15);

  std::ifstream file(name.get());
  // The whole line has to match, so two lines run together or a line cut short fit neither
  // pattern. The thread number is a single digit, which suffices for kThreads = 4.
  const std::regex kept(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO    thread (\d) line (\d+) with some text to make it longer)");
  const std::regex toggled(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO    toggled \d+)");
  std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kLines, 0));
  int keptLines = 0;
  for (std::string line; std::getline(file, line);) {
    std::smatch parts;
    if (std::regex_match(line, parts, kept)) {
      ++seen[std::stoi(parts[1])][std::stoi(parts[2])];
      ++keptLines;
    } else {
      EXPECT_TRUE(std::regex_match(line, toggled)) << "a broken line: " << line;
    }
  }
  // The total, 4 * 400 = 1600, would still be right if one line were lost and another written
  // twice; the loop below rules that out by asking for exactly one of each.
  EXPECT_EQ(keptLines, kThreads * kLines);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(seen[t][i], 1) << "thread " << t << " line " << i;
  }
}

}  // namespace
