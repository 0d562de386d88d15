/*
 * Feeds a model output port from exchange connections, or from the input port when there are none.
 * Sizing clears old connections, start records addresses, width and type before entering the
 * registry, and output runs the step list between enterStep and leaveStep.
 */
#include "blocks/vn_io/VnInput.h"

#include "platform/base/Memory.h"

VORN_SIMULINK_BLOCK(VnInput, VnInput_NS, VnInput_sfun)

VnInput_sfun::VnInput_sfun() : incoming(nullptr), outgoing(nullptr), mCopyBytes(0) {}

VnInput_sfun::~VnInput_sfun() = default;

void VnInput_sfun::initializeSizes() {
  if (simulink->setParameterCount(1) == STATUS_FAILURE) return;
  resetConnections();
  simulink->setInputPortCount(1);
  // The 0 is the port index, not a width; the model settles the width later.
  simulink->setInputPortWidth(0);
  simulink->setInputPortDataType(0, Vorn::SimulinkTypes::kLeftToModel);
  simulink->setOutputPortCount(1);
  simulink->setOutputPortWidth(0);
  simulink->setOutputPortDataType(0, Vorn::SimulinkTypes::kLeftToModel);
}

void VnInput_sfun::start() {
  if (simulink->getInputPortCount() != 0) incoming = simulink->getInputPortRaw(0);
  if (simulink->getOutputPortCount() != 0) outgoing = simulink->getOutputPortRaw(0);
  const Integer inputWidth = simulink->getInputPortWidth(0);
  const Integer outputWidth = simulink->getOutputPortWidth(0);
  // With input width 0 and output width 4, portWidth is 4 but nothing is copied. With 3 and 5,
  // both portWidth and the copied count are 3.
  portWidth = inputWidth != 0 ? inputWidth : outputWidth;
  incomingType = simulink->getInputPortDataType(0);
  const Vorn::SimulinkTypes::ElementType* element = acceptType(incomingType);
  if (element == nullptr) return;
  simulink->setOutputPortDataType(0, incomingType);
  // A zero-width input (nothing wired in) has nothing to pass through.
  const Integer copied = inputWidth < outputWidth ? inputWidth : outputWidth;
  mCopyBytes = copied > 0 ? static_cast<MemSize>(copied) * static_cast<MemSize>(element->size) : 0;
  // Comes last: once the key is listed the core can hand over connections, which rely on the port
  // data set above.
  enterRegistry(getVnInputList(), Vorn::ModelBlocks::kInputPrefix);
}

void VnInput_sfun::output(int) {
  const StepList* connections = enterStep();
  // Null alone means no connections, since a published list holds at least one.
  if (connections != nullptr) {
    Vorn::Connection* const* each = connections->items;
    for (Vorn::Connection* const* end = each + connections->count; each != end; ++each) (*each)->pullFromSyncExchanger();
  } else {
    Memory::copyRange(outgoing, incoming, mCopyBytes);
  }
  leaveStep();
}

void VnInput_sfun::setOutputPortWidth(Integer port, Integer width) { simulink->setOutputPortWidth(port, width); }
