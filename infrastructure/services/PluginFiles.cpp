#include "infrastructure/services/PluginFiles.h"

#include <sys/stat.h>

#include "platform/base/Log.h"

namespace PluginFiles {

bool othersMayWrite(const Path& path) {
  struct stat status;
  return ::stat(path.get(), &status) == 0 && (status.st_mode & S_IWOTH) != 0;
}

bool isFolderTrusted(const Path& folder, const char* kind) {
  if (!othersMayWrite(folder)) return true;
  Log::warning(
      String::format("%0 folder %1 is writable by others: no plug-in is loaded from it", kind, folder).get());
  return false;
}

bool isLibraryTrusted(const Path& library) {
  if (!othersMayWrite(library)) return true;
  Log::warning(String::format("Library %0 is skipped: it is writable by others", library).get());
  return false;
}

}  // namespace PluginFiles
