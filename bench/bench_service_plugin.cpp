// The plug-in of bench_services: declares the services "Service00" ... "Service15", each made
// as a plain Service on request.
#include <cstdio>

#include "infrastructure/services/Plugin.h"

extern "C" {

ApiStatus initialize(Plugin*) { return ApiStatus(STATUS_SUCCESS); }

ApiStatus getServicesInfos(Plugin* plugin) {
  for (int i = 0; i < 16; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Service%02d", i);
    plugin->registerService(ServiceInfo(String(name)));
  }
  return ApiStatus(STATUS_SUCCESS);
}

ApiStatus createInstance(const String&, Service** service) {
  *service = new Service();
  return ApiStatus(STATUS_SUCCESS);
}
}
