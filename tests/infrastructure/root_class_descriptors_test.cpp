// The class descriptors of the root, session and service classes: what they register as, what a
// new instance holds and runs, set and get with every kind of source, the copies (links, lists,
// sets, a server's stopper), deletion, and the single-value JSON loader over these classes and
// the value types.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

#include "framework/objects/PlaceHolder.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/reflection/InstanceText.h"
#include "framework/serialization/JsonDecoder.h"
#include "framework/serialization/Loaders.h"
#include "infrastructure/AcquisitionSources.h"
#include "tests/infrastructure/root_class_samples.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

// ---- threads of this process ----

int threadCount() {
  DIR* const tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(tasks);
  return count;
}

// The thread count once it is expected, or the last one seen after 10 s: a joined thread may
// linger in the task list for a moment.
int waitForThreads(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int seen = threadCount();
  while (seen != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    seen = threadCount();
  }
  return seen;
}

// The thread count before a test starts threads of its own. A thread started and joined once
// brings up whatever helper thread the runtime adds with the first one (the thread sanitizer
// has one), so that it is counted here already. A joined thread can stay listed in
// /proc/self/task for a moment after the join returns, so the count is taken once two reads
// 20 ms apart agree.
int baseline() {
  static const bool warmed = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int seen = threadCount();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int again = threadCount();
    if (again == seen || std::chrono::steady_clock::now() >= deadline) return again;
    seen = again;
  }
}

// Whether condition holds within 10 s.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int ringSize(const Object* target) {
  int count = 0;
  for (const LinkNode* node = target->links.getNext(); node != &target->links; node = node->getNext()) ++count;
  return count;
}

bool rootThreadRuns(MasterRoot& root) {
  return root.deferredDelegates.getProcessor().isStarted() && !root.deferredDelegates.getProcessor().isClosed();
}

// ---- the table of classes ----

TEST(RootClassDescriptors, EachClassRegistersItsOneGenericDescriptorUnderItsNameAndSuperclass) {
  LogCapture log;
  for (const RootServiceClass& row : kRootServiceClasses) {
    SCOPED_TRACE(row.name);
    const Descriptor* const descriptor = row.descriptor();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(Descriptors::get(row.name), descriptor);
    EXPECT_EQ(std::string(descriptor->getClassName().get()), row.name);
    if (row.superclass == nullptr) {
      EXPECT_EQ(descriptor->getSuperclass(), nullptr);
    } else {
      ASSERT_NE(descriptor->getSuperclass(), nullptr);
      EXPECT_EQ(descriptor->getSuperclass(), Descriptors::get(row.superclass));
    }
    EXPECT_TRUE(descriptor->isGenericDescriptor());
    EXPECT_FALSE(descriptor->isArray() || descriptor->isLink() || descriptor->isNative() || descriptor->canBinarize());
    EXPECT_EQ(descriptor->getTypeSize(), 0u);
    descriptor->deleteInstance(nullptr);

    // A class instance is never converted field by field.
    Made made(row);
    ASSERT_NE(made.get(), nullptr);
    const std::string before = made.json();
    int fields = 0;
    for (Descriptor::Accessor field(descriptor); field.item != nullptr; ++field, ++fields) {
      String text("kept");
      EXPECT_EQ(descriptor->getValue(*field, made.get(), text), STATUS_FAILURE) << field->getName().get();
      EXPECT_EQ(text, "kept");
      EXPECT_EQ(descriptor->setValue(*field, made.get(), String("1")), STATUS_FAILURE) << field->getName().get();
    }
    EXPECT_EQ(made.json(), before);
    if (row.isObject) {
      EXPECT_GT(fields, 0);
    }
  }
  // Of the master root's bases only RootObjects is described.
  EXPECT_EQ(Descriptors::get("BaseMasterRoot"), nullptr);
  EXPECT_EQ(Descriptors::get("Root"), nullptr);
}

// ---- new instances ----

struct Defaults {
  const char* name;
  int threadsStarted;
  std::function<void(void*)> check;
};

void checkPlainObject(const Object& object, bool transient) {
  EXPECT_TRUE(object.getName().getFullName().isEmpty());
  EXPECT_EQ(object.getParent(), nullptr);
  EXPECT_TRUE(object.history.isEmpty());
  EXPECT_EQ(object.transient != 0, transient);
  EXPECT_FALSE(object.placeholder || object.notPersistent || object.locked || object.copyOnWrite || object.versioned);
}

