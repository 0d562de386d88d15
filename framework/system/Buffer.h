// The basic types and the list template live in the base library, which the framework stands on;
// framework code may include them under this name too.
#pragma once

#include "platform/base/Buffer.h"
