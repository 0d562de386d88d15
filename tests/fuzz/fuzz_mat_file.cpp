// Fuzz target: a MAT file, as the MAT reader meets a stored or received one, read into objects
// of the framework's own kinds (links, polymorphic members, lists of structures). The reader
// takes files only (tests/fuzz/fuzz_input_file.h).
#include <cstddef>
#include <cstdint>

#include "framework/serialization/Loaders.h"
#include "framework/serialization/mat/MatDecoder.h"
#include "platform/base/PlatformLog.h"
#include "tests/fuzz/fuzz_input_file.h"
#include "tests/fuzz/fuzz_tree_types.h"

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

bool prepare() {
  VornPlatform::setLogSink(quiet, nullptr);
  VornFuzz::registerTreeTypes();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool prepared = prepare();
  (void)prepared;
  const VornFuzz::InputFile& file = VornFuzz::InputFile::get("mat", ".mat");
  if (size > 1 << 20 || !file.write(data, size)) return 0;
  VornFuzz::deleteTree(ObjectLoader::loadFromFile<VornFuzz::Part, MatDecoder>(Path(file.path().c_str())));
  delete InstanceLoader<VornFuzz::Mixed>::loadFromFile<MatDecoder>(Path(file.path().c_str()));
  return 0;
}
