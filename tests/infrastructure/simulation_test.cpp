// Simulation objects and runs: terminating and stopping a run through its reflected fields on
// the root's deferred-delegates thread (hooks, analysis, the notice to the parent), groups of
// runs, result paths and files, the simulation's derived values, and the descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/Descriptors.h"
#include "infrastructure/parameter_model/TypedParameter.h"
#include "infrastructure/simulation/Preset.h"
#include "infrastructure/simulation/Result.h"
#include "infrastructure/simulation/Run.h"
#include "infrastructure/simulation/Simulation.h"
#include "platform/base/Command.h"
#include "platform/base/Log.h"
#include "tests/infrastructure/deferred_call.h"
#include "tests/infrastructure/runs_root.h"
#include "tests/support/test_support.h"

namespace {

std::string str(const String& value) { return std::string(value.get(), static_cast<size_t>(value.getCount())); }

using VornTest::RunsRoot;

// A run whose hooks record their calls (and the thread they ran on) and succeed, unless told
// to fail.
class RecordingRun : public Run {
 public:
  std::vector<std::string> calls;
  std::vector<std::thread::id> threads;
  std::string failing;
  const Result* analysed = nullptr;

 protected:
  Status onTerminating() override { return record("onTerminating"); }
  Status onTerminated() override { return record("onTerminated"); }
  Status onStopping() override { return record("onStopping"); }
  Status onAnalyzing(const Result* data) override {
    analysed = data;
    return record("onAnalyzing");
  }

 private:
  Status record(const char* hook) {
    calls.push_back(hook);
    threads.push_back(std::this_thread::get_id());
    return failing == hook ? STATUS_FAILURE : STATUS_SUCCESS;
  }
};

// Makes an analysis under the result it is given.
class RecordingAnalyzer : public ResultAnalyzer {
 public:
  inline static int destroyed = 0;
  explicit RecordingAnalyzer(int* calls, bool fail = false) : mCalls(calls), mFail(fail) {}
  ~RecordingAnalyzer() override { ++destroyed; }
  Status analyze(const Result* result, const Analysis*& analysis) override {
    ++*mCalls;
    if (mFail) return STATUS_FAILURE;
    analysis = result->createChildObject<Analysis>(Name("analysis"), result);
    return STATUS_SUCCESS;
  }

 private:
  int* mCalls;
  bool mFail;
};

// Records the notices that reach it.
class Listener : public Object {
 public:
  Status onNotify(Object* source) override {
    sources.push_back(source);
    return STATUS_SUCCESS;
  }
  std::vector<const Object*> sources;
};

class RunControl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.started);
    listener = root.createChildObject<Listener>(Name("owner"));
  }

  template <class T = RecordingRun>
  T* makeRun(const char* name, Object* parent = nullptr) {
    return (parent != nullptr ? parent : listener)->createChildObject<T>(Name(name));
  }

  Result* makeResults(::Run* run, bool analyse) {
    Result* result = root.createChildObject<Result>(Name(std::string(str(run->getName().getShortName()) + "_result").c_str()));
    result->performAnalysis = analyse;
    run->results = result;
    return result;
  }

  std::pair<Status, std::string> command(std::vector<std::string> words) {
    List<String> list;
    for (const std::string& word : words) list.pushBackItem(String(word.c_str()));
    String answer;
    const Status status = Commands::run(list, answer);
    return {status, str(answer)};
  }

  RunsRoot root;
  Listener* listener = nullptr;
};

