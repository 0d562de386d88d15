// The descriptors of every numeric value type of the type lists, created at once: what the
// registration of all data types asks before the simulation starts, so that callers that only
// know a type by its composed name find it in the registry. Call during start-up, before other
// threads look descriptors up.
#pragma once

#include "platform/base/Status.h"

namespace VornNumeric {

// Every vector and large-array descriptor (and the bases); STATUS_FAILURE when one could not be
// made (the others are made all the same).
Status createDescriptors();

}  // namespace VornNumeric
