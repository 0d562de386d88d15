/*
 * Checks path splitting, CPU speed parsing, line-ending conversion and free disk space, using
 * files in temporary folders and fixed paths.
 */
#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <utime.h>

#include "os/vorn_file_utils.h"
#include "tests/support/test_support.h"

namespace {

TEST(SplitPath, Cases) {
  // The extension runs from the first dot after a leading one, so "model.tar.gz" splits before
  // ".tar.gz". A leading dot is dropped, a lone trailing dot leaves no extension, and a missing
  // folder becomes "./".
  const struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
  } cases[] = {
      {"/data/model.tar.gz", "/data/", "model", ".tar.gz"},
      {"notes", "./", "notes", ""},
      {"/data/.profile", "/data/", "profile", ""},
      {"a/b/log.txt", "a/b/", "log", ".txt"},
      {"trailing.", "./", "trailing", ""},
  };
  for (const auto& c : cases) {
    char folder[4096], name[256], extension[256];
    vn_splitpath(c.path, folder, name, extension);
    EXPECT_STREQ(folder, c.folder) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(extension, c.extension) << c.path;
  }
  char name[256];
  // Parts that are not wanted may be null.
  vn_splitpath("/x/only.name", nullptr, name, nullptr);
  EXPECT_STREQ(name, "only");
}

TEST(CpuSpeed, ReadsTheFirstMatchingLine) {
  VornTest::TempDir dir;
  std::string path = dir.file("cpuinfo");
  std::ofstream(path) << "processor\t: 0\ncpu MHz without colon\ncpu MHz\t\t: 2999.998\ncpu MHz\t\t: 1000.000\n";
  uint32_t hertz = 1;
  GetCpuSpeedHzFrom(path.c_str(), &hertz);
  // The line without a colon is passed over and the first full one wins: 2999.998 MHz x 1,000,000.
  EXPECT_EQ(hertz, 2999998000u);
  GetCpuSpeedHzFrom(dir.file("missing").c_str(), &hertz);
  // A missing file must overwrite the earlier speed with 0.
  EXPECT_EQ(hertz, 0u);
  std::ofstream(dir.file("fast")) << "cpu MHz\t\t: 5000.0\n";
  GetCpuSpeedHzFrom(dir.file("fast").c_str(), &hertz);
  // 5,000,000,000 Hz does not fit in 32 bits, so the result is capped.
  EXPECT_EQ(hertz, 0xffffffffu);
}

TEST(Dos2Unix, DropsCarriageReturnsAndKeepsTimes) {
  VornTest::TempDir dir;
  std::string path = dir.file("text.txt");
  {
    std::ofstream out(path, std::ios::binary);
    out << 'a' << '\r' << '\n' << '\x1a';
  }
  // Access time, then modification time; both lie far in the past, so a rewrite that failed to
  // restore them would show.
  utimbuf times = {1000000, 2000000};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
  EXPECT_EQ(VornDos2Unix(path.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The 0x1A byte goes too.
  EXPECT_EQ(content, "a\n");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 2000000);
  EXPECT_EQ(VornDos2Unix(nullptr), 1);
  EXPECT_EQ(VornDos2Unix(dir.file("missing").c_str()), 1);
}

TEST(DiskSpace, ReportsMegabytesOrTheError) {
  EXPECT_GE(VornUtils_Int_GetCurrentFreeDiskSpace("/"), 0);
  EXPECT_EQ(VornUtils_Int_GetCurrentFreeDiskSpace(nullptr), -22);
  EXPECT_EQ(VornUtils_Int_GetCurrentFreeDiskSpace("/no/such/path/here"), -ENOENT);
}

}  // namespace
