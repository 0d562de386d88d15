// Files opened by path, whole-file line writes, the executable's folder, and the wall clock that
// DateTime reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/DateTime.h"
#include "platform/base/Event.h"
#include "platform/base/File.h"
#include "platform/base/Path.h"
#include "platform/base/WallClock.h"
#include "tests/support/test_support.h"

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does, so a test that
// expects "" needs another check that the file is there.
std::string contentOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

List<String> linesOf(std::initializer_list<const char*> lines) {
  List<String> list;
  for (const char* line : lines) list.pushBackItem(String(line));
  return list;
}

TEST(File, WriteLinesReplacesTheContentWithOneLineFeedAfterEachLine) {
  VornTest::TempDir dir;
  const std::string path = dir.file("root.info");
  // Longer than what any case writes, so bytes left over from it would show up in the comparison.
  std::ofstream(path) << "an older and much longer content\n";
  struct Case {
    std::initializer_list<const char*> lines;
    const char* content;
  };
  // A list with one empty string still makes one line, "\n", while an empty list makes an empty
  // file. The cases share one path, so each also has to replace what the case before it wrote.
  const Case cases[] = {
      {{"10.0.0.1:2525", "10.0.0.2:2525"}, "10.0.0.1:2525\n10.0.0.2:2525\n"},
      {{""}, "\n"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    ASSERT_EQ(File::writeLines(Path(path.c_str()), linesOf(c.lines)), STATUS_SUCCESS);
    EXPECT_EQ(contentOf(path), c.content);
  }
}

TEST(File, WriteModeCreatesAFileOfMode0644UnderTheUmask) {
  VornTest::TempDir dir;
  const std::string path = dir.file("made");
  // The umask belongs to the whole process. It is fixed at 022, which takes the write right from
  // group and others, so that the expected mode does not depend on the environment that starts the
  // test, and it is put back afterwards.
  const mode_t previous = umask(022);
  {
    File file(Path(path.c_str()), File::WRITE);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.write("ab", 2), STATUS_SUCCESS);
    EXPECT_EQ(file.close(), STATUS_SUCCESS);
    EXPECT_FALSE(file.isOpen());
  }
  umask(previous);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // st_mode also carries the file type; the mask leaves just the nine permission bits.
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  EXPECT_EQ(contentOf(path), "ab");
}

TEST(File, AppendKeepsWhatTheFileHoldsAndOverwriteEmptiesIt) {
  VornTest::TempDir dir;
  const std::string path = dir.file("log");
  {
    File file(Path(path.c_str()), File::Mode::APPEND);  // made when missing
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.write("a\n", 2), STATUS_SUCCESS);
  }
  {
    // Neither append block calls close(), so both texts must have reached the file by the time
    // their File objects are destroyed.
    File file(Path(path.c_str()), File::Mode::APPEND);
    EXPECT_EQ(file.write("b\n", 2), STATUS_SUCCESS);
  }
  EXPECT_EQ(contentOf(path), "a\nb\n");
  {
    // Nothing is written here: opening in this mode is enough to empty the file.
    File file(Path(path.c_str()), File::Mode::OVERWRITE);
    ASSERT_TRUE(file.isOpen());
  }
  EXPECT_EQ(contentOf(path), "");
  EXPECT_EQ(File::WRITE, File::Mode::OVERWRITE);
}

TEST(File, WhatCannotBeOpenedFailsAndWritesNothing) {
  VornTest::TempDir dir;
  // Missing parent folders are not created on the way, neither by opening a file for writing nor
  // by writeLines.
  const Path missingFolder(dir.file("no/such/folder/root.info").c_str());
  EXPECT_FALSE(File(missingFolder, File::WRITE).isOpen());
  EXPECT_EQ(File::writeLines(missingFolder, linesOf({"a"})), STATUS_FAILURE);
  EXPECT_FALSE(File(Path(dir.file("absent").c_str()), File::READ).isOpen());
  // 7 is none of the modes. It has to be refused before the file system is touched, which the next
  // check confirms by the absence of the file.
  EXPECT_FALSE(File(Path(dir.file("other-mode").c_str()), 7).isOpen());
  EXPECT_FALSE(std::filesystem::exists(dir.file("other-mode")));
  EXPECT_FALSE(File(Path(), File::WRITE).isOpen());
  // A File made without a path is not open, and writing to it reports failure.
  File closed;
  EXPECT_EQ(closed.write("a", 1), STATUS_FAILURE);
}

