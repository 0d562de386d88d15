#include "exchange/adapter/VornRtModel.h"

#include <charconv>
#include <limits>
#include <new>

#include "exchange/modelblocks/ModelBlockPort.h"
#include "exchange/modelblocks/SimulinkTypes.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/System.h"
#include "infrastructure/acquisition/AcquisitionSourceCreators.h"
#include "infrastructure/parameters/RealTimeParameters.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "platform/base/Stream.h"

namespace {

// One line of the reader, without its line end ("\n" or "\r\n"); false when the input had
// nothing left to give.
struct LineEnd {
  bool stop[256] = {};
  constexpr LineEnd() { stop[static_cast<unsigned char>('\n')] = true; }
};
constexpr LineEnd kLineEnd;

bool readLine(TextReader& reader, String& line) {
  line = String();
  if (reader.isEnd()) return false;
  reader.readRun(line, kLineEnd.stop);
  char end = 0;
  if (reader.readItem(end) == STATUS_SUCCESS && end != '\n') reader.unread(end);
  if (line.endsWith('\r')) line = String(line.get(), line.getCount() - 1);
  return true;
}

// The whole line as a decimal integer of at least minimum, blanks around it allowed: the model's
// code generator writes nothing else, and a value read past a stray character would put a record
// over the wrong memory.
bool parseCount(const String& line, Integer minimum, Integer& value) {
  const char* begin = line.get();
  const char* end = begin + line.getCount();
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  if (begin == end) return false;
  Integer parsed = 0;
  const std::from_chars_result result = std::from_chars(begin, end, parsed);
  if (result.ec != std::errc() || result.ptr != end || parsed < minimum) return false;
  value = parsed;
  return true;
}

Vorn::DataPoint::QueryResult blockDataPoint(Vorn::ModelBlockList* list, const String& id) {
  Vorn::DataPoint::QueryResult result;
  const Vorn::ModelBlockPort* port = list != nullptr ? Vorn::ModelBlocks::find(*list, id) : nullptr;
  if (port == nullptr) return result;
  const Vorn::SimulinkTypes::ElementType* type = Vorn::SimulinkTypes::find(port->incomingType);
  if (type == nullptr) {
    Log::warning(String::format("The block \"%0\" has the data type id %1, which cannot be exchanged: it is left out",
                                id, port->incomingType)
                     .get());
    return result;
  }
  result.instance = Instance(port->getPortMemory(), type->descriptor());
  result.numDataPoint = port->portWidth;
  return result;
}

}  // namespace

Path VornRtModel::resolve(const String& fileName) const {
  if (mBasePath.isEmpty()) return Path(fileName);
  String joined;
  if (fileName.beginsWith('/')) {
    Integer keep = mBasePath.getCount();
    while (keep > 0 && mBasePath.get()[keep - 1] == '/') --keep;
    joined = String(mBasePath.get(), keep);
  } else {
    joined = mBasePath;
    if (!joined.endsWith('/')) joined.append("/");
  }
  joined.append(fileName);
  return Path(joined);
}

