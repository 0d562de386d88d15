// SimulinkCode: the Simulink interface over the record that the model's generated code builds
// for one S-function block. It keeps only the record's address; the model owns the record, and
// every operation is a read or a write of its members (no caching, no allocation, no check of
// indices: ports, parameters and sample times must stay within what the block declared and the
// model allocated). Only getStringParameter allocates, for its result.
//
// Creating the adaptor writes the defaults every block starts from, whatever the model wrote
// there: one sample time, no states, no work vectors, no modes, no zero crossings, and the
// option word 2 (the whole word replaced).
//
// On the target, messages and warnings are not shown anywhere.
#pragma once

#include "blocks/simulink/Simulink.h"
#include "platform/simulink/simstruc.h"

class SimulinkCode final : public Simulink {
 public:
  explicit SimulinkCode(void* S);

  String getPath() const override;
  void setErrorStatus(const char* message) override;
  void printMessage(const char* message) override;
  void printWarning(const char* message) override;
  Status setParameterCount(Integer count) override;  // 0, whatever the count
  void setParametersNotTunable() override;
  void setParameterNotTunable(Integer index) override;
  F64 getParameter(Integer index) const override;
  String getStringParameter(Integer index) const override;
  F64* getListParameter(Integer index) const override;
  void setContinuousSampleTime() override;
  void setInheritedSampleTime() override;
  void setSampleTime(Integer index, F64 period, F64 offset) override;
  void setInputPortCount(Integer count) override;
  void setOutputPortCount(Integer count) override;
  void setInputPortWidth(Integer port, Integer width) override;
  void setInputPortWidth(Integer port) override;
  void setOutputPortWidth(Integer port, Integer width) override;
  void setOutputPortWidth(Integer port) override;
  void setInputPortDataType(Integer port, Integer typeId) override;
  void setOutputPortDataType(Integer port, Integer typeId) override;
  const void* getInputPortRaw(Integer port) override;
  const F64* getInputPort(Integer port) override;
  void* getOutputPortRaw(Integer port) override;
  F64* getOutputPort(Integer port) override;
  Integer getInputPortCount() override;
  Integer getOutputPortCount() override;
  void setRTWString(const String& name, const String& value) override;
  void setRTWValue(const String& name, const Integer& value) override;
  void setRTWValue(const String& name, const F64& value) override;
  void setNumPWork(Integer count) override;
  void setPWork(const String& name) override;
  Integer getOutputPortWidth(Integer port) override;
  Integer getInputPortWidth(Integer port) override;
  Integer getOutputPortDataType(Integer port) override;
  Integer getInputPortDataType(Integer port) override;

 private:
  SimStruct* ss;
};

// A new SimulinkCode over the record S, as a Simulink; null when it cannot be allocated. The
// adaptor lives until the process ends (it is never deleted, and stays reachable).
Simulink* getSimulinkInterface(void* S);
