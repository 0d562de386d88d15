// File: a file of the machine opened by path. Mode READ opens an existing file for reading;
// OVERWRITE (also named WRITE) creates the file (0644, then the umask) or empties an existing
// one, for writing; APPEND creates it or keeps what it holds, every write going to its end.
#pragma once

#include "platform/base/List.h"
#include "platform/base/Path.h"

class File {
 public:
  struct Mode {
    enum Type : int { READ = 0, OVERWRITE = 1, APPEND = 2 };
  };
  static constexpr int READ = Mode::READ;
  static constexpr int WRITE = Mode::OVERWRITE;

  File() : mFd(-1) {}
  File(const Path& path, int mode) : mFd(-1) { (void)open(path, mode); }
  ~File() { (void)close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // STATUS_FAILURE when the file cannot be opened in that mode (another mode number included).
  Status open(const Path& path, int mode);
  bool isOpen() const { return mFd >= 0; }
  // Writes all size bytes; STATUS_FAILURE on any short or failed write.
  Status write(const void* data, int size);
  // STATUS_FAILURE when data written earlier could not be stored.
  Status close();

  // Replaces the file's content by the lines, each ended by a line feed. STATUS_FAILURE when
  // the file cannot be opened or written whole.
  static Status writeLines(const Path& path, const List<String>& lines);

 private:
  int mFd;
};
