// The log-file writer: appends each text to a file, after the date stamp that date() set; a file
// grown past fileMaxSize bytes is moved aside to the same name with ".old" before its extension
// ("run.log" becomes "run.old.log", replacing an older one) and the file is started anew.
#pragma once

#include <cstdio>

#include "platform/base/Lock.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"

class FileDelegate {
 public:
  // maxSize 0: the file is never rotated. The file is opened for appending.
  explicit FileDelegate(const String& path, unsigned int maxSize = 0);
  ~FileDelegate();
  FileDelegate(const FileDelegate&) = delete;
  FileDelegate& operator=(const FileDelegate&) = delete;

  // STATUS_FAILURE when the file cannot be written (it could not be opened or reopened).
  Status write(int level, unsigned int category, const String& text);
  Status date(int level, unsigned int category);
  Status flush();

  // The name a full file is moved to.
  static String rotatedName(const String& path);

 private:
  void rotateIfFull();

  FILE* file;
  String fpath;
  Lock _lock;
  unsigned int fileMaxSize;
  char dateBuffer[66];  // at most 64 characters of date and time, then ":"
};
