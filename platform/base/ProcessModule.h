// The module (the executable or a shared object) that holds a piece of code.
#pragma once

#include "platform/base/Path.h"

class ProcessModule {
 public:
  // The folder of the module that holds the code calling getPath, its links resolved; the
  // executable's folder when the system does not tell which module it is, empty when it does
  // not tell that either.
  static Path getPath();
};
