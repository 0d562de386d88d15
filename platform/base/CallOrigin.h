// The peer on whose behalf a thread runs now: the IPv4 address (network order) of the remote
// client whose request it serves, or 0 for the process itself. A server sets it around the
// requests it serves; deferred calls carry their poster's origin to the thread that runs them,
// so a call knows its client wherever it runs (to bound what one client may hold, say).
#pragma once

#include <cstdint>

namespace CallOrigin {

uint32_t current();

// Sets the origin while it lives, then gives the previous one back.
class Scope {
 public:
  explicit Scope(uint32_t peer);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  uint32_t mPrevious;
};

}  // namespace CallOrigin
