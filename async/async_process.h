// Launch and supervision of a controller's asynchronous process: the expansion of its path, the
// start with the region's name, size and the system-control name as its three arguments, the
// thread that forwards its standard output to the log, and the release at close.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/base/Posix.h"
#include "platform/base/Thread.h"

// Rewrites the first "$(NAME)" of the path: NAME's value, or "." when NAME is not set (with a
// warning unless NAME is DRAVIK_ROOT), followed by the text after ")"; text ahead of "$(" is not
// kept. 0, or -1 when the result does not fit `size` (the path is then left empty and a warning
// says so).
int AsyncCtrl_ExpandPath(char* path, size_t size);

// One launched process and the thread that forwards its standard output, in chunks of at most
// 511 bytes, as log entries without a line end.
class LaunchedProcess : public Thread {
 public:
  LaunchedProcess();
  ~LaunchedProcess() override;
  LaunchedProcess(const LaunchedProcess&) = delete;
  LaunchedProcess& operator=(const LaunchedProcess&) = delete;

  int getProcessId() const { return process.getProcessId(); }
  // Asks the thread to end: it still forwards what arrives within 1 s, then returns even when
  // the child keeps its output open.
  void requestStop();

 protected:
  int body() override;

 public:
  Process process;  // the child, with its output stream

 private:
  std::atomic<bool> mStop{false};
};

// Starts the program (no shell; standard output piped to the forwarding thread, standard error
// inherited; the model's descriptors closed, the default scheduling policy and CPU set, no
// signal blocked) and lists it in the run time's child registry. 0 with the record and pid, or
// the error number of the failed start with null and -1.
int launchProcess(const char* path, const char* regionName, const char* sizeText, const char* systemName,
                  LaunchedProcess** process, int* pid);

// Stops and joins the forwarding thread (within about 1 s) and deletes the record; null is fine.
void waitProcess(LaunchedProcess* process);
