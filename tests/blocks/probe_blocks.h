// Blocks of the tests' own, made by the same entry-point macro as the library's blocks.
//
// ProbeBlock writes every operation the model's calls reach into one journal, with its instance
// number ("1:start", "2:output(0)"), and fails on request: the phase named in failIn sets the
// error status failText there. PlainBlock overrides nothing but its size declaration (every other
// call gets the base's default). UnboundBlock keeps no Simulink object (its binding does
// nothing).
#pragma once

#include <string>
#include <vector>

#include "blocks/simulink/BlockEntry.h"
#include "blocks/simulink/Simulink.h"

namespace BlocksTest {

class ProbeBlock : public Simulink::Function {
 public:
  static std::vector<std::string> journal;
  static std::string failIn;  // "sizes", "sampleTimes", "start", "conditions", "output", ""
  static const char* failText;
  static int created;
  static void reset();

  ProbeBlock();
  ~ProbeBlock() override;
  void initializeSizes() override;
  void initializeSampleTimes() override;
  void initializeConditions() override;
  void start() override;
  void output(int tid) override;
  void update(int tid) override;
  void terminate() override;

 private:
  void note(const std::string& what);
  int mNumber;
};

class PlainBlock : public Simulink::Function {
 public:
  void initializeSizes() override;
};

class UnboundBlock : public Simulink::Function {
 public:
  static int destroyed;
  ~UnboundBlock() override;
  void initializeSimulink(void*) override {}
};

}  // namespace BlocksTest

VORN_SIMULINK_BLOCK_DECLARE(TestProbe, TestProbe_NS)
VORN_SIMULINK_BLOCK_DECLARE(TestPlain, TestPlain_NS)
VORN_SIMULINK_BLOCK_DECLARE(TestUnbound, TestUnbound_NS)
