// The class descriptors of the exchange core's reflected types, one table over the type list:
// registered names, superclasses, fields and their types, what each descriptor answers, the
// defaults of a new instance, and set and get from text, from instances and into other types.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "exchange/adapter/VornSyncExchangerManager.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/Field.h"
#include "tests/exchange/exchange_reflected_samples.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

// A configuration of an exchanger kind: a class of its own derived from the base.
class PeerConfig : public Vorn::SyncExchangerConfig {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<PeerConfig>::get("Test::PeerConfig", &Vorn::SyncExchangerConfig::getClassDescriptor,
                                            [](Descriptor& d) { d.addField("peers", VORN_FIELD_PLACE(PeerConfig, peers)); });
  }
  I32 peers = 0;
};

// A model with a step of its own.
class CountingModel : public Sim::Model {
 public:
  void step() override { ++steps; }
  int steps = 0;
};

// ---- the type list ----

TEST(ExchangeDescriptors, EachTypeIsRegisteredUnderItsNameWithItsSuperclassAndFields) {
  EXPECT_EQ(sizeof kReflectedTypes / sizeof kReflectedTypes[0], 26u);
  for (const ReflectedType& each : kReflectedTypes) {
    SCOPED_TRACE(each.name);
    const Descriptor* const descriptor = each.descriptor();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(textOf(descriptor->getClassName()), each.name);
    EXPECT_EQ(Descriptors::get(String(each.name)), descriptor);
    const Descriptor* const superclass = descriptor->getSuperclass();
    EXPECT_EQ(superclass != nullptr ? textOf(superclass->getClassName()) : std::string(), each.superclass);

    std::vector<std::pair<std::string, std::string>> fields;
    const Descriptor::FieldMap& map = descriptor->getFields();
    for (Integer i = 0; i < map.getCount(); ++i) {
      const Field& field = map.getValueAt(i);
      const Descriptor* const type = field.getType();
      fields.emplace_back(textOf(field.getName()), type != nullptr ? textOf(type->getClassName()) : "<none>");
    }
    EXPECT_EQ(fields, each.fieldList());
  }
}

TEST(ExchangeDescriptors, EachIsAGenericDescriptorAndOnlyTheHandleIsAPointer) {
  for (const ReflectedType& each : kReflectedTypes) {
    SCOPED_TRACE(each.name);
    const Descriptor* const d = each.descriptor();
    EXPECT_TRUE(d->isGenericDescriptor());
    EXPECT_EQ(d->isPointer(), each.kind == ReflectedKind::Pointer);
    EXPECT_FALSE(d->isArray() || d->isMapArray() || d->isLink() || d->isNative() || d->isNumeric() || d->isEnum());
    EXPECT_FALSE(d->canBinarize());
    EXPECT_EQ(d->getTypeSize(), 0u);
  }
}

TEST(ExchangeDescriptors, NoFieldHasATextFormOfItsOwnAndDeletingNullDoesNothing) {
  SampleTree tree;
  for (const ReflectedType& each : kReflectedTypes) {
    SCOPED_TRACE(each.name);
    const Made sample(each);
    ASSERT_NE(sample.data(), nullptr);
    sample.fill(tree);
    const std::string before = sample.json();
    std::vector<const Field*> fields{nullptr};
    for (Integer i = 0; i < sample.descriptor()->getFields().getCount(); ++i) {
      fields.push_back(&sample.descriptor()->getFields().getValueAt(i));
    }
    for (const Field* field : fields) {
      String value("kept");
      EXPECT_EQ(sample.descriptor()->getValue(field, sample.data(), value), STATUS_FAILURE);
      EXPECT_EQ(sample.descriptor()->setValue(field, sample.data(), String("1")), STATUS_FAILURE);
      EXPECT_EQ(textOf(value), "kept");
    }
    EXPECT_EQ(sample.json(), before);
    sample.descriptor()->deleteInstance(nullptr);
  }
}

// ---- what createInstance gives ----

