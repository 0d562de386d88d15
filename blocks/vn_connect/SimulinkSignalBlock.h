// Signal blocks bound to model memory: an object of the tree that stands for one signal of the
// running model, so that tools can watch it ("input"), drive it ("output") or let it pass
// ("feedthrough").
//
// The block never runs by itself. Its owner (a VnConnect block, or generated code through
// registerVnConnect) owns a call slot, and the block writes into it the one update function that
// performs the copies its mode needs; the owner's step calls whatever the slot holds with the
// block as argument. A step thus costs one indirect call and at most two copies, with no test of
// the mode:
//
//   updateInput        model input  -> "input"
//   updateOutput       "output"     -> model output
//   updateBoth         model input  -> "input";  "output" -> model output     (DISABLED: split)
//   updateFeedthrough  model input  -> model output                           (ENABLED)
//   updateMonitor      model input  -> "input";  "input"  -> model output     (MONITOR)
//   updateVoid         nothing
//
// Threads. The owner calls its slot on the model's thread; "feedthrough" is set on whatever
// thread applies a change to a reflected field. The setter resets the mirrors its new mode
// lists, then publishes the function with one release store into the slot (owners read it with
// an acquire load), so the owner's next call runs the old or the new function, never a torn
// one. The setters and the detach of the owner serialise among themselves on a lock of the
// block, which the step never takes: a mode and the function in the slot always agree, and no
// setter writes into a slot its owner has already given up. The step's copies into and out of a
// mirror are single relaxed atomic accesses of one element, as are the resets; the pass-through
// of one element is moved in place, a wider one through Memory::copyRange.
//
// A mirror holds exactly one element: createInstance refuses an element count other than 0 or
// 1 for the flows whose modes copy through a mirror (INPUT, OUTPUT, BOTH).
#pragma once

#include <mutex>

#include "exchange/modelblocks/SimulinkTypes.h"
#include "infrastructure/SignalBlocks.h"
#include "platform/base/BasicTypes.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"

class Descriptor;
class Root;

class SimulinkSignalBlock : public SignalBlock {
 public:
  // Plain functions, not members, so that an owner written in plain generated code can hold and
  // call them.
  typedef void (*UpdateCall)(void* block);

  // Bit sets: bit 0 the model feeds the block, bit 1 the block feeds the model.
  struct Flow {
    enum Type : I32 { NONE = 0, INPUT = 1, OUTPUT = 2, BOTH = 3 };
  };
  // Selects the data path of a BOTH block only.
  struct Feedthrough {
    enum Type : I32 { DISABLED = 0, ENABLED = 1, MONITOR = 2 };
  };
  // The built-in data types of the model's S-function interface.
  struct DataTypes {
    enum Type : I32 { DOUBLE = 0, SINGLE = 1, INT8 = 2, UINT8 = 3, INT16 = 4, UINT16 = 5, INT32 = 6, UINT32 = 7, BOOLEAN = 8 };
  };

  // DISABLED, no slot, no memory, flow NONE; the mirrors are bound by initialize.
  SimulinkSignalBlock();
  // Gives up the owner's slot (it then holds updateVoid), so that an owner whose block a tool
  // deleted calls nothing that reads the block.
  ~SimulinkSignalBlock() override;
  SimulinkSignalBlock(const SimulinkSignalBlock&) = delete;
  // Takes the other block's mode (applied to this block's own flow and slot, as a write of
  // "feedthrough" would); the binding stays this block's: its slot, flow, memory and mirrors.
  // The typed classes copy the mirrors' values after it.
  SimulinkSignalBlock& operator=(const SimulinkSignalBlock& other);

  // The block of the class of dataType (BOOLEAN has UINT8's), hung under root as
  // "signalBlocks/<name>", bound as initialize binds it and listed in the root's registry with
  // owner (a name listed already keeps its first entry, and this block is then not listed).
  // Null, with nothing made or listed and the slot untouched, for a data type outside 0 to 8 (a
  // negative one included), an element count other than 0 or 1 with a flow that copies through
  // a mirror, no root, or no memory.
  static SimulinkSignalBlock* createInstance(Root* root, const String& name, const String& owner, UpdateCall* slot,
                                             Flow::Type flow, DataTypes::Type dataType, Integer count,
                                             const void* inputAddr, void* outputAddr);

