#include "blocks/jxr/VnJXR.h"

#include <algorithm>

#include "blocks/simulink/BlockRoot.h"
#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/processing/DeferredDelegates.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/FieldInstance.h"
#include "infrastructure/Root.h"
#include "infrastructure/services/Driver.h"
#include "numeric/Conversions.h"
#include "platform/base/Posix.h"
#include "platform/simulink/simstruc.h"

VORN_SIMULINK_BLOCK(VnJXR, VnJXR_NS, VnJXR_sfun)

Integer VnJXR_sfun::blocks = 0;

namespace {

using VornNumeric::Conversions::toI32;
using VornNumeric::Conversions::toU32;
using VornNumeric::Conversions::toU8;

typedef List<Link<Vorn::Board>> Devices;

// The relay bytes of a step move eight at most in relay-input mode.
constexpr Integer kRelayInputBytes = 8;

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

// The number of values of the list parameter whose values start at values: the model's
// parameter array holds its rows and columns just before them.
Integer listLength(const F64* values) {
  if (values == nullptr) return 0;
  const size_t length = mxGetNumberOfElements(values - 2);
  return length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<Integer>(length);
}

}  // namespace

VnJXR_sfun::VnJXR_sfun()
    : first(true),
      block_index(0),
      cfg(0.0),
      relay_index(0),
      size(0),
      count(0),
      nb_nodes(0),
      node_list(nullptr),
      status(nullptr),
      root(nullptr),
      driver(nullptr),
      ebc(nullptr),
      relays(nullptr),
      mode(CONFIGURATION),
      failed(false),
      nodes(0),
      input_count(0) {
  SimulinkBlocks::startFramework();
}

// The block owns neither the root, nor the driver, nor its boards.
VnJXR_sfun::~VnJXR_sfun() = default;

void VnJXR_sfun::fail(const char* message) {
  failed = true;
  simulink->setErrorStatus(message);
}

void VnJXR_sfun::initializeSizes() {
  if (failed) return;
  root = BlockRoot::rootForBlock(simulink);
  if (root == nullptr) {
    failed = true;
    return;
  }
  if (simulink->setParameterCount(4) == STATUS_FAILURE) {
    failed = true;  // the model declined the block: nothing of it runs
    return;
  }
  cfg = simulink->getParameter(0);
  const I32 code = toI32(simulink->getParameter(1));
  size = code == 1 ? 8 : code == 2 ? 16 : 1;
  mode = cfg == 0.0 ? CONFIGURATION : cfg == 1.0 ? RELAY_INPUT : cfg == 2.0 ? RELAY_STATUS : BOTH;

  if (mode == CONFIGURATION) {
    simulink->setInputPortCount(0);
    simulink->setOutputPortCount(0);
    nb_nodes = toI32(simulink->getParameter(1));
    node_list = simulink->getListParameter(2);
    nodes = std::min(nb_nodes, listLength(node_list));
    return;
  }
  nb_nodes = toI32(simulink->getParameter(2));
  relay_index = toI32(simulink->getParameter(3));
  const bool input = mode != RELAY_STATUS;
  const bool output = mode != RELAY_INPUT;
  simulink->setInputPortCount(input ? 1 : 0);
  simulink->setOutputPortCount(output ? 1 : 0);
  if (input) simulink->setInputPortWidth(0, size);
  if (output) simulink->setOutputPortWidth(0, size);
}

void VnJXR_sfun::initializeSampleTimes() {
  if (failed) return;
  if (mode == CONFIGURATION) {
    simulink->setContinuousSampleTime();
  } else {
    simulink->setInheritedSampleTime();
  }
}

void VnJXR_sfun::start() {}

