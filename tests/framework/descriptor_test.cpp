// Descriptors and their registry: registration by name, lookups along the superclass chain,
// field iteration, obsolete versions, child types, methods, validation, aliases, removal and
// the unique descriptors of types without a class descriptor.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/UniqueDescriptor.h"
#include "platform/base/Globals.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::backLinkCount;
using VornTest::isRegistered;
using VornTest::registeredNames;
using VornTest::TracedDescriptor;

// ---- the registry ----

TEST(DescriptorsTest, TheFirstLookupCreatesTheRegistryWithItsCommands) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    ASSERT_EQ(Globals::getInstance()->get("descriptors"), nullptr);
    EXPECT_EQ(Descriptors::get("NoSuchType"), nullptr);
    Descriptors* registry = static_cast<Descriptors*>(Globals::getInstance()->get("descriptors"));
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(descriptors()->get(), registry);
    EXPECT_GE(registry->items.data.data.getCapacity(), 512);
    EXPECT_EQ(registry->items.getCount(), 0);
    EXPECT_EQ(registry->getCommand.getName(), "type");
    EXPECT_EQ(registry->searchCommand.getName(), "type_search");
    EXPECT_TRUE(static_cast<bool>(registry->getCommand.callback));
    EXPECT_TRUE(static_cast<bool>(registry->searchCommand.callback));
  });
}

TEST(DescriptorsTest, ADescriptorRegistersUnderItsNameAndAnUnnamedOneDoesNot) {
  Descriptor* named = new Descriptor("Widget");
  EXPECT_EQ(Descriptors::get("Widget"), named);
  EXPECT_EQ(named->getClassName(), "Widget");
  const std::vector<std::string> before = registeredNames();
  Descriptor unnamed;
  EXPECT_EQ(registeredNames(), before);
  EXPECT_TRUE(unnamed.name.isEmpty());
  EXPECT_EQ(unnamed.classVersion, 1);
}

TEST(DescriptorsTest, TwoDescriptorsUnderOneNameLeaveOneEntryOnTheSecond) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    Descriptor* first = new Descriptor("Widget");
    first->addFieldOfType("size", nullptr, 0);
    Descriptor* second = new Descriptor("Widget");
    EXPECT_EQ(Descriptors::get("Widget"), second);
    EXPECT_EQ(registeredNames(), std::vector<std::string>{"Widget"});
    // The first stays valid for those that hold it, and is the same type by name.
    EXPECT_NE(first->getField("size"), nullptr);
    EXPECT_TRUE(first->isADescriptor(second));
    EXPECT_TRUE(second->isADescriptor(first));
  });
}

TEST(DescriptorsTest, EntriesStaySortedAndUniqueAfterAnySequenceOfAddAndRemove) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    std::mt19937 random(12345);
    std::map<std::string, Descriptor*> model;
    const char* const pool[] = {"A", "B", "Ba", "C", "I32", "List<String>", "Name", "String", "V1::Thing", "Z", "a", "z"};
    for (int step = 0; step < 400; ++step) {
      const std::string name = pool[random() % (sizeof pool / sizeof *pool)];
      if (random() % 3 == 0) {
        Descriptors::remove(name.c_str());
        model.erase(name);
      } else if (random() % 2 == 0) {
        model[name] = new Descriptor(name.c_str());
      } else {
        Descriptor* d = new Descriptor();
        Descriptors::add(name.c_str(), d);
        model[name] = d;
      }
      std::vector<std::string> expected;
      for (const auto& entry : model) expected.push_back(entry.first);
      ASSERT_EQ(registeredNames(), expected) << "after step " << step;
      for (const auto& entry : model) ASSERT_EQ(Descriptors::get(entry.first.c_str()), entry.second);
    }
  });
}

TEST(DescriptorsTest, RemoveDeletesTheDescriptorAndErasesItsAliases) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    bool destroyed = false;
    new TracedDescriptor("Widget", &destroyed);
    new Descriptor("Other");
    Descriptors::addAliasTemplate("WidgetAlias", "Widget");
    Descriptors::add("Widget2", Descriptors::get("Widget"));
    Descriptors::remove("Widget");
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(Descriptors::get("Widget"), nullptr);
    EXPECT_EQ(registeredNames(), std::vector<std::string>{"Other"});
  });
}

