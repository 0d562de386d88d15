// BaseMasterRoot: a root that a process brings up and tears down as a whole. The process-wide
// record of the global root holds one; the master, session and standalone roots derive from it.
#pragma once

#include "infrastructure/Root.h"
#include "platform/base/Status.h"

class BaseMasterRoot : public Root {
 public:
  BaseMasterRoot() = default;
  ~BaseMasterRoot() override = default;

  // Brings the root up serving on port (0: the root's own default port); STATUS_FAILURE when
  // it cannot.
  virtual Status initialize(int port) = 0;
  virtual void shutdown() = 0;
};
