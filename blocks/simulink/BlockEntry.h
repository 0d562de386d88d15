// The S-function entry point of a block and its seven wrappers, which the model's generated code
// calls: the entry point installs the wrappers in the block's record; the size wrapper creates
// the block object, keeps it in the record's user-data slot and binds it to its Simulink object;
// the other wrappers forward the model's calls to the object; terminate deletes it.
//
//   In the block's header:   VORN_SIMULINK_BLOCK_DECLARE(VozizAdevi, VozizAdevi_NS)
//   In one source file:      VORN_SIMULINK_BLOCK(VozizAdevi, VozizAdevi_NS, VozizAdevi_sfun)
//
// give the C-linkage entry point VozizAdevi(SimStruct*) and VozizAdevi_NS::mdlInitializeSizes
// and the six others. The block class derives from Simulink::Function and has a default
// constructor.
//
// All wrappers run on the model's thread; the per-step ones (outputs, update) are one load from
// the record, one test and one virtual call.
#pragma once

#include <new>

#include "blocks/simulink/Simulink.h"
#include "platform/base/Memory.h"
#include "platform/simulink/simstruc.h"

namespace SimulinkBlocks {

// What the size wrapper reports when the block object or its Simulink object cannot be had;
// nothing is then kept in the record. One array, so the model's slot holds one address for it.
extern const char kCannotCreateBlock[];

// The option bit every block adds to its option word after its size declaration: the model
// calls the block's terminate on every way out.
inline constexpr uint32_T kCallTerminateOnExit = 0x200000;

// The framework's start-up, which every block's constructor runs: the first call in the process
// sets the framework up, later ones only register the base types again.
void startFramework();

// A new Block on the tracked heap (tag: its class name); null when no memory is left.
template <class Block>
Simulink::Function* createBlock(const char* tag) {
  static_assert(alignof(Block) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  void* memory = createNew(sizeof(Block), 1, tag, "blocks/simulink/BlockEntry", __LINE__);
  return memory != nullptr ? new (memory) Block() : nullptr;
}

// The size wrapper's work for a block just created (null when it could not be): keep it in the
// record, install the factory in the hook, bind it, let it declare its sizes, add the option bit.
void initializeSizes(SimStruct* S, Simulink::Function* block);
// The terminate wrapper's work: the block's terminate, then its deletion; the slot ends null.
void terminate(SimStruct* S);
// Writes the seven wrappers into the record's method table, and nothing else.
void installMethods(SimStruct* S, const ssSFcnMethods& methods);

inline Simulink::Function* blockOf(const SimStruct* S) { return static_cast<Simulink::Function*>(S->work.userData); }

// The forwarding wrappers' work: nothing while the slot holds no block (before the size call,
// after terminate, or after a creation that failed).
inline void forwardSampleTimes(SimStruct* S) {
  if (Simulink::Function* block = blockOf(S)) block->initializeSampleTimes();
}
inline void forwardConditions(SimStruct* S) {
  if (Simulink::Function* block = blockOf(S)) block->initializeConditions();
}
inline void forwardStart(SimStruct* S) {
  if (Simulink::Function* block = blockOf(S)) block->start();
}
inline void forwardOutputs(SimStruct* S, int_T tid) {
  if (Simulink::Function* block = blockOf(S)) [[likely]] block->output(tid);
}
inline void forwardUpdate(SimStruct* S, int_T tid) {
  if (Simulink::Function* block = blockOf(S)) [[likely]] block->update(tid);
}

}  // namespace SimulinkBlocks

#define VORN_SIMULINK_BLOCK_DECLARE(entry, wrappers)   \
  extern "C" void entry(SimStruct* S);                 \
  namespace wrappers {                                 \
  void mdlInitializeSizes(SimStruct* S);               \
  void mdlInitializeSampleTimes(SimStruct* S);         \
  void mdlInitializeConditions(SimStruct* S);          \
  void mdlStart(SimStruct* S);                         \
  void mdlOutputs(SimStruct* S, int_T tid);            \
  void mdlUpdate(SimStruct* S, int_T tid);             \
  void mdlTerminate(SimStruct* S);                     \
  }

#define VORN_SIMULINK_BLOCK(entry, wrappers, BlockClass)                                            \
  namespace wrappers {                                                                              \
  void mdlInitializeSizes(SimStruct* S) {                                                           \
    ::SimulinkBlocks::initializeSizes(S, ::SimulinkBlocks::createBlock<BlockClass>(#BlockClass));   \
  }                                                                                                 \
  void mdlInitializeSampleTimes(SimStruct* S) { ::SimulinkBlocks::forwardSampleTimes(S); }          \
  void mdlInitializeConditions(SimStruct* S) { ::SimulinkBlocks::forwardConditions(S); }            \
  void mdlStart(SimStruct* S) { ::SimulinkBlocks::forwardStart(S); }                                \
  void mdlOutputs(SimStruct* S, int_T tid) { ::SimulinkBlocks::forwardOutputs(S, tid); }           \
  void mdlUpdate(SimStruct* S, int_T tid) { ::SimulinkBlocks::forwardUpdate(S, tid); }             \
  void mdlTerminate(SimStruct* S) { ::SimulinkBlocks::terminate(S); }                               \
  }                                                                                                 \
  extern "C" void entry(SimStruct* S) {                                                             \
    ::SimulinkBlocks::installMethods(                                                               \
        S, {&wrappers::mdlInitializeSizes, &wrappers::mdlInitializeSampleTimes,                     \
            &wrappers::mdlInitializeConditions, &wrappers::mdlStart, &wrappers::mdlOutputs,         \
            &wrappers::mdlUpdate, &wrappers::mdlTerminate});                                        \
  }
