// Instances of the exchange core's reflected types made through their descriptors, and the same
// with every reflected field away from its default, for the descriptor tables and the format
// round trips. Objects are named below a SampleTree; every such tree holds the same names, so a
// sample written from one tree reads back into another.
#pragma once

#include <string>

#include "framework/objects/Objects.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Instance.h"
#include "tests/exchange/exchange_reflected_types.h"

namespace VornTest {

inline std::string textOf(const String& value) { return std::string(value.get(), static_cast<size_t>(value.getCount())); }

inline Instance stringInstance(const String& value) { return Instance(&value, DescriptorHelper<String>::getDescriptor()); }

// The JSON text of an instance, as its descriptor's get writes it.
inline std::string jsonOf(const Instance& instance) {
  String text;
  if (instance.descriptor->get(instance, stringInstance(text)) != STATUS_SUCCESS) return "<get failed>";
  return textOf(text);
}

// The tree "root" that sample objects are named in, with an object a handle can point at.
class SampleTree : public Objects {
 public:
  SampleTree() : Objects(String("root")) { target = createChildObject<Object>(Name("target")); }
  ~SampleTree() override { deleteAllObjects(); }
  Object* target;
};

// An instance made by the type's descriptor and deleted by it.
class Made {
 public:
  explicit Made(const ReflectedType& type) : mType(type), mDescriptor(type.descriptor()) {
    mData = mDescriptor->createInstance();
  }
  ~Made() { mDescriptor->deleteInstance(mData); }
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;

  const ReflectedType& type() const { return mType; }
  const Descriptor* descriptor() const { return mDescriptor; }
  void* data() const { return mData; }
  Instance instance() const { return Instance(mData, mDescriptor); }
  std::string json() const { return jsonOf(instance()); }
  template <class T>
  T& as() const {
    return *static_cast<T*>(mData);
  }

  // Every reflected field away from its default; objects named "sample" below the tree.
  void fill(SampleTree& tree) const;

 private:
  const ReflectedType& mType;
  const Descriptor* mDescriptor;
  void* mData;
};

inline Vorn::Modifiers::Scale* newScale(F64 factor) {
  auto* scale = new Vorn::Modifiers::Scale();
  scale->factor = factor;
  return scale;
}

inline ConnectionDefinition definition(const char* inProcess, const char* inExchanger, Vorn::Modifiers::Modifier* modifier) {
  ConnectionDefinition made;
  made.dataInProcess = inProcess;
  made.dataInExchanger = inExchanger;
  made.modifier.reset(modifier);
  return made;
}

inline void Made::fill(SampleTree& tree) const {
  const std::string name = mType.name;
  if (mType.isObject()) {
    Object& object = as<Object>();
    object.parent = &tree;
    (void)object.setName(Name("sample"));
  }
  if (name == "Vorn::Modifiers::Scale") {
    as<Vorn::Modifiers::Scale>().factor = 2.5;
  } else if (name == "Vorn::Modifiers::Threshold") {
    as<Vorn::Modifiers::Threshold>().threshold = -0.75;
  } else if (name == "Vorn::Modifiers::Saturation") {
    as<Vorn::Modifiers::Saturation>().minimum = -3.0;
    as<Vorn::Modifiers::Saturation>().maximum = 4.5;
  } else if (name == "StepTimings") {
    as<StepTimings>().stepTime = 50000;
    as<StepTimings>().simulationTime = 4000000000u;
  } else if (name == "ObjectPtr") {
    as<ObjectPtr>() = ObjectPtr(tree.target);
  } else if (name == "SyncExchangerConnections") {
    auto& record = as<SyncExchangerConnections>();
    for (const char* item : {"subsystem", "peer", "shared"}) record.id.pushBackItem(String(item));
    record.configFile = Path("configs/peer.cfg");
    record.inputs.pushBackItem(definition("0:1", "x[4:5]", newScale(-2.0)));
    record.inputs.pushBackItem(definition("VnInput:b", "y", nullptr));
    auto* threshold = new Vorn::Modifiers::Threshold();
    threshold->threshold = 0.5;
    record.outputs.pushBackItem(definition("VnOutput:a", "z[1]", threshold));
  } else if (name == "Vorn::SyncExchangerConfig") {
    as<Vorn::SyncExchangerConfig>().isValid = true;
  } else if (name == "ThreadMode") {
    as<ThreadMode>() = ThreadMode(ThreadModes::UHP, 3);
  } else if (name == "ConnectionDefinition") {
    auto* saturation = new Vorn::Modifiers::Saturation();
    saturation->minimum = -1.0;
    saturation->maximum = 1.0;
    as<ConnectionDefinition>() = definition("Gain/p", "x[2]", saturation);
  } else if (name == "OverrunNotifier::Stats") {
    as<OverrunNotifier::Stats>().overrun = true;
    as<OverrunNotifier::Stats>().correcting = true;
  }
}

}  // namespace VornTest