TEST(DescriptorsTest, RemovingAnUnregisteredNameChangesNothing) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    Descriptor* kept = new Descriptor("Kept");
    Descriptors::remove("Missing");
    EXPECT_EQ(registeredNames(), std::vector<std::string>{"Kept"});
    EXPECT_EQ(Descriptors::get("Kept"), kept);
  });
}

TEST(DescriptorsTest, RemovingADescriptorEmptiesTheLinksToIt) {
  bool destroyed = false;
  Descriptor* type = new TracedDescriptor("Part", &destroyed);
  Descriptor* owner = new Descriptor("Whole");
  Field* field = owner->addFieldOfType("part", type, 8);
  owner->addChildType("item", type);
  Descriptor* derived = new Descriptor("Derived", type);
  Descriptors::remove("Part");
  ASSERT_TRUE(destroyed);
  EXPECT_EQ(field->getType(), nullptr);
  EXPECT_EQ(owner->getChildTypes().getValueAt(0).get(), nullptr);
  EXPECT_EQ(derived->getSuperclass(), nullptr);
}

TEST(DescriptorsTest, AnAliasOfAMissingTypeIsNullUntilMadeAgain) {
  Descriptors::addAliasTemplate("Vector", "Vector<F64,3>");
  EXPECT_TRUE(isRegistered("Vector"));
  EXPECT_EQ(Descriptors::get("Vector"), nullptr);
  Descriptor* target = new Descriptor("Vector<F64,3>");
  EXPECT_EQ(Descriptors::get("Vector"), nullptr);
  Descriptors::addAliasTemplate("Vector", "Vector<F64,3>");
  EXPECT_EQ(Descriptors::get("Vector"), target);
  // The registry is the process's: what the test made goes, and the alias with it.
  Descriptors::remove("Vector<F64,3>");
  EXPECT_FALSE(isRegistered("Vector"));
}

// ---- lookups along the superclass chain ----

class DescriptorChainTest : public ::testing::Test {
 protected:
  DescriptorChainTest() : base(new Descriptor("Base")), derived(new Descriptor("Derived", base)) {
    base->addFieldOfType("shared", nullptr, 4);
    base->addFieldOfType("baseOnly", nullptr, 8);
    derived->addFieldOfType("shared", nullptr, 16);
    derived->addFieldOfType("own", nullptr, 20);
    base->addMethod("run", MethodBuilder());
    base->addMethod("stop", MethodBuilder());
    derived->addMethod("run", MethodBuilder());
  }

  Descriptor* base;
  Descriptor* derived;
};

TEST_F(DescriptorChainTest, FieldsAndMethodsAreFoundUpTheChainAndDerivedNamesHide) {
  ASSERT_NE(derived->getField("baseOnly"), nullptr);
  EXPECT_EQ(derived->getField("baseOnly")->getParent(), base);
  EXPECT_EQ(derived->getField("shared")->getOffset(), 16);
  EXPECT_EQ(base->getField("shared")->getOffset(), 4);
  EXPECT_EQ(base->getField("own"), nullptr);
  EXPECT_EQ(derived->getField("missing"), nullptr);
  EXPECT_EQ(derived->getMethod("run")->getParent(), derived);
  EXPECT_EQ(derived->getMethod("stop")->getParent(), base);
  EXPECT_EQ(derived->getMethod("missing"), nullptr);
  EXPECT_EQ(derived->getSuperclass(), base);
  EXPECT_EQ(base->getSuperclass(), nullptr);
}

TEST_F(DescriptorChainTest, IsADescriptorComparesNamesUpTheChain) {
  EXPECT_TRUE(derived->isADescriptor(base));
  EXPECT_TRUE(derived->isADescriptor(derived));
  EXPECT_FALSE(base->isADescriptor(derived));
  EXPECT_FALSE(derived->isADescriptor(nullptr));
  Descriptor unregistered;
  EXPECT_FALSE(derived->isADescriptor(&unregistered));
  // Another descriptor object with the base's name is the same type.
  Descriptor* sameName = new Descriptor("Base");
  EXPECT_TRUE(derived->isADescriptor(sameName));
}

