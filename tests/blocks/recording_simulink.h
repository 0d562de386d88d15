// RecordingSimulink: a Simulink implementation that logs every call a block makes, with its
// arguments ("setInputPortWidth(0, 1)", "setErrorStatus(\"text\")"), and answers it from
// another Simulink object (typically a SimulinkCode over a test record) or, without one, with
// empty values (0, null, "", STATUS_SUCCESS).
//
// BoundBlock<Block> binds a block to any Simulink object directly, without the hook (whose
// factory the process's first block fixes), so a test can watch the block's calls.
#pragma once

#include <string>
#include <vector>

#include "blocks/simulink/Simulink.h"

namespace BlocksTest {

class RecordingSimulink final : public Simulink {
 public:
  explicit RecordingSimulink(Simulink* answers = nullptr) : mAnswers(answers) {}

  const std::vector<std::string>& calls() const { return mCalls; }
  void clear() { mCalls.clear(); }
  // What setParameterCount answers, in place of the other object's answer.
  void setParameterCountResult(Status result) {
    mParameterCountResult = result;
    mParameterCountSet = true;
  }

  String getPath() const override;
  void setErrorStatus(const char* message) override;
  void printMessage(const char* message) override;
  void printWarning(const char* message) override;
  Status setParameterCount(Integer count) override;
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
  void log(const char* operation, const std::vector<std::string>& arguments = {}) const;

  Simulink* mAnswers;
  Status mParameterCountResult = STATUS_SUCCESS;
  bool mParameterCountSet = false;
  mutable std::vector<std::string> mCalls;
};

template <class Block>
class BoundBlock : public Block {
 public:
  void bind(Simulink* simulink) { this->simulink = simulink; }
};

}  // namespace BlocksTest
