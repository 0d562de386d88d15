/*
 * Carries a block through its record's user-data slot: the size call fills the slot and terminate
 * empties it. On either creation failure the slot holds no block, so the forwarding wrappers find
 * nothing to call.
 */
#include "blocks/simulink/BlockEntry.h"

#include "blocks/simulink/SimulinkCode.h"
#include "blocks/simulink/SimulinkHook.h"
#include "framework/reflection/System.h"
#include "platform/base/Log.h"

namespace SimulinkBlocks {

const char kCannotCreateBlock[] = "Cannot create block";

void startFramework() {
  if (System::initialize() != STATUS_SUCCESS) Log::error("The object framework did not start for a block");
}

void initializeSizes(SimStruct* S, Simulink::Function* block) {
  if (block == nullptr) {
    ssSetErrorStatus(S, kCannotCreateBlock);
    return;
  }
  ssSetUserData(S, block);
  // Must precede the binding below, because the block's initializeSimulink asks the hook for its
  // Simulink object.
  SimulinkHook::get().initialize(&getSimulinkInterface);
  block->initializeSimulink(S);
  if (block->getSimulink() == nullptr) {
    // Without its Simulink object the block can declare nothing: it goes, as one that could
    // not be created.
    ssSetUserData(S, nullptr);
    delete block;
    ssSetErrorStatus(S, kCannotCreateBlock);
    return;
  }
  block->initializeSizes();
  // Added after the binding, since the SimulinkCode constructor assigns the whole option word and
  // would wipe a bit set earlier.
  ssSetOptions(S, ssGetOptions(S) | kCallTerminateOnExit);
}

void terminate(SimStruct* S) {
  if (Simulink::Function* block = blockOf(S)) {
    block->terminate();
    delete block;
  }
  ssSetUserData(S, nullptr);
}

void installMethods(SimStruct* S, const ssSFcnMethods& methods) { S->modelMethods.sFcn = methods; }

}  // namespace SimulinkBlocks
