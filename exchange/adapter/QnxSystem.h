// The host's marker file "qnx.tmp" of the working folder: made at initialize (it holds one 32-bit
// integer 0, native byte order) and kept open until uninitialize, which closes and deletes it.
// Nothing on this platform calls it; it is the host code's for ports that look for the marker.
//
// Threads: the main thread, during start-up and shutdown.
#pragma once

#include "platform/base/Path.h"
#include "platform/base/Status.h"

class FileStream;

class QnxSystem {
 public:
  // Overwrites the file with its integer and flushes it. -1 (logged) when it cannot be written;
  // a second initialize while it is open does nothing.
  static Status initialize();
  // Closes and deletes the file; nothing when initialize made none.
  static void uninitialize();

  static Path qnxTmpFileName;
  static FileStream* qnxTmpFile;
};