TEST(ExchangeDescriptors, ANewInstanceHoldsItsTypesDefaults) {
  using namespace Vorn;
  const std::map<std::string, std::function<bool(void*)>> holds = {
      {"Vorn::DataPoint::ExtraData",
       [](void* p) { return static_cast<DataPoint::ExtraData*>(p)->getDescriptor() == DataPoint::ExtraData::getClassDescriptor(); }},
      {"Vorn::Modifiers::Modifier",
       [](void* p) { return static_cast<Modifiers::Modifier*>(p)->getUniqueKey() == 0; }},
      {"Vorn::Modifiers::None",
       [](void* p) { return static_cast<Modifiers::Modifier*>(p)->getDescriptor() == Modifiers::None::getClassDescriptor(); }},
      {"Vorn::Modifiers::Copy",
       [](void* p) { return static_cast<Modifiers::Modifier*>(p)->getDescriptor() == Modifiers::Copy::getClassDescriptor(); }},
      {"Vorn::Modifiers::ModifierList", [](void* p) { return static_cast<Modifiers::ModifierList*>(p)->mItems.getCount() == 0; }},
      // A scale made without a factor passes values through unchanged.
      {"Vorn::Modifiers::Scale", [](void* p) { return static_cast<Modifiers::Scale*>(p)->factor == 1.0; }},
      {"Vorn::Modifiers::Threshold", [](void* p) { return static_cast<Modifiers::Threshold*>(p)->threshold == 0.0; }},
      {"Vorn::Modifiers::Saturation",
       [](void* p) {
         auto& s = *static_cast<Modifiers::Saturation*>(p);
         return s.minimum == 0.0 && s.maximum == 0.0;
       }},
      {"BitArray::Full", [](void* p) { return p != nullptr; }},
      {"BitArray::Partial", [](void* p) { return p != nullptr; }},
      {"StepTimings",
       [](void* p) { return static_cast<StepTimings*>(p)->stepTime == 0 && static_cast<StepTimings*>(p)->simulationTime == 0; }},
      {"SubSystemExchanger::Client",
       [](void* p) {
         auto& c = *static_cast<SubSystemExchanger::Client*>(p);
         return c.mManager == nullptr && c.mSyncExchanger == nullptr && c.getName().isEmpty() && c.getParent() == nullptr;
       }},
      {"BaseLocalMemoryExchanger::ExchangerClient",
       [](void* p) {
         auto& c = *static_cast<BaseLocalMemoryExchanger::ExchangerClient*>(p);
         return c.mManager == nullptr && c.mSyncExchanger == nullptr && c.mLocalExchanger == nullptr;
       }},
      {"BaseSharedMemoryExchanger::ExchangerClient",
       [](void* p) {
         auto& c = *static_cast<BaseSharedMemoryExchanger::ExchangerClient*>(p);
         return c.mManager == nullptr && c.mSyncExchanger == nullptr && c.mSharedExchanger == nullptr && c.mPages.empty();
       }},
      {"ObjectPtr", [](void* p) { return !static_cast<ObjectPtr*>(p)->ptrInterface; }},
      {"SyncExchangerConnections",
       [](void* p) {
         auto& r = *static_cast<SyncExchangerConnections*>(p);
         return r.id.getCount() == 0 && r.configFile.isEmpty() && r.inputs.getCount() == 0 && r.outputs.getCount() == 0;
       }},
      {"Sim::Model", [](void* p) { return static_cast<Sim::Model*>(p)->timeStep == 0.0f; }},
      {"Vorn::ExecutionMode",
       [](void* p) {
         auto& m = *static_cast<ExecutionMode*>(p);
         return m.host == ExecutionMode::RUN_IN_PROCESS_THREAD && m.timing == ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS &&
                m.threadMode.mMode == ThreadModes::UNKNOWN && m.threadMode.mCpu == 0;
       }},
      {"Vorn::SyncExchangerConfig",
       [](void* p) {
         auto& c = *static_cast<SyncExchangerConfig*>(p);
         return !c.isValid && !c.mPropertyModifierFieldChanged && c.configFile.isEmpty() && c.getName().isEmpty();
       }},
      {"SyncExchangerManager",
       [](void* p) {
         auto& m = *static_cast<SyncExchangerManager*>(p);
         ThreadModes mode(ThreadModes::UHP);
         return m.getCurrentThreadMode(&mode) == STATUS_SUCCESS && mode == ThreadModes::UNKNOWN &&
                m.getSyncExchanger(ExchangerId()) == nullptr && m.getName().isEmpty();
       }},
      {"ThreadMode",
       [](void* p) { return static_cast<ThreadMode*>(p)->mMode == ThreadModes::UNKNOWN && static_cast<ThreadMode*>(p)->mCpu == 0; }},
      {"SyncExchangerManagerTranslator",
       [](void* p) {
         auto& t = *static_cast<SyncExchangerManagerTranslator*>(p);
         return t.manager == nullptr && t.children.getCount() == 0 && t.getName().isEmpty();
       }},
      {"Vorn::SyncExchangerTranslator",
       [](void* p) {
         auto& t = *static_cast<SyncExchangerTranslator*>(p);
         return t.exchanger == nullptr && t.children.getCount() == 0;
       }},
      {"Vorn::DataPointTranslator",
       [](void* p) {
         auto& t = *static_cast<DataPointTranslator*>(p);
         return t.id.isEmpty() && !t.handler.ptrInterface && t.direction.isEmpty() && t.type.isEmpty();
       }},
      {"ConnectionDefinition",
       [](void* p) {
         auto& d = *static_cast<ConnectionDefinition*>(p);
         return d.dataInProcess.isEmpty() && d.dataInExchanger.isEmpty() && !d.modifier;
       }},
      {"OverrunNotifier::Stats",
       [](void* p) {
         return !static_cast<OverrunNotifier::Stats*>(p)->overrun && !static_cast<OverrunNotifier::Stats*>(p)->correcting;
       }},
  };
  EXPECT_EQ(holds.size(), sizeof kReflectedTypes / sizeof kReflectedTypes[0]);
  for (const ReflectedType& each : kReflectedTypes) {
    SCOPED_TRACE(each.name);
    const auto check = holds.find(each.name);
    ASSERT_NE(check, holds.end());
    const Made made(each);
    ASSERT_NE(made.data(), nullptr);
    EXPECT_TRUE(check->second(made.data()));
    // Its own class, also when asked through a polymorphic or object instance.
    if (each.kind == ReflectedKind::Polymorphic) {
      EXPECT_EQ(made.as<PolymorphicClass>().getDescriptor(), made.descriptor());
    } else if (each.isObject()) {
      EXPECT_EQ(made.as<Object>().getDescriptor(), made.descriptor());
    }
  }
}

