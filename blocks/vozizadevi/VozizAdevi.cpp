#include "blocks/vozizadevi/VozizAdevi.h"

#include "blocks/simulink/BlockRoot.h"

VORN_SIMULINK_BLOCK(VozizAdevi, VozizAdevi_NS, VozizAdevi_sfun)

VozizAdevi_sfun::VozizAdevi_sfun() : inputs(nullptr), outputs(nullptr) {
  SimulinkBlocks::startFramework();
  // The block keeps no address of the root: the handle only makes sure the root exists.
  Vorn::SharedPtr<BaseGlobalRoot> root = BlockRoot::acquire();
}

// The buffers belong to the model.
VozizAdevi_sfun::~VozizAdevi_sfun() = default;

void VozizAdevi_sfun::initializeSizes() {
  if (simulink->setParameterCount(0) == STATUS_FAILURE) return;
  simulink->setInputPortCount(1);
  simulink->setInputPortWidth(0, 1);
  simulink->setOutputPortCount(1);
  simulink->setOutputPortWidth(0, 1);
}

void VozizAdevi_sfun::initializeSampleTimes() {}

void VozizAdevi_sfun::start() {
  if (simulink->getInputPortCount() != 0) inputs = simulink->getInputPort(0);
  if (simulink->getOutputPortCount() != 0) outputs = simulink->getOutputPort(0);
}

void VozizAdevi_sfun::output(int) { outputs[0] = 2.0 * inputs[0]; }

void VozizAdevi_sfun::terminate() {}
