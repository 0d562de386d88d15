// Runs: one execution of a simulation with its results, an order of four states. Writing the
// reflected field "terminated" (or "stopped") runs the termination (or the stop): the hooks of
// the concrete run class, the analysis of the results, the notice to the parent. The base
// class's hooks fail; no concrete run class exists here.
//
// terminate() has the field written on the root's deferred-delegates thread (on that thread
// itself when called there) and stop() on the calling thread; both answer success whatever the
// command did, as their callers expect: failures show in the log.
#pragma once

#include <memory>

#include "infrastructure/parameter_model/Order.h"
#include "infrastructure/parameter_model/Parameters.h"
#include "infrastructure/simulation/Result.h"

namespace ModelClasses {
struct Members;  // the class list, which points at every member
}  // namespace ModelClasses

class Preset;
class Simulation;

class Run : public Order {
 public:
  Run() = default;
  Run(const Run&) = delete;
  // The run's members as values or re-linked, through no setter: no hook, analysis or notice
  // runs. The analyser stays this run's own: each run frees its own once.
  Run& operator=(const Run& other);

  const Descriptor* getDescriptor() const override;
  ~Run() override = default;
  Status stop() override;
  Status terminate() override;

  const Result* getResults() const { return results.get(); }
  // The results ready for writing (itself, or its edited version); null without results or
  // when they can be neither written nor edited.
  Result* editResults() { return results.edit(); }
  // The analyser of the results, used once when the run terminates, then released.
  void setAnalyzer(std::unique_ptr<ResultAnalyzer> item) { analyzer = std::move(item); }
  const ResultAnalyzer* getAnalyzer() const { return analyzer.get(); }

  // "Run" (superclass "Order"): "results", "preset", "comment", "terminated" and "stopped"
  // (transient, setters setTerminated and setStopped).
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  bool terminated = false;
  bool stopped = false;
  Link<Result> results;
  Link<Preset> preset;
  Link<Parameters> mergedParameters;  // not reflected
  Link<Simulation> simulation;        // not reflected
  String comment;

 protected:
  // The hooks of a concrete run; each fails here.
  virtual Status onTerminating();
  virtual Status onTerminated();
  virtual Status onStopping();
  virtual Status onAnalyzing(const Result* data);

 private:
  friend struct ModelClasses::Members;

  // A completed run stays as it is. Otherwise: completed, onTerminating, the analysis when the
  // results ask for one, onTerminated, then the parent notified. The value is not looked at.
  Status setTerminated(const bool& value);
  // onStopping; nothing else changes. The value is not looked at.
  Status setStopped(const bool& value);
  // The field written with "1" through the text command "set", on the delegates thread or
  // here; answers success.
  Status writeCommandField(const char* field, bool deferred);

  std::unique_ptr<ResultAnalyzer> analyzer;
};

// A group of runs that follows its last one.
class Runs : public Run {
 public:
  Runs() = default;

  const Descriptor* getDescriptor() const override;
  ~Runs() override = default;
  // Nothing to do for the group itself: 0.
  Status execute() override;
  Status terminate() override;
  // From the last run of list: its state taken over and the notice passed to the parent with
  // the group as source (the parent's answer returned). From anything else, or with an empty
  // list: 0, nothing changed.
  Status onNotify(Object* source) override;

  // "Runs" (superclass "Run"): "list".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  List<Link<Run>> list;
};
