// What the stand-in "libKLU.so" of the tests records: each entry point called, in order, with
// the object it was handed (for the free functions the object the pointer pointed at) and, for
// a solve, the leading dimension and the count of right-hand sides.
#pragma once

struct KluStandinCall {
  const char* name;
  const void* object;
  int ldim;
  int nrhs;
};

// Exported by the stand-in: the calls recorded so far, and their reset.
typedef int (*KluStandinCallsProc)(const KluStandinCall** calls);
typedef void (*KluStandinResetProc)();
