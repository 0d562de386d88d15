#include "blocks/modbus/VnModbus.h"

VORN_SIMULINK_BLOCK(VnModbus, VnModbus_NS, VnModbus_sfun)

const AsyncDeviceKind VnModbus_sfun::kKind = {
    "MODBUS/Modbus",
    "configuration file not found (%0)",
    "Cannot initialize Modbus service",
    "Modbus device configuration failed.",
    "modbus_",
};

// The root is taken only once the configuration file is found.
VnModbus_sfun::VnModbus_sfun() { SimulinkBlocks::startFramework(); }

VnModbus_sfun::~VnModbus_sfun() { AsyncDeviceHost::release(modbus_device); }

void VnModbus_sfun::initializeSizes() { AsyncDeviceHost::initializeSizes(simulink, kKind, modbus_device, errMsg); }

void VnModbus_sfun::initializeSampleTimes() { AsyncDeviceHost::initializeSampleTimes(simulink); }

void VnModbus_sfun::initializeConditions() { AsyncDeviceHost::start(modbus_device); }

void VnModbus_sfun::output(int) { AsyncDeviceHost::update(simulink, modbus_device); }

void VnModbus_sfun::terminate() { AsyncDeviceHost::terminate(modbus_device); }

void VnModbus_sfun::setInputPortWidth(Integer port, Integer width) { simulink->setInputPortWidth(port, width); }

void VnModbus_sfun::setOutputPortWidth(Integer port, Integer width) { simulink->setOutputPortWidth(port, width); }