// Leaves the process where it was.
class InFolder {
 public:
  // The previous folder is stored by the initialiser, before the body changes it. The working
  // directory is shared by the whole process, so two of these objects must end in the reverse
  // order of their making, as nested scopes ensure.
  explicit InFolder(const std::string& folder) : mPrevious(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(mPrevious); }

 private:
  std::filesystem::path mPrevious;
};

TEST(Posix, TheCurrentFolderIsTheWorkingDirectoryAndEmptyOnceItIsGone) {
  VornTest::TempDir dir;
  // The temporary folder may be reached through a symbolic link, whereas the system reports the
  // working directory with links resolved, so the expected path is resolved too.
  const std::string canonical = std::filesystem::canonical(dir.path()).string();
  {
    InFolder inside(dir.path());
    EXPECT_EQ(std::string(Posix::getCurrentFolder().get()), canonical);
  }
  {
    InFolder root("/");
    EXPECT_EQ(std::string(Posix::getCurrentFolder().get()), "/");
  }
  const std::string gone = dir.file("gone");
  std::filesystem::create_directory(gone);
  // Linux lets a process remove the directory it stands in; its working directory then has no
  // path, and the result is an empty Path. This object is destroyed before the TempDir, so the
  // process has left the folder tree when that is cleaned up.
  InFolder inside(gone);
  std::filesystem::remove(gone);
  EXPECT_TRUE(Posix::getCurrentFolder().isEmpty());
}

TEST(Linux, TheProcessFolderHoldsTheRunningExecutable) {
  // /proc/self/exe links to the binary of the running process. parent_path() has no slash at its
  // end here, so the folder must come without one as well.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
  const Path folder = Linux::getProcessFolder();
  EXPECT_EQ(std::string(folder.get()), executable.parent_path().string());
}

// Stands still at the time it is given; waits only poll the events.
class StillClock : public WallClock {
 public:
  explicit StillClock(U32 seconds) : mSeconds(seconds) {}
  U32 getCurrentSeconds() override { return mSeconds; }
  // The time-out is ignored and 0 is passed on, so a wait of 60000 returns at once whether or not
  // an event is signalled.
  Integer waitForFirst(Event* const* events, int count, long long) override {
    return Event::waitForFirst(events, count, 0);
  }

 private:
  U32 mSeconds;
};

TEST(WallClock, DateTimeReadsTheInstalledClockAndTheSystemsWithoutOne) {
  StillClock still(1000);
  // The installed clock is a local object reached through a pointer, so it has to be uninstalled
  // with nullptr before this test returns.
  WallClock::install(&still);
  EXPECT_EQ(DateTime::getCurrent().getSeconds(), 1000u);
  Event signalled(false, true);
  Event* events[] = {&signalled};
  // The result is the index of the signalled event, 0 here; the quiet event further down gives -1
  // when its time has run out.
  EXPECT_EQ(WallClock::get().waitForFirst(events, 1, 60000), 0);
  WallClock::install(nullptr);
  // Read before DateTime is, so it cannot be the later of the two; the 5 seconds allow for a slow
  // machine.
  const U32 now = static_cast<U32>(time(nullptr));
  EXPECT_LE(now, DateTime::getCurrent().getSeconds());
  EXPECT_LE(DateTime::getCurrent().getSeconds(), now + 5);
  Event quiet;
  Event* none[] = {&quiet};
  EXPECT_EQ(WallClock::get().waitForFirst(none, 1, 10), -1);
}

TEST(DateTime, DeltaSecondsAreSignedAndCoverTheWholeRange) {
  EXPECT_EQ(DateTime::getDeltaSeconds(DateTime(100), DateTime(161)), 61);
  EXPECT_EQ(DateTime::getDeltaSeconds(DateTime(161), DateTime(100)), -61);
  // The full distance does not fit a signed 32-bit number, where it would come out as -1.
  EXPECT_EQ(DateTime::getDeltaSeconds(DateTime(0), DateTime(0xFFFFFFFFu)), 4294967295LL);
}

}  // namespace
