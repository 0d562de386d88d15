/*
 * Exchanges items of a reflective-memory board with the ports of a model. Sizing loads the
 * settings file and declares at most one port per direction; initializeConditions links the items
 * into the board's lists and numbers the block; output then moves the values at each step. The
 * blocks share a static count and two direction flags, so that the first block opens, reads and
 * closes the board and the last one writes it. Once failed is set, the later calls up to output
 * return at once.
 */
#include "blocks/rfm/VnRfm.h"

#include <algorithm>
#include <vector>

#include "blocks/simulink/BlockRoot.h"
#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/processing/DeferredDelegates.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/FieldInstance.h"
#include "framework/serialization/Loaders.h"
#include "infrastructure/Root.h"
#include "infrastructure/services/Driver.h"
#include "platform/base/PlatformLog.h"
#include "platform/base/Path.h"
#include "platform/base/Posix.h"

VORN_SIMULINK_BLOCK(VnRfm, VnRfm_NS, VnRfm_sfun)

Integer VnRfm_sfun::blocks = 0;
// Raised by whichever block has items of that direction, so block 1 reads the board even when only
// other blocks have read items.
bool VnRfm_sfun::needs_reading = false;
bool VnRfm_sfun::needs_writing = false;

namespace RFM {

Path settingsFileName(const String& parameter) {
  // In "cfg/board.txt" the slash is at 3 and the dot at 9, so the result is "cfg/board.vorn". In
  // "cfg.v2/board" the dot at 3 lies before the slash at 6, so the whole name is kept and becomes
  // "cfg.v2/board.vorn".
  const Integer slash = parameter.lastIndexOf('/');
  const Integer dot = parameter.lastIndexOf('.');
  // A dot of a folder name belongs to the path, not to an extension.
  Path name(dot > slash ? parameter.getSubString(0, dot) : parameter);
  name.append(".vorn");
  return name;
}

}  // namespace RFM

namespace {

// The list field name of object, when it is a list of item links; null otherwise.
VnRfm_sfun::Items* itemList(const Object* object, const char* name) {
  FieldInstance cursor(object, name);
  const Instance& reached = cursor.getInstance();
  // The cast below starts from an untyped address, so the descriptor must be exactly that of the
  // item list.
  if (cursor.getField() == nullptr || reached.instance == nullptr ||
      reached.descriptor != DescriptorHelper<VnRfm_sfun::Items>::getDescriptor()) {
    return nullptr;
  }
  return static_cast<VnRfm_sfun::Items*>(reached.instance);
}

// The one-byte field name of object; null when it has none.
U8* byteField(const Object* object, const char* name) {
  FieldInstance cursor(object, name);
  const Instance& reached = cursor.getInstance();
  // bindBoard writes one byte through the result, so a field of another type is refused.
  if (cursor.getField() == nullptr || reached.instance == nullptr ||
      reached.descriptor != DescriptorHelper<U8>::getDescriptor()) {
    return nullptr;
  }
  return static_cast<U8*>(reached.instance);
}

}  // namespace

VnRfm_sfun::VnRfm_sfun()
    : block_index(0),
      first(true),
      cardType(false),
      pciIndex(0),
      dolphinSwitch(0),
      root(nullptr),
      settings(nullptr),
      driver(nullptr),
      nread(0),
      nwrite(0),
      failed(false) {
  // Done in the constructor, so the framework is up before initializeSizes uses the root and the
  // loader.
  SimulinkBlocks::startFramework();
}

// The block's links go first; then the settings object and the items its load made for it
// alone (an item in no tree has no other holder), each once however often it is listed. The
// board's links to them become empty.
VnRfm_sfun::~VnRfm_sfun() {
  mReads.clear();
  mWrites.clear();
  rdatas = Items();
  wdatas = Items();
  if (settings == nullptr) return;
  // Gathered while settings still exists, because its list of links goes away with it.
  std::vector<RFM::Functor*> items;
  for (Integer i = 0; i < settings->datas.getCount(); ++i) {
    RFM::Functor* const item = settings->datas[i].get();
    if (item != nullptr && item->getParent() == nullptr &&
        std::find(items.begin(), items.end(), item) == items.end()) {
      items.push_back(item);
    }
  }
  delete settings;
  for (RFM::Functor* item : items) delete item;
}

