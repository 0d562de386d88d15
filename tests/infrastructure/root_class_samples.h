// Instances of the root, session and service classes with every reflected member away from its
// default, for the descriptor tables and the format round trips. Their links point at the
// objects of a Targets tree; every Targets tree holds the same names, so a sample written from
// one tree reads back, in another, into links of that other tree.
#pragma once

#include <cstring>
#include <string>

#include "framework/objects/Objects.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/Instance.h"
#include "infrastructure/ChildApplication.h"
#include "infrastructure/MasterRoot.h"
#include "infrastructure/NodeSessions.h"
#include "infrastructure/RootServiceClasses.h"
#include "infrastructure/SessionRoot.h"
#include "infrastructure/SignalBlocks.h"
#include "infrastructure/controls/Categories.h"
#include "infrastructure/controls/Measurements.h"
#include "infrastructure/parameter_model/Parameter.h"
#include "infrastructure/parameter_model/ParameterDefinition.h"
#include "infrastructure/parameter_model/Parameters.h"
#include "infrastructure/parameter_model/Variable.h"
#include "infrastructure/processing/DeferredQueueProcessor.h"
#include "infrastructure/services/Plugin.h"
#include "infrastructure/services/Service.h"
#include "infrastructure/services/ServiceInfo.h"
#include "infrastructure/services/ServiceLauncher.h"
#include "infrastructure/services/Services.h"
#include "infrastructure/simulation/Preset.h"
#include "infrastructure/simulation/Result.h"
#include "infrastructure/simulation/Simulation.h"

namespace VornTest {

// The JSON text of an instance, as its descriptor's get writes it.
inline std::string jsonOf(const Instance& instance) {
  String text;
  if (instance.descriptor->get(instance, Instance(&text, DescriptorHelper<String>::getDescriptor())) !=
      STATUS_SUCCESS) {
    return "<get failed>";
  }
  return std::string(text.get(), static_cast<size_t>(text.getCount()));
}

// A String instance over text.
inline Instance textInstance(const String& text) { return Instance(&text, DescriptorHelper<String>::getDescriptor()); }

// The instance of a class of the list, with the descriptor it is known by.
inline Instance instanceOf(void* data, const char* name) { return Instance(data, Descriptors::get(name)); }

// The tree "root" with the objects the samples link to.
class Targets : public Objects {
 public:
  Targets() : Objects(String("root")) {
    result = createChildObject<Result>(Name("result"));
    presets = createChildObject<Presets>(Name("presets"));
    parameters = createChildObject<Parameters>(Name("parameters"));
    duration = createChildObject<Parameter>(Name("duration"));
    variables = createChildObject<Variables>(Name("variables"));
    categories = createChildObject<Categories>(Name("categories"));
    inherited = createChildObject<Parametrizable>(Name("inherited"));
    measurements[0] = createChildObject<Measurement>(Name("m1"));
    measurements[1] = createChildObject<Measurement>(Name("m2"));
    blocks[0] = createChildObject<SignalBlock>(Name("block1"));
    blocks[1] = createChildObject<SignalBlock>(Name("block2"));
    sessions[0] = createChildObject<NodeSession>(Name("session1"));
    sessions[1] = createChildObject<NodeSession>(Name("session2"));
    plugins[0] = createChildObject<Plugin>(Name("plugin1"));
    plugins[1] = createChildObject<Plugin>(Name("plugin2"));
    main = createChildObject<Vorn::MainExecution>(Name("main"));
    service = createChildObject<Service>(Name("service"));
  }
  ~Targets() override { deleteAllObjects(); }

