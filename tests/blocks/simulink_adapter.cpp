// The modelling tool's adapter library as the block hook loads it, "Simulink-.dll": it records
// every call it gets and answers known pointers. Built once whole and once without each entry
// point (ADAPTER_WITHOUT_MEX, ADAPTER_WITHOUT_FACTORY, ADAPTER_WITHOUT_CURRENT). It links no
// framework library: the record's name and display name are read through inline accessors.
#include <cstdio>
#include <string>

#include "blocks/simulink/SimulinkBlock.h"

namespace {

std::string gCalls;
unsigned char gAnswer;     // what mexFunction answers
unsigned char gInterface;  // what getSimulinkInterface answers, never used as a Simulink

void note(const std::string& call) { gCalls += call + ";"; }

[[maybe_unused]] std::string first(const double* const* arrays, int count) {
  if (arrays == nullptr || count <= 0 || arrays[0] == nullptr) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%g", arrays[0][0]);
  return text;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* simulinkAdapterCalls() { return gCalls.c_str(); }
__attribute__((visibility("default"))) void* simulinkAdapterAnswer() { return &gAnswer; }
__attribute__((visibility("default"))) void* simulinkAdapterInterface() { return &gInterface; }

#ifndef ADAPTER_WITHOUT_MEX
__attribute__((visibility("default"))) void* mexFunction(int resultCount, double** results, int argumentCount,
                                                         const double** arguments) {
  note("mexFunction(" + std::to_string(resultCount) + "," + first(results, resultCount) + "," +
       std::to_string(argumentCount) + "," + first(arguments, argumentCount) + ")");
  return &gAnswer;
}
#endif

#ifndef ADAPTER_WITHOUT_FACTORY
__attribute__((visibility("default"))) Simulink* getSimulinkInterface(void*) {
  note("getSimulinkInterface");
  return reinterpret_cast<Simulink*>(&gInterface);
}
#endif

#ifndef ADAPTER_WITHOUT_CURRENT
__attribute__((visibility("default"))) Simulink* setCurrentSimulinkBlock(const SimulinkBlock* block) {
  note(block != nullptr ? std::string("setCurrentSimulinkBlock(") + block->getName() + "|" + block->getFullName() + ")"
                        : std::string("setCurrentSimulinkBlock(null)"));
  return nullptr;
}
#endif
}
