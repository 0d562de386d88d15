/*
 * Hands a model input port to exchange connections that read it at each step. Start records the
 * port's address, width and type before entering the registry, and output pushes the connections
 * between enterStep and leaveStep.
 */
#include "blocks/vn_io/VnOutput.h"

VORN_SIMULINK_BLOCK(VnOutput, VnOutput_NS, VnOutput_sfun)

VnOutput_sfun::VnOutput_sfun() : incoming(nullptr) {}

VnOutput_sfun::~VnOutput_sfun() = default;

void VnOutput_sfun::initializeSizes() {
  if (simulink->setParameterCount(1) == STATUS_FAILURE) return;
  resetConnections();
  simulink->setInputPortCount(1);
  simulink->setInputPortWidth(0);
  simulink->setInputPortDataType(0, Vorn::SimulinkTypes::kLeftToModel);
  simulink->setOutputPortCount(0);
}

void VnOutput_sfun::start() {
  // The model's input memory is read-only to the block; the connections only read it too.
  if (simulink->getInputPortCount() != 0) incoming = const_cast<void*>(simulink->getInputPortRaw(0));
  portWidth = simulink->getInputPortWidth(0);
  incomingType = simulink->getInputPortDataType(0);
  // A block with an unknown type stays out of the registry, so the core cannot find it by key.
  if (acceptType(incomingType) == nullptr) return;
  enterRegistry(getVnOutputList(), Vorn::ModelBlocks::kOutputPrefix);
}

void VnOutput_sfun::output(int) {
  const StepList* connections = enterStep();
  if (connections != nullptr) {
    Vorn::Connection* const* each = connections->items;
    for (Vorn::Connection* const* end = each + connections->count; each != end; ++each) (*each)->pushToSyncExchanger();
  }
  // Needed without connections too: enterStep made the epoch odd, and only this second increment
  // makes it even again.
  leaveStep();
}
