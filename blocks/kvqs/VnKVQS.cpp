#include "blocks/kvqs/VnKVQS.h"

#include <unistd.h>

#include "blocks/simulink/BlockRoot.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/objects/Context.h"
#include "framework/reflection/Argument.h"
#include "framework/reflection/FieldInstance.h"
#include "framework/serialization/Loaders.h"
#include "infrastructure/Root.h"
#include "infrastructure/services/Service.h"
#include "numeric/Conversions.h"
#include "platform/base/Log.h"
#include "platform/base/LogFile.h"
#include "platform/base/Posix.h"

VORN_SIMULINK_BLOCK(VnKVQS, KVQS_NS, VnKVQS_sfun)

const char VnKVQS_sfun::kNoService[] = "Cannot initialize KVQS solver services";
const char VnKVQS_sfun::kCannotInitialize[] = "[KVQS]Cannot initialize power system";
const char VnKVQS_sfun::kMaskFailure[] = "Error during mask initialization - check simulink messages";
const char VnKVQS_sfun::kServiceName[] = "KVQS/Solver";
const char VnKVQS_sfun::kLogName[] = "KVQS.log";

namespace {

const Log::Source kSource("KVQS");
constexpr int kAllLevels = 15;
constexpr Integer kParameterCount = 11;
const char kStepLine[] =
    "[KVQS] END OF STEP %0 -----------------------------------------------------------------------------------------------"
    " END OF STEP %1";

bool onlyCoreListCharacters(const String& text) {
  const char* const chars = text.get();
  for (Integer i = 0; i < text.getCount(); ++i) {
    const char c = chars[i];
    if (!((c >= '0' && c <= '9') || c == ',' || c == '-')) return false;
  }
  return true;
}

// An unsigned decimal number of the entry's characters begin to end (digits only, as checked).
U64 numberOf(const char* begin, const char* end) {
  U64 value = 0;
  for (const char* c = begin; c < end; ++c) value = value * 10 + static_cast<U64>(*c - '0');
  return value;
}

// The threads an entry of the core list counts: b - a for a range a-b (0 when b lies below a),
// else 1.
U64 threadsOfEntry(const char* begin, const char* end) {
  const char* dash = nullptr;
  int dashes = 0;
  for (const char* c = begin; c < end; ++c) {
    if (*c == '-') {
      ++dashes;
      dash = c;
    }
  }
  if (dashes != 1) return 1;
  const U64 a = numberOf(begin, dash);
  const U64 b = numberOf(dash + 1, end);
  return b > a ? b - a : 0;
}

Integer toInteger(U64 value) { return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<Integer>(value); }

}  // namespace

// ---- the worker threads and the file names ----

namespace KVQS {

Integer defaultThreadCount() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 3 ? toInteger(static_cast<U64>(online - 2)) : 1;
}

Threads threadsFor(const String& talvexThreads, Integer defaultThreads) {
  Threads threads{String(), 0, false};
  if (!talvexThreads.isEmpty() && !onlyCoreListCharacters(talvexThreads)) threads.ignored = true;
  if (talvexThreads.isEmpty() || threads.ignored) {
    threads.coreList = String::format("explicit,proclist=[2-%0],verbose", defaultThreads + 2);
    threads.count = defaultThreads;
    return threads;
  }
  U64 total = 0;
  const char* const text = talvexThreads.get();
  const char* const end = text + talvexThreads.getCount();
  for (const char* begin = text;;) {
    const char* stop = begin;
    while (stop < end && *stop != ',') ++stop;
    total += threadsOfEntry(begin, stop);
    if (stop == end) break;
    begin = stop + 1;
  }
  threads.coreList = String::format("explicit,proclist=[%0],verbose", talvexThreads);
  threads.count = toInteger(total);
  return threads;
}