// Returns nothing, so that a caller can report and leave in one statement. The message goes on as
// a bare pointer; the callers pass string literals, which stay valid.
void VnRfm_sfun::fail(const char* message) {
  failed = true;
  simulink->setErrorStatus(message);
}

void VnRfm_sfun::initializeSizes() {
  if (failed) return;
  root = BlockRoot::rootForBlock(simulink);
  if (root == nullptr) {
    failed = true;
    return;
  }
  if (simulink->setParameterCount(1) == STATUS_FAILURE) {
    failed = true;  // the model declined the block: nothing of it runs
    return;
  }
  simulink->setParameterNotTunable(0);

  // Must precede the load, since the file creates its items by type name.
  RFM::registerDataTypes();
  const Path file = RFM::settingsFileName(simulink->getStringParameter(0));
  if (!FileSystem::fileExists(file)) return fail("vorn file not found");
  settings = ObjectLoader::loadFromFile<RFM::Settings, TextDecoder>(file);
  if (settings == nullptr) return fail("Invalid vorn file");

  if (settings->boardType == "Vmic") {
    cardType = false;
  } else if (settings->boardType == "Dolphin") {
    cardType = true;
  } else {
    return fail("Invalid board type");
  }
  pciIndex = settings->pciIndex;
  dolphinSwitch = settings->dolphinSwitch == "yes" ? 1 : 0;

  // An entry that links no item is refused with the bindings, in initializeConditions.
  for (Integer i = 0; i < settings->datas.getCount(); ++i) {
    const RFM::Functor* item = settings->datas[i].get();
    if (item == nullptr) continue;
    if (item->is_read_mode()) {
      ++nread;
    } else {
      ++nwrite;
    }
  }
  // Write items take their values from the input port and read items fill the output port, one
  // element each. With 2 write and 3 read items, the input is 2 wide and the output 3; a direction
  // without items gets no port.
  if (nwrite > 0) {
    needs_writing = true;
    simulink->setInputPortCount(1);
    simulink->setInputPortWidth(0, nwrite);
  } else {
    simulink->setInputPortCount(0);
  }
  if (nread > 0) {
    needs_reading = true;
    simulink->setOutputPortCount(1);
    simulink->setOutputPortWidth(0, nread);
  } else {
    simulink->setOutputPortCount(0);
  }
}

void VnRfm_sfun::initializeSampleTimes() {
  if (failed) return;
  simulink->setInheritedSampleTime();
}

bool VnRfm_sfun::bindBoard(Items*& boardReads, Items*& boardWrites) {
  FieldInstance cursor(driver, "board");
  const Instance& reached = cursor.getInstance();
  if (cursor.getField() == nullptr || reached.instance == nullptr || reached.descriptor == nullptr ||
      !reached.descriptor->isLink()) {
    return false;
  }
  // Whatever class the field links, only a board is taken.
  const LinkBase* const link = static_cast<const LinkBase*>(reached.instance);
  if (link->data == nullptr || link->data->getAsObject(Vorn::Board::getClassDescriptor()) == nullptr) return false;
  Vorn::Board* const board = static_cast<const Link<Vorn::Board>*>(link)->edit();
  if (board == nullptr) return false;
  boardReads = itemList(board, "rdatas");
  boardWrites = itemList(board, "wdatas");
  U8* const boardPciIndex = byteField(board, "pciIndex");
  U8* const boardSwitch = cardType ? byteField(board, "dolphinSwitch") : nullptr;
  // These checks come before both writes, so a refused board keeps its index and switch. The
  // switch field is required only when cardType is true, the Dolphin case.
  if (boardReads == nullptr || boardWrites == nullptr || boardPciIndex == nullptr) return false;
  if (cardType && boardSwitch == nullptr) return false;
  *boardPciIndex = pciIndex;
  if (cardType) *boardSwitch = dolphinSwitch;
  return true;
}

