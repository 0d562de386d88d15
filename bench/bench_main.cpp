// The main of every benchmark program that needs nothing before its runs: the process's
// floating-point mode first, as in the executable, then the benchmarks.
#include <benchmark/benchmark.h>

#include "os/vorn_fpu.h"

int main(int argc, char** argv) {
  VornFpu_Init();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