void VnJXR_sfun::initializeConditions() {
  if (failed) return;
  Service* const service = root->getServiceInstance("JXR/JXR");
  Object* const editable = service != nullptr ? service->editAsObject(Vorn::Driver::getClassDescriptor()) : nullptr;
  driver = static_cast<Vorn::Driver*>(editable);
  if (driver == nullptr) return fail("initialization FAILURE");
  status = fieldOf<I32>(driver, "status");
  List<U32>* const ids = mode == CONFIGURATION ? fieldOf<List<U32>>(driver, "ids") : nullptr;
  if (status == nullptr || (mode == CONFIGURATION && ids == nullptr)) {
    driver = nullptr;  // a block that is not set up closes nothing
    return fail("initialization FAILURE");
  }
  if (mode != CONFIGURATION) {
    block_index = ++blocks;
    return;
  }
  for (Integer i = 0; i < nodes; ++i) {
    if (node_list[i] == 0.0) break;
    ids->pushBackItem(toU32(node_list[i]));
  }
  block_index = 0;
}

bool VnJXR_sfun::bindRelay() {
  Devices* const devices = fieldOf<Devices>(driver, "devices");
  if (devices == nullptr) {
    fail("initialization FAILURE");
    return false;
  }
  if (devices->isEmpty()) {
    fail("Empty ebc list");
    return false;
  }
  for (Integer i = 0; i < devices->getCount() && ebc == nullptr; ++i) {
    Vorn::Board* const board = (*devices)[i].edit();
    if (board == nullptr) continue;  // an empty link names no EBC
    const I32* const id = fieldOf<I32>(board, "id");
    if (id != nullptr && *id == nb_nodes) ebc = board;
  }
  if (ebc == nullptr) {
    fail("No ebc with this node id");
    return false;
  }
  String reset;
  if (Posix::getEnv("RESET_IO_MISSING", reset) == STATUS_SUCCESS && reset == "ON" && *status == 3) {
    fail("At least one of the requested ebc failed to connect");
    return false;
  }
  relays = fieldOf<Relays>(ebc, "relays");
  U32* const maxRelay = fieldOf<U32>(ebc, "max_relay");
  if (relays == nullptr || maxRelay == nullptr) {
    fail("initialization FAILURE");
    return false;
  }
  if (relay_index < 1 || relay_index > relays->getCount()) {
    fail("No relay entry with this index");
    return false;
  }
  if (static_cast<U32>(relay_index) > *maxRelay) *maxRelay = static_cast<U32>(relay_index);
  List<Byte>& entry = (*relays)[relay_index - 1];
  if (entry.isEmpty() && size > 0) entry.pushBackItems(Byte(0), size);
  count = std::min(size, entry.getCount());
  input_count = mode == RELAY_INPUT ? std::min(kRelayInputBytes, count) : count;
  return true;
}

void VnJXR_sfun::output(int) {
  if (failed) return;
  root->getDelegates().process();
  if (first) {
    if (driver->open() == STATUS_FAILURE) {
      return fail(*status == 1 ? "You have two ebc with the same node id on your network" : "empty id list");
    }
    if (mode != CONFIGURATION && !bindRelay()) return;
    first = false;
  }
  if (mode != CONFIGURATION) {
    // The driver keeps its entries in place; their length is taken again in case it changed.
    List<Byte>& entry = (*relays)[relay_index - 1];
    Byte* const bytes = entry.getBegin();
    const Integer length = entry.getCount();
    if (mode != RELAY_INPUT) {
      F64* const out = simulink->getOutputPort(0);
      const Integer n = std::min(count, length);
      for (Integer i = 0; i < n; ++i) out[i] = bytes[i];
    }
    if (mode != RELAY_STATUS) {
      const F64* const in = simulink->getInputPort(0);
      const Integer n = std::min(input_count, length);
      for (Integer i = 0; i < n; ++i) bytes[i] = toU8(in[i]);
    }
  }
  if (block_index == blocks) (void)driver->update();
}

void VnJXR_sfun::terminate() {
  if (driver != nullptr) (void)driver->close();
  driver = nullptr;
}