Path networkPathOf(const Path& spreadsheet) {
  const String extension = spreadsheet.getExtension();
  const Integer keep = spreadsheet.getCount() - (extension.isEmpty() ? 0 : extension.getCount() + 1);
  Path network(spreadsheet.getSubString(0, keep));
  network.append(".vorn");
  return network;
}

Path extPinoutPathOf(const Path& network) {
  Path pinout(network.endsWith(".vorn") ? network.getSubString(0, network.getCount() - 5) : String(network));
  pinout.append("_ExtPinout.vorn");
  return pinout;
}

}  // namespace KVQS

// ---- ScopedLog ----

void VnKVQS_sfun::ScopedLog::init(Simulink*, const String& name) {
  if (name.isEmpty()) return;
  logName = name;
  // A file that cannot be opened leaves the lines in the platform log only.
  (void)LogFile::registerFile(name, File::Mode::APPEND);
  Log::disable(name, String("*"), kAllLevels);
  Log::enable(name, String(kSource.name), kAllLevels);
  initialized = true;
}

VnKVQS_sfun::ScopedLog::~ScopedLog() {
  if (initialized) Log::disable(logName, String("*"), kAllLevels);
}

// ---- the block ----

VnKVQS_sfun::VnKVQS_sfun()
    : root(nullptr),
      dt(0.0),
      kvqs(nullptr),
      currentStep(0),
      maskFailure(false),
      loggerActivated(false) {
  SimulinkBlocks::startFramework();
}

VnKVQS_sfun::~VnKVQS_sfun() {
  cleanUpExtComps();
  gRoot_ = nullptr;
}

void VnKVQS_sfun::refuseNetwork() { simulink->setErrorStatus(kCannotInitialize); }

