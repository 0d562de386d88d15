#include "blocks/simulink/SimulinkCode.h"

#include <mutex>
#include <new>

#include "numeric/Conversions.h"
#include "platform/base/Memory.h"

using VornNumeric::Conversions::toU32;
using VornNumeric::Conversions::toU8;

namespace {

const char* const kSourcePath = "blocks/simulink/SimulinkCode";

// The texts the String type can hold (its count word keeps 30 bits).
constexpr U64 kLongestText = 0x3FFFFFFFu;

const mxArray* parameterOf(const SimStruct* S, Integer index) { return S->sfcnParams.dlgParams[index]; }

// Rows x columns of a parameter array, each count converted as an unsigned 32-bit integer.
U64 rowsOf(const mxArray* p) { return toU32(p[0]); }
U64 columnsOf(const mxArray* p) { return toU32(p[1]); }

// The adaptors are made in chunks that are never freed: each one lives until the process ends,
// and stays reachable after its block is gone.
struct AdaptorChunk {
  static constexpr int kSlots = 32;
  AdaptorChunk* next;
  int used;
  alignas(SimulinkCode) unsigned char slots[kSlots][sizeof(SimulinkCode)];
};

std::mutex gAdaptorsLock;
AdaptorChunk* gAdaptors = nullptr;

void* takeAdaptorSlot() {
  std::lock_guard<std::mutex> lock(gAdaptorsLock);
  if (gAdaptors == nullptr || gAdaptors->used == AdaptorChunk::kSlots) {
    void* memory = createNew(sizeof(AdaptorChunk), 1, "SimulinkCode", kSourcePath, __LINE__);
    if (memory == nullptr) return nullptr;
    AdaptorChunk* chunk = static_cast<AdaptorChunk*>(memory);
    chunk->next = gAdaptors;
    chunk->used = 0;
    gAdaptors = chunk;
  }
  return gAdaptors->slots[gAdaptors->used++];
}

}  // namespace

SimulinkCode::SimulinkCode(void* S) : ss(static_cast<SimStruct*>(S)) {
  ss->sizes.numContStates = 0;
  ss->sizes.numDiscStates = 0;
  ss->sizes.numSampleTimes = 1;
  ss->sizes.numRWork = 0;
  ss->sizes.numIWork = 0;
  ss->sizes.numPWork = 0;
  ss->sizes.numModes = 0;
  ss->sizes.numNonsampledZCs = 0;
  ss->sizes.options = SS_OPTION_EXCEPTION_FREE_CODE;
}

Simulink* getSimulinkInterface(void* S) {
  void* slot = takeAdaptorSlot();
  return slot != nullptr ? new (slot) SimulinkCode(S) : nullptr;
}

String SimulinkCode::getPath() const { return String(ssGetPath(ss)); }

void SimulinkCode::setErrorStatus(const char* message) { ssSetErrorStatus(ss, message); }

void SimulinkCode::printMessage(const char*) {}

void SimulinkCode::printWarning(const char*) {}

Status SimulinkCode::setParameterCount(Integer count) {
  ssSetNumSFcnParams(ss, count);
  return STATUS_SUCCESS;
}

void SimulinkCode::setParametersNotTunable() {}

void SimulinkCode::setParameterNotTunable(Integer) {}

F64 SimulinkCode::getParameter(Integer index) const {
  const mxArray* p = parameterOf(ss, index);
  // An empty parameter has no first value to read: 0.0, as the model's own reader gives.
  return rowsOf(p) * columnsOf(p) > 0 ? p[2] : 0.0;
}

String SimulinkCode::getStringParameter(Integer index) const {
  const mxArray* p = parameterOf(ss, index);
  const U64 columns = columnsOf(p);
  U64 count = rowsOf(p) * columns;
  if (count > 8 * columns) count = 8 * columns;  // the text's cap: 8 characters per column
  if (count > kLongestText) count = kLongestText;
  // A code that rounds to 0 ends the text, so only the characters before it are read and kept.
  const real_T* codes = p + 2;
  U64 length = 0;
  while (length < count && toU8(codes[length] + 0.5) != 0) ++length;
  String text;
  if (length == 0) return text;
  text.set(static_cast<int>(length));
  char* characters = text.getBuffer();
  for (U64 i = 0; i < length; ++i) characters[i] = static_cast<char>(toU8(codes[i] + 0.5));
  return text;
}