TEST_F(DescriptorChainTest, FieldsIterateOwnByNameThenTheSuperclass) {
  std::vector<std::pair<std::string, const Descriptor*>> seen;
  for (Descriptor::Accessor a = derived->getBegin(); a != derived->getEnd(); ++a) seen.emplace_back((*a)->getName().get(), (*a)->getParent());
  const std::vector<std::pair<std::string, const Descriptor*>> expected = {
      {"own", derived}, {"shared", derived}, {"baseOnly", base}, {"shared", base}};
  EXPECT_EQ(seen, expected);
}

TEST(DescriptorFieldsTest, DescriptorsWithoutFieldsAreSkippedAndAStructureNeedsNone) {
  Descriptor* top = new Descriptor("Top");
  top->addFieldOfType("b", nullptr, 0);
  top->addFieldOfType("a", nullptr, 0);
  Descriptor* middle = new Descriptor("Middle", top);
  Descriptor* bottom = new Descriptor("Bottom", middle);
  std::vector<std::string> names;
  for (Descriptor::Accessor a = bottom->getBegin(); a != bottom->getEnd(); ++a) names.emplace_back((*a)->getName().get());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(bottom->getHaveFields());

  Descriptor* empty = new Descriptor("Empty");
  Descriptor* emptyChild = new Descriptor("EmptyChild", empty);
  EXPECT_TRUE(!(emptyChild->getBegin() != emptyChild->getEnd()));
  EXPECT_FALSE(emptyChild->getHaveFields());
  emptyChild->structureType = 1;
  EXPECT_TRUE(emptyChild->getHaveFields());
}

// ---- versions, child types, methods ----

TEST(DescriptorVersionsTest, ObsoleteVersionsFollowTheVersionPrefix) {
  struct Case {
    const char* older;
    Integer classVersion;
    int links;
  };
  const Case cases[] = {
      {"V1::Parameter", 2, 1}, {"V12::Parameter", 13, 1}, {"V3", 4, 1},        {"Vector", 1, 0}, {"Parameter", 1, 0},
      {"V0::Parameter", 1, 0}, {"V::Parameter", 1, 0},    {"V1x::Thing", 1, 0}, {"VA::B", 1, 0},  {"V", 1, 0},
  };
  for (const Case& c : cases) {
    Descriptor current;
    Descriptor* older = new Descriptor(c.older);
    current.addObsoleteVersion(older);
    EXPECT_EQ(current.classVersion, c.classVersion) << c.older;
    EXPECT_EQ(current.getObsoleteVersions().getCount(), c.links) << c.older;
  }
}

TEST(DescriptorVersionsTest, TheSameOlderVersionTwiceKeepsOneLinkAndTheLastNumberDecides) {
  Descriptor current;
  Descriptor* v1 = new Descriptor("V1::Parameter");
  Descriptor* v2 = new Descriptor("V2::Parameter");
  current.addObsoleteVersion(v1);
  current.addObsoleteVersion(v1);
  EXPECT_EQ(current.getObsoleteVersions().getCount(), 1);
  EXPECT_EQ(backLinkCount(*v1), 1);
  current.addObsoleteVersion(v2);
  EXPECT_EQ(current.classVersion, 3);
  EXPECT_EQ(current.getObsoleteVersions().getCount(), 2);
  current.addObsoleteVersion(nullptr);
  EXPECT_EQ(current.getObsoleteVersions().getCount(), 2);
}

TEST(DescriptorChildTypesTest, AChildTypeIsReplacedAndANullTypeKeepsAnEmptyEntry) {
  Descriptor list;
  Descriptor* first = new Descriptor("First");
  Descriptor* second = new Descriptor("Second");
  list.addChildType("item", first);
  list.addChildType("key", second);
  list.addChildType("item", second);
  ASSERT_EQ(list.getChildTypes().getCount(), 2);
  EXPECT_EQ(list.getChildTypes().getIterator(0)->index, "item");
  EXPECT_EQ(list.getChildTypes().getValueAt(0).get(), second);
  EXPECT_EQ(backLinkCount(*first), 0);
  list.addChildType("item", nullptr);
  EXPECT_EQ(list.getChildTypes().getCount(), 2);
  EXPECT_TRUE(list.getChildTypes().getValueAt(0).isEmpty());
}