// ---- set and get ----

// The JSON text of another type: a ThreadMode's, or a Stats' for the thread mode itself.
std::string unrelatedJson(const ReflectedType& type) {
  ThreadMode mode(ThreadModes::NON_UHP, 2);
  OverrunNotifier::Stats stats;
  stats.overrun = true;
  return std::string(type.name) == "ThreadMode" ? jsonOf(Instance(&stats)) : jsonOf(Instance(&mode));
}

TEST(ExchangeDescriptorsSet, TextSetsTheTypesFieldsAndNothingElseChangesIt) {
  SampleTree tree;
  for (const ReflectedType& each : kReflectedTypes) {
    SCOPED_TRACE(each.name);
    const Made sample(each);
    sample.fill(tree);
    const std::string written = sample.json();
    const Made target(each);
    const std::string fresh = target.json();

    // An empty text changes nothing.
    EXPECT_EQ(target.descriptor()->set(target.instance(), stringInstance(String())), STATUS_SUCCESS);
    EXPECT_EQ(target.json(), fresh);
    // The text of an unrelated type is refused when its value begins: nothing decoded.
    {
      LogCapture log;
      EXPECT_EQ(target.descriptor()->set(target.instance(), stringInstance(String(unrelatedJson(each).c_str()))),
                STATUS_FAILURE);
    }
    EXPECT_EQ(target.json(), fresh);
    // Malformed text: the decoder's failure, nothing decoded.
    {
      LogCapture log;
      EXPECT_EQ(target.descriptor()->set(target.instance(), stringInstance(String("{"))), STATUS_FAILURE);
    }
    EXPECT_EQ(target.json(), fresh);
    // A native source, and a get into anything but a String: -1, nothing changed.
    I32 number = 7;
    EXPECT_EQ(target.descriptor()->set(target.instance(), Instance(&number)), STATUS_FAILURE);
    EXPECT_EQ(target.descriptor()->get(target.instance(), Instance(&number)), STATUS_FAILURE);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(target.descriptor()->get(sample.instance(), target.instance()), STATUS_FAILURE);
    EXPECT_EQ(target.json(), fresh);

    // The type's own text sets its fields (an object's name is not set without a parent to
    // resolve it in: objects take their fields from an unnamed sample).
    if (each.isObject()) {
      const Made unnamed(each);
      if (std::string(each.name) == "Vorn::SyncExchangerConfig") unnamed.as<Vorn::SyncExchangerConfig>().isValid = true;
      EXPECT_EQ(target.descriptor()->set(target.instance(), stringInstance(String(unnamed.json().c_str()))),
                STATUS_SUCCESS);
      EXPECT_EQ(target.json(), unnamed.json());
    } else {
      EXPECT_EQ(target.descriptor()->set(target.instance(), stringInstance(String(written.c_str()))), STATUS_SUCCESS);
      EXPECT_EQ(target.json(), written);
    }
  }
}