void checkNewMasterRoot(MasterRoot& root) {
  EXPECT_EQ(root.getName().getFullName(), "root");
  EXPECT_TRUE(rootThreadRuns(root));
  EXPECT_TRUE(root.services.isEmpty());
  EXPECT_TRUE(root.nodeSessions.activeSessions.getCount() == 0 && root.nodeSessions.pendingSessions.getCount() == 0);
  EXPECT_FALSE(root.nodeSessions.monitor.isStarted());
  EXPECT_FALSE(root.closedEvent.isSignalled());
  EXPECT_EQ(root.state, 0);
  EXPECT_TRUE(root.pushConnectionsManager.isEmpty());
  EXPECT_FALSE(root.httpServer);
  EXPECT_FALSE(root.sharedMemoryServer);
  EXPECT_EQ(root.signalBlocks.items.getCount(), 0);
  ASSERT_NE(root.acquisitionSources, nullptr);
  EXPECT_EQ(root.acquisitionSources->getItems().getCount(), 0);
  EXPECT_TRUE(root.notificationCenter.isEmpty());
  EXPECT_EQ(root.corvaneWebServerPort, -1);
  EXPECT_TRUE(root.id.isWellFormed());
  EXPECT_FALSE(root.id.isNull());
  EXPECT_FALSE(root.simulationIsRunning.load());
}

