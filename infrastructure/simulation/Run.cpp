/*
 * Ends and stops runs by way of commands. terminate() and stop() write a reflected field through a
 * "set" command, and the field's custom setter does the work: setTerminated() calls the hooks of
 * the derived class, has the result analysed when asked to, and notifies the parent. A Runs list
 * takes over the state of its last run from that notification and passes it on. The state is
 * COMPLETED from the start of a termination, which keeps it from running twice.
 */
#include "infrastructure/simulation/Run.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/processing/DeferredDelegates.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/Root.h"
#include "infrastructure/simulation/Preset.h"
#include "infrastructure/simulation/Simulation.h"
#include "platform/base/Command.h"
#include "platform/base/Log.h"
#include "platform/base/Thread.h"

namespace {

const char kSource[] = "Common/Infrastructure/Run";
const char kSetTerminated[] = "Status Run::setTerminated(const bool &)";

Status report(const char* expression, const char* function, int line) {
  return Log::report(STATUS_FAILURE, expression, function, kSource, line);
}

// Whether the calling thread is the one that runs delegates' work (its processing thread, or
// the thread it handed its work to): a command posted there would wait for itself.
bool runsOnThreadOf(DeferredDelegates& delegates) {
  Thread* const current = Thread::getCurrentThread();
  BaseCircularProcessor* const processor = current != nullptr ? current->getAsCircularProcessor() : nullptr;
  // The events are compared instead of the threads, so a thread that took over the work is
  // recognised too. Without the null test, two missing events would count as a match.
  Event* const work = delegates.getProcessor().getNewEvent();
  return processor != nullptr && work != nullptr && processor->getNewEvent() == work;
}

}  // namespace

// ---- Run ----

const bool Run::registrator = Run::getClassDescriptor() != nullptr;

const Descriptor* Run::getDescriptor() const { return getClassDescriptor(); }

Run& Run::operator=(const Run& other) {
  if (this == &other) return *this;
  Order::operator=(other);
  terminated = other.terminated;
  stopped = other.stopped;
  results = other.results;
  preset = other.preset;
  mergedParameters = other.mergedParameters;
  simulation = other.simulation;
  comment = other.comment;
  return *this;
}

// The defaults refuse. A run class that does not override onTerminating() fails at the first step
// of setTerminated(); onAnalyzing() matters only for a result with performAnalysis set.
Status Run::onTerminating() { return STATUS_FAILURE; }
Status Run::onTerminated() { return STATUS_FAILURE; }
Status Run::onStopping() { return STATUS_FAILURE; }
Status Run::onAnalyzing(const Result*) { return STATUS_FAILURE; }

// Deferred, so the hooks run on the thread of the root's delegates; stop() below hands its command
// to Commands::run directly.
Status Run::terminate() { return writeCommandField("terminated", true); }

Status Run::stop() { return writeCommandField("stopped", false); }

// Returns success in every case; a command that failed is only logged, so callers cannot tell from
// the status.
Status Run::writeCommandField(const char* field, bool deferred) {
  // Words, not a line: the name stays one word whatever it holds (quotes, blanks).
  // A copy: the run may be deleted while its command waits its turn, so nothing of it is read
  // after the command ran.
  const String runName = name.toString();
  List<String> command;
  command.pushBackItem(String("set"));
  command.pushBackItem(runName);
  command.pushBackItem(String(field));
  command.pushBackItem(String("1"));
  String answer;
  Status status = STATUS_SUCCESS;
  if (!deferred) {
    status = Commands::run(command, answer);
  } else {
    Objects* const top = getRoot();
    RootObjects* const root = top != nullptr ? top->editAs<RootObjects>() : nullptr;
    // dynamic_cast keeps null as null, so the one test below covers a run without a root, a root
    // of another type and one that is no Root.
    Root* const owner = dynamic_cast<Root*>(root);
    if (owner == nullptr) {
      Log::error("The run %0 is not terminated: it is in no root with deferred delegates", name);
      return STATUS_SUCCESS;
    }
    DeferredDelegates& delegates = owner->getDelegates();
    status = runsOnThreadOf(delegates) ? Commands::run(command, answer)
                                       : DeferredCommands::run(&delegates, command, answer);
  }
  // Uses runName, not name, because the run may be gone by now.
  if (status != STATUS_SUCCESS) Log::error("Writing %0 of the run %1 failed: %2", String(field), runName, answer);
  return STATUS_SUCCESS;
}

