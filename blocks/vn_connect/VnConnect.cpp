/*
 * Binds a model signal to a signal block in the object tree and runs that block's current update
 * function on each output call. The constructor obtains the root, initializeSizes reads dt and
 * shapes the ports, start checks the name and makes the signal block, and output calls through
 * updateCall, the slot shared with that block. Until start succeeds, the slot holds the default
 * function and signalBlock is empty. registerVnConnect reaches createInstance directly, without
 * start's name check.
 */
#include "blocks/vn_connect/VnConnect.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "blocks/simulink/BlockRoot.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/Root.h"
#include "infrastructure/SignalBlocks.h"
#include "numeric/Conversions.h"
#include "platform/base/Memory.h"

VORN_SIMULINK_BLOCK(VnConnect, VnConnect_NS, VnConnect_sfun)

namespace SimulinkBlocks {

const char kCannotInitializeVnConnect[] = "Cannot initialize VnConnect block";

}  // namespace SimulinkBlocks

namespace {

using VornNumeric::Conversions::toI32;

// Arguments are numbered from 0, and start passes path, name, owner, so %1 is the name and %2 the
// owner. A name 'speed' held by 'model/A' gives: Cannot be registered as 'speed'. That name is
// already used by 'model/A'.
const char kNameUsed[] = "Cannot be registered as '%1'. That name is already used by '%2'";

// The model keeps only the address of an error text, and may read it after the block is gone:
// the texts stay for the process, each in storage of its own (so none moves), reachable from
// here.
struct KeptText {
  KeptText* next;  // the characters follow the record
};

const char* keepForProcess(const String& text) {
  static std::mutex lock;
  static KeptText* kept = nullptr;
  const MemSize count = static_cast<MemSize>(text.getCount());
  // One buffer holds the record, the characters and the terminator: a text of 5 characters takes
  // sizeof(KeptText) + 6 bytes. If it cannot be had, the constant text stands in, so the caller
  // still gets a lasting address.
  void* memory = Memory::allocateBuffer(sizeof(KeptText) + count + 1);
  if (memory == nullptr) return SimulinkBlocks::kCannotInitializeVnConnect;
  KeptText* entry = static_cast<KeptText*>(memory);
  char* characters = reinterpret_cast<char*>(entry + 1);
  std::memcpy(characters, text.get(), count);
  characters[count] = '\0';
  // Only the linking needs the lock; until then the entry is known to this call alone.
  std::lock_guard<std::mutex> held(lock);
  entry->next = kept;
  kept = entry;
  return characters;
}

}  // namespace

// The framework starts first, then the root is made if needed, and only then is its plain pointer
// taken. A null root is not reported here but by start, through the model's error status.
VnConnect_sfun::VnConnect_sfun() : root(nullptr), updateCall(SimulinkSignalBlock::getDefault()), dt(0.0) {
  SimulinkBlocks::startFramework();
  {
    // Only makes sure the root exists: the handle is not the owning one, and goes at once.
    const Vorn::SharedPtr<BaseGlobalRoot> handle = BlockRoot::acquire();
  }
  root = GlobalRoot::get();
}

// The signal block holds the address of updateCall, a member of this object, so it must let go
// before that storage disappears.
VnConnect_sfun::~VnConnect_sfun() {
  if (SimulinkSignalBlock* block = signalBlock.get()) block->detachOwner();
}

bool VnConnect_sfun::getRtwEnabled() const { return true; }

Integer VnConnect_sfun::getFlowType() const { return toI32(simulink->getParameter(Parameters::FLOWTYPE)); }

// The parameter counts from 1 and the port types from 0: a DATATYPE of 1 gives 0.
Integer VnConnect_sfun::getDataType() const { return toI32(simulink->getParameter(Parameters::DATATYPE)) - 1; }

Integer VnConnect_sfun::getDataSize() const { return toI32(simulink->getParameter(Parameters::WIDTH)); }

void VnConnect_sfun::setupPorts() {
  const Integer flow = getFlowType();
  const Integer width = getDataSize();
  const Integer dataType = getDataType();
  // Flow is a bit mask: 1 declares only the input, 2 only the output, 3 both.
  if ((flow & SimulinkSignalBlock::Flow::INPUT) != 0) {
    simulink->setInputPortCount(1);
    simulink->setInputPortDataType(0, dataType);
    simulink->setInputPortWidth(0, width);
  } else {
    simulink->setInputPortCount(0);
  }
  if ((flow & SimulinkSignalBlock::Flow::OUTPUT) != 0) {
    simulink->setOutputPortCount(1);
    simulink->setOutputPortDataType(0, dataType);
    simulink->setOutputPortWidth(0, width);
  } else {
    simulink->setOutputPortCount(0);
  }
}