const Defaults kDefaults[] = {
    {"NodeSession", 0,
     [](void* p) {
       auto& s = *static_cast<NodeSession*>(p);
       checkPlainObject(s, true);
       EXPECT_EQ(s.id.toString(), "00000000-0000-0000-0000-000000000000");
       EXPECT_EQ(s.creationTime.getSeconds(), DateTime().getSeconds());
       EXPECT_EQ(s.httpPort, 0);
       EXPECT_TRUE(s.processPath.isEmpty());
       EXPECT_EQ(s.processId, 0);
       EXPECT_EQ(s.process.getProcessId(), 0);
       EXPECT_EQ(s.process.getStdOutStream(), nullptr);
       EXPECT_EQ(s.owner, nullptr);
     }},
    {"NodeSessions", 0,
     [](void* p) {
       auto& s = *static_cast<NodeSessions*>(p);
       EXPECT_EQ(s.activeSessions.getCount() + s.pendingSessions.getCount(), 0);
       EXPECT_EQ(s.availablePorts.getCount() + s.unavailablePorts.getCount(), 0);
       EXPECT_FALSE(s.monitor.isStarted());
       EXPECT_EQ(s.monitor.running.get(), 0);
       EXPECT_FALSE(s.monitor.stopping.isSignalled() || s.monitor.restarting.isSignalled());
       EXPECT_EQ(s.monitor.root, nullptr);
       EXPECT_EQ(s.monitor.nodeSessions, &s);  // the monitor knows its registry from the start
       EXPECT_EQ(s.mLock.acquire(0), STATUS_SUCCESS);
       s.mLock.release();
       EXPECT_EQ(s._first + s._count + s.monitor.first + s.monitor.count, 0);
     }},
    {"SignalBlock", 0, [](void* p) { checkPlainObject(*static_cast<SignalBlock*>(p), false); }},
    {"SignalBlocks", 0,
     [](void* p) {
       auto& s = *static_cast<SignalBlocks*>(p);
       EXPECT_EQ(s.items.getCount(), 0);
       EXPECT_EQ(s.names.getCount(), 0);
     }},
    {"SessionRoot", 1,
     [](void* p) {
       auto& root = *static_cast<SessionRoot*>(p);
       checkNewMasterRoot(root);
       EXPECT_TRUE(root.sessionMode);
       EXPECT_EQ(root.httpPort, 2525);
       EXPECT_TRUE(root.nodeSession.isEmpty());
     }},
    {"StandaloneRoot", 0,
     [](void* p) {
       auto& root = *static_cast<StandaloneRoot*>(p);
       EXPECT_FALSE(root.deferredDelegates.getProcessor().isStarted());
       EXPECT_TRUE(root.pushConnectionsManager.isEmpty());
       EXPECT_FALSE(root.httpServer);
       EXPECT_FALSE(root.sharedMemoryServer);
       EXPECT_EQ(root.getPort(), -1);
       EXPECT_EQ(root.getItems().getCount(), 0);
     }},
    {"Service", 0, [](void* p) { checkPlainObject(*static_cast<Service*>(p), false); }},
    {"ServiceInfo", 0,
     [](void* p) {
       auto& info = *static_cast<ServiceInfo*>(p);
       EXPECT_TRUE(info.service.isEmpty() && info.category.isEmpty() && info.description.isEmpty());
       EXPECT_TRUE(info.visible);
       EXPECT_FALSE(info.autorun);
       EXPECT_TRUE(info.firstGet);
       EXPECT_TRUE(info.className.isEmpty());
       EXPECT_TRUE(info.instance.isEmpty());
       EXPECT_FALSE(info.activated);
       EXPECT_EQ(info.plugin, nullptr);
     }},
    {"Plugin", 0,
     [](void* p) {
       auto& plugin = *static_cast<Plugin*>(p);
       checkPlainObject(plugin, true);
       EXPECT_TRUE(plugin.innerName.isEmpty() && plugin.version.isEmpty() && plugin.libPath.isEmpty());
       EXPECT_EQ(plugin.libFileTime.getSeconds(), 0u);
       EXPECT_FALSE(plugin.lib.isLoaded());
       EXPECT_EQ(plugin.services.getCount(), 0);
       EXPECT_EQ(plugin.createInstanceFct, nullptr);
     }},
    {"Services", 0,
     [](void* p) {
       auto& services = *static_cast<Services*>(p);
       checkPlainObject(services, true);
       EXPECT_TRUE(services.mainService.isEmpty());
       EXPECT_TRUE(services.baseFolder.isEmpty() && services.previousListPath.isEmpty());
       EXPECT_EQ(services.plugins.getCount(), 0);
     }},
    {"ServiceLauncherSettings", 0,
     [](void* p) {
       auto& settings = *static_cast<ServiceLauncherSettings*>(p);
       checkPlainObject(settings, false);
       EXPECT_TRUE(settings.serviceToRun.isEmpty() && settings.dataPath.isEmpty());
     }},
    {"Simulation", 0,
     [](void* p) {
       auto& s = *static_cast<Simulation*>(p);
       checkPlainObject(s, false);
       const LinkBase* const links[] = {&s.inherited,      &s.parameters,        &s.categories, &s.presetParameters,
                                        &s.postParameters, &s.durationParameter, &s.variables,  &s.result};
       for (const LinkBase* link : links) {
         EXPECT_TRUE(link->isEmpty());
       }
       EXPECT_EQ(s.measurements.getCount(), 0);
       EXPECT_TRUE(s.vistrelPath.isEmpty() && s.text.isEmpty());
       EXPECT_FALSE(s.ioEnabled || s.irregular);
       EXPECT_EQ(s.duration + s.acquisitionDelay + s.stimuliDelay, 0.0);
     }},
    {"ChildApplication::Server", 0,
     [](void* p) {
       auto& server = *static_cast<ChildApplication::Server*>(p);
       checkPlainObject(server, false);
       EXPECT_TRUE(server.mRunning.load());
       EXPECT_EQ(server.mOwnerProcessId, 0);
       EXPECT_EQ(server.mOwnerProcess.getProcessId(), 0);
       EXPECT_EQ(server.mOwnerProcess.getStdOutStream(), nullptr);
       EXPECT_EQ(server.mStopper, nullptr);
       EXPECT_FALSE(server.getIsRunning());  // no owner process to watch
     }},
    {"ChildApplication::Client", 0,
     [](void* p) { checkPlainObject(*static_cast<ChildApplication::Client*>(p), false); }},
    {"Vorn::DeferredQueueProcessor", 1,
     [](void* p) {
       auto& processor = *static_cast<Vorn::DeferredQueueProcessor*>(p);
       checkPlainObject(processor, false);
       EXPECT_EQ(processor.items.getCount(), 0);
       EXPECT_EQ(processor.items.getFreeCount(), 1024);
       ASSERT_NE(processor.executor, nullptr);
       EXPECT_TRUE(processor.executor->isStarted());
       EXPECT_EQ(&processor.executor->processor, &processor);
     }},
    {"ParameterDefinition", 0,
     [](void* p) {
       auto& definition = *static_cast<ParameterDefinition*>(p);
       checkPlainObject(definition, false);
       EXPECT_TRUE(definition.path.isEmpty());
     }},
    {"MasterRoot", 1, [](void* p) { checkNewMasterRoot(*static_cast<MasterRoot*>(p)); }},
};

TEST(RootClassDescriptors, ANewInstanceHoldsItsDefaultsAndRunsOnlyWhatItsConstructorStarts) {
  static_assert(std::size(kDefaults) == std::size(kRootServiceClasses), "one row per class of the list");
  for (const Defaults& row : kDefaults) {
    SCOPED_TRACE(row.name);
    const int before = baseline();
    {
      Made made(row.name);
      ASSERT_NE(made.get(), nullptr);
      EXPECT_EQ(made.descriptor()->getClassName(), row.name);
      EXPECT_EQ(waitForThreads(before + row.threadsStarted), before + row.threadsStarted);
      row.check(made.get());
    }
    EXPECT_EQ(waitForThreads(before), before);
  }
  // Every master root gets an id of its own.
  Made one("MasterRoot");
  Made other("MasterRoot");
  EXPECT_NE(one.as<MasterRoot>().id, other.as<MasterRoot>().id);
}

