#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/Path.h"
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

}  // namespace
