// An S-function block's record as a generated model lays one out, and the model's side of the
// S-function protocol on it.
//
// ModelRecord is the model's own record: its error slot (which the information record of every
// block points at, so a block's error lands in the model) and its time. BlockRecord is one
// block's record in it: the dialog parameters in the model's [rows, columns, values...] form, the
// sample time the model writes before the block registers, the port records the model wired
// (exactly as many as the wiring names, so a block that declares more ports writes out of
// bounds, which the address sanitizer reports), and, once the block has declared its sizes, the
// sample-time, work and port storage the model allocates for what it declared. Widths and data
// types a block leaves to the model (-1) take the wiring's; every port buffer holds width
// elements of its data type between guard bytes, which guardsIntact() checks.
//
// Each of the model's calls goes through the method the block's entry point installed, and is
// skipped when the entry point installed none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/simulink/simstruc.h"

namespace VornTest {

// The size in bytes of one element of a built-in data type (0 double ... 8 boolean); 0 for any
// other id.
int elementSize(int dataTypeId);

// How the model wires a port: the width and the data type it gives the port when the block
// leaves them to the model.
struct PortWiring {
  int width = 1;
  int dataType = SS_DOUBLE;
};

struct BlockSpec {
  void (*entry)(SimStruct*) = nullptr;  // the block's registration (its entry point)
  std::vector<std::vector<double>> parameters;
  std::vector<PortWiring> inputs;
  std::vector<PortWiring> outputs;
  std::string name = "S-Function";
  std::string path = "test_model/S-Function";
  double period = 5.0e-5;  // the sample time the model writes before the block registers
  double offset = 0.0;
};

class ModelRecord {
 public:
  ModelRecord();
  ModelRecord(const ModelRecord&) = delete;
  ModelRecord& operator=(const ModelRecord&) = delete;

  SimStruct* S() { return &mRoot; }
  RTWSfcnInfo* sfcnInfo() { return &mInfo; }
  // The model's error slot, which every block's errors land in.
  const char_T* errorStatus() const { return mRoot.errorStatus; }
  real_T time() const { return mTime; }
  void advance(real_T step) { mTime += step; }

 private:
  SimStruct mRoot{};
  RTWSfcnInfo mInfo{};
  real_T mTime = 0.0;
};

class BlockRecord {
 public:
  // Dialog parameters: one value; a text, one character code per value; a row of values.
  static std::vector<double> real(double value) { return {1.0, 1.0, value}; }
  static std::vector<double> text(const std::string& value);
  static std::vector<double> list(const std::vector<double>& values);

  // A block of the model, not registered yet.
  BlockRecord(ModelRecord& model, BlockSpec spec);
  // A block alone in a model of its own, registered, its sizes and sample times declared and its
  // ports bound: the given widths resolve the -1 widths of its (double) ports.
  BlockRecord(void (*registration)(SimStruct*), std::vector<std::vector<double>> parameters,
              std::vector<int> inputWidths, std::vector<int> outputWidths);
  BlockRecord(const BlockRecord&) = delete;
  BlockRecord& operator=(const BlockRecord&) = delete;
  ~BlockRecord();

  SimStruct* S() { return &mS; }
  const char_T* modelError() const { return mModel->errorStatus(); }

  // ---- the model's calls, in the order it makes them ----

  void registerBlock();  // the entry point
  void initializeSizes();
  // Allocates the sample-time, work and port storage for what the block declared.
  void bindStorage();
  void initializeSampleTimes();
  void startBlock();  // mdlStart
  void initializeConditions();
  // mdlStart, then (unless it set an error status) mdlInitializeConditions.
  void start();
  void outputs(int tid = 0);
  void update(int tid = 0);
  void terminate();

  // ---- what the model sees ----

  int inputWidth(int port) const;
  int outputWidth(int port) const;
  // A port's buffer; valid from bindStorage() on.
  void* inputBytes(int port);
  void* outputBytes(int port);
  template <class T>
  T* input(int port) {
    return static_cast<T*>(inputBytes(port));
  }
  template <class T>
  T* output(int port) {
    return static_cast<T*>(outputBytes(port));
  }
  double* input(int port = 0) { return input<double>(port); }
  double* output(int port = 0) { return output<double>(port); }
  std::vector<double> outputValues(int port);
  // The sample times the block's record holds after its calls.
  double period(int index = 0) const { return mPeriods[static_cast<size_t>(index)]; }
  double offset(int index = 0) const { return mOffsets[static_cast<size_t>(index)]; }
  int sampleTimeCount() const { return mSampleTimeCount; }
  // True while no guard byte around any port buffer was written.
  bool guardsIntact() const;
  // What the model could not do as the block declared (more ports than it wired, a port of an
  // unknown type or a negative width); empty when all went well.
  const std::vector<std::string>& problems() const { return mProblems; }

 private:
  struct Buffer {
    std::unique_ptr<std::uint64_t[]> words;  // guard, elements, guard: 8-byte aligned
    size_t dataBytes = 0;
    unsigned char* data() const;
    bool guardsIntact() const;
  };
  Buffer makeBuffer(int width, int dataType);
  void fill();
  void call(void (*method)(SimStruct*));
  void call(void (*method)(SimStruct*, int_T), int tid);

  std::unique_ptr<ModelRecord> mOwnModel;  // a block alone in a model of its own
  ModelRecord* mModel;
  BlockSpec mSpec;
  SimStruct mS{};
  ssBlkInfo2 mInfo2{};
  std::vector<const mxArray*> mParamPtrs;
  std::unique_ptr<ssInputPortInfo[]> mInputs;
  std::unique_ptr<ssOutputPortInfo[]> mOutputs;
  std::unique_ptr<real_T[]> mPeriods;
  std::unique_ptr<real_T[]> mOffsets;
  std::unique_ptr<int_T[]> mTaskIds;
  int mSampleTimeCount = 1;
  std::unique_ptr<void*[]> mPWork;
  std::unique_ptr<int_T[]> mIWork;
  std::unique_ptr<real_T[]> mRWork;
  std::vector<Buffer> mInputBuffers;
  std::vector<Buffer> mOutputBuffers;
  std::vector<std::vector<const real_T*>> mInputPtrs;
  std::vector<std::string> mProblems;
};

}  // namespace VornTest