// ---- set and get ----

enum class Source { EmptyText, NotJson, SameClass, SameInstance, Unrelated, Number };

struct SetCase {
  const char* what;
  Source source;
};

const SetCase kSetCases[] = {
    {"an empty text", Source::EmptyText},     {"a text that is no JSON", Source::NotJson},
    {"another instance of the class", Source::SameClass}, {"the instance itself", Source::SameInstance},
    {"an unrelated object", Source::Unrelated}, {"a number", Source::Number},
};

class RootClassSet : public ::testing::Test {
 protected:
  LogCapture mLog;  // a root's "state" is read from JSON through a setter that refuses 0
  Targets mTargets;
};

TEST_F(RootClassSet, EveryClassAnswersEachKindOfSourceAndLeavesWhatItRefusesUnchanged) {
  for (const RootServiceClass& row : kRootServiceClasses) {
    const bool copied = row.copy == RootServiceClasses::Copy::Copied;
    for (const SetCase& each : kSetCases) {
      SCOPED_TRACE(std::string(row.name) + " set from " + each.what);
      Made destination(row);
      Made sample(row);
      sample.fill(&mTargets);
      ParameterDefinition unrelated;
      Simulation otherUnrelated;
      I32 number = 7;
      const String empty;
      const String notJson("set me {");
      Instance source;
      Status expected = STATUS_FAILURE;
      switch (each.source) {
        case Source::EmptyText:
          source = textInstance(empty);
          expected = STATUS_SUCCESS;
          break;
        case Source::NotJson:
          source = textInstance(notJson);
          break;
        case Source::SameClass:
          source = sample.instance();
          expected = copied ? STATUS_SUCCESS : STATUS_FAILURE;
          break;
        case Source::SameInstance:
          source = destination.instance();
          expected = copied ? STATUS_SUCCESS : STATUS_FAILURE;
          break;
        case Source::Unrelated:
          // A definition for every class but the definition itself, which gets a simulation.
          source = std::string(row.name) == "ParameterDefinition" ? Instance(&otherUnrelated) : Instance(&unrelated);
          break;
        case Source::Number:
          source = Instance(&number);
          break;
      }
      const std::string destinationBefore = destination.json();
      const std::string sourceBefore = jsonOf(source);
      EXPECT_EQ(destination.descriptor()->set(destination.instance(), source), expected);
      const bool copiedFromSample = each.source == Source::SameClass && expected == STATUS_SUCCESS;
      EXPECT_EQ(destination.json(), copiedFromSample ? sourceBefore : destinationBefore);
      if (each.source != Source::SameInstance) {
        EXPECT_EQ(jsonOf(source), sourceBefore);
      }
    }
  }
}

// The part of a class that its descriptor takes from an instance of a class derived from it;
// nothing from a base or a sibling.
TEST_F(RootClassSet, ADerivedSourceGivesItsBasePartOnlyAndABaseSourceIsRefused) {
  // A service takes the Object part of a queue processor and stays a service.
  Made service("Service");
  Made processor("Vorn::DeferredQueueProcessor");
  processor.fill(&mTargets);
  processor.object()->locked = true;
  const Descriptor* const serviceType = Service::getClassDescriptor();
  EXPECT_EQ(serviceType->set(service.instance(), processor.instance()), STATUS_SUCCESS);
  EXPECT_EQ(service.object()->getDescriptor(), serviceType);
  EXPECT_EQ(service.object()->getName().getFullName(), "root/queue");
  EXPECT_TRUE(service.object()->locked);
  EXPECT_EQ(service.object()->getParent(), &mTargets);
  // A base cannot fill a derived class.
  const std::string processorJson = processor.json();
  EXPECT_EQ(processor.descriptor()->set(processor.instance(), service.instance()), STATUS_FAILURE);
  EXPECT_EQ(processor.json(), processorJson);

  // Parametrizable from a simulation: its three links and the Object part.
  Parametrizable base;
  Made simulation("Simulation");
  simulation.fill(&mTargets);
  EXPECT_EQ(Parametrizable::getClassDescriptor()->set(Instance(&base), simulation.instance()), STATUS_SUCCESS);
  EXPECT_EQ(base.getDescriptor(), Parametrizable::getClassDescriptor());
  EXPECT_EQ(base.inherited.get(), mTargets.inherited);
  EXPECT_EQ(base.parameters.get(), mTargets.parameters);
  EXPECT_EQ(base.categories.get(), mTargets.categories);
  const std::string simulationJson = simulation.json();
  EXPECT_EQ(simulation.descriptor()->set(simulation.instance(), Instance(&base)), STATUS_FAILURE);
  EXPECT_EQ(simulation.json(), simulationJson);

  // The roots copy in neither direction, and both sides stay as they were.
  Made master("MasterRoot");
  Made session("SessionRoot");
  session.fill(&mTargets);
  const std::string masterJson = master.json();
  const std::string sessionJson = session.json();
  EXPECT_EQ(master.descriptor()->set(master.instance(), session.instance()), STATUS_FAILURE);
  EXPECT_EQ(session.descriptor()->set(session.instance(), master.instance()), STATUS_FAILURE);
  EXPECT_EQ(master.json(), masterJson);
  EXPECT_EQ(session.json(), sessionJson);
  EXPECT_TRUE(rootThreadRuns(master.as<MasterRoot>()));
  EXPECT_TRUE(rootThreadRuns(session.as<MasterRoot>()));
}

