// The plug-in "MODBUS" (libMODBUS.so): the service "Modbus", whose making registers the device
// class "Modbus::TcpDevice" for the VnModbus block's configuration files. It links no framework
// library: it resolves the framework from the executable that loads it.
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/services/Plugin.h"
#include "plugins/devices/modbus/ModbusDevice.h"

namespace {

// The block only needs the service to be there; the work is the device objects'.
class ModbusService : public Service {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  Status initialize() override { return STATUS_SUCCESS; }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<ModbusService>::get("Modbus::Service", &Service::getClassDescriptor, [](Descriptor&) {});
  }
};

}  // namespace

extern "C" {

ApiStatus initialize(Plugin*) { return ApiStatus(STATUS_SUCCESS); }

ApiStatus getServicesInfos(Plugin* plugin) {
  ServiceInfo info{String("Modbus")};
  info.category = "Devices";
  info.description = "Modbus TCP client devices";
  plugin->registerService(info);
  return ApiStatus(STATUS_SUCCESS);
}

ApiStatus createInstance(const String& name, Service** service) {
  if (!(name == "Modbus")) return ApiStatus(STATUS_FAILURE);
  if (Modbus::TcpDevice::getClassDescriptor() == nullptr) return ApiStatus(STATUS_FAILURE);
  *service = new ModbusService();
  return ApiStatus(STATUS_SUCCESS);
}
}
