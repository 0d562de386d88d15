// The README as a new user meets it: every fenced block marked runnable (an HTML comment
// "<!-- run ... -->" right above it) runs in order in bash, in a scratch directory, with VORN
// naming a repository root whose build/default is this build; each must end with status 0 and
// print its expected line.
//
// Marker lines: "setup" (the line every terminal starts with, typed in the repository root: it
// must leave VORN set to the root and the shell in a scratch directory), "background" (keeps
// running beside the later blocks, as in a terminal of its own; checked at the end), "after
// background" (starts once the background blocks before it have ended, as the README asks),
// "expect: TEXT" (the output contains TEXT), "values: A B from "PATTERN"" (the words A and B of
// the block are replaced by the numbers that stand in their place in the first earlier output
// line matching PATTERN that no block took its numbers from yet, as the README asks the reader to
// do: a second launcher's ports are its own; a block right after one with the same PATTERN takes
// the same numbers, the same subsystem again), "timeout: S" (default 60).
//
// The blocks run in the directory the setup line left the shell in. A block may print no warning
// that the README's list of normal warnings does not name, and whenever no background block runs,
// the test's private /dev/shm holds nothing: a run that leaves a shared memory behind fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

struct Block {
  int line = 0;  // of the opening fence
  std::string text;
  bool setup = false;
  bool background = false;
  bool afterBackground = false;
  std::string expect;
  std::vector<std::string> names;  // placeholders taken from earlier output
  std::string pattern;
  int timeoutS = 60;
};

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// One marker line into the block; false when it is not understood.
bool applyMarker(const std::string& line, Block* block) {
  if (line == "setup") {
    block->setup = true;
  } else if (line == "background") {
    block->background = true;
  } else if (line == "after background") {
    block->afterBackground = true;
  } else if (startsWith(line, "expect: ")) {
    block->expect = line.substr(8);
  } else if (startsWith(line, "timeout: ")) {
    block->timeoutS = std::stoi(line.substr(9));
  } else if (startsWith(line, "values: ")) {
    const size_t from = line.find(" from \"");
    if (from == std::string::npos || line.back() != '"') return false;
    std::istringstream names(line.substr(8, from - 8));
    for (std::string name; names >> name;) block->names.push_back(name);
    block->pattern = line.substr(from + 7, line.size() - from - 8);
    return !block->names.empty();
  } else {
    return false;
  }
  return true;
}

struct Readme {
  std::vector<Block> runnable;
  std::vector<std::regex> normalWarnings;  // the README's list, N standing for a number
  std::vector<int> unmarkedWithVorn;  // fences of blocks that use VORN but are not marked
  std::vector<std::string> problems;
};

std::string escapeRegex(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// The bullets under "Warnings that are normal on this machine:": each begins with the warnings'
// texts in backquotes, joined by "and" or commas (the explanation follows).
std::vector<std::regex> normalWarnings(const std::vector<std::string>& lines) {
  std::vector<std::string> bullets;
  bool inList = false;
  for (const std::string& line : lines) {
    if (line == "Warnings that are normal on this machine:") {
      inList = true;
    } else if (inList && startsWith(line, "- ")) {
      bullets.push_back(line.substr(2));
    } else if (inList && startsWith(line, "  ") && !bullets.empty()) {
      bullets.back() += " " + line.substr(2);
    } else if (inList && !line.empty()) {
      inList = false;
    }
  }
  std::vector<std::regex> warnings;
  for (const std::string& bullet : bullets) {
    static const std::regex quoted("`([^`]+)`");
    static const std::regex joint("\\s*(,|and|, and)\\s*");
    size_t last = 0;
    for (std::sregex_iterator at(bullet.begin(), bullet.end(), quoted), end; at != end; ++at) {
      const std::string gap = bullet.substr(last, static_cast<size_t>(at->position(0)) - last);
      if (last == 0 ? !gap.empty() : !std::regex_match(gap, joint)) break;
      last = static_cast<size_t>(at->position(0) + at->length(0));
      const std::string text = escapeRegex((*at)[1].str());
      warnings.emplace_back(std::regex_replace(text, std::regex("\\bN\\b"), "[0-9]+"));
    }
  }
  return warnings;
}

Readme parse(const std::vector<std::string>& lines) {
  Readme readme;
  readme.normalWarnings = normalWarnings(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    Block block;
    bool marked = false;
    if (lines[i] == "<!-- run") {
      marked = true;
      for (++i; i < lines.size() && lines[i] != "-->"; ++i) {
        if (!applyMarker(lines[i], &block)) readme.problems.push_back("line " + std::to_string(i + 1) + ": " + lines[i]);
      }
      if (++i >= lines.size() || !startsWith(lines[i], "```")) {
        readme.problems.push_back("line " + std::to_string(i + 1) + ": a run marker without a block below it");
        continue;
      }
    } else if (!startsWith(lines[i], "```")) {
      continue;
    }
    block.line = static_cast<int>(i + 1);
    for (++i; i < lines.size() && !startsWith(lines[i], "```"); ++i) block.text += lines[i] + "\n";
    if (marked) {
      readme.runnable.push_back(block);
    } else if (block.text.find("$VORN") != std::string::npos) {
      readme.unmarkedWithVorn.push_back(block.line);
    }
  }
  return readme;
}

// The lines of an output that carry a warning, as the print facility marks them.
std::vector<std::string> warningLines(const std::string& output) {
  static const std::regex warning("(^|\\s)WARNING\\s");
  std::vector<std::string> found;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, warning)) found.push_back(line);
  }
  return found;
}

