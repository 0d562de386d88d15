#include "platform/base/Posix.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/types.h>

namespace Posix {

Status Lib::load(const Path& path) {
  if (mHandle != nullptr) unload();
  mHandle = dlopen(path.get(), RTLD_NOW | RTLD_LOCAL);
  if (mHandle == nullptr) {
    const char* message = dlerror();
    mError = message != nullptr ? message : "cannot load";
    return STATUS_FAILURE;
  }
  mError.clear();
  return STATUS_SUCCESS;
}

void* Lib::getProc(const char* name) const {
  if (mHandle == nullptr || name == nullptr) return nullptr;
  return dlsym(mHandle, name);
}

Status Lib::unload() {
  if (mHandle == nullptr) return STATUS_FAILURE;
  const int result = dlclose(mHandle);
  mHandle = nullptr;
  return result == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
}

const char* getLibExtension() { return ".so"; }

Status Process::open(int processId) {
  if (processId <= 0 || (::kill(processId, 0) != 0 && errno != EPERM)) return STATUS_FAILURE;
  mId = processId;
  return STATUS_SUCCESS;
}

bool Process::getIsRunning() const {
  if (mId <= 0) return false;
  if (::kill(mId, 0) != 0 && errno != EPERM) return false;
  // A zombie still answers kill: read its state.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", mId);
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return false;
  char line[512];
  const MemSize n = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  line[n] = '\0';
  // "pid (name) state ...": the name may hold ')' and blanks itself, so the state follows the last ')'.
  const char* close = std::strrchr(line, ')');
  if (close == nullptr || close[1] != ' ' || close[2] == '\0') return false;
  const char state = close[2];
  return state != 'Z' && state != 'X';
}

}  // namespace Posix