// A text that breaks off keeps what was read before the break, and the decoder's failure is
// the answer.
TEST_F(RootClassSet, AJsonTextThatBreaksOffKeepsTheFieldsBeforeTheBreak) {
  Made definition("ParameterDefinition");
  const String cut("[{\"version\":1},{\"ParameterDefinition\":{\"path\":\"gains/7\",\"name\":");
  EXPECT_EQ(definition.descriptor()->set(definition.instance(), textInstance(cut)), STATUS_FAILURE);
  EXPECT_EQ(definition.as<ParameterDefinition>().path, "gains/7");

  Made info("ServiceInfo");
  const String cutInfo("[{\"version\":1},{\"ServiceInfo\":{\"service\":\"outputs\",\"visible\":false,\"autorun\":tru");
  EXPECT_EQ(info.descriptor()->set(info.instance(), textInstance(cutInfo)), STATUS_FAILURE);
  EXPECT_EQ(info.as<ServiceInfo>().service, "outputs");
  EXPECT_FALSE(info.as<ServiceInfo>().visible);
  EXPECT_FALSE(info.as<ServiceInfo>().autorun);

  // The refused copy does not refuse text: a root reads its fields from JSON.
  Made root("MasterRoot");
  const String rootText("[{\"version\":1},{\"MasterRoot\":{\"id\":\"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE\"}}]");
  EXPECT_EQ(root.descriptor()->set(root.instance(), textInstance(rootText)), STATUS_SUCCESS);
  EXPECT_EQ(root.as<MasterRoot>().id.toString(), "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
}

TEST_F(RootClassSet, GetWritesTheJsonTextIntoAStringAndNothingElse) {
  for (const RootServiceClass& row : kRootServiceClasses) {
    SCOPED_TRACE(row.name);
    Made made(row);
    made.fill(&mTargets);
    String text("old");
    EXPECT_EQ(made.descriptor()->get(made.instance(), textInstance(text)), STATUS_SUCCESS);
    EXPECT_NE(std::string(text.get()).find(std::string("{\"") + row.name + "\":{"), std::string::npos) << text.get();
    EXPECT_EQ(std::string(text.get()).rfind("old", 0), std::string::npos);
    I32 number = 17;
    EXPECT_EQ(made.descriptor()->get(made.instance(), Instance(&number)), STATUS_FAILURE);
    EXPECT_EQ(number, 17);
  }
}

// ---- copies ----

class RootClassCopy : public ::testing::Test {
 protected:
  Targets mTargets;
};

TEST_F(RootClassCopy, LinksTakeTheSourcesTargetsAndKeepTheirOwners) {
  Made source("Simulation");
  source.fill(&mTargets);
  Made destination("Simulation");
  Simulation& copy = destination.as<Simulation>();
  Result* const earlier = mTargets.createChildObject<Result>(Name("earlier"));
  copy.result = earlier;
  copy.result.setOwner(&copy);
  EXPECT_EQ(destination.descriptor()->set(destination.instance(), source.instance()), STATUS_SUCCESS);
  EXPECT_EQ(copy.result.get(), mTargets.result);
  EXPECT_EQ(copy.result.getOwner(), &copy);
  EXPECT_EQ(ringSize(earlier), 0);           // the copy left its old target's ring
  EXPECT_EQ(ringSize(mTargets.result), 2);  // and joined the new one beside the source's link
  EXPECT_EQ(copy.inherited.get(), mTargets.inherited);
  EXPECT_EQ(copy.durationParameter.get(), mTargets.duration);
  // A target that goes empties the copy's link as well.
  mTargets.deleteObject(mTargets.result);
  mTargets.result = nullptr;
  EXPECT_TRUE(copy.result.isEmpty());
  EXPECT_TRUE(source.as<Simulation>().result.isEmpty());
}

TEST_F(RootClassCopy, ALinkToAPlaceholderStaysOnItWithNoTargetUntilTheObjectComes) {
  Made source("Simulation");
  PlaceHolder* const placeholder = mTargets.createChildObject<PlaceHolder>(Name("later"));
  source.as<Simulation>().result = reinterpret_cast<const Result*>(static_cast<const Object*>(placeholder));
  ASSERT_EQ(source.as<Simulation>().result.get(), nullptr);
  Made destination("Simulation");
  EXPECT_EQ(destination.descriptor()->set(destination.instance(), source.instance()), STATUS_SUCCESS);
  Simulation& copy = destination.as<Simulation>();
  EXPECT_EQ(copy.result.hook, placeholder);
  EXPECT_EQ(copy.result.get(), nullptr);
  // The real object takes the placeholder's links: the copy's among them.
  Result* const real = mTargets.createChildObject<Result>(Name("real"));
  real->links.replacePlaceHolder(placeholder);
  EXPECT_EQ(copy.result.get(), real);
  EXPECT_EQ(source.as<Simulation>().result.get(), real);
}

TEST_F(RootClassCopy, ListsOfLinksAreRebuiltWithoutOwnerAndSetsAreRefilled) {
  Made source("Simulation");
  source.fill(&mTargets);
  for (int i = 0; i < 2; ++i) source.as<Simulation>().measurements[i].setOwner(source.object());
  Made destination("Simulation");
  Simulation& copy = destination.as<Simulation>();
  Measurement* const dropped = mTargets.createChildObject<Measurement>(Name("dropped"));
  copy.measurements.pushBackItem(Link<Measurement>(dropped));
  copy.measurements[0].setOwner(&copy);
  EXPECT_EQ(destination.descriptor()->set(destination.instance(), source.instance()), STATUS_SUCCESS);
  ASSERT_EQ(copy.measurements.getCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(copy.measurements[i].get(), mTargets.measurements[i]);
    EXPECT_EQ(copy.measurements[i].getOwner(), nullptr);
    EXPECT_EQ(ringSize(mTargets.measurements[i]), 2);
  }
  EXPECT_EQ(ringSize(dropped), 0);

  // The registry of signal names: what the destination held is gone, the source's is there.
  Made blocks("SignalBlocks");
  blocks.as<SignalBlocks>().addItem("a", "first", mTargets.blocks[0]);
  blocks.as<SignalBlocks>().addItem("b", "first", mTargets.blocks[1]);
  Made registry("SignalBlocks");
  registry.as<SignalBlocks>().addItem("old", "gone", mTargets.blocks[1]);
  EXPECT_EQ(registry.descriptor()->set(registry.instance(), blocks.instance()), STATUS_SUCCESS);
  SignalBlocks& copied = registry.as<SignalBlocks>();
  EXPECT_FALSE(copied.hasItem("old"));
  EXPECT_TRUE(copied.hasItem("a") && copied.hasItem("b"));
  EXPECT_EQ(copied.names.getCount(), 2);
  String owner;
  copied.getOwner("b", owner);
  EXPECT_EQ(owner, "first");
  ASSERT_EQ(copied.items.getCount(), 2);
  EXPECT_EQ(copied.items[1].get(), mTargets.blocks[1]);
  EXPECT_EQ(ringSize(mTargets.blocks[1]), 2);  // the source's link and the copy's, not the old one
}

TEST_F(RootClassCopy, AServiceDeclarationCopiesItsTenMembers) {
  Made source("ServiceInfo");
  source.fill(nullptr);
  ServiceInfo& from = source.as<ServiceInfo>();
  from.instance = mTargets.service;
  from.firstGet = false;
  from.activated = true;
  from.plugin = mTargets.plugins[0];
  Made destination("ServiceInfo");
  EXPECT_EQ(destination.descriptor()->set(destination.instance(), source.instance()), STATUS_SUCCESS);
  const ServiceInfo& copy = destination.as<ServiceInfo>();
  EXPECT_EQ(copy.service, "inputs");
  EXPECT_EQ(copy.category, "io");
  EXPECT_EQ(copy.description, from.description);
  EXPECT_FALSE(copy.visible);
  EXPECT_TRUE(copy.autorun);
  EXPECT_FALSE(copy.firstGet);
  EXPECT_EQ(copy.className, "AnalogInputs");
  EXPECT_EQ(copy.instance.get(), mTargets.service);
  EXPECT_TRUE(copy.activated);
  EXPECT_EQ(copy.plugin, mTargets.plugins[0]);
  // Activation went through the plug-in, which the copy reaches: asking it again makes nothing.
  EXPECT_EQ(destination.as<ServiceInfo>().get(false), mTargets.service);
}

// A copied server watches the source's owner process, but its stopper and its stop are its own.
TEST_F(RootClassCopy, ACopiedServerKeepsItsOwnStopperAndItsOwnLifetime) {
  const int before = baseline();
  {
    ChildApplication::Server source(static_cast<int>(::getpid()));
    (void)source.setName(Name("source"));
    ASSERT_TRUE(source.getIsRunning());
    Made made("ChildApplication::Server");
    auto& copy = made.as<ChildApplication::Server>();
    ASSERT_EQ(copy.stop(), STATUS_SUCCESS);
    ASSERT_TRUE(eventually([&] { return !copy.mRunning.load(); }));
    ChildApplication::Server::Stopper* const ownStopper = copy.mStopper;
    ASSERT_NE(ownStopper, nullptr);

    EXPECT_EQ(made.descriptor()->set(made.instance(), Instance(&source)), STATUS_SUCCESS);
    EXPECT_EQ(copy.mStopper, ownStopper);
    EXPECT_EQ(copy.getName().getFullName(), "source");
    EXPECT_EQ(copy.mOwnerProcessId, source.mOwnerProcessId);
    EXPECT_EQ(copy.mOwnerProcess.getProcessId(), static_cast<int>(::getpid()));
    EXPECT_TRUE(copy.getIsRunning());

    // The source stops; the copy runs on, and its stopper is still the one it made.
    ASSERT_EQ(source.stop(), STATUS_SUCCESS);
    ASSERT_TRUE(eventually([&] { return !source.getIsRunning(); }));
    EXPECT_TRUE(copy.getIsRunning());
    EXPECT_EQ(copy.mStopper, ownStopper);
    EXPECT_NE(source.mStopper, ownStopper);
    // And the other way round: copying a stopped source stops the copy's flag only.
    ChildApplication::Server running(static_cast<int>(::getpid()));
    EXPECT_EQ(made.descriptor()->set(Instance(&running), made.instance()), STATUS_SUCCESS);
    EXPECT_TRUE(running.getIsRunning());
    EXPECT_EQ(running.mStopper, nullptr);
  }
  // Each stopper was joined once, by the server that made it.
  EXPECT_EQ(waitForThreads(before), before);
}

// Roots, queue processors and registries made, copied where they can be and deleted over and
// over: every thread they start ends, and the sanitizers see nothing freed twice.
TEST_F(RootClassCopy, MakingCopyingAndDeletingJoinsEveryThreadOnce) {
  LogCapture log;
  const int before = baseline();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Made master("MasterRoot");
    Made session("SessionRoot");
    Made standalone("StandaloneRoot");
    Made processor("Vorn::DeferredQueueProcessor");
    Made sessions("NodeSessions");
    ASSERT_EQ(sessions.as<NodeSessions>().monitor.start(25250, 0), STATUS_SUCCESS);
    EXPECT_EQ(waitForThreads(before + 4), before + 4);
    EXPECT_EQ(master.descriptor()->set(master.instance(), session.instance()), STATUS_FAILURE);
    EXPECT_EQ(sessions.descriptor()->set(sessions.instance(), sessions.instance()), STATUS_FAILURE);
    EXPECT_EQ(standalone.descriptor()->set(standalone.instance(), standalone.instance()), STATUS_FAILURE);
    Made source("NodeSession");
    source.fill(&mTargets);
    source.as<NodeSession>().owner = &sessions.as<NodeSessions>();
    ASSERT_EQ(source.as<NodeSession>().process.open(static_cast<int>(::getpid())), STATUS_SUCCESS);
    Made copy("NodeSession");
    EXPECT_EQ(copy.descriptor()->set(copy.instance(), source.instance()), STATUS_SUCCESS);
    EXPECT_EQ(copy.as<NodeSession>().owner, &sessions.as<NodeSessions>());
    EXPECT_TRUE(copy.as<NodeSession>().process.getIsRunning());
    EXPECT_EQ(copy.json(), source.json());
    // The same session as its own source stays as it is.
    EXPECT_EQ(copy.descriptor()->set(copy.instance(), copy.instance()), STATUS_SUCCESS);
    EXPECT_EQ(copy.json(), source.json());
  }
  EXPECT_EQ(waitForThreads(before), before);
}

