// A value type of the push tests: an F64 whose negative values fail to binarize after half of
// their bytes were written, as a value that breaks in the middle of a frame.
#pragma once

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/UniqueDescriptor.h"
#include "platform/base/BinaryStream.h"

namespace VornPushTest {

class FlakyF64Descriptor : public Descriptor {
 public:
  explicit FlakyF64Descriptor(const String& name) : Descriptor(name) {}
  bool canBinarize() const override { return true; }
  MemSize getTypeSize() const override { return sizeof(double); }
  Status binarize(const Instance& instance, Writer* writer) const override {
    const double value = *static_cast<const double*>(instance.instance);
    if (value < 0) {
      (void)writer->writeBytes(&value, sizeof(value) / 2);
      return STATUS_FAILURE;
    }
    return writer->writeItem(value);
  }
};

inline const Descriptor* flakyF64() { return getUniqueDescriptor<FlakyF64Descriptor>("PushTest::FlakyF64"); }

}  // namespace VornPushTest
