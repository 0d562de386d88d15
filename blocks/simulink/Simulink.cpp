/*
 * Gives each block stage an empty default, so a block overrides only the stages it uses; binding
 * is the exception and stores a pointer.
 */
#include "blocks/simulink/Simulink.h"

#include "blocks/simulink/SimulinkHook.h"

Simulink::Function::~Function() = default;

bool Simulink::Function::getRtwEnabled() const { return false; }

// The result is stored untested; the size wrapper checks getSimulink() for null before it calls
// initializeSizes.
void Simulink::Function::initializeSimulink(void* S) { simulink = SimulinkHook::get().getSimulinkInterface(S); }

void Simulink::Function::initializeSizes() {}

void Simulink::Function::initializeSampleTimes() {}

void Simulink::Function::initializeConditions() {}

void Simulink::Function::start() {}

void Simulink::Function::output(int) {}

void Simulink::Function::update(int) {}

void Simulink::Function::initializeRTW() {}

void Simulink::Function::terminate() {}

void Simulink::Function::setInputPortWidth(Integer, Integer) {}

void Simulink::Function::setOutputPortWidth(Integer, Integer) {}
