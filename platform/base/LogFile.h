// LogFile: a file as a target of the log's routing (Log.h), registered under its name. Each line
// routed to it is written whole with one write at the file's end: its time (UTC, as DateTime
// writes it), its kind and its text, ended by a line feed. The file stays open and registered for
// the process's life.
#pragma once

#include "platform/base/File.h"
#include "platform/base/Log.h"

class LogFile {
 public:
  // Opens the file of that name in mode (File::Mode::OVERWRITE empties it, APPEND keeps what it
  // holds; created 0644, then the umask) and registers it as a target under the name, with no
  // source enabled yet (Log::enable). A name already registered as a file keeps its registration
  // and its open file: STATUS_SUCCESS, nothing changes (so no line goes twice into one file).
  // STATUS_FAILURE, nothing registered, for READ or another mode, a file that cannot be opened,
  // or a name that another kind of target holds.
  static Status registerFile(const String& name, int mode);

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

 private:
  LogFile() = default;

  Status date(int level, unsigned int seconds);
  Status write(int level, unsigned int seconds, const String& text);
  Status flush();

  File mFile;
  String mLine;  // the line being put together, written out by flush()
};
