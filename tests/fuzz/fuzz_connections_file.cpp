// Fuzz target: a model's connections file in one format (VORN_FUZZ_FORMAT: "text" for
// "connections.vorn", "json" for "connections.json") loaded into a manager of its own: every
// record's exchanger made, initialised and started through the registered factories, then its
// connections registered against a process whose every data point is 16 doubles (a number:
// one). The loader takes files only (tests/fuzz/fuzz_input_file.h); each input gets a fresh
// manager, so what one input set up never meets the next. What no input changes is made once:
// the registered types and the global connection factory, whose registration a manager's
// initialisation skips once it is whole (about 2,500 inputs a second here, 250 before).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "exchange/SyncExchangerManager.h"
#include "exchange/adapter/SyncExchangerConnections.h"
#include "exchange/connections/ConnectionFactory.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/System.h"
#include "numeric/NumericTypes.h"
#include "platform/base/PlatformLog.h"
#include "tests/fuzz/fuzz_input_file.h"

#ifndef VORN_FUZZ_FORMAT
#error "VORN_FUZZ_FORMAT names the connections file's format"
#endif

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

// The registration is made here, not by the first input's manager: every input then takes the
// same path.
bool prepare() {
  VornPlatform::setLogSink(quiet, nullptr);
  if (System::initialize() != STATUS_SUCCESS || VornNumeric::createDescriptors() != STATUS_SUCCESS) return false;
  Vorn::ConnectionFactory::registerAllDataTypes();
  return true;
}

double gProcessMemory[16];

Vorn::DataPoint::QueryResult processPoint(const String& id, Vorn::InOrOut::Type) {
  const bool number = id.getCount() > 0 && id.get()[0] >= '0' && id.get()[0] <= '9';
  return Vorn::DataPoint::QueryResult(Instance(gProcessMemory, DescriptorHelper<F64>::getDescriptor()), nullptr,
                                      Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), number ? 1 : 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool prepared = prepare();
  if (!prepared) __builtin_trap();
  const VornFuzz::InputFile& file = VornFuzz::InputFile::get("connections_" VORN_FUZZ_FORMAT, ".connections");
  if (size > 1 << 20 || !file.write(data, size)) return 0;
  SyncExchangerManager manager;
  manager.initialize(SyncExchangerManager::GetDataPointFcn(&processPoint),
                     SyncExchangerManager::ConnectionRegistrationFcn(), ThreadMode(ThreadModes::NON_UHP), String());
  BaseSimCoreAdapter adapter(&manager);
  (void)adapter.loadSyncExchangerConnections(Path(file.path().c_str()), String(VORN_FUZZ_FORMAT));
  return 0;
}