  // Binds a constructed block to its owner's slot and to model memory (no name, no registry):
  // feedthrough ENABLED for BOTH, else DISABLED, and the slot then holds the function of that
  // mode. A mirror takes the first element only, should a caller bind a wider signal here. 0.
  Status initialize(UpdateCall* slot, Flow::Type flow, Integer count, const void* inputAddr, void* outputAddr);

  // The owner gives the block up (its memory is about to go): the slot gets updateVoid, then
  // the block forgets the slot and both addresses. A later write of "feedthrough" only stores
  // the mode.
  void detachOwner();

  // What an owner keeps in its slot while no block is bound: updateVoid.
  static UpdateCall getDefault() { return &updateVoid; }

  static void updateInput(void* block);
  static void updateOutput(void* block);
  static void updateBoth(void* block);
  static void updateFeedthrough(void* block);
  static void updateMonitor(void* block);
  static void updateVoid(void* block);

  // ---- members, in this order ----

  Integer feedthrough;          // a Feedthrough::Type value, or whatever was last set
  UpdateCall* ownerCallPointer;  // the owner's slot, written and never read; null without
  Integer dataArraySize;        // elements of the signal (the port width)
  Integer dataSize;             // bytes every copy of the signal moves
  const void* inputAddr;        // model memory entering the block; null without input
  void* inputData;              // the input mirror
  void* outputAddr;             // model memory the block writes; null without output
  void* outputData;             // the output mirror
  Flow::Type flow;

 protected:
  // Reached through the reflected field "feedthrough": stores mode whatever it is, then (with
  // a slot) resets the mirrors the mode lists and stores its function. 0.
  Status setFeedthrough(const Integer& mode);

  // The element size and the addresses of the two mirrors.
  virtual void getDataInfos(Integer& elementSize, void*& inputMirror, void*& outputMirror) = 0;
  virtual void resetInput();
  virtual void resetOutput();

  // The value of a mirror of bytes bytes (1, 2, 4 or 8) copied from another mirror, atomically.
  static void copyMirror(void* target, const void* source, MemSize bytes);
  // A mirror of bytes bytes set to 0, atomically.
  static void clearMirror(void* mirror, MemSize bytes);

 private:
  // Resets the mirrors of the stored flow and mode, then stores their function; under mModeLock
  // with a slot.
  void setUpdateCall();

  MemSize mMirrorBytes;  // what a copy through a mirror moves: one element, or 0 without any
  mutable std::mutex mModeLock;  // setters and the detach; never the step
};

// The concrete block for element type T, with its one-element mirrors "input" and "output".
// Reflected as "TypedSimulinkSignalBlock<name of T's native descriptor>", superclass
// "SignalBlock", fields "feedthrough" (I32, through setFeedthrough), "input" and "output".
template <class T>
class TypedSimulinkSignalBlock final : public SimulinkSignalBlock {
 public:
  TypedSimulinkSignalBlock() : input(0), output(0) {}
  ~TypedSimulinkSignalBlock() override = default;
  // The other block's mode (SimulinkSignalBlock::operator=), then its mirrors' values.
  TypedSimulinkSignalBlock& operator=(const TypedSimulinkSignalBlock& other) {
    if (this == &other) return *this;
    SimulinkSignalBlock::operator=(other);
    copyMirror(&input, &other.input, sizeof(T));
    copyMirror(&output, &other.output, sizeof(T));
    return *this;
  }

  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  // Built on the first call, or taken from the registry when one of its name is there already.
  static const Descriptor* getClassDescriptor();

  T input;
  T output;

 protected:
  void getDataInfos(Integer& elementSize, void*& inputMirror, void*& outputMirror) override {
    elementSize = static_cast<Integer>(sizeof(T));
    inputMirror = &input;
    outputMirror = &output;
  }
  void resetInput() override { clearMirror(&input, sizeof(T)); }
  void resetOutput() override { clearMirror(&output, sizeof(T)); }
};

// The classes, one per element type of the model's built-in types 0 to 7 (the element-type
// table's); BOOLEAN (8) shares UINT8's class.
#define VORN_SIGNAL_BLOCK_TYPE_IDS(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7)
#define VORN_SIGNAL_BLOCK_EXTERN(id) extern template class TypedSimulinkSignalBlock<Vorn::SimulinkTypes::Element<id>::type>;
VORN_SIGNAL_BLOCK_TYPE_IDS(VORN_SIGNAL_BLOCK_EXTERN)
#undef VORN_SIGNAL_BLOCK_EXTERN