void VnConnect_sfun::initializeSizes() {
  if (simulink->setParameterCount(Parameters::COUNT) == STATUS_FAILURE) return;
  simulink->setParametersNotTunable();
  // Kept in the member because initializeSampleTimes uses it later. If the parameter count is
  // refused, dt stays 0.0 and no port is set up.
  dt = simulink->getParameter(Parameters::DT);
  setupPorts();
  simulink->setNumPWork(2);
}

void VnConnect_sfun::initializeSampleTimes() { simulink->setSampleTime(0, dt, 0.0); }

void VnConnect_sfun::initializeRTW() {
  simulink->setPWork("VnConnectPWork");
  simulink->setRTWString("connectName", simulink->getStringParameter(Parameters::NAME));
  const Integer flow = getFlowType();
  simulink->setRTWValue("connectFlow", flow);
  const Integer dataType = getDataType();
  simulink->setRTWValue("connectDatatype", dataType);
}

void VnConnect_sfun::start() {
  const String name = simulink->getStringParameter(Parameters::NAME);
  const Integer flow = getFlowType();
  const Integer dataType = getDataType();
  const Integer width = getDataSize();
  // Tests the same bits as setupPorts, so an address is requested only for a declared port; the
  // other side stays null.
  const void* inputAddr = (flow & SimulinkSignalBlock::Flow::INPUT) != 0 ? simulink->getInputPortRaw(0) : nullptr;
  void* outputAddr = (flow & SimulinkSignalBlock::Flow::OUTPUT) != 0 ? simulink->getOutputPortRaw(0) : nullptr;
  const String path = simulink->getPath();
  if (root == nullptr) {
    simulink->setErrorStatus(SimulinkBlocks::kCannotInitializeVnConnect);
    return;
  }
  SignalBlocks& registry = root->getSignalBlocks();
  // createInstance does not refuse a name already listed, so the clash must be caught before it is
  // called. The owner shown is empty when the name came from registerVnConnect.
  if (registry.hasItem(name)) {
    String owner;
    registry.getOwner(name, owner);
    simulink->setErrorStatus(keepForProcess(String::format(kNameUsed, path, name, owner)));
    return;
  }
  // The address of updateCall goes along because the signal block writes its update function
  // there, which is how output changes behaviour without a mode test here.
  SimulinkSignalBlock* made = SimulinkSignalBlock::createInstance(
      root, name, path, &updateCall, static_cast<SimulinkSignalBlock::Flow::Type>(flow),
      static_cast<SimulinkSignalBlock::DataTypes::Type>(dataType), width, inputAddr, outputAddr);
  if (made == nullptr) {
    simulink->setErrorStatus(SimulinkBlocks::kCannotInitializeVnConnect);
    return;
  }
  signalBlock = made;
}

void VnConnect_sfun::output(int) {
  // Acquire: pairs with the signal block's release store, so the function sees the mirrors
  // its setter reset.
  std::atomic_ref<SimulinkSignalBlock::UpdateCall>(updateCall).load(std::memory_order_acquire)(signalBlock.get());
}

void VnConnect_sfun::terminate() {
  // The link is not emptied here, so while it still yields a block, a later destructor calls
  // detachOwner again.
  if (SimulinkSignalBlock* block = signalBlock.get()) block->detachOwner();
  if (root != nullptr) root->getSignalBlocks().clear();
}

Simulink::Function* VnConnect_sfun::createBlock() { return SimulinkBlocks::createBlock<VnConnect_sfun>("VnConnect_sfun"); }

extern "C" void* registerVnConnect(const char* name, void (**slot)(void*), int flow, int dataType, int dataSize,
                                   const void* inputAddr, void* outputAddr) {
  SimulinkBlocks::startFramework();
  Root* const root = GlobalRoot::get();
  // The slot is filled before the null checks below, so generated code can call through it even
  // when this function returns null.
  if (slot != nullptr) {
    std::atomic_ref<SimulinkSignalBlock::UpdateCall>(*slot).store(SimulinkSignalBlock::getDefault(),
                                                                  std::memory_order_release);
  }
  if (root == nullptr || name == nullptr) return nullptr;
  return SimulinkSignalBlock::createInstance(root, String(name), String(), slot,
                                             static_cast<SimulinkSignalBlock::Flow::Type>(flow),
                                             static_cast<SimulinkSignalBlock::DataTypes::Type>(dataType), dataSize,
                                             inputAddr, outputAddr);
}
