// Fuzz target: a MAT file, as the MAT reader meets a stored or received one, read into objects
// of the framework's own kinds (links, polymorphic members, lists of structures). The reader
// takes files only: each input is written to a file of this process's own in /dev/shm first.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/serialization/Loaders.h"
#include "framework/serialization/mat/MatDecoder.h"
#include "platform/base/PlatformLog.h"
#include "tests/fuzz/fuzz_tree_types.h"

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

struct InputFile {
  InputFile() : path("/dev/shm/vorn_fuzz_mat_" + std::to_string(getpid()) + ".mat") {}
  ~InputFile() { unlink(path.c_str()); }
  bool write(const uint8_t* data, size_t size) const {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) return false;
    const bool whole = ::write(file, data, size) == static_cast<ssize_t>(size);
    close(file);
    return whole;
  }
  std::string path;
};

const InputFile& input() {
  static const InputFile* file = [] {
    VornPlatform::setLogSink(quiet, nullptr);
    VornFuzz::registerTreeTypes();
    auto* made = new InputFile();
    std::atexit([] { unlink(("/dev/shm/vorn_fuzz_mat_" + std::to_string(getpid()) + ".mat").c_str()); });
    return made;
  }();
  return *file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const InputFile& file = input();
  if (size > 1 << 20 || !file.write(data, size)) return 0;
  VornFuzz::deleteTree(ObjectLoader::loadFromFile<VornFuzz::Part, MatDecoder>(Path(file.path.c_str())));
  delete InstanceLoader<VornFuzz::Mixed>::loadFromFile<MatDecoder>(Path(file.path.c_str()));
  return 0;
}