  Result* result;
  Presets* presets;
  Parameters* parameters;
  Parameter* duration;
  Variables* variables;
  Categories* categories;
  Parametrizable* inherited;
  Measurement* measurements[2];
  SignalBlock* blocks[2];
  NodeSession* sessions[2];
  Plugin* plugins[2];
  Vorn::MainExecution* main;
  Service* service;
};

// ---- the samples, one per class ----
// With targets, objects are named below the targets' tree and links point into it; without,
// objects are named without parent and links stay empty (a value read alone has no frame to
// find names in). Two items where a member is a list or a set (one item and none are the
// collection tests' cases).

// Names the object below the targets' tree, or alone.
inline void place(Object& object, Targets* targets, const char* shortName) {
  if (targets != nullptr) object.parent = targets;
  (void)object.setName(Name(shortName));
}

// The target when there are targets, else null.
template <class T>
T* target(Targets* targets, T* Targets::*member) {
  return targets != nullptr ? targets->*member : nullptr;
}
template <class T, size_t N>
T* target(Targets* targets, T* (Targets::*member)[N], size_t index) {
  return targets != nullptr ? (targets->*member)[index] : nullptr;
}

inline ServiceInfo sampleServiceInfo(const char* name) {
  ServiceInfo info;
  info.service = name;
  info.category = "io";
  info.description = "reads the bench's analog inputs";
  info.visible = false;
  info.autorun = true;
  info.className = "AnalogInputs";
  return info;
}

template <class T>
void fillSample(T& sample, Targets* targets);

template <>
inline void fillSample(NodeSession& sample, Targets* targets) {
  place(sample, targets, "session");
  sample.id = Guid(String("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
  sample.httpPort = 25251;
  sample.processPath = "/opt/bench/subsystem_2";
  sample.processId = 4242;
}

// A value class reads its links back only inside an object, whose decoding names them: alone
// it holds empty links, which round-trip as such.
template <>
inline void fillSample(NodeSessions& sample, Targets*) {
  sample.activeSessions.insertItem(Link<NodeSession>());
  sample.pendingSessions.insertItem(Link<NodeSession>());
}

template <>
inline void fillSample(SignalBlock& sample, Targets* targets) {
  place(sample, targets, "block");
  sample.copyOnWrite = true;
}

template <>
inline void fillSample(SignalBlocks& sample, Targets*) {
  sample.addItem("a", "owner", nullptr);
  sample.addItem("b", "owner", nullptr);
}

inline void fillMasterRoot(MasterRoot& sample, Targets* targets) {
  place(sample, targets, "master");
  sample.id = Guid(String("11111111-2222-3333-4444-555555555555"));
  sample.signalBlocks.addItem("a", "owner", target(targets, &Targets::blocks, 0));
  sample.signalBlocks.addItem("b", "owner", target(targets, &Targets::blocks, 1));
  sample.nodeSessions.activeSessions.insertItem(Link<NodeSession>(target(targets, &Targets::sessions, 0)));
  sample.nodeSessions.pendingSessions.insertItem(Link<NodeSession>(target(targets, &Targets::sessions, 1)));
}

template <>
inline void fillSample(MasterRoot& sample, Targets* targets) {
  fillMasterRoot(sample, targets);
}

template <>
inline void fillSample(SessionRoot& sample, Targets* targets) {
  fillMasterRoot(sample, targets);
  sample.nodeSession = target(targets, &Targets::sessions, 0);
}

template <>
inline void fillSample(StandaloneRoot& sample, Targets* targets) {
  place(sample, targets, "standalone");
  sample.versioned = true;
}

template <>
inline void fillSample(Service& sample, Targets* targets) {
  place(sample, targets, "a_service");
}

template <>
inline void fillSample(ServiceInfo& sample, Targets*) {
  sample = sampleServiceInfo("inputs");
}

template <>
inline void fillSample(Plugin& sample, Targets* targets) {
  place(sample, targets, "plugin");
  sample.version = "2.1.0";
  sample.libFileTime = DateTime(1700000000u);
  sample.registerService(sampleServiceInfo("outputs"));
  sample.registerService(sampleServiceInfo("inputs"));
}

template <>
inline void fillSample(Services& sample, Targets* targets) {
  place(sample, targets, "services");
  sample.mainService = target(targets, &Targets::main);
  sample.plugins.insertItem(Link<Plugin>(target(targets, &Targets::plugins, 0)));
  sample.plugins.insertItem(Link<Plugin>(target(targets, &Targets::plugins, 1)));
}

template <>
inline void fillSample(ServiceLauncherSettings& sample, Targets* targets) {
  place(sample, targets, "launcher");
  sample.serviceToRun = "Bench/Main";
  sample.dataPath = "/var/bench/data";
}

template <>
inline void fillSample(Simulation& sample, Targets* targets) {
  place(sample, targets, "simulation");
  sample.inherited = target(targets, &Targets::inherited);
  sample.parameters = target(targets, &Targets::parameters);
  sample.categories = target(targets, &Targets::categories);
  sample.presetParameters = target(targets, &Targets::presets);
  sample.postParameters = target(targets, &Targets::parameters);
  sample.durationParameter = target(targets, &Targets::duration);
  sample.measurements.pushBackItem(Link<Measurement>(target(targets, &Targets::measurements, 0)));
  sample.measurements.pushBackItem(Link<Measurement>(target(targets, &Targets::measurements, 1)));
  sample.variables = target(targets, &Targets::variables);
  sample.vistrelPath = "/opt/vistrel/step.vis";
  sample.ioEnabled = true;
  sample.irregular = true;
  sample.text = "step \"response\", 10 %";
  sample.duration = 12.5;
  sample.acquisitionDelay = 0.125;
  sample.stimuliDelay = -1.5e-3;
  sample.result = target(targets, &Targets::result);
}

template <>
inline void fillSample(ChildApplication::Server& sample, Targets* targets) {
  place(sample, targets, "server");
  sample.mRunning.store(false);
  sample.mOwnerProcessId = 31337;
}

template <>
inline void fillSample(ChildApplication::Client& sample, Targets* targets) {
  place(sample, targets, "client");
}

template <>
inline void fillSample(Vorn::DeferredQueueProcessor& sample, Targets* targets) {
  place(sample, targets, "queue");
}

template <>
inline void fillSample(ParameterDefinition& sample, Targets* targets) {
  place(sample, targets, "definition");
  sample.path = "gains/2/value";
}

// ---- the class list as a table ----

struct RootServiceClass {
  const char* name;
  const char* superclass;  // null for a value class
  RootServiceClasses::Copy copy;
  bool isObject;
  const Descriptor* (*descriptor)();
  // Fills a new instance made by the descriptor.
  void (*fill)(void* instance, Targets* targets);
  // The instance as an Object (null for a value class).
  Object* (*asObject)(void* instance);
};

template <class T>
Object* asObjectOf(void* instance) {
  if constexpr (std::is_base_of_v<Object, T>) {
    return static_cast<T*>(instance);
  } else {
    return nullptr;
  }
}

#define VORN_SAMPLE_ROW(Type, name, superclass, copy)                                                     \
  RootServiceClass{name,                                                                                  \
                   superclass,                                                                            \
                   RootServiceClasses::Copy::copy,                                                        \
                   std::is_base_of_v<Object, Type>,                                                      \
                   &Type::getClassDescriptor,                                                             \
                   [](void* instance, Targets* targets) { fillSample(*static_cast<Type*>(instance), targets); }, \
                   &asObjectOf<Type>},
inline const RootServiceClass kRootServiceClasses[] = {VORN_ROOT_SERVICE_CLASSES(VORN_SAMPLE_ROW)};
#undef VORN_SAMPLE_ROW

inline const RootServiceClass& rootServiceClass(const char* name) {
  for (const RootServiceClass& each : kRootServiceClasses) {
    if (std::strcmp(each.name, name) == 0) return each;
  }
  return kRootServiceClasses[0];
}

// An instance made by a class's descriptor, deleted by it at the end of the scope.
class Made {
 public:
  explicit Made(const RootServiceClass& row)
      : mRow(row), mDescriptor(row.descriptor()), mData(mDescriptor->createInstance()) {}
  explicit Made(const char* name) : Made(rootServiceClass(name)) {}
  ~Made() { mDescriptor->deleteInstance(mData); }
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;

  void* get() const { return mData; }
  template <class T>
  T& as() const {
    return *static_cast<T*>(mData);
  }
  Instance instance() const { return Instance(mData, mDescriptor); }
  const Descriptor* descriptor() const { return mDescriptor; }
  std::string json() const { return jsonOf(instance()); }
  void fill(Targets* targets) const { mRow.fill(mData, targets); }
  Object* object() const { return mRow.asObject(mData); }

 private:
  const RootServiceClass& mRow;
  const Descriptor* mDescriptor;
  void* mData;
};

}  // namespace VornTest
