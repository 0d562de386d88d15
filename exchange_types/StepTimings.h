// The step time and the simulation time of a manager's thread: the payload of its
// "TimeStepChanged" event, and what a software clock paces by.
#pragma once

#include "platform/base/BasicTypes.h"

class Descriptor;

typedef U32 NanoSeconds;

class StepTimings {
 public:
  NanoSeconds stepTime = 0;
  NanoSeconds simulationTime = 0;

  // The reflected class "StepTimings", registered on first use.
  static const Descriptor* getClassDescriptor();
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
};
