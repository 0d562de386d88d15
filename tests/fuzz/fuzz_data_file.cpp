// Fuzz target: a model's data file ("VornAcquisitionSourcesCreator.data" and its kin) as the
// exchange core reads it at start-up into a table of data points. The loader takes files only
// (tests/fuzz/fuzz_input_file.h). The entries point into a buffer of the target's own; nothing
// here touches the memory they name.
#include <cstddef>
#include <cstdint>

#include "exchange/adapter/VornRtModel.h"
#include "framework/reflection/System.h"
#include "numeric/NumericTypes.h"
#include "platform/base/PlatformLog.h"
#include "tests/fuzz/fuzz_input_file.h"

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

bool prepare() {
  VornPlatform::setLogSink(quiet, nullptr);
  return System::initialize() == STATUS_SUCCESS && VornNumeric::createDescriptors() == STATUS_SUCCESS;
}

alignas(16) char gModelMemory[4096];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool prepared = prepare();
  if (!prepared) __builtin_trap();
  const VornFuzz::InputFile& file = VornFuzz::InputFile::get("data", ".data");
  if (size > 1 << 20 || !file.write(data, size)) return 0;
  VornRtModel model;
  VornRtModel::Table& table = model.dataPointAcquisitionSources;
  (void)model.loadDataFile(String(file.path().c_str()), table, gModelMemory);
  // A name read twice keeps its first record, and every entry is found under its own name.
  for (Integer i = 0; i < table.getCount(); ++i) {
    const VornRtModel::DataPoints& entry = *table.getIterator(i);
    if (VornRtModel::getDataPoint(entry.name, table).numDataPoint != entry.numDataPoint) __builtin_trap();
  }
  return 0;
}