class CountingCaller : public MethodCaller {};

TEST(DescriptorMethodsTest, AddingAPresentMethodNameKeepsTheFirstMethod) {
  Descriptor owner;
  MethodBuilder first;
  first.caller = new CountingCaller;
  MethodBuilder second;
  second.caller = new CountingCaller;
  Method* stored = owner.addMethod("run", first);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->methodCall.get(), first.caller.get());
  EXPECT_EQ(stored->getParent(), &owner);
  Method* again = owner.addMethod("run", second);
  EXPECT_EQ(again, stored);
  EXPECT_EQ(again->methodCall.get(), first.caller.get());
  EXPECT_EQ(owner.getMethods().getCount(), 1);
}

TEST(DescriptorMethodsTest, AMethodWithoutCallerFailsAndSaysSo) {
  Log::setDeveloperLogEnabled(true);
  VornTest::LogCapture log;
  const Method method;
  EXPECT_EQ(method.call(nullptr, List<const Argument*>()), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("Method - call: methodCall is null, avoid to execute it"));
}

// ---- validation ----

struct Sample {
  I32 a = 0;
  I32 b = 0;
};

class AtMostTen : public Validator {
 public:
  InfoStatus validate(const Instance& generic, const Instance& candidate) override {
    ++calls;
    EXPECT_EQ(generic, candidate);
    const I32 value = *static_cast<const I32*>(candidate.instance);
    if (value <= 10) return InfoStatus(STATUS_SUCCESS);
    return InfoStatus(STATUS_FAILURE, String::format("%0 is above ten", value));
  }
  int calls = 0;
};

class ValidationTest : public ::testing::Test {
 protected:
  ValidationTest() {
    type.addFieldOfType("a", nullptr, offsetof(Sample, a));
    type.addFieldOfType("b", nullptr, offsetof(Sample, b));
    type.getFields().getValueAt(0).fieldValidationCallback = &validator;
    type.getFields().getValueAt(1).fieldValidationCallback = &validator;
  }
  Descriptor type;
  AtMostTen validator;
  Sample sample;
};

TEST_F(ValidationTest, WithoutTheFlagNothingIsValidated) {
  sample.a = 99;
  const InfoStatus status = type.validateInstance(Instance(&sample, &type));
  EXPECT_TRUE(status.isSuccess());
  EXPECT_EQ(status.getMessages().getCount(), 0);
  EXPECT_EQ(validator.calls, 0);
  EXPECT_EQ(type.getFieldValidationCallBack("a"), nullptr);
}

TEST_F(ValidationTest, ValuesAreReadInPlaceAndOnlyFailuresAreCollected) {
  type.hasFieldWithValidationCallBack = 1;
  EXPECT_EQ(type.getFieldValidationCallBack("a"), &validator);
  EXPECT_EQ(type.getFieldValidationCallBack("missing"), nullptr);
  sample.a = 3;
  sample.b = 7;
  InfoStatus status = type.validateInstance(Instance(&sample, &type));
  EXPECT_TRUE(status.isSuccess());
  EXPECT_EQ(status.getMessages().getCount(), 0);
  EXPECT_EQ(validator.calls, 2);
  sample.b = 11;
  status = type.validateInstance(Instance(&sample, &type));
  EXPECT_TRUE(status.isFailed());
  ASSERT_EQ(status.getMessages().getCount(), 1);
  EXPECT_EQ(status.getMessages()[0], "11 is above ten");
}

// ---- defaults ----

