// Sources and commands that record what the acquisition service does with them, shared by the
// acquisition tests.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "infrastructure/acquisition/Acquisition.h"
#include "infrastructure/acquisition/AcquisitionBuffer.h"

namespace VornTest {

// What the step did, in order: "source <object path> @<time>" and "command <id> @<time>".
inline std::vector<std::string>& stepLog() {
  static std::vector<std::string> log;
  return log;
}

// A source that logs each update and answers a set value as its last sample.
class RecordingSource : public Vorn::AcquisitionSource {
 public:
  explicit RecordingSource(const char* name, double last = 0.0) : lastValue(last) { EXPECT_EQ(setName(Name(name)), STATUS_SUCCESS); }
  Status update(const unsigned long long& time) override {
    stepLog().push_back("source " + std::string(getName().getObjectPath().get()) + " @" + std::to_string(time));
    return STATUS_FAILURE;  // the step does not look at it
  }
  Status getLastSample(double& value) override {
    value = lastValue;
    return STATUS_SUCCESS;
  }
  double lastValue;
};

// A command that logs its run and answers a chosen status; counts its destructions.
class RecordingCommand : public Vorn::DataAcquisition::AcquisitionCommand {
 public:
  explicit RecordingCommand(int commandId, Status answer = STATUS_SUCCESS, bool deleteWhenRun = true)
      : id(commandId), status(answer) {
    autoDelete = deleteWhenRun;
  }
  ~RecordingCommand() override { destroyed().fetch_add(1, std::memory_order_relaxed); }
  Status body(U64 time) override {
    stepLog().push_back("command " + std::to_string(id) + " @" + std::to_string(time));
    return status;
  }
  static std::atomic<int>& destroyed() {
    static std::atomic<int> count{0};
    return count;
  }
  int id;
  Status status;
};

// A service of the test's own whose execute runs the command at the step's time, as a plug-in's
// does.
class StepService : public Vorn::Acquisition {
 public:
  Status execute(Vorn::ProcessingItem* item) override {
    return static_cast<Vorn::DataAcquisition::AcquisitionCommand*>(item)->run(getStepTime());
  }
};

// A sample buffer whose requested capacity the test can read.
template <class S>
class InspectedBuffer : public Vorn::AcquisitionBuffer<S> {
 public:
  Integer requestedCapacity() const { return this->capacity; }
};

}  // namespace VornTest
