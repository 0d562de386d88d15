// The phasor-solver block's test plug-in "KVQS" (libKVQS.so) with the service "Solver":
//   KvqsSolverService : Service   fields "logging" (Boolean) and "calls" (List<String>, every
//                                 call made on the service or on a solver, in order); methods
//                                 "loadRootExternalComponents" (records its four arguments, the
//                                 list's address as "%p", and adds "component:<first>" to the
//                                 list) and "unloadExternalComponents" (records the list's text)
//   TestSolver : ISolver          fields "va", "vb" (F64), "steps" (I32), "gain" (computed: its
//                                 getter and setter count their calls in "gainGets" and
//                                 "gainSets"), "bus" (a Bus), "buses" (List<Bus>), "nodes"
//                                 (ListMap<String, Bus>), "peer" (Link<TestNode>), "flag"
//                                 (Boolean), "failPrepare" (Boolean: prepare answers -1), and the
//                                 outputs "sum" and "product" that solve computes from the inputs;
//                                 it owns its peer
//   Bus                           a plain record: "v", "i" (F64)
//   TestNode : Object             "value" (F64)
// Every ISolver call, and the solver's destruction, goes into the service's "calls". solve
// records the inputs it saw: "solve(va,vb)".
// It links no framework library: the framework comes from the test program, which exports it.
#include <cstdio>

#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/collections/ListMapDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "infrastructure/processing/ISolver.h"
#include "infrastructure/services/Plugin.h"
#include "infrastructure/services/Service.h"

namespace {

List<String>* gCalls = nullptr;

void record(const String& call) {
  if (gCalls != nullptr) gCalls->pushBackItem(call);
}

String number(F64 value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return String(text);
}

}  // namespace

struct Bus {
  F64 v = 0.0;
  F64 i = 0.0;
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Bus>::get("Bus", nullptr, [](Descriptor& d) {
      d.addField("v", VORN_FIELD_PLACE(Bus, v));
      d.addField("i", VORN_FIELD_PLACE(Bus, i));
    });
  }
};

int valueToString(const Bus& value, String& text) { return Collections::appendText(Bus::getClassDescriptor(), &value, text); }

class TestNode : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<TestNode>::get("TestNode", &Object::getClassDescriptor,
                                          [](Descriptor& d) { d.addField("value", VORN_FIELD_PLACE(TestNode, value)); });
  }
  F64 value = 0.0;
};

class TestSolver : public ISolver {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  // The solver owns the node it links: a network read again in the same tree displaces the
  // earlier node's name, and nothing else would delete it.
  ~TestSolver() override {
    record("~TestSolver");
    delete peer.get();
  }

  Status prepare(F64 timeStep) override {
    record(String::format("prepare(%0)", number(timeStep)));
    return failPrepare ? STATUS_FAILURE : STATUS_SUCCESS;
  }
  void setNbPartitions(Integer partitions) override {
    record(String::format("setNbPartitions(%0)", partitions));
  }
  void setExportAdmittanceStatus(ExportStatus status) override {
    record(String(status == EXPORTON ? "setExportAdmittanceStatus(EXPORTON)" : "setExportAdmittanceStatus(EXPORTOFF)"));
  }
  void setNetworkName(const String& name) override { record(String::format("setNetworkName(%0)", name)); }
  void start() override { record(String("start")); }
  void solve() override {
    record(String::format("solve(%0,%1)", number(va), number(vb)));
    F64 fromNodes = 0.0;
    for (Integer k = 0; k < nodes.getCount(); ++k) fromNodes += nodes.getValueAt(k).v;
    F64 fromBuses = 0.0;
    for (Integer k = 0; k < buses.getCount(); ++k) fromBuses += buses[k].v;
    const F64 fromPeer = peer.get() != nullptr ? peer->value : 0.0;
    sum = va + vb + steps + mGain + bus.v + fromBuses + fromNodes + fromPeer;
    product = va * vb;
  }

