/*
 * Each override logs its call as text and then passes it to mAnswers, or falls back to an empty
 * value when there is none. Because the entry is made first, it stands in the log before the
 * answering object acts on the call. The number and quoted helpers fix the text that tests compare
 * with. Only setParameterCount can be made to answer differently from the object behind it.
 */
#include "tests/blocks/recording_simulink.h"

#include <charconv>

namespace BlocksTest {

namespace {

std::string number(F64 value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}
std::string number(Integer value) { return std::to_string(value); }
// Null is logged without quotes, which keeps it apart from an empty text logged as "". The test
// for null must come first, because a std::string may not be built from a null pointer. Quotes
// inside the text are not escaped.
std::string quoted(const char* text) { return text != nullptr ? "\"" + std::string(text) + "\"" : "null"; }
std::string quoted(const String& text) { return quoted(text.get()); }

}  // namespace

// The arguments 0 and 1 of setInputPortWidth become "setInputPortWidth(0, 1)"; an empty list gives
// "getPath()". It is const, with mCalls mutable, so that the const getters can log too.
void RecordingSimulink::log(const char* operation, const std::vector<std::string>& arguments) const {
  std::string call = std::string(operation) + "(";
  for (size_t i = 0; i < arguments.size(); ++i) call += (i > 0 ? ", " : "") + arguments[i];
  mCalls.push_back(call + ")");
}

String RecordingSimulink::getPath() const {
  log("getPath");
  return mAnswers != nullptr ? mAnswers->getPath() : String();
}

void RecordingSimulink::setErrorStatus(const char* message) {
  // Without an answering object this entry is the only trace of the error.
  log("setErrorStatus", {quoted(message)});
  if (mAnswers != nullptr) mAnswers->setErrorStatus(message);
}

void RecordingSimulink::printMessage(const char* message) {
  log("printMessage", {quoted(message)});
  if (mAnswers != nullptr) mAnswers->printMessage(message);
}

void RecordingSimulink::printWarning(const char* message) {
  log("printWarning", {quoted(message)});
  if (mAnswers != nullptr) mAnswers->printWarning(message);
}

Status RecordingSimulink::setParameterCount(Integer count) {
  log("setParameterCount", {number(count)});
  // The count is forwarded even when a result was preset, so the answering object still takes it
  // and only the returned status differs.
  const Status answer = mAnswers != nullptr ? mAnswers->setParameterCount(count) : Status(STATUS_SUCCESS);
  // A separate flag is needed because STATUS_SUCCESS is also a result a test may force, over a
  // failure from the other object.
  return mParameterCountSet ? mParameterCountResult : answer;
}

void RecordingSimulink::setParametersNotTunable() {
  log("setParametersNotTunable");
  if (mAnswers != nullptr) mAnswers->setParametersNotTunable();
}

void RecordingSimulink::setParameterNotTunable(Integer index) {
  log("setParameterNotTunable", {number(index)});
  if (mAnswers != nullptr) mAnswers->setParameterNotTunable(index);
}

F64 RecordingSimulink::getParameter(Integer index) const {
  log("getParameter", {number(index)});
  return mAnswers != nullptr ? mAnswers->getParameter(index) : 0.0;
}

String RecordingSimulink::getStringParameter(Integer index) const {
  log("getStringParameter", {number(index)});
  return mAnswers != nullptr ? mAnswers->getStringParameter(index) : String();
}

F64* RecordingSimulink::getListParameter(Integer index) const {
  log("getListParameter", {number(index)});
  // The pointer is handed on as it came, so the list stays the answering object's.
  return mAnswers != nullptr ? mAnswers->getListParameter(index) : nullptr;
}

void RecordingSimulink::setContinuousSampleTime() {
  log("setContinuousSampleTime");
  if (mAnswers != nullptr) mAnswers->setContinuousSampleTime();
}

void RecordingSimulink::setInheritedSampleTime() {
  log("setInheritedSampleTime");
  if (mAnswers != nullptr) mAnswers->setInheritedSampleTime();
}

void RecordingSimulink::setSampleTime(Integer index, F64 period, F64 offset) {
  // Index 0, period 0.1 and offset 0.0 are logged as "setSampleTime(0, 0.1, 0)".
  log("setSampleTime", {number(index), number(period), number(offset)});
  if (mAnswers != nullptr) mAnswers->setSampleTime(index, period, offset);
}

void RecordingSimulink::setInputPortCount(Integer count) {
  log("setInputPortCount", {number(count)});
  if (mAnswers != nullptr) mAnswers->setInputPortCount(count);
}

void RecordingSimulink::setOutputPortCount(Integer count) {
  log("setOutputPortCount", {number(count)});
  if (mAnswers != nullptr) mAnswers->setOutputPortCount(count);
}

void RecordingSimulink::setInputPortWidth(Integer port, Integer width) {
  log("setInputPortWidth", {number(port), number(width)});
  if (mAnswers != nullptr) mAnswers->setInputPortWidth(port, width);
}

void RecordingSimulink::setInputPortWidth(Integer port) {
  // Shares its name with the two-argument form; the log tells them apart by the number of
  // arguments.
  log("setInputPortWidth", {number(port)});
  if (mAnswers != nullptr) mAnswers->setInputPortWidth(port);
}

void RecordingSimulink::setOutputPortWidth(Integer port, Integer width) {
  log("setOutputPortWidth", {number(port), number(width)});
  if (mAnswers != nullptr) mAnswers->setOutputPortWidth(port, width);
}

void RecordingSimulink::setOutputPortWidth(Integer port) {
  log("setOutputPortWidth", {number(port)});
  if (mAnswers != nullptr) mAnswers->setOutputPortWidth(port);
}

void RecordingSimulink::setInputPortDataType(Integer port, Integer typeId) {
  log("setInputPortDataType", {number(port), number(typeId)});
  if (mAnswers != nullptr) mAnswers->setInputPortDataType(port, typeId);
}

void RecordingSimulink::setOutputPortDataType(Integer port, Integer typeId) {
  log("setOutputPortDataType", {number(port), number(typeId)});
  if (mAnswers != nullptr) mAnswers->setOutputPortDataType(port, typeId);
}

const void* RecordingSimulink::getInputPortRaw(Integer port) {
  // Only the port is logged, not the address returned, so the text is the same from run to run.
  log("getInputPortRaw", {number(port)});
  return mAnswers != nullptr ? mAnswers->getInputPortRaw(port) : nullptr;
}

const F64* RecordingSimulink::getInputPort(Integer port) {
  log("getInputPort", {number(port)});
  return mAnswers != nullptr ? mAnswers->getInputPort(port) : nullptr;
}

void* RecordingSimulink::getOutputPortRaw(Integer port) {
  log("getOutputPortRaw", {number(port)});
  // The block writes straight into the answering object's memory; values stored through this
  // pointer do not appear in the log.
  return mAnswers != nullptr ? mAnswers->getOutputPortRaw(port) : nullptr;
}

F64* RecordingSimulink::getOutputPort(Integer port) {
  log("getOutputPort", {number(port)});
  return mAnswers != nullptr ? mAnswers->getOutputPort(port) : nullptr;
}

Integer RecordingSimulink::getInputPortCount() {
  log("getInputPortCount");
  // The count set earlier is not remembered here: with no answering object this is 0 even after
  // setInputPortCount(2).
  return mAnswers != nullptr ? mAnswers->getInputPortCount() : 0;
}

Integer RecordingSimulink::getOutputPortCount() {
  log("getOutputPortCount");
  return mAnswers != nullptr ? mAnswers->getOutputPortCount() : 0;
}

void RecordingSimulink::setRTWString(const String& name, const String& value) {
  log("setRTWString", {quoted(name), quoted(value)});
  if (mAnswers != nullptr) mAnswers->setRTWString(name, value);
}

void RecordingSimulink::setRTWValue(const String& name, const Integer& value) {
  log("setRTWValue", {quoted(name), number(value)});
  if (mAnswers != nullptr) mAnswers->setRTWValue(name, value);
}

void RecordingSimulink::setRTWValue(const String& name, const F64& value) {
  // A whole F64 looks like an Integer in the log: 2.0 and 2 both end as 2, so the entry does not
  // show which overload was called.
  log("setRTWValue", {quoted(name), number(value)});
  if (mAnswers != nullptr) mAnswers->setRTWValue(name, value);
}

void RecordingSimulink::setNumPWork(Integer count) {
  log("setNumPWork", {number(count)});
  if (mAnswers != nullptr) mAnswers->setNumPWork(count);
}

void RecordingSimulink::setPWork(const String& name) {
  log("setPWork", {quoted(name)});
  if (mAnswers != nullptr) mAnswers->setPWork(name);
}

Integer RecordingSimulink::getOutputPortWidth(Integer port) {
  log("getOutputPortWidth", {number(port)});
  // As with the counts, a width set through this object is known only to the answering object.
  return mAnswers != nullptr ? mAnswers->getOutputPortWidth(port) : 0;
}

Integer RecordingSimulink::getInputPortWidth(Integer port) {
  log("getInputPortWidth", {number(port)});
  return mAnswers != nullptr ? mAnswers->getInputPortWidth(port) : 0;
}

Integer RecordingSimulink::getOutputPortDataType(Integer port) {
  log("getOutputPortDataType", {number(port)});
  return mAnswers != nullptr ? mAnswers->getOutputPortDataType(port) : 0;
}

Integer RecordingSimulink::getInputPortDataType(Integer port) {
  log("getInputPortDataType", {number(port)});
  return mAnswers != nullptr ? mAnswers->getInputPortDataType(port) : 0;
}

}  // namespace BlocksTest