// ---- deletion ----

TEST(RootClassDelete, DeletingARegistryWithARunningMonitorStopsAndJoinsIt) {
  const Descriptor* const type = NodeSessions::getClassDescriptor();
  const int before = baseline();
  auto* const sessions = static_cast<NodeSessions*>(type->createInstance());
  ASSERT_NE(sessions, nullptr);
  ASSERT_EQ(sessions->monitor.start(25250, 0), STATUS_SUCCESS);
  ASSERT_EQ(waitForThreads(before + 1), before + 1);
  const auto start = std::chrono::steady_clock::now();
  type->deleteInstance(sessions);
  // The monitor waits without a period while nothing is watched: only its stop ends the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(waitForThreads(before), before);
}

TEST(RootClassDelete, ADescriptorDeletesAnObjectOfADerivedClassThroughItsOwnDestructor) {
  const int before = baseline();
  auto* const processor =
      static_cast<Vorn::DeferredQueueProcessor*>(Vorn::DeferredQueueProcessor::getClassDescriptor()->createInstance());
  auto* const session = static_cast<SessionRoot*>(SessionRoot::getClassDescriptor()->createInstance());
  ASSERT_EQ(waitForThreads(before + 2), before + 2);
  // Each descriptor is given the object as its own class sees it.
  Service::getClassDescriptor()->deleteInstance(static_cast<Service*>(processor));
  Object::getClassDescriptor()->deleteInstance(static_cast<Object*>(session));
  EXPECT_EQ(waitForThreads(before), before);
}

