/*
 * Stands in for the model around a single block, giving it a root record, parameters, ports and
 * work storage, and calling its methods. The order matters: fill prepares the record,
 * registerBlock supplies the methods, initializeSizes lets the block declare its needs, and
 * bindStorage allocates from those declarations. Sample times, start, outputs, update and
 * terminate follow. Port buffers lie between guard bytes that guardsIntact checks later, and
 * mismatches between declaration and wiring are collected in mProblems.
 */
#include "tests/support/block_record.h"

#include <cstring>

namespace VornTest {

namespace {

// Two 64-bit words, so the data behind the front guard keeps the 8-byte alignment that doubles
// need.
constexpr size_t kGuardBytes = 16;
constexpr unsigned char kGuard = 0xA5;

}  // namespace

// Bytes per element. An unknown type gives 0, which makeBuffer records as a problem.
int elementSize(int dataTypeId) {
  switch (dataTypeId) {
    case SS_DOUBLE: return 8;
    case SS_SINGLE: return 4;
    case SS_INT8:
    case SS_UINT8:
    case SS_BOOLEAN: return 1;
    case SS_INT16:
    case SS_UINT16: return 2;
    case SS_INT32:
    case SS_UINT32: return 4;
    default: return 0;
  }
}

ModelRecord::ModelRecord() {
  mRoot.modelName = "test_model";
  mRoot.path = "test_model";
  // fill copies this pointer into the block's record, so root and block read the same time
  // variable.
  mRoot.timingPtrs.t = &mTime;
  mRoot.sizes.simStructVer = SIMSTRUCT_LAYOUT_VERSION;
  mInfo.errorStatusPtr = &mRoot.errorStatus;
  // This is the address of the root's time pointer, not the pointer itself, so a reader that goes
  // through it sees a later change of that pointer. These fields all point into mRoot, which
  // therefore has to stay in place.
  mInfo.tPtr = &mRoot.timingPtrs.t;
  mInfo.simTimeStepPtr = &mRoot.timing.simTimeStep;
  mInfo.stopRequestedPtr = &mRoot.timing.stopRequested;
  mInfo.numRootSampleTimesPtr = &mRoot.sizes.numSampleTimes;
}

// Builds a one-row parameter of character codes: "ab" gives {1, 2, 97, 98}. Reading the bytes as
// unsigned char keeps those above 127 positive.
std::vector<double> BlockRecord::text(const std::string& value) {
  std::vector<double> parameter = {1.0, static_cast<double>(value.size())};
  for (unsigned char c : value) parameter.push_back(c);
  return parameter;
}

std::vector<double> BlockRecord::list(const std::vector<double>& values) {
  std::vector<double> parameter = {1.0, static_cast<double>(values.size())};
  parameter.insert(parameter.end(), values.begin(), values.end());
  return parameter;
}

// Only prepares the record; the caller makes the later calls in their order and keeps the model
// alive, since just its address is stored.
BlockRecord::BlockRecord(ModelRecord& model, BlockSpec spec) : mModel(&model), mSpec(std::move(spec)) { fill(); }

// Brings a block with double ports as far as its sample times in one go, on a model of its own.
// Members are initialized in the order of their declaration, so mOwnModel has to be declared
// before mModel, which reads it.
BlockRecord::BlockRecord(void (*registration)(SimStruct*), std::vector<std::vector<double>> parameters,
                         std::vector<int> inputWidths, std::vector<int> outputWidths)
    : mOwnModel(std::make_unique<ModelRecord>()), mModel(mOwnModel.get()) {
  mSpec.entry = registration;
  mSpec.parameters = std::move(parameters);
  for (int width : inputWidths) mSpec.inputs.push_back({width, SS_DOUBLE});
  for (int width : outputWidths) mSpec.outputs.push_back({width, SS_DOUBLE});
  fill();
  registerBlock();
  initializeSizes();
  // After an error in the sizes call no storage is bound, so callers have to look at modelError
  // before they use ports.
  if (modelError() != nullptr) return;
  bindStorage();
  initializeSampleTimes();
}

BlockRecord::~BlockRecord() = default;

// What the model writes before it registers the block.
void BlockRecord::fill() {
  // The record takes pointers into mSpec's vectors and strings, so mSpec must stay unchanged once
  // this has run.
  for (const auto& p : mSpec.parameters) mParamPtrs.push_back(p.data());
  mInfo2.rtwSfcnInfo = mModel->sfcnInfo();
  mS.modelName = mSpec.name.c_str();
  mS.path = mSpec.path.c_str();
  mS.parent = mModel->S();
  mS.blkInfo.blkInfo2 = &mInfo2;
  mS.timingPtrs.t = mModel->S()->timingPtrs.t;
  // Room for one sample time for now; bindStorage replaces the three arrays if the block declares
  // more.
  mPeriods = std::make_unique<real_T[]>(1);
  mOffsets = std::make_unique<real_T[]>(1);
  mTaskIds = std::make_unique<int_T[]>(1);
  mPeriods[0] = mSpec.period;
  mOffsets[0] = mSpec.offset;
  mS.stInfo.sampleTimes = mPeriods.get();
  mS.stInfo.offsetTimes = mOffsets.get();
  mS.stInfo.sampleTimeTaskIDs = mTaskIds.get();
  mS.sfcnParams.dlgNum = static_cast<int_T>(mParamPtrs.size());
  mS.sfcnParams.dlgParams = mParamPtrs.data();
  // Sized by the wiring, because the block has not declared its ports yet. A block that declares
  // more has no entries for the surplus.
  mInputs = std::make_unique<ssInputPortInfo[]>(mSpec.inputs.size());
  mOutputs = std::make_unique<ssOutputPortInfo[]>(mSpec.outputs.size());
  mS.portInfo.inputs = mInputs.get();
  mS.portInfo.outputs = mOutputs.get();
}

// A method that the block did not register is null and is skipped.
void BlockRecord::call(void (*method)(SimStruct*)) {
  if (method != nullptr) method(&mS);
}

void BlockRecord::call(void (*method)(SimStruct*, int_T), int tid) {
  if (method != nullptr) method(&mS, tid);
}

// The calls below take their methods from the record, so this one has to come first.
void BlockRecord::registerBlock() { mSpec.entry(&mS); }
void BlockRecord::initializeSizes() { call(mS.modelMethods.sFcn.mdlInitializeSizes); }
void BlockRecord::initializeSampleTimes() { call(mS.modelMethods.sFcn.mdlInitializeSampleTimes); }
void BlockRecord::startBlock() { call(mS.modelMethods.sFcn.mdlStart); }
void BlockRecord::initializeConditions() { call(mS.modelMethods.sFcn.mdlInitializeConditions); }
void BlockRecord::outputs(int tid) { call(mS.modelMethods.sFcn.mdlOutputs, tid); }
void BlockRecord::update(int tid) { call(mS.modelMethods.sFcn.mdlUpdate, tid); }
void BlockRecord::terminate() { call(mS.modelMethods.sFcn.mdlTerminate); }

void BlockRecord::start() {
  startBlock();
  // An error raised by the start method keeps the initial conditions from running.
  if (modelError() == nullptr) initializeConditions();
}

unsigned char* BlockRecord::Buffer::data() const { return reinterpret_cast<unsigned char*>(words.get()) + kGuardBytes; }

bool BlockRecord::Buffer::guardsIntact() const {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(words.get());
  // The same sum as in makeBuffer. For 12 data bytes it is 16 + 16 + 16 = 48, and the 4 padding
  // bytes are checked as well, so writing a single byte too far is noticed.
  const size_t total = kGuardBytes + (dataBytes + 7) / 8 * 8 + kGuardBytes;
  for (size_t i = 0; i < total; ++i) {
    if (i >= kGuardBytes && i < kGuardBytes + dataBytes) continue;
    if (bytes[i] != kGuard) return false;
  }
  return true;
}

BlockRecord::Buffer BlockRecord::makeBuffer(int width, int dataType) {
  Buffer buffer;
  const int size = elementSize(dataType);
  // A bad type or width is noted instead of thrown; the buffer then has no data bytes but still
  // has its guards, so data() stays a valid address.
  if (size == 0) mProblems.push_back("a port of data type " + std::to_string(dataType) + ", which the model does not know");
  if (width < 0) mProblems.push_back("a port of width " + std::to_string(width));
  buffer.dataBytes = width > 0 ? static_cast<size_t>(width) * static_cast<size_t>(size) : 0;
  const size_t total = kGuardBytes + (buffer.dataBytes + 7) / 8 * 8 + kGuardBytes;
  buffer.words = std::make_unique<std::uint64_t[]>(total / 8);
  // The pattern goes over everything first, then the data part is zeroed; the other order would
  // wipe out the zeros.
  std::memset(buffer.words.get(), kGuard, total);
  std::memset(buffer.data(), 0, buffer.dataBytes);
  return buffer;
}

void BlockRecord::bindStorage() {
  // Sample times: as many entries as the block declared; the first keeps what it holds.
  mSampleTimeCount = ssGetNumSampleTimes(&mS) > 1 ? ssGetNumSampleTimes(&mS) : 1;
  if (mSampleTimeCount > 1) {
    auto periods = std::make_unique<real_T[]>(static_cast<size_t>(mSampleTimeCount));
    auto offsets = std::make_unique<real_T[]>(static_cast<size_t>(mSampleTimeCount));
    // Copied before the moves below free the old arrays. The record's pointers have to be set
    // again afterwards, or they would refer to freed memory.
    periods[0] = mPeriods[0];
    offsets[0] = mOffsets[0];
    mPeriods = std::move(periods);
    mOffsets = std::move(offsets);
    mTaskIds = std::make_unique<int_T[]>(static_cast<size_t>(mSampleTimeCount));
    mS.stInfo.sampleTimes = mPeriods.get();
    mS.stInfo.offsetTimes = mOffsets.get();
    mS.stInfo.sampleTimeTaskIDs = mTaskIds.get();
  }
  // Work vectors: exactly what the block declared (none: no storage).
  if (ssGetNumPWork(&mS) > 0) mPWork = std::make_unique<void*[]>(static_cast<size_t>(ssGetNumPWork(&mS)));
  // make_unique zeroes the entries, so work vectors start at 0. With nothing declared, the record
  // gets a null pointer.
  if (ssGetNumIWork(&mS) > 0) mIWork = std::make_unique<int_T[]>(static_cast<size_t>(ssGetNumIWork(&mS)));
  if (ssGetNumRWork(&mS) > 0) mRWork = std::make_unique<real_T[]>(static_cast<size_t>(ssGetNumRWork(&mS)));
  mS.work.pWork = mPWork.get();
  mS.work.iWork = mIWork.get();
  mS.work.rWork = mRWork.get();

  // Ports: the widths and types the block left open take the wiring's.
  const size_t inputCount = static_cast<size_t>(ssGetNumInputPorts(&mS) > 0 ? ssGetNumInputPorts(&mS) : 0);
  const size_t outputCount = static_cast<size_t>(ssGetNumOutputPorts(&mS) > 0 ? ssGetNumOutputPorts(&mS) : 0);
  // Surplus ports are reported here and left unbound, as the loops below stop at the wired count.
  if (inputCount > mSpec.inputs.size()) mProblems.push_back("the block declared more input ports than the model wired");
  if (outputCount > mSpec.outputs.size()) mProblems.push_back("the block declared more output ports than the model wired");
  mInputBuffers.clear();
  mOutputBuffers.clear();
  mInputPtrs.assign(mSpec.inputs.size(), {});
  for (size_t p = 0; p < inputCount && p < mSpec.inputs.size(); ++p) {
    ssInputPortInfo& info = mInputs[p];
    // Open widths and types are settled before the buffer is made, since its size depends on both:
    // an open port wired with 3 doubles gets 24 bytes.
    if (info.width == DYNAMICALLY_SIZED) info.width = mSpec.inputs[p].width;
    if (info.dataTypeId == DYNAMICALLY_TYPED) info.dataTypeId = mSpec.inputs[p].dataType;
    mInputBuffers.push_back(makeBuffer(info.width, info.dataTypeId));
    // This address stays good when mInputBuffers grows, because moving a Buffer hands over its
    // heap block without relocating it.
    unsigned char* data = mInputBuffers.back().data();
    info.signal.vect = data;
    // Element pointers for the blocks that read their inputs element by element (doubles only).
    if (info.dataTypeId == SS_DOUBLE) {
      for (int i = 0; i < info.width; ++i) mInputPtrs[p].push_back(reinterpret_cast<const real_T*>(data) + i);
    }
    // Taken after the last push_back, which may move the list's storage. For types other than
    // double the list is empty.
    info.signal.ptrs = mInputPtrs[p].data();
  }
  for (size_t p = 0; p < outputCount && p < mSpec.outputs.size(); ++p) {
    ssOutputPortInfo& info = mOutputs[p];
    if (info.width == DYNAMICALLY_SIZED) info.width = mSpec.outputs[p].width;
    if (info.dataTypeId == DYNAMICALLY_TYPED) info.dataTypeId = mSpec.outputs[p].dataType;
    mOutputBuffers.push_back(makeBuffer(info.width, info.dataTypeId));
    info.signalVect = mOutputBuffers.back().data();
  }
}

int BlockRecord::inputWidth(int port) const { return mInputs[static_cast<size_t>(port)].width; }
int BlockRecord::outputWidth(int port) const { return mOutputs[static_cast<size_t>(port)].width; }

// at() throws for a port without a buffer, which includes every port before bindStorage has run.
void* BlockRecord::inputBytes(int port) { return mInputBuffers.at(static_cast<size_t>(port)).data(); }
void* BlockRecord::outputBytes(int port) { return mOutputBuffers.at(static_cast<size_t>(port)).data(); }

std::vector<double> BlockRecord::outputValues(int port) {
  // The bytes are read as doubles, so this suits only ports whose settled type is SS_DOUBLE.
  const double* values = output(port);
  return std::vector<double>(values, values + outputWidth(port));
}

// Covers just the buffers made so far, so the result is true before bindStorage.
bool BlockRecord::guardsIntact() const {
  for (const auto& buffer : mInputBuffers) {
    if (!buffer.guardsIntact()) return false;
  }
  for (const auto& buffer : mOutputBuffers) {
    if (!buffer.guardsIntact()) return false;
  }
  return true;
}

}  // namespace VornTest
