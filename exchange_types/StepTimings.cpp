#include "exchange_types/StepTimings.h"

#include "framework/reflection/ClassDescriptor.h"

const Descriptor* StepTimings::getClassDescriptor() {
  return ClassDescriptor<StepTimings>::get("StepTimings", nullptr, [](Descriptor& d) {
    d.addField("stepTime", VORN_FIELD_PLACE(StepTimings, stepTime));
    d.addField("simulationTime", VORN_FIELD_PLACE(StepTimings, simulationTime));
  });
}
