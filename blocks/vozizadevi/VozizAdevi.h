// The VozizAdevi block: one double in, one double out, the output twice the input at every
// step. No parameter, no device, no service, no message.
#pragma once

#include "blocks/simulink/BlockEntry.h"
#include "blocks/simulink/Simulink.h"

class VozizAdevi_sfun : public Simulink::Function {
 public:
  VozizAdevi_sfun();
  ~VozizAdevi_sfun() override;

  void initializeSizes() override;
  // Declares nothing: the block keeps the sample time its record already holds.
  void initializeSampleTimes() override;
  // Takes the two port buffers, once, for the whole run.
  void start() override;
  void output(int tid) override;
  void terminate() override;

 private:
  const double* inputs;  // input port 0, null before start
  double* outputs;       // output port 0, null before start
};

VORN_SIMULINK_BLOCK_DECLARE(VozizAdevi, VozizAdevi_NS)