TEST_F(RunControl, ATerminatedRunRanItsHooksOnTheDelegatesThreadAnalysedItsResultsAndNotifiedItsParent) {
  RecordingRun* run = makeRun("run");
  Result* results = makeResults(run, true);
  int analyses = 0;
  RecordingAnalyzer::destroyed = 0;
  run->setAnalyzer(std::make_unique<RecordingAnalyzer>(&analyses));
  EXPECT_EQ(run->terminate(), STATUS_SUCCESS);
  EXPECT_EQ(run->state, Order::COMPLETED);
  EXPECT_EQ(run->calls, (std::vector<std::string>{"onTerminating", "onAnalyzing", "onTerminated"}));
  for (const std::thread::id& thread : run->threads) EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(run->analysed, results);
  EXPECT_EQ(analyses, 1);
  EXPECT_EQ(RecordingAnalyzer::destroyed, 1);
  EXPECT_EQ(run->getAnalyzer(), nullptr);
  ASSERT_NE(results->analysis.get(), nullptr);
  EXPECT_EQ(results->analysis->results.get(), results);
  EXPECT_EQ(listener->sources, (std::vector<const Object*>{run}));
  // Completed: a second termination calls nothing.
  EXPECT_EQ(run->terminate(), STATUS_SUCCESS);
  EXPECT_EQ(run->calls.size(), 3u);
  EXPECT_EQ(listener->sources.size(), 1u);
}

TEST_F(RunControl, AnAlreadyCompletedRunSucceedsWithoutCallingAHook) {
  RecordingRun* run = makeRun("run");
  run->state = Order::COMPLETED;
  EXPECT_EQ(command({"set", str(run->getName().toString()), "terminated", "1"}).first, STATUS_SUCCESS);
  EXPECT_TRUE(run->calls.empty());
  EXPECT_TRUE(listener->sources.empty());
}

TEST_F(RunControl, WithoutPerformAnalysisTheAnalyserIsNeitherUsedNorReleased) {
  RecordingRun* run = makeRun("run");
  Result* results = makeResults(run, false);
  int analyses = 0;
  run->setAnalyzer(std::make_unique<RecordingAnalyzer>(&analyses));
  EXPECT_EQ(run->terminate(), STATUS_SUCCESS);
  EXPECT_EQ(run->calls, (std::vector<std::string>{"onTerminating", "onTerminated"}));
  EXPECT_EQ(analyses, 0);
  EXPECT_NE(run->getAnalyzer(), nullptr);
  EXPECT_EQ(results->analysis.get(), nullptr);
  // Without results nothing is analysed either.
  RecordingRun* bare = makeRun("bare");
  bare->setAnalyzer(std::make_unique<RecordingAnalyzer>(&analyses));
  EXPECT_EQ(bare->terminate(), STATUS_SUCCESS);
  EXPECT_EQ(bare->calls, (std::vector<std::string>{"onTerminating", "onTerminated"}));
  EXPECT_EQ(analyses, 0);
}

TEST_F(RunControl, ABaseRunCompletesReportsItsTerminatingHookAndNeitherAnalysesNorNotifies) {
  ::Run* run = makeRun<::Run>("run");
  makeResults(run, true);
  int analyses = 0;
  run->setAnalyzer(std::make_unique<RecordingAnalyzer>(&analyses));
  VornTest::LogCapture log;
  EXPECT_EQ(run->terminate(), STATUS_SUCCESS);
  EXPECT_EQ(run->state, Order::COMPLETED);
  EXPECT_TRUE(log.contains("onTerminating(), function Status Run::setTerminated(const bool &), "
                           "file Common/Infrastructure/Run, line 65"))
      << ::testing::PrintToString(log.texts());
  EXPECT_EQ(analyses, 0);
  EXPECT_TRUE(listener->sources.empty());
  // The base stop fails its hook too, behind a successful stop().
  EXPECT_EQ(run->stop(), STATUS_SUCCESS);
  EXPECT_TRUE(log.contains("onStopping(), function Status Run::setStopped(const bool &), "
                           "file Common/Infrastructure/Run, line 86"));
}

