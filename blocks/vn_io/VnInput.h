// The VnInput block: a model input fed by the sync exchange core. Its one string parameter names
// it; at start it enters itself as "VnInput:" followed by that name, and the core hands it the
// connections that name the key. Every step it pulls them in the order they came, each writing
// its own elements of the output port; elements that no connection writes keep their values.
// Without connections it passes its input through to its output.
//
// One input and one output port, both of a width and type the model decides; at start the
// output takes the input's type. A port type the block does not know stops the start with
// "Unsupported port data type".
#pragma once

#include "blocks/simulink/BlockEntry.h"
#include "blocks/vn_io/VnPortBlock.h"
#include "platform/base/BasicTypes.h"

class VnInput_sfun : public VnPortBlock {
 public:
  VnInput_sfun();
  ~VnInput_sfun() override;

  void initializeSizes() override;
  void start() override;
  void output(int tid) override;
  void setOutputPortWidth(Integer port, Integer width) override;

  // The output port, which the connections write.
  void* getPortMemory() const override { return outgoing; }

  // Input port 0 and output port 0; null until start.
  const void* incoming;
  void* outgoing;

 private:
  // The pass-through's bytes: no more elements than either port holds.
  MemSize mCopyBytes;
};

VORN_SIMULINK_BLOCK_DECLARE(VnInput, VnInput_NS)
