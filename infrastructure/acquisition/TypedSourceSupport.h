// What the typed stream and memory sources share across their eleven sample types, compiled
// once: the sample-type list, the conversion of a queued value to double, the reader's loop
// over a sample buffer, the rate-limited report of a lost sample, and the class descriptor of
// the typed sources with its naming, aliasing and refusal of sets into an active source.
#pragma once

#include <cstring>

#include "framework/reflection/GenericDescriptor.h"
#include "infrastructure/acquisition/AcquisitionBuffer.h"
#include "infrastructure/acquisition/AcquisitionSource.h"

// The sample types, in the order of every per-type table of the acquisition service.
#define VORN_ACQUISITION_SAMPLE_TYPES(X) \
  X(double)                              \
  X(float)                               \
  X(long long)                           \
  X(int)                                 \
  X(short)                               \
  X(char)                                \
  X(unsigned long long)                  \
  X(unsigned int)                        \
  X(unsigned short)                      \
  X(unsigned char)                       \
  X(bool)

namespace Vorn {
namespace TypedSources {

// The value as a double: integers rounded to nearest (unsigned ones stay positive), a bool as
// the byte it holds, so a model byte other than 0 or 1 is never loaded as a bool.
template <class T>
inline double toDouble(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    unsigned char byte;
    std::memcpy(&byte, &value, 1);
    return static_cast<double>(byte);
  } else {
    return static_cast<double>(value);
  }
}

// Replaces userBuffer's content with every queued sample, oldest first, as doubles. 0.
template <class T>
Status fillUserBuffer(AcquisitionBuffer<AcquisitionSample<T>>& buffer, List<UserSample>& userBuffer) {
  userBuffer.clear();
  AcquisitionSample<T> sample;
  while (buffer.getNextValue(sample)) userBuffer.pushBackItem(UserSample(sample.time, toDouble(sample.value)));
  return STATUS_SUCCESS;
}

// When a memory source last reported a lost sample, on the monotonic clock.
struct LossReport {
  long long lastNanoseconds = kNever;
  static constexpr long long kNever = -1;
};

// "Losing some acquisition data @ <time> (buffer size = <queued>)" at level 1, at most once a
// second per source: the step thread must not write a line at every step.
void reportLoss(LossReport& report, U64 time, int queued);

// "<templateName><<native name of type>>", as "StreamSource<F32>".
String className(const char* templateName, const Descriptor* type);

// Points the bare template name at its double class ("StreamSource" -> "StreamSource<F64>"),
// or at nothing while that class is not registered.
void aliasStreamSource(Descriptor&);
void aliasMemorySource(Descriptor&);

// -1 when target is active in the acquisition service (logged), else 0.
Status checkInactive(const AcquisitionSource& target);
// The JSON text decoded into target as its most derived class: the decoder's status, target
// unchanged when the text does not decode. An empty text changes nothing (0).
Status loadText(const String& text, AcquisitionSource& target);

// The class descriptor of a typed source class C: named after C's sample type, and refusing to
// set a source that the step thread updates.
template <class C>
class SourceDescriptor : public GenericDescriptor<C> {
 public:
  SourceDescriptor(const String& name, const ::Descriptor* base) : GenericDescriptor<C>(name, base) {}

  static String buildName(const String& templateName) {
    return className(templateName.get(), DescriptorHelper<typename C::ValueType>::getDescriptor());
  }

  Status set(const Instance& instance, const Instance& value) const override {
    C& target = *static_cast<C*>(instance.instance);
    if (checkInactive(target) == STATUS_FAILURE) return STATUS_FAILURE;
    if (GenericDescriptorBase::isText(value)) return loadText(*static_cast<const String*>(value.instance), target);
    return GenericDescriptor<C>::set(instance, value);
  }
};

}  // namespace TypedSources
}  // namespace Vorn
