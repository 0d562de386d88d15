// The VnConnect block: puts one signal of the model under the object tree's control. At start it
// makes a signal block named by its first parameter, bound to its input port, its output port
// or both, and lists it in the root's registry with the block's path as owner; every output
// call runs the update function the signal block keeps in the block's call slot, so that a tool
// watches the input, drives the output or lets the signal pass, as the signal block's mode says.
//
// Parameters (none tunable): 0 NAME (text), 1 FLOWTYPE (bit 0 an input port, bit 1 an output
// port; the whole value is the signal block's flow), 2 DATATYPE (the ports' data type plus 1),
// 3 WIDTH (each port's width), 4 DT (the sample time in seconds). Numbers are cut towards zero.
//
// registerVnConnect gives generated model code the same binding over memory and a call slot of
// its own.
#pragma once

#include "blocks/simulink/BlockEntry.h"
#include "blocks/vn_connect/SimulinkSignalBlock.h"
#include "framework/objects/Link.h"
#include "platform/base/BasicTypes.h"

class Root;

class VnConnect_sfun : public Simulink::Function {
 public:
  struct Parameters {
    enum Type : Integer { NAME = 0, FLOWTYPE = 1, DATATYPE = 2, WIDTH = 3, DT = 4, COUNT = 5 };
  };

  // Runs the framework's start-up and takes the process root (made first when none is
  // published); the slot holds updateVoid.
  VnConnect_sfun();
  // Gives the signal block up as terminate does, should terminate not have run, then releases
  // the link; the signal block stays in the tree.
  ~VnConnect_sfun() override;

  bool getRtwEnabled() const override;  // true
  void initializeSizes() override;
  void initializeSampleTimes() override;
  void start() override;
  void output(int tid) override;
  void initializeRTW() override;
  // Gives the signal block up (its slot and the ports go with this block) and clears the root's
  // whole signal-block registry, every block's entry.
  void terminate() override;

  // The factory of the block name "VnConnect": a new block on the tracked heap, null when no
  // memory is left. The caller owns it.
  static Simulink::Function* createBlock();

  // ---- members, in this order ----

  Root* root;                              // the process root, which outlives the block
  Link<SimulinkSignalBlock> signalBlock;   // made at start; empty before, and when start failed
  SimulinkSignalBlock::UpdateCall updateCall;  // the call slot, written by the signal block
  F64 dt;                                  // the sample time, read at sizes time

 private:
  Integer getFlowType() const;
  Integer getDataType() const;  // parameter 2 minus 1
  Integer getDataSize() const;  // the width, in elements
  void setupPorts();
};

VORN_SIMULINK_BLOCK_DECLARE(VnConnect, VnConnect_NS)

// What VnConnect's start reports when no signal block could be made (a data type outside 1 to
// 9, a width other than 0 or 1 with ports, no memory). One array, so the model's error slot
// holds one address for it.
namespace SimulinkBlocks {
extern const char kCannotInitializeVnConnect[];
}  // namespace SimulinkBlocks

// For generated code: a signal block named name over the caller's memory and slot, listed with
// an empty owner. The slot (when not null) holds updateVoid first, then the block's function;
// the caller calls whatever the slot holds with the result as argument at each step of the
// signal. The slot and the memory must stay valid while the model runs. dataSize counts
// elements, not bytes; flow and dataType are SimulinkSignalBlock's values. A name listed already
// is not refused: the new block is made and bound, and not listed. Null (the slot keeping
// updateVoid) when the block cannot be made, and without a process root (logged) or a name.
extern "C" void* registerVnConnect(const char* name, void (**slot)(void*), int flow, int dataType, int dataSize,
                                   const void* inputAddr, void* outputAddr);
