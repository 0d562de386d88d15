// Dynamic libraries and processes.
#pragma once

#include "platform/base/Path.h"

namespace Posix {

// A shared library loaded at run time. The destructor does not unload it: objects and
// callbacks that the library made may outlive this handle; unload() when none remain.
class Lib {
 public:
  Lib() : mHandle(nullptr) {}
  Lib(const Lib&) = delete;
  Lib& operator=(const Lib&) = delete;

  Status load(const Path& path);
  bool isLoaded() const { return mHandle != nullptr; }
  // The address of the symbol name, null when absent or nothing is loaded.
  void* getProc(const char* name) const;
  Status unload();
  // The loader's message for the last failure ("" when none).
  const String& getError() const { return mError; }

 private:
  void* mHandle;
  String mError;
};

const char* getLibExtension();

// Another process of the machine, known by its id.
class Process {
 public:
  Process() : mId(0) {}
  // STATUS_FAILURE when no process has that id.
  Status open(int processId);
  // Running: it exists and has not ended (a child that ended and was not reaped yet counts as ended).
  bool getIsRunning() const;
  int getProcessId() const { return mId; }

 private:
  int mId;
};

}  // namespace Posix

using Posix::Process;