void VnRfm_sfun::initializeConditions() {
  if (failed) return;
  // Checks the whole list before the driver is touched, so the binding loop below needs no tests.
  // A write item must also have an editable version, because output stores through it.
  for (Integer i = 0; i < settings->datas.getCount(); ++i) {
    const Link<RFM::Functor>& item = settings->datas[i];
    if (item.get() == nullptr || (!item->is_read_mode() && item.edit() == nullptr)) {
      return fail("initialization FAILURE");
    }
  }
  Service* const service = root->getServiceInstance("RFM/Driver");
  Object* const editable = service != nullptr ? service->editAsObject(Vorn::Driver::getClassDescriptor()) : nullptr;
  driver = static_cast<Vorn::Driver*>(editable);
  if (driver == nullptr) return fail("initialization FAILURE");

  RFM::BoardOpenRecord record{static_cast<U8>(cardType ? 1 : 0), pciIndex, dolphinSwitch};
  (void)driver->openBoard(&record);  // the board is taken from the driver's "board" field

  Items* boardReads = nullptr;
  Items* boardWrites = nullptr;
  if (!bindBoard(boardReads, boardWrites)) {
    driver = nullptr;  // an uncounted block closes nothing
    return fail("initialization FAILURE");
  }
  // rdatas and wdatas hold links, while mReads and mWrites hold the plain pointers that output
  // walks. List order is kept, so element k of a port belongs to the k-th item of that direction.
  for (Integer i = 0; i < settings->datas.getCount(); ++i) {
    const Link<RFM::Functor>& item = settings->datas[i];
    if (item->is_read_mode()) {
      boardReads->pushBackItem(item);
      rdatas.pushBackItem(item);
      mReads.push_back(item.get());
    } else {
      boardWrites->pushBackItem(item);
      wdatas.pushBackItem(item);
      mWrites.push_back(item.edit());
    }
  }
  // Numbers start at 1; 0 means not counted. With three bound blocks, number 1 opens and reads the
  // board and number 3, equal to blocks, writes it.
  block_index = ++blocks;
  if (block_index != 1) first = false;
}

void VnRfm_sfun::start() {
  if (failed) return;
  root->getDelegates().process();
}

void VnRfm_sfun::output(int) {
  if (failed) return;
  // Opening waits for the first step, when the blocks' items are already in the board's lists.
  if (first) {
    const Status opened = driver->open();
    String reset;
    const bool stopOnFailure =
        Posix::getEnv("RESET_IO_MISSING", reset) == STATUS_SUCCESS && reset == "ON";
    // Cleared before the result is tested, so a failed open is not tried again at the next step.
    first = false;
    if (opened == STATUS_FAILURE) {
      if (stopOnFailure) return fail("RFM initialization failure");
      // The flags are shared, so this stops the transfers of every block; the model runs on and
      // the output ports are no longer filled.
      needs_reading = false;
      needs_writing = false;
      logWarning("RFM open failed: board I/O disabled");
    }
  }
  if (needs_reading) {
    // One read serves the blocks of a step, so block 1 has to run before the others for them to
    // see this step's values.
    if (block_index == 1) (void)driver->read();
    if (nread > 0) {
      F64* out = simulink->getOutputPort(0);
      for (const RFM::Functor* item : mReads) *out++ = item->get_value();
    }
  }
  if (needs_writing) {
    if (nwrite > 0) {
      const F64* in = simulink->getInputPort(0);
      for (RFM::Functor* item : mWrites) item->set_value(*in++);
    }
    // The last-numbered block writes after storing its own items. The earlier blocks' values are
    // included when the blocks run in the order of their numbers.
    if (block_index == blocks) (void)driver->write();
  }
}

void VnRfm_sfun::terminate() {
  // Must come before block_index is cleared, since the index decides which block closes the board.
  if (block_index == 1 && driver != nullptr) (void)driver->close();
  // A block that failed before it was counted has index 0 and must not lower the count. Clearing
  // the index makes a second call leave the count alone.
  if (block_index != 0) {
    --blocks;
    block_index = 0;
  }
  // Static flags outlive the block, so they are reset here; initializeSizes raises them again for
  // the next run.
  needs_reading = false;
  needs_writing = false;
}