// ---- the single-value JSON loader ----

// The JSON of a value, as the serializer writes it for any instance.
template <class T>
String jsonText(const T& value) {
  String text;
  instanceToString(Instance(&value), text);
  return text;
}

// The class's sample written as JSON, then read into a new instance by the loader and by set.
template <class T>
void checkClassLoad(const RootServiceClass& row) {
  SCOPED_TRACE(row.name);
  Made sample(row);
  sample.fill(nullptr);
  const String text(sample.json().c_str());
  Made loaded(row);
  StringStream stream(&text);
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder, T, StreamProvider*>(&stream, loaded.as<T>())), STATUS_SUCCESS);
  EXPECT_EQ(loaded.json(), sample.json());
  Made set(row);
  EXPECT_EQ(set.descriptor()->set(set.instance(), textInstance(text)), STATUS_SUCCESS);
  EXPECT_EQ(set.json(), sample.json());
}

template <class T>
void checkValueLoad(const T& value) {
  const String text = jsonText(value);
  StringStream stream(&text);
  T read{};
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder, T, StreamProvider*>(&stream, read)), STATUS_SUCCESS) << text.get();
  EXPECT_EQ(jsonText(read), text);
}

TEST(RootClassLoader, EachClassReadsItsOwnJsonBack) {
  LogCapture log;  // a root's "state" is read through a setter that refuses 0
#define VORN_CHECK_LOAD(Type, name, superclass, copy) checkClassLoad<Type>(rootServiceClass(name));
  VORN_ROOT_SERVICE_CLASSES(VORN_CHECK_LOAD)
#undef VORN_CHECK_LOAD
}