// The written value is ignored: any write terminates the run. Completion is recorded in state, not
// in the field written.
Status Run::setTerminated(const bool&) {
  if (state == COMPLETED) return STATUS_SUCCESS;
  // Set before the hooks, so a write made from inside one of them returns at once. It is not taken
  // back when a step fails, so a later write does not try again.
  state = COMPLETED;
  if (onTerminating() != STATUS_SUCCESS) return report("onTerminating()", kSetTerminated, 65);
  if (Result* data = results.get() != nullptr ? editResults() : nullptr; data != nullptr && data->performAnalysis) {
    if (onAnalyzing(data) != STATUS_SUCCESS) return report("onAnalyzing(data)", kSetTerminated, 69);
    if (analyzer != nullptr) {
      const Analysis* item = nullptr;
      if (analyzer->analyze(data, item) != STATUS_SUCCESS) {
        return report("analyzer->analyze(data, item)", kSetTerminated, 73);
      }
      // item is still null when the analyzer hands back nothing, and the link is assigned that as
      // well.
      data->analysis = item;
      // An analyzer serves for one successful analysis; after a failure it is kept.
      analyzer.reset();
    }
  }
  // Follows the analysis, so an override can already read data->analysis.
  if (onTerminated() != STATUS_SUCCESS) return report("onTerminated()", kSetTerminated, 80);
  // The parent's answer is dropped: its failure does not fail the termination.
  if (Object* owner = parent.isEmpty() ? nullptr : parent.edit()) (void)owner->onNotify(this);
  // Whatever the hooks or the parent did to state, it ends as COMPLETED.
  state = COMPLETED;
  return STATUS_SUCCESS;
}

Status Run::setStopped(const bool&) {
  if (onStopping() != STATUS_SUCCESS) return report("onStopping()", "Status Run::setStopped(const bool &)", 86);
  return STATUS_SUCCESS;
}

const Descriptor* Run::getClassDescriptor() {
  return ClassDescriptor<Run>::get("Run", &Order::getClassDescriptor, [](Descriptor& d) {
    d.addField("results", VORN_FIELD_PLACE(Run, results));
    d.addField("preset", VORN_FIELD_PLACE(Run, preset));
    d.addField("comment", VORN_FIELD_PLACE(Run, comment));
    if (Field* field = d.addField("terminated", VORN_FIELD_PLACE(Run, terminated))) {
      field->transient = 1;
      // Sends writes of the field to setTerminated(), which is how the command of terminate()
      // takes effect.
      field->setCustomSetter<bool, Run>(&Run::setTerminated);
    }
    if (Field* field = d.addField("stopped", VORN_FIELD_PLACE(Run, stopped))) {
      field->transient = 1;
      field->setCustomSetter<bool, Run>(&Run::setStopped);
    }
  });
}

// ---- Runs ----

const bool Runs::registrator = Runs::getClassDescriptor() != nullptr;

const Descriptor* Runs::getDescriptor() const { return getClassDescriptor(); }

Status Runs::execute() { return STATUS_SUCCESS; }

// Writes no command, unlike a single run; the list's state follows its last run through
// onNotify().
Status Runs::terminate() { return STATUS_SUCCESS; }

Status Runs::onNotify(Object* source) {
  // Without this test the index below would be -1.
  if (list.getCount() == 0) return STATUS_SUCCESS;
  const Run* last = list[list.getCount() - 1].get();
  // Only the last run counts: in a list of three, the ends of the first two change nothing here.
  if (last == nullptr || source != last) return STATUS_SUCCESS;
  state = last->state;
  // Passes the list itself as the source, not the run that ended.
  return Object::onNotify(this);
}

const Descriptor* Runs::getClassDescriptor() {
  return ClassDescriptor<Runs>::get("Runs", &Run::getClassDescriptor, [](Descriptor& d) {
    d.addField("list", VORN_FIELD_PLACE(Runs, list));
  });
}
