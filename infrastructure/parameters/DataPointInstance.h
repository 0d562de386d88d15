// A named model value: the parameter or signal path and the value's address with its descriptor.
// The exchange core's model data points derive from it.
#pragma once

#include "framework/reflection/Instance.h"
#include "platform/base/String.h"

struct DataPointInstance {
  String name;
  Instance instance;
};
