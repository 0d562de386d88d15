#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/DateTime.h"
#include "platform/base/Folder.h"
#include "platform/base/Path.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_support.h"

namespace {

TEST(Path, PartsOfAPath) {
  struct Case {
    const char* path;
    const char* parent;
    const char* fileName;
    const char* extension;
    const char* withoutExtension;
  };
  const Case cases[] = {
      {"/opt/vorn/Settings.json", "/opt/vorn", "Settings.json", "json", "Settings"},
      {"/opt/vorn/", "/opt", "", "", ""},
      {"/opt", "/", "opt", "", "opt"},
      {"/", "/", "", "", ""},
      {"relative/file.tar.gz", "relative", "file.tar.gz", "gz", "file.tar"},
      {"file", "", "file", "", "file"},
      {"C:\\models\\tarn.mdl", "C:\\models", "tarn.mdl", "mdl", "tarn"},
      {".hidden", "", ".hidden", "", ".hidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Path path(c.path);
    EXPECT_STREQ(path.getParent().get(), c.parent);
    EXPECT_STREQ(path.getFileName().get(), c.fileName);
    EXPECT_STREQ(path.getExtension().get(), c.extension);
    EXPECT_STREQ(path.getFilenameWithoutExtension().get(), c.withoutExtension);
  }
  EXPECT_TRUE(Path("/a").isAbsolute());
  EXPECT_FALSE(Path("a").isAbsolute());
}

TEST(Path, Joining) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"/data", "Results", "/data/Results"}, {"/data/", "Results", "/data/Results"}, {"", "Results", "Results"},
      {"/data/", "/abs", "/data/abs"},       {"//", "x", "//x"},                     {"", "/x", "/x"},
  };
  for (const Case& c : cases) EXPECT_STREQ(Path::join(Path(c.folder), String(c.name)).get(), c.joined) << c.folder;
}

TEST(Path, CommonPathsAndModules) {
  // The paths are the process's and cannot be unset again: set in a process of its own.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    Path::setModulePath(Path("/opt/vorn/bin"));
    Path::setRootPath(Path("/opt/vorn"));
    Path::initializeCommonPaths();
    EXPECT_STREQ(Path::getModulePath().get(), "/opt/vorn/bin");
    EXPECT_STREQ(Path::getRootPath().get(), "/opt/vorn");
    EXPECT_STREQ(Path::getDataPath().get(), "/opt/vorn");
    Path::setDataPath(Path("/data"));
    Path::initializeCommonPaths();
    EXPECT_STREQ(Path::getDataPath().get(), "/data");

    Path processFolder;
    ASSERT_EQ(Posix::getProcessModulePath(processFolder), STATUS_SUCCESS);
    EXPECT_TRUE(processFolder.isAbsolute());
    EXPECT_TRUE(FileSystem::folderExists(processFolder));
    // The library is linked into this executable: its module is the executable itself.
    const Path& library = VornLibrary::getInstance()->getPath();
    EXPECT_STREQ(library.getParent().get(), processFolder.get());
    EXPECT_TRUE(FileSystem::fileExists(library));
    EXPECT_GT(Posix::getProcessId(), 0);
  });
}

TEST(Path, FileExists) {
  VornTest::TempDir directory;
  const Path file(directory.file("Settings.json").c_str());
  EXPECT_FALSE(FileSystem::fileExists(file));
  std::ofstream(file.get()) << "{}";
  EXPECT_TRUE(FileSystem::fileExists(file));
  EXPECT_FALSE(FileSystem::folderExists(file));
  EXPECT_FALSE(FileSystem::fileExists(Path()));
}

// A fresh process has set no module path: the program's folder stands for it.
TEST(Path, TheModulePathIsTheProgramsFolderUntilOneIsSet) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    Path program;
    ASSERT_EQ(Posix::getProcessModulePath(program), STATUS_SUCCESS);
    EXPECT_EQ(Path::getModulePath(), program);
    Path::setModulePath(Path("/elsewhere"));
    EXPECT_STREQ(Path::getModulePath().get(), "/elsewhere");
  });
}

TEST(Folder, TheIteratorReportsEachEntryOnceWithWhatItIs) {
  VornTest::TempDir directory;
  std::ofstream(directory.file("a.so")) << "x";
  std::filesystem::create_directory(directory.file("sub.so"));
  ASSERT_EQ(::symlink(directory.file("a.so").c_str(), directory.file("link.so").c_str()), 0);
  ASSERT_EQ(::symlink(directory.file("gone").c_str(), directory.file("dangling").c_str()), 0);

  std::map<std::string, std::string> seen;
  for (Vorn::Folder::Iterator entry(Path(directory.path().c_str())); entry.isValid(); entry.moveNext()) {
    EXPECT_EQ(entry.getPath(), Path::join(Path(directory.path().c_str()), entry.getName()));
    const char* kind = entry.isFile() ? "file" : entry.isFolder() ? "folder" : "other";
    EXPECT_TRUE(seen.emplace(entry.getName().get(), kind).second) << entry.getName().get();
  }
  const std::map<std::string, std::string> expected = {
      {"a.so", "file"}, {"sub.so", "folder"}, {"link.so", "file"}, {"dangling", "other"}};
  EXPECT_EQ(seen, expected);
}

TEST(Folder, AMissingFolderHasNoEntries) {
  VornTest::TempDir directory;
  EXPECT_FALSE(Vorn::Folder::Iterator(Path(directory.file("missing").c_str())).isValid());
  EXPECT_FALSE(Vorn::Folder::Iterator(Path()).isValid());
  // A file is no folder.
  std::ofstream(directory.file("plain")) << "x";
  EXPECT_FALSE(Vorn::Folder::Iterator(Path(directory.file("plain").c_str())).isValid());
}

TEST(DateTime, TheModificationTimeOfAFileInSecondsAndZeroWithoutFile) {
  VornTest::TempDir directory;
  const std::string file = directory.file("lib.so");
  std::ofstream(file) << "x";
  struct timespec times[2] = {{1700000000, 0}, {1700000123, 999999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(DateTime::getFileModificationTime(Path(file.c_str())).getSeconds(), 1700000123u);
  EXPECT_EQ(DateTime::getFileModificationTime(Path(directory.file("none").c_str())), DateTime());
  EXPECT_EQ(DateTime::getFileModificationTime(Path()), DateTime());
}

}  // namespace
