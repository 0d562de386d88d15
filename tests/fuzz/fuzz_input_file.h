// For the targets whose reader takes files only: each input is written to a file of this
// process's own in /dev/shm first, removed when the process ends.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace VornFuzz {

class InputFile {
 public:
  // /dev/shm/vorn_fuzz_<stem>_<pid><suffix>; one per process and stem.
  InputFile(const char* stem, const char* suffix)
      : mPath("/dev/shm/vorn_fuzz_" + std::string(stem) + "_" + std::to_string(getpid()) + suffix) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { unlink(mPath.c_str()); }

  bool write(const uint8_t* data, size_t size) const {
    const int file = open(mPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) return false;
    const bool whole = ::write(file, data, size) == static_cast<ssize_t>(size);
    close(file);
    return whole;
  }
  const std::string& path() const { return mPath; }

  // The process's file, made on the first call; libFuzzer leaves through exit, which runs no
  // destructor of a function's static, so the file goes at exit.
  static const InputFile& get(const char* stem, const char* suffix) {
    static const InputFile* made = [&] {
      auto* file = new InputFile(stem, suffix);
      std::atexit([] { delete made; });
      return file;
    }();
    return *made;
  }

 private:
  std::string mPath;
};

}  // namespace VornFuzz