class ReadmeRun {
 public:
  explicit ReadmeRun(std::vector<std::regex> normalWarnings) : mNormalWarnings(std::move(normalWarnings)) {
    mRoot = mScratch.file("root");
    mWork = mScratch.file("work");
    mTmp = mScratch.file("tmp");
    for (const std::string& folder : {mRoot, mRoot + "/build", mWork, mTmp}) mkdir(folder.c_str(), 0755);
    EXPECT_EQ(symlink(VORN_TEST_BUILD_DIR, (mRoot + "/build/default").c_str()), 0);
    // The model's sources, whose data files a block copies.
    EXPECT_EQ(symlink(VORN_TEST_MODEL_DIR, (mRoot + "/model").c_str()), 0);
  }

  void run(const Block& block) {
    SCOPED_TRACE("README block at line " + std::to_string(block.line));
    ++mRun;
    if (block.setup) return runSetup(block);
    if (block.afterBackground) {
      for (auto& [earlier, child] : mBackground) {
        if (child->wait(std::chrono::seconds(block.timeoutS)) < 0) {
          ADD_FAILURE() << "the background block at line " << earlier.line << " did not end";
          return;
        }
      }
    }
    std::string text = block.text;
    if (!block.names.empty() && !substitute(block, &text)) return;
    auto child = std::make_unique<VornTest::ChildProcess>(std::vector<std::string>{"/bin/bash", "-c", text},
                                                          environment(), mWork);
    if (block.background) {
      mBackground.push_back({block, child.get()});
    } else {
      check(block, *child);
      checkShmLeftBehind(block);
    }
    mChildren.push_back(std::move(child));
  }

  // The blocks left running end by themselves once the later ones are done.
  void finish() {
    for (auto& [block, child] : mBackground) {
      SCOPED_TRACE("README block at line " + std::to_string(block.line) + " (background)");
      check(block, *child);
    }
    checkShmLeftBehind(mBackground.empty() ? Block{} : mBackground.back().first);
  }

 private:
  std::map<std::string, std::string> environment() const { return {{"VORN", mRoot}, {"TMPDIR", mTmp}}; }