TEST(ExchangeDescriptorsSet, AFieldOfTheTextIsTakenAsTheFieldsTypeReadsIt) {
  Vorn::Modifiers::Scale scale;
  ASSERT_EQ(Vorn::Modifiers::Scale::getClassDescriptor()->set(
                Instance(&scale), stringInstance(String("[{\"version\":1},{\"Vorn::Modifiers::Scale\":{\"factor\":-4.25}}]"))),
            STATUS_SUCCESS);
  EXPECT_EQ(scale.factor, -4.25);
  ThreadMode mode;
  ASSERT_EQ(ThreadMode::getClassDescriptor()->set(
                Instance(&mode), stringInstance(String("[{\"version\":1},{\"ThreadMode\":{\"mMode\":\"UHP\",\"mCpu\":5}}]"))),
            STATUS_SUCCESS);
  EXPECT_EQ(mode.mMode, ThreadModes::UHP);
  EXPECT_EQ(mode.mCpu, 5u);
}

// The decoding descriptor is the instance's own: a base set from the text of its actual class
// decodes that class's fields.
TEST(ExchangeDescriptorsSet, ADerivedActualTypeDecodesItsOwnFields) {
  VornSyncExchangerManager::BlockId block;
  Vorn::DataPoint::ExtraData& extra = block;
  VornSyncExchangerManager::BlockId written("VnOutput:a");
  ASSERT_EQ(Vorn::DataPoint::ExtraData::getClassDescriptor()->set(Instance(&extra, extra.getDescriptor()),
                                                                   stringInstance(String(jsonOf(Instance(&written)).c_str()))),
            STATUS_SUCCESS);
  EXPECT_EQ(textOf(block.dataPointId), "VnOutput:a");

  PeerConfig config;
  PeerConfig source;
  source.peers = 4;
  source.isValid = true;
  Vorn::SyncExchangerConfig& base = config;
  ASSERT_EQ(Vorn::SyncExchangerConfig::getClassDescriptor()->set(Instance(&base, base.getDescriptor()),
                                                                  stringInstance(String(jsonOf(Instance(&source)).c_str()))),
            STATUS_SUCCESS);
  EXPECT_EQ(config.peers, 4);
  EXPECT_TRUE(config.isValid);
}