TEST(DescriptorDefaultsTest, TheBaseSupportsNothing) {
  Descriptor d;
  I32 value = 5;
  const Instance instance(&value, &d);
  String text;
  Integer length = 0;
  char buffer[8];
  EXPECT_EQ(d.createInstance(), nullptr);
  d.deleteInstance(&value);
  EXPECT_EQ(d.getValue(nullptr, &value, text), STATUS_FAILURE);
  EXPECT_EQ(d.setValue(nullptr, &value, "1"), STATUS_FAILURE);
  EXPECT_FALSE(d.isArray() || d.isMapArray() || d.isLink() || d.isPolymorphicItem() || d.isPointer());
  EXPECT_FALSE(d.isNative() || d.isNumeric() || d.isEnum() || d.canBinarize() || d.isGenericDescriptor());
  EXPECT_EQ(d.getTypeSize(), 0u);
  EXPECT_EQ(d.get(instance, instance), STATUS_FAILURE);
  EXPECT_EQ(d.set(instance, instance), STATUS_FAILURE);
  EXPECT_EQ(d.getAsStringRT(instance, sizeof buffer, buffer, length), STATUS_FAILURE);
  EXPECT_EQ(d.binarize(instance, nullptr), STATUS_FAILURE);
  EXPECT_EQ(d.unbinarize(nullptr, instance), STATUS_FAILURE);
  StoredEnumerator<Instance> enumerator;
  d.getEnumerable(enumerator, instance);
  EXPECT_TRUE(enumerator.isEmpty());
  Instance candidate;
  d.getSerializableCandidate(instance, candidate);
  EXPECT_EQ(candidate, instance);
  EXPECT_EQ(value, 5);
}

// ---- unique descriptors ----

class WidgetDescriptor : public Descriptor {
 public:
  explicit WidgetDescriptor(const String& name) : Descriptor(name) {}
};
class GadgetDescriptor : public Descriptor {
 public:
  explicit GadgetDescriptor(const String& name) : Descriptor(name) {}
};

TEST(UniqueDescriptorTest, TheFirstCallCreatesOneTaggedDescriptorAndLaterCallsReturnIt) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    const Memory::TagStatistics before = Memory::getTagStatistics("Widget's descriptor");
    const Descriptor* first = getUniqueDescriptor<WidgetDescriptor>("Widget");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<const WidgetDescriptor*>(first), nullptr);
    EXPECT_EQ(Descriptors::get("Widget"), first);
    EXPECT_EQ(Memory::getTagStatistics("Widget's descriptor").allocations, before.allocations + 1);
    // One cache per descriptor class: another name gives the same descriptor and registers nothing.
    EXPECT_EQ(getUniqueDescriptor<WidgetDescriptor>("Widget2"), first);
    EXPECT_EQ(registeredNames(), std::vector<std::string>{"Widget"});
    EXPECT_EQ(Memory::getTagStatistics("Widget's descriptor").allocations, before.allocations + 1);
  });
}

TEST(UniqueDescriptorTest, ARegisteredNameIsReturnedWithoutCreating) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    Descriptor* existing = new Descriptor("Gadget");
    EXPECT_EQ(getUniqueDescriptor<GadgetDescriptor>("Gadget"), existing);
    EXPECT_EQ(Memory::getTagStatistics("Gadget's descriptor").allocations, 0u);
    EXPECT_EQ(registeredNames(), std::vector<std::string>{"Gadget"});
  });
}

class FailingDescriptor : public Descriptor {
 public:
  explicit FailingDescriptor(const String& name) : Descriptor(name) {}
};

bool gFailAllocations = false;
bool failDescriptorAllocations(MemSize bytes) { return gFailAllocations && bytes == sizeof(FailingDescriptor); }

TEST(UniqueDescriptorTest, AFailedAllocationGivesNullAndTheNextCallTriesAgain) {
  Memory::setFailureHook(&failDescriptorAllocations);
  gFailAllocations = true;
  VornTest::LogCapture log;
  EXPECT_EQ(getUniqueDescriptor<FailingDescriptor>("Failing"), nullptr);
  EXPECT_TRUE(log.contains("'Failing's descriptor' (Common/Framework/Descriptors, line 40)"));
  EXPECT_EQ(Memory::getTagStatistics("Failing's descriptor").failures, 1u);
  EXPECT_FALSE(isRegistered("Failing"));
  gFailAllocations = false;
  const Descriptor* made = getUniqueDescriptor<FailingDescriptor>("Failing");
  Memory::setFailureHook(nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Descriptors::get("Failing"), made);
}

}  // namespace
