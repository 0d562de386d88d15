/*
 * Splits and joins path text, keeps the process-wide module, root and data folders, and wraps
 * file-system and module lookups. Splitting looks at the text alone and never asks the file
 * system. The shared folders sit behind one mutex and are returned by value. initializeCommonPaths
 * copies the root into a data folder not yet set, so the root has to be set before it.
 */
#include "platform/base/Path.h"
#include "platform/base/ProcessModule.h"

#include <climits>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The splitting methods take either separator; join tests for and inserts only '/'.
bool isSeparator(char c) { return c == '/' || c == '\\'; }

struct CommonPaths {
  std::mutex mutex;
  Path module;
  bool moduleSet = false;
  Path root;
  Path data;
  // Set even when the given path is empty, so an explicit empty data folder is not replaced by the
  // root.
  bool dataSet = false;
};

// Built in static storage without a registered destructor, so the mutex and the paths stay usable
// during static destruction.
CommonPaths& commonPaths() {
  alignas(CommonPaths) static unsigned char storage[sizeof(CommonPaths)];
  static CommonPaths* paths = new (storage) CommonPaths;
  return *paths;
}

}  // namespace

// Drops trailing separators, then the last segment, then the separators before it: "a//b/" gives
// "a", "/a" gives "/", and a lone "a" gives the empty path. "/" is its own parent, which callers
// walking upwards must test for.
Path Path::getParent() const {
  int end = getCount();
  while (end > 1 && isSeparator((*this)[end - 1])) --end;  // "a/b/" is "a/b"
  int i = end - 1;
  while (i >= 0 && !isSeparator((*this)[i])) --i;
  if (i < 0) return Path();
  int cut = i;
  while (cut > 0 && isSeparator((*this)[cut - 1])) --cut;
  if (cut == 0) return Path(getSubString(0, 1));  // the root folder
  return Path(getSubString(0, cut));
}

String Path::getFileName() const {
  // Unlike getParent, this does not skip a trailing separator: "a/b/" has an empty file name.
  // Without a separator i ends at -1 and the whole text is returned.
  int i = getCount() - 1;
  while (i >= 0 && !isSeparator((*this)[i])) --i;
  return getSubString(i + 1);
}

String Path::getExtension() const {
  const String name = getFileName();
  const int dot = name.lastIndexOf('.');
  // 0 is a leading dot and -1 no dot, so ".profile" has no extension; "a.tar.gz" has "gz".
  return dot <= 0 ? String() : name.getSubString(dot + 1);
}

String Path::getFilenameWithoutExtension() const {
  const String name = getFileName();
  const int dot = name.lastIndexOf('.');
  return dot <= 0 ? name : name.getSubString(0, dot);
}

Path& Path::join(const String& name) {
  // Exactly one '/' ends up at the joint: "a/" with "/b" and "a" with "b" both give "a/b". An
  // empty path takes the name as it is, so a relative name stays relative.
  if (isEmpty() || name.beginsWith('/')) {
    while (endsWith('/')) popBackItem();
  } else if (!endsWith('/')) {
    append('/');
  }
  append(name);
  return *this;
}

Path Path::join(const Path& folder, const String& name) {
  Path result(folder);
  result.join(name);
  return result;
}

void Path::setModulePath(const Path& path) {
  std::lock_guard<std::mutex> lock(commonPaths().mutex);
  commonPaths().module = path;
  commonPaths().moduleSet = true;
}

Path Path::getModulePath() {
  std::lock_guard<std::mutex> lock(commonPaths().mutex);
  // Until start-up sets it, the executable's folder: plug-ins and files beside the program are
  // found from the first moment on.
  if (!commonPaths().moduleSet) {
    Path executable;
    // Called with the mutex held, which works because the lookup does not use the common paths. On
    // failure moduleSet stays false and the next call tries again.
    if (Posix::getProcessModulePath(executable) == STATUS_SUCCESS) {
      commonPaths().module = executable;
      commonPaths().moduleSet = true;
    }
  }
  return commonPaths().module;
}

void Path::setRootPath(const Path& path) {
  std::lock_guard<std::mutex> lock(commonPaths().mutex);
  commonPaths().root = path;
}

Path Path::getRootPath() {
  std::lock_guard<std::mutex> lock(commonPaths().mutex);
  return commonPaths().root;
}

void Path::setDataPath(const Path& path) {
  std::lock_guard<std::mutex> lock(commonPaths().mutex);
  commonPaths().data = path;
  commonPaths().dataSet = true;
}