void VnKVQS_sfun::initializeSizes() {
  sl.init(simulink, String(kLogName));
  if (simulink->setParameterCount(kParameterCount) == STATUS_FAILURE) return;
  (void)Posix::setEnv("OMP_NUM_THREADS", String("1"));
  const Integer partitions = VornNumeric::Conversions::toI32(simulink->getParameter(2));
  loggerActivated = simulink->getParameter(10) != 0.0;

  String talvex;
  (void)Posix::getEnv("TALVEX_THREADS", talvex);
  const KVQS::Threads threads = KVQS::threadsFor(talvex, KVQS::defaultThreadCount());
  if (threads.ignored) {
    Log::warning(kSource, "[KVQS]TALVEX_THREADS ignored: \"%0\" holds other characters than digits, ',' and '-'",
                 talvex);
  }
  if (partitions > 1) {
    (void)Posix::setEnv("KMP_AFFINITY", threads.coreList);
    (void)Posix::setEnv("OMP_NUM_THREADS", String::format("%0", threads.count));
  }
  if (partitions != 1) {
    Log::info(kSource, "[KVQS]Parallel Talvex - %0 threads - number of partitions : %1", threads.count, partitions);
  }

  dt = simulink->getParameter(0);
  root = BlockRoot::rootForBlock(simulink, &gRoot_);
  if (root == nullptr) return;
  Service* const service = root->getServiceInstance(String(kServiceName));
  kvqs = service != nullptr ? static_cast<Service*>(service->editAsObject(Service::getClassDescriptor())) : nullptr;
  if (kvqs == nullptr) {
    simulink->setErrorStatus(kNoService);
    return;
  }

  // The service's logging switch is one byte; a service without it keeps its own.
  const FieldInstance logging(kvqs, String("logging"));
  const Instance& flag = logging.getInstance();
  if (logging.getField() != nullptr && flag.instance != nullptr && flag.descriptor != nullptr &&
      flag.descriptor->getTypeSize() == 1) {
    *static_cast<U8*>(const_cast<void*>(flag.instance)) = loggerActivated ? 1 : 0;
  } else {
    Log::warning(kSource, "[KVQS]The solver service has no one-byte \"logging\" field: its logging is left as it is");
  }

  const Path spreadsheet(simulink->getStringParameter(1));
  if (spreadsheet.isEmpty()) return;
  if (!spreadsheet.endsWith(".xls") && !spreadsheet.endsWith(".xlsx")) {
    Log::warning(kSource, "[KVQS]%0: file not a valid XLS", spreadsheet);
    return refuseNetwork();
  }
  const Path networkPath = KVQS::networkPathOf(spreadsheet);
  const Path extPinoutPath = KVQS::extPinoutPathOf(networkPath);

  loadedExtComps.clear();
  const String first = simulink->getStringParameter(5);
  const String second = simulink->getStringParameter(6);
  const String extPinout(extPinoutPath);
  List<String>* const extComps = &loadedExtComps;
  (void)kvqs->call(String("loadRootExternalComponents"), first, second, extPinout, extComps);

  if (!FileSystem::fileExists(networkPath)) {
    Log::warning(kSource, "[KVQS]%0: Cannot load network - does the file exist?", networkPath);
    return refuseNetwork();
  }
  Context context(kvqs);
  const Object* const read = ObjectLoader::loadWithDecoder<Path, TextDecoder>(networkPath, &context);
  const Object* const network = read != nullptr ? read->getAsObject(Block::getClassDescriptor()) : nullptr;
  if (network == nullptr) {
    // What was read is no network: nothing else holds it.
    delete read;
    Log::warning(kSource,
                 "[KVQS]Cannot load power system.  This is likely caused by an incorrect parameter in the network file.");
    return refuseNetwork();
  }
  const ISolver::ExportStatus exportStatus =
      simulink->getParameter(7) == 0.0 ? ISolver::EXPORTOFF : ISolver::EXPORTON;
  Block* const editable = static_cast<Block*>(const_cast<Object*>(network)->edit());
  if (editable == nullptr ||
      !editable->initialize(simulink, dt, partitions, exportStatus, networkPath.getFilenameWithoutExtension())) {
    Log::warning(kSource, "[KVQS]Cannot initialize power system");
    if (editable != nullptr && editable != network) editable->getDescriptor()->deleteInstance(editable);
    network->getDescriptor()->deleteInstance(const_cast<Object*>(network));
    return refuseNetwork();
  }
  block = editable;

  if (!(simulink->getStringParameter(9) == "0")) {
    networkFilename = networkPath;
    extCompPinoutFilename = extPinoutPath;
    maskFailure = true;
  }
}

void VnKVQS_sfun::initializeSampleTimes() { simulink->setSampleTime(0, dt, 0.0); }

void VnKVQS_sfun::initializeConditions() {
  if (!maskFailure) return;
  // The files the mask named stay: they may be the user's only copies.
  maskFailure = false;
  simulink->setErrorStatus(kMaskFailure);
}

void VnKVQS_sfun::start() {
  if (Block* const target = block.edit()) target->start();
}

void VnKVQS_sfun::output(int) {
  Object* const target = block.data;
  if (target == nullptr) return;
  Block* const network = target->canWrite() ? static_cast<Block*>(target) : block.edit();
  if (network == nullptr) return;
  network->output(simulink);
  if (loggerActivated) {
    Log::info(kSource, kStepLine, currentStep, currentStep);
    ++currentStep;
  }
}

void VnKVQS_sfun::update(int) {}

void VnKVQS_sfun::terminate() {
  if (Block* const target = block.edit()) {
    // The Block's destructor deletes its solver and pin-out; the link empties with it.
    target->getDescriptor()->deleteInstance(target);
    block.assign(nullptr);
  }
  cleanUpExtComps();
}

void VnKVQS_sfun::cleanUpExtComps() {
  if (kvqs == nullptr || loadedExtComps.isEmpty()) return;
  const TypedArgumentValue<List<String>> list(&loadedExtComps);
  List<const Argument*> arguments;
  arguments.pushBackItem(&list);
  (void)kvqs->callMethod(String("unloadExternalComponents"), arguments);
  loadedExtComps.clear();
}
