#include "blocks/battsim/VnPickeringBattSim.h"

#include <algorithm>
#include <cstring>

#include "blocks/simulink/BlockRoot.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/processing/DeferredDelegates.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/FieldInstance.h"
#include "infrastructure/Root.h"
#include "infrastructure/services/Driver.h"
#include "numeric/Conversions.h"

VORN_SIMULINK_BLOCK(VnPickeringBattSim, VnPickeringBattSim_NS, VnPickeringBattSim_sfun)

namespace {

using VornNumeric::Conversions::toI32;

const char* const kFailure = "initialization FAILURE";

// The storage of object's field name when it is a T; null otherwise.
template <class T>
T* fieldOf(const Object* object, const char* name) {
  FieldInstance cursor(object, name);
  const Instance& reached = cursor.getInstance();
  if (cursor.getField() == nullptr || reached.instance == nullptr ||
      reached.descriptor != DescriptorHelper<T>::getDescriptor()) {
    return nullptr;
  }
  return static_cast<T*>(reached.instance);
}

// Keeps the input's bytes in region; true when they differ from what it held.
inline bool takeChange(U8* region, const F64* input) {
  if (std::memcmp(region, input, VnPickeringBattSim_sfun::kRegionBytes) == 0) return false;
  std::memcpy(region, input, VnPickeringBattSim_sfun::kRegionBytes);
  return true;
}

inline void copyInto(List<F64>& list, const F64* input) {
  const Integer n = std::min(list.getCount(), Pickering::kChannels);
  F64* const items = list.getBegin();
  for (Integer i = 0; i < n; ++i) items[i] = input[i];
}

}  // namespace

VnPickeringBattSim_sfun::VnPickeringBattSim_sfun()
    : first(true),
      SlotID(0),
      BusID(0),
      relay_index(0),
      size(Pickering::kChannels),
      root(nullptr),
      driver(nullptr),
      board(nullptr),
      enable_array(nullptr),
      volt_array(nullptr),
      isink_array(nullptr),
      InterlockStatus(nullptr),
      BoardError(nullptr),
      ChannelError(nullptr),
      EnableRegion(new U8[kRegionBytes]()),
      VoltageRegion(new U8[kRegionBytes]()),
      CurrentRegion(new U8[kRegionBytes]()),
      failed(false),
      sent(false) {
  SimulinkBlocks::startFramework();
}

// Frees the regions; the driver, its board and the root are not the block's.
VnPickeringBattSim_sfun::~VnPickeringBattSim_sfun() = default;

void VnPickeringBattSim_sfun::fail(const char* message) {
  failed = true;
  simulink->setErrorStatus(message);
}

void VnPickeringBattSim_sfun::initializeSizes() {
  if (failed) return;
  root = BlockRoot::rootForBlock(simulink);
  if (root == nullptr) {
    failed = true;
    return;
  }
  if (simulink->setParameterCount(2) == STATUS_FAILURE) {
    failed = true;  // the model declined the block: nothing of it runs
    return;
  }
  SlotID = toI32(simulink->getParameter(0));
  BusID = toI32(simulink->getParameter(1));
  simulink->setInputPortCount(3);
  for (Integer port = 0; port < 3; ++port) simulink->setInputPortWidth(port, size);
  simulink->setOutputPortCount(3);
  simulink->setOutputPortWidth(0, 1);
  simulink->setOutputPortWidth(1, 1);
  simulink->setOutputPortWidth(2, size);
}

void VnPickeringBattSim_sfun::initializeSampleTimes() {
  if (failed) return;
  simulink->setInheritedSampleTime();
}

void VnPickeringBattSim_sfun::start() {}

void VnPickeringBattSim_sfun::initializeConditions() {
  if (failed) return;
  Service* const service = root->getServiceInstance("Pickering-41-752/Driver");
  Object* const editable = service != nullptr ? service->editAsObject(Vorn::Driver::getClassDescriptor()) : nullptr;
  driver = static_cast<Vorn::Driver*>(editable);
  if (driver == nullptr) return fail(kFailure);
}

bool VnPickeringBattSim_sfun::bindBoard() {
  Pickering::PickeringSettings record;
  record.busid = BusID;
  record.slotid = SlotID;
  board = driver->openBoard(&record);
  if (board == nullptr) {
    fail(kFailure);
    return false;
  }
  BoardError = fieldOf<U32>(board, "boardError");
  enable_array = fieldOf<List<F64>>(board, "in_enable");
  volt_array = fieldOf<List<F64>>(board, "in_voltage");
  isink_array = fieldOf<List<F64>>(board, "in_current");
  InterlockStatus = fieldOf<bool>(board, "interlockStatus");
  ChannelError = fieldOf<List<U32>>(board, "channelError");
  if (BoardError == nullptr || enable_array == nullptr || volt_array == nullptr || isink_array == nullptr ||
      InterlockStatus == nullptr || ChannelError == nullptr) {
    fail(kFailure);
    return false;
  }
  return true;
}

void VnPickeringBattSim_sfun::output(int) {
  if (failed) return;
  const F64* const voltages = simulink->getInputPort(0);
  const F64* const currents = simulink->getInputPort(1);
  const F64* const enables = simulink->getInputPort(2);
  F64* const interlock = simulink->getOutputPort(0);
  F64* const error = simulink->getOutputPort(1);
  F64* const channelErrors = simulink->getOutputPort(2);
  root->getDelegates().process();
  if (first) {
    if (!bindBoard()) return;
    first = false;
  }

  const U32 code = *BoardError;
  error[0] = code;
  if (Pickering::isStoppingCode(code)) return;

  // Every vector is compared (and kept) every step, whichever changed first.
  bool changed = takeChange(EnableRegion.get(), enables);
  changed = takeChange(VoltageRegion.get(), voltages) || changed;
  changed = takeChange(CurrentRegion.get(), currents) || changed;
  if (changed || !sent) {
    copyInto(*enable_array, enables);
    copyInto(*volt_array, voltages);
    copyInto(*isink_array, currents);
    sent = true;
  }

  interlock[0] = *InterlockStatus ? 1.0 : 0.0;
  const Integer n = std::min(ChannelError->getCount(), Pickering::kChannels);
  const U32* const errors = ChannelError->getBegin();
  for (Integer k = 0; k < n; ++k) channelErrors[k] = errors[k];
  (void)board->update();
}

void VnPickeringBattSim_sfun::terminate() {
  if (driver != nullptr) (void)driver->close();
  driver = nullptr;
}
