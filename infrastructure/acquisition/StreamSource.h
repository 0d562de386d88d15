// Vorn::StreamSource<T>: an acquisition source fed by its owner. Each update stamps the staged
// value, or each value of an array handed to it, with the step time and queues it as a raw T;
// the reader takes the samples out as doubles with fillUserBuffer.
//
// Threads: update runs on the step thread, fillUserBuffer and setCapacity on the reader's; they
// meet only in the lock-free sample buffer. update neither allocates nor locks: its nodes come
// from setCapacity, and a full buffer gives up its oldest sample.
//
// Copies never share queues: the destination keeps its own queued samples and nodes, takes the
// source's recorded capacity and grows its node pool to it.
#pragma once

#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/acquisition/TypedSourceSupport.h"

namespace Vorn {

template <class T>
class StreamSource : public AcquisitionSource {
 public:
  typedef T ValueType;
  typedef AcquisitionSample<T> Sample;

  StreamSource() = default;
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource& source) {
    AcquisitionSource::operator=(source);
    values = source.values;
    (void)buffer.setCapacity(source.buffer.getCapacity());
    sample = source.sample;
    return *this;
  }

  const ::Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  ~StreamSource() override = default;
  bool isPeriodic() override { return false; }
  // Queues {time, staged value}: 0, or -1 (silently) when no node is to be had.
  Status update(const unsigned long long& time) override {
    const T staged = sample.value;
    return update(time, &staged, 1);
  }
  Status setCapacity(int capacity) override { return buffer.setCapacity(capacity); }
  int getCount() const override { return buffer.getCount(); }
  Status fillUserBuffer() override { return TypedSources::fillUserBuffer(buffer, userBuffer); }

  // Stages and queues count values, all with time: 0 (also for none), or -1 at the first value
  // that found no node, those before it staying queued.
  Status update(const unsigned long long& time, const void* newValues, unsigned int count) {
    if (newValues == nullptr) return STATUS_SUCCESS;
    const unsigned char* const bytes = static_cast<const unsigned char*>(newValues);
    for (unsigned int i = 0; i < count; ++i) {
      sample.time = time;
      std::memcpy(&sample.value, bytes + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
      if (buffer.addValue(sample) == STATUS_FAILURE) return STATUS_FAILURE;
    }
    return STATUS_SUCCESS;
  }

  // "StreamSource<native name of T>", superclass "Vorn::AcquisitionSource"; made on first use.
  static const ::Descriptor* getClassDescriptor() {
    return ClassDescriptor<StreamSource, Empty, TypedSources::SourceDescriptor<StreamSource>>::get(
        "StreamSource", &AcquisitionSource::getClassDescriptor, &TypedSources::aliasStreamSource);
  }

  List<T> values;  // carried by copies; no operation here reads it
  AcquisitionBuffer<Sample> buffer;
  Sample sample;  // staged by the step thread only
};

#define VORN_DECLARE_STREAM_SOURCE(T) extern template class StreamSource<T>;
VORN_ACQUISITION_SAMPLE_TYPES(VORN_DECLARE_STREAM_SOURCE)
#undef VORN_DECLARE_STREAM_SOURCE

}  // namespace Vorn
