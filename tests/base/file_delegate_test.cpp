/*
 * Checks FileDelegate against real files: the name a full file is moved to, when that move
 * happens, where the date stamp lands, and what a path that cannot be opened does. The tests write
 * through a delegate, flush it, and then read the file back by its path, so the flush has to come
 * before the read.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>

#include "platform/base/FileDelegate.h"
#include "tests/support/test_support.h"

namespace {

std::string contents(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(FileDelegate, RotatedNamesPutOldBeforeTheExtension) {
  // A dot counts just in the last part of the path and not as its first character: "/tmp/a.b/run"
  // and "/tmp/.hidden" get ".old" at the end. With several dots the last one decides, so
  // "run.tar.gz" becomes "run.tar.old.gz".
  const std::pair<const char*, const char*> cases[] = {
      {"/tmp/run.log", "/tmp/run.old.log"},   {"/tmp/run", "/tmp/run.old"},
      {"/tmp/a.b/run", "/tmp/a.b/run.old"},   {"/tmp/.hidden", "/tmp/.hidden.old"},
      {"run.tar.gz", "run.tar.old.gz"},
  };
  for (const auto& [path, rotated] : cases) EXPECT_STREQ(FileDelegate::rotatedName(path).get(), rotated) << path;
}

TEST(FileDelegate, AFullFileIsMovedAsideAndStartedAnew) {
  VornTest::TempDir dir;
  std::string path = dir.file("run.log");
  // An earlier rotated file is already there; the rotation below has to replace its text, not add
  // to it.
  std::ofstream(dir.file("run.old.log")) << "older";
  {
    FileDelegate writer(path.c_str(), 10);
    ASSERT_TRUE(writer.write(2, 0, "0123456789AB").isSuccess());  // not yet full when written
    ASSERT_TRUE(writer.write(2, 0, "second").isSuccess());        // full: rotated first
    EXPECT_EQ(writer.flush(), STATUS_SUCCESS);
    EXPECT_EQ(contents(dir.file("run.old.log")), "0123456789AB");
    EXPECT_EQ(contents(path), "second");
  }
  // Without a limit nothing is rotated, and a new delegate appends to what the file holds: 6 bytes
  // of "second" plus 5 times 10 make 56.
  FileDelegate unbounded(path.c_str());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(unbounded.write(2, 0, "0123456789"), STATUS_SUCCESS);
  EXPECT_EQ(unbounded.flush(), STATUS_SUCCESS);
  EXPECT_EQ(contents(path).size(), 56u);
}

TEST(FileDelegate, TheDateStampPrecedesEachText) {
  VornTest::TempDir dir;
  std::string path = dir.file("dated");
  FileDelegate writer(path.c_str());
  EXPECT_EQ(writer.write(2, 0, "plain\n"), STATUS_SUCCESS);
  EXPECT_EQ(writer.date(2, 0), STATUS_SUCCESS);
  EXPECT_EQ(writer.write(2, 0, "dated\n"), STATUS_SUCCESS);
  EXPECT_EQ(writer.flush(), STATUS_SUCCESS);
  EXPECT_TRUE(std::regex_match(contents(path), std::regex("plain\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:dated\n")))
      << contents(path);
}

TEST(FileDelegate, AFileThatCannotBeOpenedFailsItsWrites) {
  FileDelegate writer("/nonexistent-directory/run.log");
  EXPECT_FALSE(writer.write(2, 0, "text").isSuccess());
  EXPECT_TRUE(writer.flush().isSuccess());
}

}  // namespace
