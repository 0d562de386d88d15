// Vorn::MemorySource<T>: an acquisition source bound to one signal in the model's memory. Each
// update reads the T at the input address, stamps it with the step time and queues it in the
// memory source's own sample buffer; getLastSample reads the signal as it is now.
//
// A source without an input address (made by its class descriptor) never reads through null:
// update and getLastSample answer -1. A source that finds no node answers -1 at every update
// and says so at most once a second.
#pragma once

#include "infrastructure/acquisition/StreamSource.h"

namespace Vorn {

template <class T>
class MemorySource : public StreamSource<T> {
 public:
  typedef typename StreamSource<T>::Sample Sample;

  MemorySource() : _input(nullptr) {}
  explicit MemorySource(const T* input) : _input(input) {}
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource& source) {
    StreamSource<T>::operator=(source);
    _input = source._input;
    (void)buffer.setCapacity(source.buffer.getCapacity());
    sample = source.sample;
    return *this;
  }

  const ::Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  ~MemorySource() override = default;
  bool isPeriodic() override { return true; }
  Status update(const unsigned long long& time) override {
    if (_input == nullptr) return STATUS_FAILURE;
    sample.time = time;
    readSample();
    if (buffer.addValue(sample) == STATUS_SUCCESS) [[likely]] return STATUS_SUCCESS;
    TypedSources::reportLoss(mLoss, time, buffer.getCount());
    return STATUS_FAILURE;
  }
  Status setCapacity(int capacity) override { return buffer.setCapacity(capacity); }
  int getCount() const override { return buffer.getCount(); }
  Status fillUserBuffer() override { return TypedSources::fillUserBuffer(buffer, this->userBuffer); }
  Status getLastSample(double& value) override {
    if (_input == nullptr) return STATUS_FAILURE;
    T now;
    std::memcpy(&now, _input, sizeof(T));
    value = TypedSources::toDouble(now);
    return STATUS_SUCCESS;
  }

  // The staged value = the T at the input address, copied as it lies.
  void readSample() { std::memcpy(&sample.value, _input, sizeof(T)); }

  // "MemorySource<native name of T>", superclass StreamSource<T>; made on first use.
  static const ::Descriptor* getClassDescriptor() {
    return ClassDescriptor<MemorySource, Empty, TypedSources::SourceDescriptor<MemorySource>>::get(
        "MemorySource", &StreamSource<T>::getClassDescriptor, &TypedSources::aliasMemorySource);
  }

  const T* _input;  // the model's, never written, owned or freed here
  // The memory source's own buffer and staged sample; the stream part's stay untouched.
  AcquisitionBuffer<Sample> buffer;
  Sample sample;

 private:
  TypedSources::LossReport mLoss;
};

#define VORN_DECLARE_MEMORY_SOURCE(T) extern template class MemorySource<T>;
VORN_ACQUISITION_SAMPLE_TYPES(VORN_DECLARE_MEMORY_SOURCE)
#undef VORN_DECLARE_MEMORY_SOURCE

}  // namespace Vorn
