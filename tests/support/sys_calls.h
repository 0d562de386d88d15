// Puts a copy of the system's calls in place for one test, with the entries the test changes.
#pragma once

#include "os/vorn_sys.h"

namespace VornTest {

class ScopedSysCalls {
 public:
  ScopedSysCalls() : mCalls(*VornSys_SystemCalls()) {}
  ~ScopedSysCalls() { VornSys_SetCalls(nullptr); }
  ScopedSysCalls(const ScopedSysCalls&) = delete;
  ScopedSysCalls& operator=(const ScopedSysCalls&) = delete;

  // The table to change before install().
  VornSysCalls& calls() { return mCalls; }
  void install() { VornSys_SetCalls(&mCalls); }

 private:
  VornSysCalls mCalls;
};

}  // namespace VornTest
