// The counters of the parameter service plug-in as tests read them: through its reflected fields.
#pragma once

#include <gtest/gtest.h>

#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Instance.h"
#include "infrastructure/services/Service.h"

namespace VornTest {

// A U64 field of the service ("updateCount", "lastUpdateTime", "UpdateCallback").
inline U64 serviceField(const Service* service, const char* name) {
  U64 value = ~0ull;
  EXPECT_EQ(service->getFieldInstance(String(name), Instance(&value, DescriptorHelper<U64>::getDescriptor())),
            STATUS_SUCCESS)
      << name;
  return value;
}

}  // namespace VornTest
