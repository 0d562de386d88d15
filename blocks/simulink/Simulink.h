// Simulink: every block's view of the model that hosts it, one object per block instance, and
// Simulink::Function, the base class of every block.
//
// The operations of both classes are called across a boundary that another implementation may
// be compiled on (the modelling tool's adapter library implements Simulink and calls the blocks'
// virtual operations): their order and their signatures are the binary contract, so nothing is
// inserted, removed or reordered here. Simulink has no virtual destructor (its destructor is
// protected): no Simulink object is ever destroyed through the interface.
//
// Port and index arguments count from 0. Data type ids are the model's built-in ids (0 double,
// 1 single, 2 int8, 3 uint8, 4 int16, 5 uint16, 6 int32, 7 uint32, 8 boolean); -1 as a type or a
// width leaves it to the model. A port's buffer holds width elements of its data type.
#pragma once

#include "platform/base/BasicTypes.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"

class Simulink {
 public:
  class Function;

  virtual String getPath() const = 0;
  // Only the pointer is kept: the text must outlive the run (a literal, or text the block owns
  // for its whole life).
  virtual void setErrorStatus(const char* message) = 0;
  virtual void printMessage(const char* message) = 0;
  virtual void printWarning(const char* message) = 0;
  // STATUS_FAILURE stops the block's size declaration.
  virtual Status setParameterCount(Integer count) = 0;
  virtual void setParametersNotTunable() = 0;
  virtual void setParameterNotTunable(Integer index) = 0;
  virtual F64 getParameter(Integer index) const = 0;
  virtual String getStringParameter(Integer index) const = 0;
  // The parameter's values inside the model's own array: no copy, no length.
  virtual F64* getListParameter(Integer index) const = 0;
  virtual void setContinuousSampleTime() = 0;
  virtual void setInheritedSampleTime() = 0;
  virtual void setSampleTime(Integer index, F64 period, F64 offset) = 0;
  virtual void setInputPortCount(Integer count) = 0;
  virtual void setOutputPortCount(Integer count) = 0;
  virtual void setInputPortWidth(Integer port, Integer width) = 0;
  virtual void setInputPortWidth(Integer port) = 0;  // the model decides
  virtual void setOutputPortWidth(Integer port, Integer width) = 0;
  virtual void setOutputPortWidth(Integer port) = 0;  // the model decides
  virtual void setInputPortDataType(Integer port, Integer typeId) = 0;
  virtual void setOutputPortDataType(Integer port, Integer typeId) = 0;
  // The typed and the raw port accessors give the same address.
  virtual const void* getInputPortRaw(Integer port) = 0;
  virtual const F64* getInputPort(Integer port) = 0;
  virtual void* getOutputPortRaw(Integer port) = 0;
  virtual F64* getOutputPort(Integer port) = 0;
  virtual Integer getInputPortCount() = 0;
  virtual Integer getOutputPortCount() = 0;
  virtual void setRTWString(const String& name, const String& value) = 0;
  virtual void setRTWValue(const String& name, const Integer& value) = 0;
  virtual void setRTWValue(const String& name, const F64& value) = 0;
  virtual void setNumPWork(Integer count) = 0;
  virtual void setPWork(const String& name) = 0;
  virtual Integer getOutputPortWidth(Integer port) = 0;
  virtual Integer getInputPortWidth(Integer port) = 0;
  virtual Integer getOutputPortDataType(Integer port) = 0;
  virtual Integer getInputPortDataType(Integer port) = 0;

 protected:
  ~Simulink() = default;
};

// The base of every block. The block object lives in its record's user-data slot from the end
// of its creation until the model's terminate call deletes it; the Simulink object it is bound
// to is never deleted (it outlives the block).
class Simulink::Function {
 public:
  Function() : simulink(nullptr) {}
  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;

  // The virtual operations, in their binding order; the defaults do nothing.
  virtual ~Function();
  virtual bool getRtwEnabled() const;  // false
  // Binds the block to its record through the hook's factory (null when the hook has none).
  virtual void initializeSimulink(void* S);
  virtual void initializeSizes();
  virtual void initializeSampleTimes();
  virtual void initializeConditions();
  virtual void start();
  virtual void output(int tid);
  virtual void update(int tid);
  virtual void initializeRTW();
  virtual void terminate();
  virtual void setInputPortWidth(Integer port, Integer width);
  virtual void setOutputPortWidth(Integer port, Integer width);

  Simulink* getSimulink() const { return simulink; }

 protected:
  Simulink* simulink;
};
