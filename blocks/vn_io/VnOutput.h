// The VnOutput block: a model output read by the sync exchange core. Its one string parameter
// names it; at start it enters itself as "VnOutput:" followed by that name, and the core hands
// it the connections that name the key. Every step it pushes them in the order they came, each
// reading its elements of the input port. Without connections its step does nothing.
//
// One input port of a width and type the model decides, no output port. A port type the block
// does not know stops the start with "Unsupported port data type".
#pragma once

#include "blocks/simulink/BlockEntry.h"
#include "blocks/vn_io/VnPortBlock.h"

class VnOutput_sfun : public VnPortBlock {
 public:
  VnOutput_sfun();
  ~VnOutput_sfun() override;

  void initializeSizes() override;
  void start() override;
  void output(int tid) override;

  // The input port, which the connections read.
  void* getPortMemory() const override { return incoming; }

  // Input port 0; null until start. Not constant: it is the memory the core's connections read
  // through the port view, which has one kind of address for both blocks.
  void* incoming;
};

VORN_SIMULINK_BLOCK_DECLARE(VnOutput, VnOutput_NS)