F64* SimulinkCode::getListParameter(Integer index) const {
  // The model's array is not the block's to change, but the interface hands it out as it is.
  return const_cast<F64*>(parameterOf(ss, index) + 2);
}

void SimulinkCode::setContinuousSampleTime() {
  ss->stInfo.sampleTimes[0] = CONTINUOUS_SAMPLE_TIME;
  ss->stInfo.offsetTimes[0] = FIXED_IN_MINOR_STEP_OFFSET;
}

void SimulinkCode::setInheritedSampleTime() {
  ss->stInfo.sampleTimes[0] = INHERITED_SAMPLE_TIME;
  ss->stInfo.offsetTimes[0] = FIXED_IN_MINOR_STEP_OFFSET;
}

void SimulinkCode::setSampleTime(Integer index, F64 period, F64 offset) {
  ss->stInfo.sampleTimes[index] = period;
  ss->stInfo.offsetTimes[index] = offset;
}

// Every input is direct feedthrough and arrives as one contiguous vector, which is what lets
// getInputPort hand out the whole vector. The model must have allocated count port records.
void SimulinkCode::setInputPortCount(Integer count) {
  ss->sizes.in.numInputPorts = count;
  for (Integer port = 0; port < count; ++port) {
    ss->portInfo.inputs[port].directFeedThrough = 1;
    ss->portInfo.inputs[port].attributes.contiguity = 1;
  }
}

void SimulinkCode::setOutputPortCount(Integer count) { ss->sizes.out.numOutputPorts = count; }

void SimulinkCode::setInputPortWidth(Integer port, Integer width) { ss->portInfo.inputs[port].width = width; }

void SimulinkCode::setInputPortWidth(Integer port) { ss->portInfo.inputs[port].width = DYNAMICALLY_SIZED; }

void SimulinkCode::setOutputPortWidth(Integer port, Integer width) { ss->portInfo.outputs[port].width = width; }

void SimulinkCode::setOutputPortWidth(Integer port) { ss->portInfo.outputs[port].width = DYNAMICALLY_SIZED; }

void SimulinkCode::setInputPortDataType(Integer port, Integer typeId) {
  ss->portInfo.inputs[port].dataTypeId = typeId;
}

void SimulinkCode::setOutputPortDataType(Integer port, Integer typeId) {
  ss->portInfo.outputs[port].dataTypeId = typeId;
}

const void* SimulinkCode::getInputPortRaw(Integer port) { return ss->portInfo.inputs[port].signal.vect; }

const F64* SimulinkCode::getInputPort(Integer port) {
  return static_cast<const F64*>(ss->portInfo.inputs[port].signal.vect);
}

void* SimulinkCode::getOutputPortRaw(Integer port) { return ss->portInfo.outputs[port].signalVect; }

F64* SimulinkCode::getOutputPort(Integer port) { return static_cast<F64*>(ss->portInfo.outputs[port].signalVect); }

Integer SimulinkCode::getInputPortCount() { return ss->sizes.in.numInputPorts; }

Integer SimulinkCode::getOutputPortCount() { return ss->sizes.out.numOutputPorts; }

void SimulinkCode::setRTWString(const String&, const String&) {}

void SimulinkCode::setRTWValue(const String&, const Integer&) {}

void SimulinkCode::setRTWValue(const String&, const F64&) {}

void SimulinkCode::setNumPWork(Integer count) { ss->sizes.numPWork = count; }

void SimulinkCode::setPWork(const String&) {}

Integer SimulinkCode::getOutputPortWidth(Integer port) { return ss->portInfo.outputs[port].width; }

Integer SimulinkCode::getInputPortWidth(Integer port) { return ss->portInfo.inputs[port].width; }

Integer SimulinkCode::getOutputPortDataType(Integer port) { return ss->portInfo.outputs[port].dataTypeId; }

Integer SimulinkCode::getInputPortDataType(Integer port) { return ss->portInfo.inputs[port].dataTypeId; }