  Status setGain(const F64& value) {
    ++gainSets;
    mGain = value;
    return STATUS_SUCCESS;
  }
  Status getGain(F64& value) {
    ++gainGets;
    value = mGain;
    return STATUS_SUCCESS;
  }

  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<TestSolver>::get("TestSolver", &ISolver::getClassDescriptor, [](Descriptor& d) {
      d.addField("va", VORN_FIELD_PLACE(TestSolver, va));
      d.addField("vb", VORN_FIELD_PLACE(TestSolver, vb));
      d.addField("steps", VORN_FIELD_PLACE(TestSolver, steps));
      if (Field* gain = d.addField("gain", VORN_FIELD_PLACE(TestSolver, mGain))) {
        gain->setCustomGetter<F64, TestSolver>(&TestSolver::getGain);
        gain->setCustomSetter<F64, TestSolver>(&TestSolver::setGain);
      }
      d.addField("gainGets", VORN_FIELD_PLACE(TestSolver, gainGets));
      d.addField("gainSets", VORN_FIELD_PLACE(TestSolver, gainSets));
      d.addField("bus", VORN_FIELD_PLACE(TestSolver, bus));
      d.addField("buses", VORN_FIELD_PLACE(TestSolver, buses));
      d.addField("nodes", VORN_FIELD_PLACE(TestSolver, nodes));
      d.addField("peer", VORN_FIELD_PLACE(TestSolver, peer));
      d.addField("flag", VORN_FIELD_PLACE(TestSolver, flag));
      d.addField("failPrepare", VORN_FIELD_PLACE(TestSolver, failPrepare));
      d.addField("sum", VORN_FIELD_PLACE(TestSolver, sum));
      d.addField("product", VORN_FIELD_PLACE(TestSolver, product));
    });
  }

  F64 va = 0.0;
  F64 vb = 0.0;
  I32 steps = 0;
  F64 mGain = 0.0;
  I32 gainGets = 0;
  I32 gainSets = 0;
  Bus bus;
  List<Bus> buses;
  ListMap<String, Bus, LessThan<String>> nodes;
  Link<TestNode> peer;
  bool flag = false;
  bool failPrepare = false;
  F64 sum = 0.0;
  F64 product = 0.0;
};

class KvqsSolverService : public Service {
 public:
  KvqsSolverService() { gCalls = &calls; }
  ~KvqsSolverService() override {
    if (gCalls == &calls) gCalls = nullptr;
  }
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  Status initialize() override { return STATUS_SUCCESS; }

  Status loadRootExternalComponents(const String& first, const String& second, const String& pinout,
                                    List<String>* loaded) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(loaded));
    record(String::format("loadRootExternalComponents(%0|%1|%2|%3)", first, second, pinout, String(address)));
    if (loaded == nullptr) return STATUS_FAILURE;
    loaded->pushBackItem(String::format("component:%0", first));
    return STATUS_SUCCESS;
  }
  Status unloadExternalComponents(const List<String>& loaded) {
    String text;
    (void)valueToString(loaded, text);
    record(String::format("unloadExternalComponents(%0)", text));
    return STATUS_SUCCESS;
  }

  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<KvqsSolverService>::get("KvqsSolverService", &Service::getClassDescriptor, [](Descriptor& d) {
      d.addField("logging", VORN_FIELD_PLACE(KvqsSolverService, logging));
      d.addField("calls", VORN_FIELD_PLACE(KvqsSolverService, calls));
      MethodBuilder load;
      load.create(&KvqsSolverService::loadRootExternalComponents);
      d.addMethod("loadRootExternalComponents", load);
      MethodBuilder unload;
      unload.create(&KvqsSolverService::unloadExternalComponents);
      d.addMethod("unloadExternalComponents", unload);
    });
  }

  bool logging = false;
  List<String> calls;
};

extern "C" {

ApiStatus initialize(Plugin*) { return ApiStatus(STATUS_SUCCESS); }

ApiStatus getServicesInfos(Plugin* plugin) {
  ServiceInfo info{String("Solver")};
  info.category = "Solvers";
  info.description = "a phasor solver for the KVQS block's tests";
  plugin->registerService(info);
  return ApiStatus(STATUS_SUCCESS);
}

ApiStatus createInstance(const String& name, Service** service) {
  if (!(name == "Solver")) return ApiStatus(STATUS_FAILURE);
  if (Bus::getClassDescriptor() == nullptr || TestNode::getClassDescriptor() == nullptr ||
      TestSolver::getClassDescriptor() == nullptr || KvqsSolverService::getClassDescriptor() == nullptr) {
    return ApiStatus(STATUS_FAILURE);
  }
  *service = new KvqsSolverService();
  return ApiStatus(STATUS_SUCCESS);
}
}