TEST_F(RunControl, EachFailingHookIsReportedWithItsCheckAndLineAndEndsTheTermination) {
  const struct {
    const char* failing;  // the hook that fails, or "analyzer"
    const char* check;
    int line;
    std::vector<std::string> calls;
    bool notified;
  } cases[] = {
      {"onTerminating", "onTerminating()", 65, {"onTerminating"}, false},
      {"onAnalyzing", "onAnalyzing(data)", 69, {"onTerminating", "onAnalyzing"}, false},
      {"analyzer", "analyzer->analyze(data, item)", 73, {"onTerminating", "onAnalyzing"}, false},
      {"onTerminated", "onTerminated()", 80, {"onTerminating", "onAnalyzing", "onTerminated"}, false},
      {"onStopping", "onStopping()", 86, {"onStopping"}, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    RecordingRun* run = makeRun(("run" + std::to_string(index++)).c_str());
    makeResults(run, true);
    int analyses = 0;
    run->setAnalyzer(std::make_unique<RecordingAnalyzer>(&analyses, std::string(c.failing) == "analyzer"));
    run->failing = c.failing;
    VornTest::LogCapture log;
    const bool stopping = std::string(c.failing) == "onStopping";
    EXPECT_EQ(stopping ? run->stop() : run->terminate(), STATUS_SUCCESS);
    EXPECT_TRUE(log.contains(std::string(c.check) + ", function")) << ::testing::PrintToString(log.texts());
    EXPECT_TRUE(log.contains("file Common/Infrastructure/Run, line " + std::to_string(c.line)));
    EXPECT_EQ(run->calls, c.calls);
    EXPECT_EQ(!listener->sources.empty(), c.notified);
    // A termination that failed still leaves the run completed; a stop changes no state.
    EXPECT_EQ(run->state, stopping ? Order::WAITING : Order::COMPLETED);
    // A failed analyser stays with the run for a later attempt.
    if (std::string(c.failing) == "analyzer") {
      EXPECT_NE(run->getAnalyzer(), nullptr);
    }
  }
}

TEST_F(RunControl, WritingFalseToTerminatedTerminatesAndTheFieldStillReadsFalse) {
  RecordingRun* run = makeRun("run");
  const std::string name = str(run->getName().toString());
  EXPECT_EQ(command({"set", name, "terminated", "false"}).first, STATUS_SUCCESS);
  EXPECT_EQ(run->state, Order::COMPLETED);
  EXPECT_EQ(run->calls, (std::vector<std::string>{"onTerminating", "onTerminated"}));
  EXPECT_NE(command({"get", name, "terminated"}).second.find("\"Boolean\":false"), std::string::npos);
  EXPECT_EQ(command({"set", name, "stopped", "0"}).first, STATUS_SUCCESS);
  EXPECT_EQ(run->calls.back(), "onStopping");
  EXPECT_NE(command({"get", name, "stopped"}).second.find("\"Boolean\":false"), std::string::npos);
}

TEST_F(RunControl, StopRunsItsHookOnTheCallingThread) {
  RecordingRun* run = makeRun("run");
  EXPECT_EQ(run->stop(), STATUS_SUCCESS);
  ASSERT_EQ(run->calls, (std::vector<std::string>{"onStopping"}));
  EXPECT_EQ(run->threads[0], std::this_thread::get_id());
  EXPECT_EQ(run->state, Order::WAITING);
}

TEST_F(RunControl, ANameWithAQuoteAndABlankStaysOneWordAndNoOtherObjectChanges) {
  RecordingRun* plain = makeRun("x");
  RecordingRun* odd = makeRun("x\" terminated 1 \"y z");
  ASSERT_EQ(root.getObject(odd->getName()), odd);
  EXPECT_EQ(odd->terminate(), STATUS_SUCCESS);
  EXPECT_EQ(odd->state, Order::COMPLETED);
  EXPECT_EQ(plain->state, Order::WAITING);
  EXPECT_TRUE(plain->calls.empty());
  EXPECT_EQ(odd->stop(), STATUS_SUCCESS);
  EXPECT_TRUE(plain->calls.empty());
  EXPECT_EQ(odd->calls.back(), "onStopping");
}

TEST_F(RunControl, TerminateCalledOnTheDelegatesThreadRunsItsCommandThere) {
  RecordingRun* run = makeRun("run");
  std::thread::id delegatesThread;
  ASSERT_TRUE(VornTest::DeferredCall::run(root.getDelegates(), [&] {
    delegatesThread = std::this_thread::get_id();
    EXPECT_EQ(run->terminate(), STATUS_SUCCESS);
  }));
  EXPECT_EQ(run->state, Order::COMPLETED);
  ASSERT_EQ(run->threads.size(), 2u);
  EXPECT_EQ(run->threads[0], delegatesThread);
}

TEST_F(RunControl, ARunDeletedWhileItsCommandWaitsIsNotTouchedAfterTheWait) {
  RecordingRun* run = makeRun("gone");
  const std::string name = str(run->getName().toString());
  std::atomic<bool> started{false};
  // Holds the delegates thread until the run's command is queued behind it, then deletes the
  // run, as a remote "delete" queued earlier would.
  std::thread deleter([&] {
    VornTest::DeferredCall::run(root.getDelegates(), [&] {
      started = true;
      for (int i = 0; i < 20000 && root.getDelegates().getCount() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      root.deleteObject(run);
    });
  });
  for (int i = 0; i < 20000 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(started);
  VornTest::LogCapture log;
  EXPECT_EQ(run->terminate(), STATUS_SUCCESS);
  deleter.join();
  EXPECT_EQ(root.getObject(Name(name.c_str())), nullptr);
  EXPECT_TRUE(log.contains("Writing terminated of the run " + name + " failed")) << ::testing::PrintToString(log.texts());
}

TEST_F(RunControl, ARunOutsideARootWithDelegatesIsLeftAsItIs) {
  RecordingRun loose;
  VornTest::LogCapture log;
  EXPECT_EQ(loose.terminate(), STATUS_SUCCESS);
  EXPECT_EQ(loose.state, Order::WAITING);
  EXPECT_TRUE(log.contains("is not terminated")) << ::testing::PrintToString(log.texts());
}

TEST_F(RunControl, AGroupFollowsOnlyItsLastRunAndPassesItsNoticeOnAsTheSource) {
  Runs* group = makeRun<Runs>("group");
  RecordingRun* first = makeRun("first", group);
  RecordingRun* last = makeRun("last", group);
  group->list.pushBackItem(first);
  group->list.pushBackItem(last);
  EXPECT_EQ(first->terminate(), STATUS_SUCCESS);
  EXPECT_EQ(first->state, Order::COMPLETED);
  EXPECT_EQ(group->state, Order::WAITING);
  EXPECT_TRUE(listener->sources.empty());
  EXPECT_EQ(last->terminate(), STATUS_SUCCESS);
  EXPECT_EQ(group->state, Order::COMPLETED);
  EXPECT_EQ(listener->sources, (std::vector<const Object*>{group}));
  // The group itself has nothing to execute or terminate.
  Runs* idle = makeRun<Runs>("idle");
  EXPECT_EQ(idle->execute(), STATUS_SUCCESS);
  EXPECT_EQ(idle->terminate(), STATUS_SUCCESS);
  EXPECT_EQ(idle->state, Order::WAITING);
}

TEST_F(RunControl, AnEmptyGroupChangesNothingWhenNotified) {
  Runs* group = makeRun<Runs>("group");
  group->state = Order::RUNNING;
  RecordingRun* stray = makeRun("stray");
  EXPECT_EQ(group->onNotify(stray), STATUS_SUCCESS);
  EXPECT_EQ(group->onNotify(nullptr), STATUS_SUCCESS);
  EXPECT_EQ(group->state, Order::RUNNING);
  EXPECT_TRUE(listener->sources.empty());
}

// ---- results ----

class DataPath : public ::testing::Test {
 protected:
  void TearDown() override { Path::setDataPath(mSaved); }
  Path mSaved = Path::getDataPath();
};

TEST_F(DataPath, AResultPathJoinsTheDataFolderResultsTheParentAndTheResult) {
  const struct {
    const char* data;
    const char* parent;
    const char* result;
    const char* path;
  } cases[] = {
      {"/data", "run1", "result1", "/data/Results/run1/result1"},
      {"/data/", "run1", "result1", "/data/Results/run1/result1"},
      {"", "run1", "result1", "Results/run1/result1"},
      {"/data", "..", "result1", ""},
      {"/data", "run1", ".", ""},
      {"/data", "run1", "..", ""},
      {"/data", "run1", "..result", "/data/Results/run1/..result"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.parent) + "/" + c.result);
    RunsRoot root;
    Path::setDataPath(Path(c.data));
    Object* parent = root.createChildObject<Object>(Name(c.parent));
    Result* result = parent->createChildObject<Result>(Name(c.result));
    ASSERT_EQ(str(result->getName().getShortName()), c.result);
    VornTest::LogCapture log;
    EXPECT_EQ(str(result->getPath()), c.path);
    EXPECT_EQ(log.contains("has no path"), std::string(c.path).empty());
  }
}

TEST(Results, APathAddedTwiceIsKeptOnceAndLoggedBothTimes) {
  const bool developer = Log::isDeveloperLogEnabled();
  Log::setDeveloperLogEnabled(true);
  Result result;
  VornTest::LogCapture log;
  result.addFile(Path("/data/b.mat"));
  result.addFile(Path("/data/a.mat"));
  result.addFile(Path("/data/b.mat"));
  Log::setDeveloperLogEnabled(developer);
  ASSERT_EQ(result.files.getCount(), 2);
  EXPECT_EQ(str(result.files.getBegin()[0]), "/data/a.mat");
  EXPECT_EQ(str(result.files.getBegin()[1]), "/data/b.mat");
  EXPECT_EQ(log.count("Added /data/b.mat"), 2u);
  EXPECT_EQ(log.count("Added /data/a.mat"), 1u);
}

// ---- simulations ----

TEST(Simulations, TheDurationComesFromADoubleParameterOnly) {
  RunsRoot root;
  Simulation* simulation = root.createChildObject<Simulation>(Name("simulation"));
  simulation->duration = 4;
  EXPECT_EQ(simulation->getDuration(), 4);
  auto* seconds = root.createChildObject<TypedParameter<double>>(Name("seconds"));
  seconds->value = 12.5;
  simulation->durationParameter = seconds;
  EXPECT_EQ(simulation->getDuration(), 12.5);
  auto* single = root.createChildObject<TypedParameter<float>>(Name("single"));
  single->value = 7;
  simulation->durationParameter = single;
  EXPECT_EQ(simulation->getDuration(), 4);
  simulation->durationParameter = root.createChildObject<ParameterGroup>(Name("group"));
  EXPECT_EQ(simulation->getDuration(), 4);
}

TEST(Simulations, TheTextFallsBackToTheShortNameAndTheOutermostSimulationGivesTheDelay) {
  RunsRoot root;
  Object* folder = root.createChildObject<Object>(Name("folder"));
  Simulation* outer = folder->createChildObject<Simulation>(Name("outer"));
  Simulation* middle = outer->createChildObject<Simulation>(Name("middle"));
  Simulation* inner = middle->createChildObject<Simulation>(Name("inner"));
  outer->acquisitionDelay = 0.25;
  middle->acquisitionDelay = 1;
  inner->acquisitionDelay = 2;
  EXPECT_EQ(inner->getAcquisitionDelay(), 0.25);
  EXPECT_EQ(outer->getAcquisitionDelay(), 0.25);
  Simulation alone;
  alone.acquisitionDelay = 3;
  EXPECT_EQ(alone.getAcquisitionDelay(), 3);

  EXPECT_EQ(str(inner->getText()), "inner");
  inner->setText(String("Step response"));
  EXPECT_EQ(str(inner->getText()), "Step response");
}

TEST(Simulations, TheOperationsOfAConcreteSimulationFailInTheBase) {
  const Simulation simulation;
  EXPECT_EQ(simulation.run(nullptr, nullptr, String(), nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(simulation.start(true), STATUS_FAILURE);
  EXPECT_EQ(simulation.startStep(1), STATUS_FAILURE);
  EXPECT_EQ(simulation.startTest(), STATUS_FAILURE);
  EXPECT_EQ(simulation.stop(), STATUS_FAILURE);
  EXPECT_EQ(simulation.openEditor(), STATUS_FAILURE);
  EXPECT_EQ(simulation.setParameters(nullptr), STATUS_FAILURE);
  EXPECT_EQ(simulation.updateVariables(nullptr), STATUS_FAILURE);
  simulation.onPostSimulation();
  EXPECT_FALSE(Result().performAnalysis);
  EXPECT_FALSE(::Run().stopped);
  EXPECT_FALSE(::Run().terminated);
}

// ---- descriptors ----

TEST(SimulationDescriptors, FieldsTypesFlagsAndSettersAsDeclared) {
  const struct {
    const char* type;
    const char* super;
    std::vector<std::pair<std::string, std::string>> fields;  // own fields with their types
    std::vector<std::string> transient;
    std::vector<std::string> withSetter;
  } cases[] = {
      {"Category", "Object", {{"names", "ListSet<String>"}}, {}, {}},
      {"Categories", "Object", {{"items", "List<Link<Category>>"}}, {}, {}},
      {"Parametrizable",
       "Object",
       {{"inherited", "Link<Parametrizable>"}, {"parameters", "Link<Parameters>"}, {"categories", "Link<Categories>"}},
       {},
       {}},
      {"Preset", "Parametrizable", {{"text", "String"}, {"parameters", "Link<Parameters>"}}, {}, {}},
      {"Presets", "Object", {{"presets", "List<Link<Preset>>"}}, {}, {}},
      {"Analysis", "Object", {{"results", "Link<Result>"}, {"comment", "String"}}, {}, {}},
      {"Result",
       "Object",
       {{"files", "ListSet<Path>"},
        {"simulation", "Link<Simulation>"},
        {"analysisTemplatePath", "String"},
        {"run", "Link<Run>"},
        {"analysis", "Link<Analysis>"}},
       {},
       {}},
      {"Run",
       "Order",
       {{"results", "Link<Result>"},
        {"preset", "Link<Preset>"},
        {"comment", "String"},
        {"terminated", "Boolean"},
        {"stopped", "Boolean"}},
       {"terminated", "stopped"},
       {"terminated", "stopped"}},
      {"Runs", "Run", {{"list", "List<Link<Run>>"}}, {}, {}},
      {"Simulation",
       "Parametrizable",
       {{"result", "Link<Result>"},
        {"duration", "F64"},
        {"acquisitionDelay", "F64"},
        {"stimuliDelay", "F64"},
        {"irregular", "Boolean"},
        {"presetParameters", "Link<Presets>"},
        {"postParameters", "Link<Parameters>"},
        {"durationParameter", "Link<Parameter>"},
        {"measurements", "List<Link<Measurement>>"},
        {"variables", "Link<Variables>"},
        {"text", "String"},
        {"vistrelPath", "String"},
        {"ioEnabled", "Boolean"}},
       {"ioEnabled"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const Descriptor* type = Descriptors::get(String(c.type));
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->getSuperclass(), nullptr);
    EXPECT_EQ(str(type->getSuperclass()->getName().toString()), c.super);
    EXPECT_TRUE(type->structureType);
    EXPECT_TRUE(type->obsoleteVersions.getCount() == 0);
    std::vector<std::pair<std::string, std::string>> own;
    const Descriptor::FieldMap& fields = type->getFields();
    for (Integer i = 0; i < fields.getCount(); ++i) {
      const Field& field = fields.getValueAt(i);
      const Descriptor* fieldType = field.getType();
      own.emplace_back(str(field.getName()), fieldType != nullptr ? str(fieldType->getClassName()) : "?");
      const std::string name = str(field.getName());
      const auto has = [&](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), name) != names.end();
      };
      EXPECT_EQ(field.transient == 1, has(c.transient)) << name;
      EXPECT_EQ(field.getSetCallback() != nullptr, has(c.withSetter)) << name;
    }
    auto expected = c.fields;
    std::sort(expected.begin(), expected.end());
    std::sort(own.begin(), own.end());
    EXPECT_EQ(own, expected);
  }
}

TEST(SimulationDescriptors, APresetsOwnParametersFieldIsFoundBeforeTheInheritedOne) {
  RunsRoot root;
  Preset* preset = root.createChildObject<Preset>(Name("preset"));
  Parameters* values = root.createChildObject<Parameters>(Name("values"));
  Parameters* inheritedValues = root.createChildObject<Parameters>(Name("inheritedValues"));
  preset->parameters = values;
  preset->Parametrizable::parameters = inheritedValues;
  Link<Parameters> linked;
  ASSERT_EQ(preset->getFieldInstance(String("parameters"),
                                     Instance(&linked, DescriptorHelper<Link<Parameters>>::getDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(linked.get(), values);
  EXPECT_EQ(preset->getParameters().get(), values);
}

}  // namespace