Path Path::getDataPath() {
  std::lock_guard<std::mutex> lock(commonPaths().mutex);
  return commonPaths().data;
}

void Path::initializeCommonPaths() {
  std::lock_guard<std::mutex> lock(commonPaths().mutex);
  // Copies the root as it is now; a later setRootPath does not move the data folder.
  if (!commonPaths().dataSet) commonPaths().data = commonPaths().root;
}

int valueToString(const Path& value, String& text) {
  text.append(value);
  return value.getCount();
}

Status stringToValue(const String& text, Path& value) {
  // A '\' read from outside separates as '/' does, as the Path descriptor reads it.
  value = Path(text);
  value.replace('\\', '/');
  return STATUS_SUCCESS;
}

namespace FileSystem {

bool fileExists(const Path& path) {
  struct stat status;
  // True for a folder too. stat follows symbolic links, so a link whose target is gone counts as
  // absent.
  return !path.isEmpty() && ::stat(path.get(), &status) == 0;
}

bool folderExists(const Path& path) {
  struct stat status;
  return !path.isEmpty() && ::stat(path.get(), &status) == 0 && S_ISDIR(status.st_mode);
}

Status deleteFile(const Path& path) {
  return !path.isEmpty() && ::unlink(path.get()) == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
}

Status createFolder(const Path& path) {
  if (path.isEmpty()) return STATUS_FAILURE;
  if (folderExists(path)) return STATUS_SUCCESS;
  const Path parent = path.getParent();
  // Creates missing ancestors first. The recursion ends at an existing folder, at an empty parent
  // or at "/", which is its own parent. The result is ignored because the mkdir below decides.
  if (!parent.isEmpty() && !(parent == path)) (void)createFolder(parent);
  // mkdir also fails when another thread or process has just created the folder; the second check
  // turns that into success.
  return ::mkdir(path.get(), 0755) == 0 || folderExists(path) ? STATUS_SUCCESS : STATUS_FAILURE;
}

}  // namespace FileSystem

namespace Posix {

Status getProcessModulePath(Path& path) {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the text is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return STATUS_FAILURE;
  path = Path(String(buffer, static_cast<int>(n))).getParent();
  return STATUS_SUCCESS;
}

int getProcessId() { return static_cast<int>(::getpid()); }

Path getCurrentFolder() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return Path();
  // A folder no longer reachable from the root comes back as "(unreachable)/...": not a path.
  if (buffer[0] != '/') return Path();
  return Path(buffer);
}

}  // namespace Posix

namespace Linux {

Path getProcessFilename() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? Path(String(buffer, static_cast<int>(n))) : Path();
}

}  // namespace Linux

VornLibrary::VornLibrary() {
  // The module that holds this code: the executable itself when the library is linked in
  // statically, a shared object otherwise.
  Dl_info info;
  char resolved[PATH_MAX];
  // dladdr finds the loaded module containing this function's address, and realpath makes its name
  // absolute and free of links. If either fails, the executable's link is used, and mPath stays
  // empty when that fails too.
  if (dladdr(reinterpret_cast<void*>(&VornLibrary::getInstance), &info) != 0 && info.dli_fname != nullptr &&
      realpath(info.dli_fname, resolved) != nullptr) {
    mPath = Path(resolved);
    return;
  }
  const ssize_t n = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  if (n > 0) mPath = Path(String(resolved, static_cast<int>(n)));
}

VornLibrary* VornLibrary::getInstance() {
  alignas(VornLibrary) static unsigned char storage[sizeof(VornLibrary)];
  static VornLibrary* instance = new (storage) VornLibrary;
  return instance;
}

// Not inlined: the return address must lie in the caller's code, not in a caller's caller.
__attribute__((noinline)) Path ProcessModule::getPath() {
  Dl_info info;
  char resolved[PATH_MAX];
  // The return address lies in the code that called getPath, so dladdr names the caller's module:
  // a plug-in gets its own folder, not the program's. A wrapper around getPath would get the
  // folder of the wrapper's module.
  void* const caller = __builtin_extract_return_addr(__builtin_return_address(0));
  if (dladdr(caller, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] != '\0' &&
      realpath(info.dli_fname, resolved) != nullptr) {
    return Path(resolved).getParent();
  }
  return Linux::getProcessFolder();
}

namespace Linux {

Path getProcessFolder() {
  Path folder;
  return Posix::getProcessModulePath(folder) == STATUS_SUCCESS ? folder : Path();
}

}  // namespace Linux