TEST(ExchangeDescriptorsSet, ABaseTakesTheBasePartOfADerivedInstanceAndADerivedRefusesABase) {
  using namespace Vorn::Modifiers;
  Modifier modifier;
  Scale scale;
  scale.factor = 3.0;
  EXPECT_EQ(Modifier::getClassDescriptor()->set(Instance(&modifier, Modifier::getClassDescriptor()), Instance(&scale)),
            STATUS_SUCCESS);
  EXPECT_EQ(Scale::getClassDescriptor()->set(Instance(&scale), Instance(&modifier, Modifier::getClassDescriptor())),
            STATUS_FAILURE);
  EXPECT_EQ(scale.factor, 3.0);

  // A model takes the time step and keeps its own step.
  CountingModel counting;
  Sim::Model plain;
  plain.timeStep = 0.25f;
  EXPECT_EQ(Sim::Model::getClassDescriptor()->set(Instance(static_cast<Sim::Model*>(&counting), Sim::Model::getClassDescriptor()),
                                                  Instance(&plain)),
            STATUS_SUCCESS);
  EXPECT_EQ(counting.timeStep, 0.25f);
  static_cast<Sim::Model&>(counting).step();
  EXPECT_EQ(counting.steps, 1);
  // And a base model takes the time step of a derived one.
  counting.timeStep = 0.5f;
  EXPECT_EQ(Sim::Model::getClassDescriptor()->set(Instance(&plain), Instance(static_cast<Sim::Model*>(&counting),
                                                                             Sim::Model::getClassDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(plain.timeStep, 0.5f);

  // A client takes the object part and the pointers of a local-memory client; the reverse -1.
  SampleTree tree;
  SubSystemExchanger::Client client;
  BaseLocalMemoryExchanger::ExchangerClient local;
  local.parent = &tree;
  ASSERT_EQ(local.setName(Name("local")), STATUS_SUCCESS);
  local.mManager = reinterpret_cast<SyncExchangerManager*>(&tree);
  EXPECT_EQ(SubSystemExchanger::Client::getClassDescriptor()->set(Instance(&client, client.getDescriptor()), Instance(&local)),
            STATUS_SUCCESS);
  EXPECT_EQ(client.mManager, local.mManager);
  EXPECT_EQ(client.getParent(), &tree);
  EXPECT_EQ(local.getDescriptor()->set(Instance(&local), Instance(&client, client.getDescriptor())), STATUS_FAILURE);

  // A configuration of a derived kind copies as the base.
  PeerConfig derived;
  derived.isValid = true;
  derived.peers = 9;
  Vorn::SyncExchangerConfig config;
  EXPECT_EQ(config.getDescriptor()->set(Instance(&config), Instance(&derived)), STATUS_SUCCESS);
  EXPECT_TRUE(config.isValid);
  EXPECT_EQ(derived.getDescriptor()->set(Instance(&derived), Instance(&config)), STATUS_FAILURE);
}

// A definition owns its modifier: the descriptor copies none from an instance, whatever its type.
TEST(ExchangeDescriptorsSet, ADefinitionIsNeverSetFromAnInstance) {
  ConnectionDefinition target = definition("p", "x", newScale(2.0));
  ConnectionDefinition source = definition("q", "y", newScale(5.0));
  const Descriptor* const d = ConnectionDefinition::getClassDescriptor();
  EXPECT_EQ(d->set(Instance(&target), Instance(&source)), STATUS_FAILURE);
  EXPECT_EQ(d->set(Instance(&target), Instance(&target)), STATUS_FAILURE);
  EXPECT_EQ(textOf(target.dataInProcess), "p");
  EXPECT_EQ(static_cast<Vorn::Modifiers::Scale*>(target.modifier.get())->factor, 2.0);
  EXPECT_EQ(static_cast<Vorn::Modifiers::Scale*>(source.modifier.get())->factor, 5.0);
  // From its text it decodes, modifier included.
  ASSERT_EQ(d->set(Instance(&target), stringInstance(String(jsonOf(Instance(&source)).c_str()))), STATUS_SUCCESS);
  EXPECT_EQ(textOf(target.dataInProcess), "q");
  ASSERT_TRUE(target.modifier);
  EXPECT_NE(target.modifier.get(), source.modifier.get());
  EXPECT_EQ(static_cast<Vorn::Modifiers::Scale*>(target.modifier.get())->factor, 5.0);
}

}  // namespace
