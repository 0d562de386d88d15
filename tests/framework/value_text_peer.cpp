// Reads values from their texts in a process of its own, as the receiving side of a remote call
// does: each pair of arguments is a registered type name and a text in hexadecimal; for each it
// prints the status of the type's set from the text and the value read (value_text.h), one
// line per pair.
#include <cstdio>
#include <string>

#include "framework/collections/ValueCollections.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/ThreadModes.h"
#include "os/vorn_fpu.h"
#include "tests/framework/value_text.h"

int main(int argc, char** argv) {
  VornFpu_Init();
  if (!ValueCollections::registerAll() || ThreadModes::getClassDescriptor() == nullptr) return 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    const Descriptor* type = Descriptors::get(argv[i]);
    void* value = type != nullptr ? type->createInstance() : nullptr;
    if (value == nullptr) {
      std::printf("unknown %s\n", argv[i]);
      continue;
    }
    const std::string bytes = VornTest::fromHex(argv[i + 1]);
    const String text(bytes.data(), static_cast<int>(bytes.size()));
    const Status status = type->set(Instance(value, type), Instance(&text, DescriptorHelper<String>::getDescriptor()));
    std::printf("%d %s\n", static_cast<int>(status), VornTest::describe(type, value).c_str());
    type->deleteInstance(value);
  }
  return 0;
}
