// Dynamic libraries and processes.
#pragma once

#include <memory>
#include <vector>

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

// Ends the process with exitCode after its output is flushed, running its exit handlers.
[[noreturn]] void quitApplication(int exitCode);

// What Process::start runs: the program, its arguments (the program's path is its first word
// and is not repeated here) and whether a shell runs it (never: a start with shell set fails).
struct ProcessStartArgs {
  ProcessStartArgs(const Path& program, const std::vector<String>& words, bool useShell)
      : executable(program), arguments(words), shell(useShell) {}
  Path executable;
  std::vector<String> arguments;
  bool shell;
  bool captureStdOut = false;  // the first option: the child's standard output comes to this process
};

// The read end of a started child's standard output.
class ProcessOutputStream {
 public:
  explicit ProcessOutputStream(int fd) : mFd(fd) {}
  ~ProcessOutputStream();
  ProcessOutputStream(const ProcessOutputStream&) = delete;
  ProcessOutputStream& operator=(const ProcessOutputStream&) = delete;
  // Waits at most timeoutMs for output: the count read (> 0), 0 when none came, -1 at its end.
  int read(char* buffer, int size, int timeoutMs);

 private:
  int mFd;
};

// Another process of the machine, known by its id, or a child this process started.
class Process {
 public:
  Process() : mId(0) {}
  // Starts the program as a child that begins clean: only the standard descriptors (standard
  // error inherited, standard output piped when asked), the default scheduling policy on every
  // CPU, no blocked signal. STATUS_FAILURE with errno set when it cannot be started (a program
  // that cannot be run counts: its child is reaped here). The caller reaps a started child.
  Status start(const ProcessStartArgs& args);
  // Starts the program with the argument text cut into words as String::parseParameters cuts
  // them (quotes group, no expansion): no shell reads the text. STATUS_FAILURE on a text that
  // does not parse (an open quote or bracket) or a program that cannot be started.
  Status start(const Path& program, const String& arguments);
  // Null unless the child was started with its standard output captured.
  std::shared_ptr<ProcessOutputStream> getStdOutStream() const { return mStdOut; }
  // STATUS_FAILURE when no process has that id.
  Status open(int processId);
  // Running: it exists and has not ended (a child that ended and was not reaped yet counts as ended).
  bool getIsRunning() const;
  int getProcessId() const { return mId; }

 private:
  int mId;
  std::shared_ptr<ProcessOutputStream> mStdOut;
};

}  // namespace Posix

namespace Posix {

// The process environment's value of name into value; STATUS_FAILURE, value unchanged, when the
// variable is not set.
Status getEnv(const char* name, String& value);
// Sets the process environment's variable name to value, replacing what it held;
// STATUS_FAILURE (nothing changed) for an empty name, one holding '=', or no memory.
Status setEnv(const char* name, const String& value);

}  // namespace Posix

using Posix::Process;
using Posix::ProcessOutputStream;
using Posix::ProcessStartArgs;
