#include "blocks/iec104/VnIEC_104.h"

VORN_SIMULINK_BLOCK(VnIEC_104, VnIEC_104_NS, VnIEC_104_sfun)

const AsyncDeviceKind VnIEC_104_sfun::kKind = {
    "IEC104/IEC_104",
    "Configuration file not found (%0)",
    "Cannot initialize IEC-104 service",
    "IEC-104 device configuration failed.",
    nullptr,
};

VnIEC_104_sfun::VnIEC_104_sfun() { SimulinkBlocks::startFramework(); }

VnIEC_104_sfun::~VnIEC_104_sfun() { AsyncDeviceHost::release(IEC104_device); }

void VnIEC_104_sfun::initializeSizes() { AsyncDeviceHost::initializeSizes(simulink, kKind, IEC104_device, errMsg); }

void VnIEC_104_sfun::initializeSampleTimes() { AsyncDeviceHost::initializeSampleTimes(simulink); }

void VnIEC_104_sfun::initializeConditions() { AsyncDeviceHost::start(IEC104_device); }

void VnIEC_104_sfun::output(int) { AsyncDeviceHost::update(simulink, IEC104_device); }

void VnIEC_104_sfun::terminate() { AsyncDeviceHost::terminate(IEC104_device); }