  void runSetup(const Block& block) {
    VornTest::ChildProcess shell({"/bin/bash", "-c", block.text + "echo \"VORN=$VORN\"; echo \"PWD=$PWD\"\n"},
                                 {{"VORN", ""}, {"TMPDIR", mTmp}}, mRoot);
    ASSERT_EQ(shell.wait(std::chrono::seconds(block.timeoutS)), 0) << shell.output();
    const std::string output = shell.output();
    EXPECT_NE(output.find("VORN=" + mRoot + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("PWD=" + mTmp + "/"), std::string::npos) << "not in a scratch directory:\n" << output;
    const size_t at = output.rfind("PWD=");
    if (at != std::string::npos) mWork = output.substr(at + 4, output.find('\n', at) - at - 4);
  }

  // Once every background block has ended, what the blocks made in /dev/shm must be gone (the
  // test's /dev/shm is its own only when it runs as root).
  void checkShmLeftBehind(const Block& last) {
    if (!VornTest::hasPrivateShm()) return;
    for (auto& [block, child] : mBackground) {
      if (child->running()) return;
    }
    std::vector<std::string> left;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_TRUE(left.empty()) << "the blocks up to the one at line " << last.line << " left in /dev/shm: "
                              << ::testing::PrintToString(left);
    for (const std::string& name : left) std::filesystem::remove("/dev/shm/" + name, error);  // blamed once
  }

  // Waits for the first earlier output line that matches the pattern and that no block used
  // yet (the line of the block right before when it had the same pattern), and puts its numbers
  // in place of the names.
  bool substitute(const Block& block, std::string* text) {
    const bool again = block.pattern == mLastPattern && mLastSubstituted + 1 == mRun;
    mLastSubstituted = mRun;
    if (!again) {
      mLastPattern = block.pattern;
      mLastNumbers.clear();
      if (!findUnused(block)) return false;
    }
    for (size_t i = 0; i < block.names.size() && i < mLastNumbers.size(); ++i) {
      *text = std::regex_replace(*text, std::regex("\\b" + block.names[i] + "\\b"), mLastNumbers[i]);
    }
    return true;
  }

  bool findUnused(const Block& block) {
    std::string expression = escapeRegex(block.pattern);
    for (const std::string& name : block.names) {
      expression = std::regex_replace(expression, std::regex("\\b" + name + "\\b"), "([0-9]+)");
    }
    const std::regex line(expression + "[^0-9]");  // a number is read only once it is whole
    std::smatch found;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string seen;
    for (bool matched = false; !matched;) {
      for (size_t c = 0; c < mChildren.size() && !matched; ++c) {
        seen = mChildren[c]->output();
        for (auto at = seen.cbegin(); std::regex_search(at, seen.cend(), found, line); at = found[0].second) {
          const std::pair<size_t, long> place{c, found.position(0) + (at - seen.cbegin())};
          if (mUsed.insert(place).second) {
            matched = true;
            break;
          }
        }
      }
      if (matched) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << "no earlier block printed \"" << block.pattern << "\"";
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    for (size_t i = 0; i < block.names.size(); ++i) mLastNumbers.push_back(found[i + 1].str());
    return true;
  }

  void check(const Block& block, VornTest::ChildProcess& child) const {
    const int status = child.wait(std::chrono::seconds(block.timeoutS));
    const std::string output = child.output();
    EXPECT_EQ(status, 0) << block.text << "printed:\n" << output;
    EXPECT_NE(output.find(block.expect), std::string::npos)
        << block.text << "did not print \"" << block.expect << "\":\n"
        << output;
    for (const std::string& line : warningLines(output)) {
      bool normal = false;
      for (const std::regex& warning : mNormalWarnings) normal = normal || std::regex_search(line, warning);
      EXPECT_TRUE(normal) << block.text << "printed a warning that the README's list of normal warnings does not name: "
                          << line;
    }
  }

  std::vector<std::regex> mNormalWarnings;
  VornTest::TempDir mScratch;
  std::string mRoot;
  std::string mWork;
  std::string mTmp;
  std::vector<std::unique_ptr<VornTest::ChildProcess>> mChildren;  // every block's process, in order
  std::vector<std::pair<Block, VornTest::ChildProcess*>> mBackground;
  std::set<std::pair<size_t, long>> mUsed;  // output lines whose numbers a block took: block, offset
  int mRun = 0;                             // blocks run so far
  int mLastSubstituted = -1;                // the run number of the last block that took numbers
  std::string mLastPattern;                 // its pattern and numbers
  std::vector<std::string> mLastNumbers;
};

TEST(Readme, MarksEveryBlockThatCanRunHere) {
  const Readme readme = parse(readLines(VORN_TEST_README));
  EXPECT_TRUE(readme.problems.empty()) << ::testing::PrintToString(readme.problems);
  ASSERT_FALSE(readme.runnable.empty());
  EXPECT_TRUE(readme.runnable.front().setup) << "the first runnable block sets up the terminal";
  for (const Block& block : readme.runnable) {
    if (!block.setup) {
      EXPECT_FALSE(block.expect.empty()) << "block at line " << block.line << " expects nothing";
    }
  }
  EXPECT_FALSE(readme.normalWarnings.empty()) << "the README lists no normal warnings";
  EXPECT_TRUE(readme.unmarkedWithVorn.empty())
      << "blocks that use VORN but are not marked runnable, at lines " << ::testing::PrintToString(readme.unmarkedWithVorn);
}

TEST(Readme, EveryRunnableBlockWorksAsWritten) {
  const Readme readme = parse(readLines(VORN_TEST_README));
  ASSERT_FALSE(readme.runnable.empty());
  ReadmeRun run(readme.normalWarnings);
  for (const Block& block : readme.runnable) {
    run.run(block);
    if (::testing::Test::HasFatalFailure()) break;
  }
  run.finish();
}

}  // namespace