TEST(RootClassLoader, TheValueTypesReadTheirJsonBackAndANullStreamReadsNothing) {
  checkValueLoad(Path("/opt/bench/data"));
  checkValueLoad(Guid(String("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")));
  checkValueLoad(DateTime(1700000000u));
  checkValueLoad(ObjectPtr());

  ParameterDefinition untouched;
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder, ParameterDefinition, StreamProvider*>(nullptr, untouched)),
            STATUS_FAILURE);
  Path path("kept");
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder, Path, StreamProvider*>(nullptr, path)), STATUS_FAILURE);
  EXPECT_EQ(path, Path("kept"));
}

// A derived object is read as what it is: through the master root's loader, a session root
// takes its class's name and its own field.
TEST(RootClassLoader, AnObjectIsReadAsTheClassItIs) {
  LogCapture log;
  SessionRoot root;
  const String text(
      "[{\"version\":1},{\"SessionRoot\":{\"id\":\"99999999-8888-7777-6666-555555555555\",\"nodeSession\":\"\","
      "\"name\":\"node\"}}]");
  StringStream stream(&text);
  MasterRoot& asMaster = root;
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder, MasterRoot, StreamProvider*>(&stream, asMaster)), STATUS_SUCCESS);
  EXPECT_EQ(root.id.toString(), "99999999-8888-7777-6666-555555555555");
  EXPECT_EQ(root.getName().getFullName(), "node");
}

}  // namespace
