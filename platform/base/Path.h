// Path: a file or folder path, held as its text (a String). '/' separates; a '\' read from
// outside is a separator too (the Path descriptor turns it into '/'). The process-wide module,
// root and data paths are set once at start-up and read from any thread afterwards.
#pragma once

#include "platform/base/String.h"

class Path : public String {
 public:
  Path() = default;
  Path(const char* text) : String(text) {}
  Path(const String& text) : String(text) {}

  bool isAbsolute() const { return beginsWith('/'); }
  // The folder that holds this path: "/a/b" gives "/a", "/a" gives "/", "a" gives "".
  Path getParent() const;
  // The last part: "/a/b.json" gives "b.json".
  String getFileName() const;
  // "b.json" gives "json"; "" without a dot in the last part.
  String getExtension() const;
  String getFilenameWithoutExtension() const;

  // Joins name below this folder: trailing '/'s are dropped when this path is empty or name
  // begins with '/'; otherwise one '/' is put between them.
  Path& join(const String& name);
  static Path join(const Path& folder, const String& name);

  static void setModulePath(const Path& path);
  // The folder set by setModulePath; the executable's folder while none was set.
  static Path getModulePath();
  static void setRootPath(const Path& path);
  static Path getRootPath();
  static void setDataPath(const Path& path);
  static Path getDataPath();
  // Derived paths: the data path is the root path unless one was set.
  static void initializeCommonPaths();
};

int valueToString(const Path& value, String& text);
// The text as a path, every '\' made '/'; always STATUS_SUCCESS.
Status stringToValue(const String& text, Path& value);

namespace FileSystem {
bool fileExists(const Path& path);     // a file or folder exists there
bool folderExists(const Path& path);
// Removes the file; STATUS_FAILURE when it could not be removed.
Status deleteFile(const Path& path);
// Creates the folder and any missing folder above it (mode 0755, then the umask); success when
// it exists already.
Status createFolder(const Path& path);
}  // namespace FileSystem

namespace Posix {
// The folder of the process's executable; STATUS_FAILURE (path unchanged) when unknown.
Status getProcessModulePath(Path& path);
int getProcessId();
// The process's working directory as the system gives it (no trailing '/' but for "/"); empty
// when it cannot be had (removed, or longer than the system's path limit).
Path getCurrentFolder();
}  // namespace Posix

namespace Linux {
// The path of the process's executable; empty when the system does not tell it.
Path getProcessFilename();
}  // namespace Linux

// The base library's own module: the file the library was linked into.
class VornLibrary {
 public:
  static VornLibrary* getInstance();
  const Path& getPath() const { return mPath; }

 private:
  VornLibrary();
  Path mPath;
};

namespace Linux {
// The folder of the running executable; empty when the system does not tell it.
Path getProcessFolder();
}  // namespace Linux
