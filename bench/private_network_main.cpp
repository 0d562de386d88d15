// Main of the benchmarks whose runs bind the process root's fixed ports (2525, 25250-25349): as
// root they run in a network of this process alone, whatever else the machine runs; otherwise
// nothing changes.
#include <benchmark/benchmark.h>

#include "os/vorn_fpu.h"
#include "tests/support/private_network.h"

int main(int argc, char** argv) {
  VornFpu_Init();
  VornTest::enterPrivateLoopback();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
