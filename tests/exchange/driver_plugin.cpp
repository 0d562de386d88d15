// A driver plug-in for the exchanger registry: placed as "lib<key>.so", its static initialisation
// registers a factory under <key>, taken from its own file name, so one library serves any key.
// With DRIVER_REGISTERS_NOTHING it registers nothing. It links no library of the framework and
// resolves the exchange core from the program that loads it.
#include <dlfcn.h>

#include "exchange/SyncExchangerManager.h"

namespace {

// Marks the exchangers this library makes: their points hold 42 elements.
class DriverExchanger : public Vorn::SyncExchanger {
 public:
  using Vorn::SyncExchanger::SyncExchanger;
  Vorn::DataPoint::QueryResult getDataPoint(const Vorn::DataPointId&, Vorn::InOrOut::Type) override {
    Vorn::DataPoint::QueryResult result;
    result.numDataPoint = 42;
    return result;
  }
};

#if !defined(DRIVER_REGISTERS_NOTHING)
int gAnchor = 0;

// "lib<key>.so" gives <key>.
String ownKey() {
  Dl_info info;
  if (dladdr(&gAnchor, &info) == 0 || info.dli_fname == nullptr) return String();
  const String stem = Path(info.dli_fname).getFilenameWithoutExtension();
  return stem.getCount() > 3 ? stem.getSubString(3) : String();
}

#endif

}  // namespace

#if !defined(DRIVER_REGISTERS_NOTHING)
int DriverExchanger_Registration = registerSyncExchangerFactory<SyncExchangerFactory<DriverExchanger>>(ownKey());
#endif
