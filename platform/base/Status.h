// Status: the result of the object framework's operations, one 32-bit signed integer:
// STATUS_SUCCESS (0) or STATUS_FAILURE (-1); other values pass through unchanged.
#pragma once

#include "framework/system/BasicTypes.h"

enum : Integer { STATUS_SUCCESS = 0, STATUS_FAILURE = -1 };

class Status {
 public:
  Status() : data(STATUS_FAILURE) {}  // nothing has succeeded yet
  Status(Integer value) : data(value) {}
  operator Integer() const { return data; }

  bool isSuccess() const { return data == STATUS_SUCCESS; }
  bool isFailure() const { return data != STATUS_SUCCESS; }

  Integer data;
};

static_assert(sizeof(Status) == 4);
