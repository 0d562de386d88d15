#include "blocks/kxm/VnKXM.h"

#include <utility>

#include "blocks/simulink/BlockRoot.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/FieldInstance.h"
#include "infrastructure/Root.h"
#include "infrastructure/services/Protocol.h"
#include "platform/base/Log.h"

VORN_SIMULINK_BLOCK(VnKXM, VnKXM_NS, VnKXM_sfun)

namespace {

using VornNumeric::Conversions::toI32;
using VornNumeric::Conversions::toU8;

const char* const kNoService = "fail to get valid KXM";

// The storage of the service's field at path when it is a T; null otherwise.
template <class T>
T* fieldOf(const Object* service, const String& path) {
  FieldInstance cursor(service, path);
  const Instance& reached = cursor.getInstance();
  if (cursor.getField() == nullptr || reached.instance == nullptr ||
      reached.descriptor != DescriptorHelper<T>::getDescriptor()) {
    return nullptr;
  }
  return static_cast<T*>(reached.instance);
}

template <const KXM::FieldSpec* table, size_t... J>
bool bindGroup(const Object* service, const String& prefix, void* (*column)[KXM::kGroups],
               int group, std::index_sequence<J...>) {
  bool all = true;
  // One lookup per field in table order, each with the field's own type.
  String path;
  ((all = all && (column[J][group] = fieldOf<KXM::Native<table[J].kind>>(service, (path = prefix) += table[J].suffix)) !=
                     nullptr),
   ...);
  return all;
}

template <size_t... J>
inline void receive(F64* out, void* const (*fields)[KXM::kGroups], int group, std::index_sequence<J...>) {
  ((out[J] = KXM::load<KXM::kReceive[J].kind>(fields[J][group])), ...);
}

template <size_t... J>
inline void transmit(const F64* in, void* const (*fields)[KXM::kGroups], int group, std::index_sequence<J...>) {
  (KXM::store<KXM::kTransmit[J].kind>(fields[J][group], in[J]), ...);
}

}  // namespace

VnKXM_sfun::VnKXM_sfun()
    : root(nullptr), data_input{}, data_output{}, quit(nullptr), hwidx(nullptr), failed(false), bound(false) {
  SimulinkBlocks::startFramework();
}

// The block owns neither the root, nor the service, nor its fields.
VnKXM_sfun::~VnKXM_sfun() = default;

void VnKXM_sfun::fail(const char* message) {
  failed = true;
  simulink->setErrorStatus(message);
}

void VnKXM_sfun::initializeSizes() {
  if (failed) return;
  root = BlockRoot::rootForBlock(simulink);
  if (root == nullptr) {
    failed = true;
    return;
  }
  if (simulink->setParameterCount(10) == STATUS_FAILURE) {
    failed = true;  // the model declined the block: nothing of it runs
    return;
  }
  simulink->setInputPortCount(KXM::kGroups);
  for (Integer port = 0; port < KXM::kGroups; ++port) simulink->setInputPortWidth(port, KXM::kTransmitCount);
  simulink->setOutputPortCount(KXM::kGroups);
  for (Integer port = 0; port < KXM::kGroups; ++port) simulink->setOutputPortWidth(port, KXM::kReceiveCount);
}

void VnKXM_sfun::initializeSampleTimes() {
  if (failed) return;
  simulink->setContinuousSampleTime();
}

// Runs before the initial conditions: there is nothing to start yet.
void VnKXM_sfun::start() {}

void VnKXM_sfun::initializeConditions() {
  if (failed) return;
  Vorn::Protocol* const protocol = root->getService<Vorn::Protocol>("KXM/Protocol");
  if (protocol == nullptr) {
    Log::debug(kNoService);
    return fail(kNoService);
  }
  Log::debug("KXM retrieve and initialize");

  // Every address is had before the first write, so a service that lacks one is left untouched.
  U8* const tableIndex = fieldOf<U8>(protocol, KXM::kTableIndexPath);
  U8* moduleIds[8];
  bool configured = tableIndex != nullptr;
  for (int i = 0; i < 8; ++i) {
    moduleIds[i] = fieldOf<U8>(protocol, KXM::kModuleIdPaths[i]);
    configured = configured && moduleIds[i] != nullptr;
  }
  quit = fieldOf<bool>(protocol, KXM::kQuitPath);
  hwidx = fieldOf<I32>(protocol, KXM::kHardwareIndexPath);
  if (!configured || quit == nullptr || hwidx == nullptr) {
    quit = nullptr;
    hwidx = nullptr;
    return fail(kNoService);
  }

  F64 parameters[10];
  for (Integer i = 0; i < 10; ++i) parameters[i] = simulink->getParameter(i);

  for (int n = 1; n <= KXM::kGroups; ++n) {
    const String prefix = String::format("%0%1", KXM::kGroupPrefix, n);
    if (!bindGroup<KXM::kReceive>(protocol, prefix, data_output, n - 1, std::make_index_sequence<KXM::kReceiveCount>()) ||
        !bindGroup<KXM::kTransmit>(protocol, prefix, data_input, n - 1,
                   std::make_index_sequence<KXM::kTransmitCount>())) {
      quit = nullptr;
      hwidx = nullptr;
      return fail(kNoService);
    }
  }

  for (int i = 0; i < 8; ++i) *moduleIds[i] = toU8(parameters[i]);
  *tableIndex = toU8(parameters[8]);
  *hwidx = toI32(parameters[9]);
  bound = true;
  (void)protocol->start();  // a protocol that fails to start is its own to report
}

void VnKXM_sfun::output(int) {
  if (!bound) return;
  for (Integer port = 0; port < KXM::kGroups; ++port) {
    const F64* const in = simulink->getInputPort(port);
    F64* const out = simulink->getOutputPort(port);
    receive(out, data_output, port, std::make_index_sequence<KXM::kReceiveCount>());
    transmit(in, data_input, port, std::make_index_sequence<KXM::kTransmitCount>());
  }
}

void VnKXM_sfun::terminate() {
  if (quit != nullptr) *quit = true;
}
