// One acquired value with the step time it belongs to, copied by value through the sample
// buffers. UserSample is the form in which samples reach the readers: every value as a double.
#pragma once

#include "platform/base/BasicTypes.h"

namespace Vorn {

template <class T>
struct AcquisitionSample {
  AcquisitionSample() : time(0), value() {}
  AcquisitionSample(U64 sampleTime, T sampleValue) : time(sampleTime), value(sampleValue) {}

  U64 time;  // model time at the end of the step, in microseconds
  T value;
};

typedef AcquisitionSample<double> UserSample;

}  // namespace Vorn
