// A stand-in "libKLU.so" that does no numerical work: it records each call and hands out
// objects of its own, so tests see the order and the arguments of the solver's calls. Built
// without amd_order (VORN_STANDIN_WITHOUT_AMD) it is a library that lacks one entry point.
#include <suitesparse/amd.h>
#include <suitesparse/klu.h>

#include "tests/numeric/klu_standin.h"

namespace {

constexpr int kMaxCalls = 256;
KluStandinCall gCalls[kMaxCalls];
int gCount = 0;
klu_symbolic gSymbolic;
klu_numeric gNumeric;

void record(const char* name, const void* object, int ldim = 0, int nrhs = 0) {
  if (gCount < kMaxCalls) gCalls[gCount++] = KluStandinCall{name, object, ldim, nrhs};
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int vorn_klu_standin_calls(const KluStandinCall** calls) {
  *calls = gCalls;
  return gCount;
}

__attribute__((visibility("default"))) void vorn_klu_standin_reset() { gCount = 0; }

int klu_defaults(klu_common* common) {
  record("klu_defaults", common);
  *common = klu_common{};
  common->halt_if_singular = 1;
  common->status = KLU_OK;
  return 1;
}

klu_symbolic* klu_analyze(int, int*, int*, klu_common* common) {
  record("klu_analyze", &gSymbolic);
  common->status = KLU_OK;
  return &gSymbolic;
}

klu_numeric* klu_z_factor(int*, int*, double*, klu_symbolic* symbolic, klu_common* common) {
  record("klu_z_factor", symbolic);
  common->status = KLU_OK;
  return &gNumeric;
}

int klu_z_refactor(int*, int*, double*, klu_symbolic*, klu_numeric* numeric, klu_common* common) {
  record("klu_z_refactor", numeric);
  common->status = KLU_OK;
  return 1;
}

int klu_z_solve(klu_symbolic*, klu_numeric* numeric, int ldim, int nrhs, double*, klu_common* common) {
  record("klu_z_solve", numeric, ldim, nrhs);
  common->status = KLU_OK;
  return 1;
}

int klu_free_symbolic(klu_symbolic** symbolic, klu_common*) {
  record("klu_free_symbolic", *symbolic);
  *symbolic = nullptr;
  return 1;
}

int klu_z_free_numeric(klu_numeric** numeric, klu_common*) {
  record("klu_z_free_numeric", *numeric);
  *numeric = nullptr;
  return 1;
}

#ifndef VORN_STANDIN_WITHOUT_AMD
int amd_order(int n, const int*, const int*, int* p, double*, double*) {
  record("amd_order", p);
  for (int i = 0; i < n; ++i) p[i] = i;
  return AMD_OK;
}
#endif

}  // extern "C"
