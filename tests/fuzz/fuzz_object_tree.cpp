// Fuzz target: a stored or received object tree in one of the readable formats (VORN_FUZZ_DECODER:
// JsonDecoder, TextDecoder or TinyBinaryDecoder), read into objects of the framework's own kinds: objects with
// links of every kind, polymorphic members, lists of structures, enumerations. Whatever comes
// back is released again; the sanitizers see every bad access and every leak on the way.
#include <cstddef>
#include <cstdint>

#include "framework/serialization/Loaders.h"
#include "platform/base/PlatformLog.h"
#include "platform/base/Stream.h"
#include "tests/fuzz/fuzz_tree_types.h"

#ifndef VORN_FUZZ_DECODER
#error "VORN_FUZZ_DECODER names the decoder under test"
#endif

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
  if (size > 1 << 20) return 0;
  MemoryStream stream(data, static_cast<int>(size));
  VornFuzz::deleteTree(ObjectLoader::loadFromStream<VornFuzz::Part, VORN_FUZZ_DECODER>(&stream));
  MemoryStream again(data, static_cast<int>(size));
  delete InstanceLoader<VornFuzz::Mixed>::loadFromStream<VORN_FUZZ_DECODER>(&again);
  return 0;
}