Status VornRtModel::loadDataFile(const String& fileName, Table& table, void* base) {
  const Path path = resolve(fileName);
  Log::dev("Loading data file: %0", path);
  if (!FileSystem::fileExists(path)) {
    Log::dev("Warning: file '%0' does not exist.", path.getFileName());
    return STATUS_SUCCESS;
  }
  FileStream file;
  if (file.open(path, FileStream::READ) != STATUS_SUCCESS) {
    Log::error("Data file '%0' cannot be opened", path);
    return STATUS_FAILURE;
  }
  TextReader reader(&file);
  String name;
  String offsetLine;
  String typeLine;
  String countLine;
  Integer line = 0;
  while (readLine(reader, name)) {
    ++line;
    // A last line end followed by nothing but an empty line is the file's end, not a record.
    if (name.isEmpty() && reader.isEnd()) break;
    const Integer recordLine = line;
    Integer offset = 0;
    Integer count = 0;
    const bool hasOffset = readLine(reader, offsetLine);
    const bool hasType = hasOffset && readLine(reader, typeLine);
    const bool hasCount = hasType && readLine(reader, countLine);
    if (!hasCount) {
      Log::error("Data file '%0', line %1: the record of '%2' is cut short", path, recordLine, name);
      return STATUS_FAILURE;
    }
    line += 3;
    if (!parseCount(offsetLine, 0, offset)) {
      Log::error("Data file '%0', line %1: the offset '%2' of '%3' is not a decimal integer of 0 or more", path,
                 recordLine + 1, offsetLine, name);
      return STATUS_FAILURE;
    }
    const Descriptor* type = Descriptors::get(typeLine);
    if (type == nullptr) {
      Log::error("Data file '%0', line %1: no data type is named '%2' (record '%3')", path, recordLine + 2, typeLine,
                 name);
      return STATUS_FAILURE;
    }
    if (!parseCount(countLine, 1, count)) {
      Log::error("Data file '%0', line %1: the element count '%2' of '%3' is not a decimal integer of 1 or more", path,
                 recordLine + 3, countLine, name);
      return STATUS_FAILURE;
    }
    const DataPoints entry(name, Instance(static_cast<char*>(base) + offset, type), count);
    if (table.findIndexOf(name) < 0 && table.insertItem(entry) == nullptr) {
      Log::error("Data file '%0': no memory is left for the record of '%1'", path, name);
      return STATUS_FAILURE;
    }
  }
  return STATUS_SUCCESS;
}

Status VornRtModel::initializeAcquisitionSources(void* base) {
  return loadDataFile(kAcquisitionSourcesFile, dataPointAcquisitionSources, base);
}

Status VornRtModel::initializeParameters(void* base) { return loadDataFile(kParametersFile, dataPointParameters, base); }

Status VornRtModel::initializeAssociatedParameters(void* base) {
  return loadDataFile(kControlSignalsFile, dataPointParameters, base);
}

Vorn::DataPoint::QueryResult VornRtModel::getDataPoint(const String& name, const Table& table) {
  Vorn::DataPoint::QueryResult result;
  const Integer found = table.findIndexOf(name);
  if (found < 0) return result;
  const DataPoints& entry = *table.getIterator(found);
  result.instance = entry.instance;
  result.numDataPoint = entry.numDataPoint;
  return result;
}

Vorn::DataPoint::QueryResult VornRtModel::getVnInputDataPoint(const String& id) {
  return blockDataPoint(getVnInputList(), id);
}

Vorn::DataPoint::QueryResult VornRtModel::getVnOutputDataPoint(const String& id) {
  return blockDataPoint(getVnOutputList(), id);
}

Status VornRtModel::loadParameters() {
  for (DataPoints* entry = dataPointParameters.getBegin(); entry != dataPointParameters.getEnd(); ++entry) {
    if (entry->loaded) continue;
    // A type the parameter service has no creator for is left out; the others still go.
    (void)createRealTimeParameter(*entry);
    entry->loaded = true;
  }
  return STATUS_SUCCESS;
}

Status VornRtModel::loadAcquisitionSources() {
  for (const DataPoints* entry = dataPointAcquisitionSources.getBegin(); entry != dataPointAcquisitionSources.getEnd();
       ++entry) {
    (void)createAcquisitionMemorySource(entry->name, entry->instance);
  }
  return STATUS_SUCCESS;
}

VornRtModel* getRtModelInstance() {
  // On the heap and never released: the tables hold the addresses the connections read and write
  // until the process ends.
  static VornRtModel* const globalModel = [] {
    void* const memory = createNew(sizeof(VornRtModel), 1, "Vorn Rt Model", "Vorn/VornRtModel", __LINE__);
    // Whoever asks first may come before the adapter: the type names of the data files must be known.
    (void)System::initialize();
    return memory != nullptr ? new (memory) VornRtModel() : nullptr;
  }();
  return globalModel;
}
