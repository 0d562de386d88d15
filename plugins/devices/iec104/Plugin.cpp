// The plug-in "IEC104" (libIEC104.so): the service "IEC_104", whose making registers the device
// class "Iec104::ClientDevice" for the VnIEC_104 block's configuration files. It links no
// framework library: it resolves the framework from the executable that loads it.
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/services/Plugin.h"
#include "plugins/devices/iec104/Iec104Device.h"

namespace {

// The block only needs the service to be there; the work is the device objects'.
class Iec104Service : public Service {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  Status initialize() override { return STATUS_SUCCESS; }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Iec104Service>::get("Iec104::Service", &Service::getClassDescriptor, [](Descriptor&) {});
  }
};

}  // namespace

extern "C" {

ApiStatus initialize(Plugin*) { return ApiStatus(STATUS_SUCCESS); }

ApiStatus getServicesInfos(Plugin* plugin) {
  ServiceInfo info{String("IEC_104")};
  info.category = "Devices";
  info.description = "IEC 60870-5-104 controlling-station devices";
  plugin->registerService(info);
  return ApiStatus(STATUS_SUCCESS);
}

ApiStatus createInstance(const String& name, Service** service) {
  if (!(name == "IEC_104")) return ApiStatus(STATUS_FAILURE);
  if (Iec104::ClientDevice::getClassDescriptor() == nullptr) return ApiStatus(STATUS_FAILURE);
  *service = new Iec104Service();
  return ApiStatus(STATUS_SUCCESS);
}
}
