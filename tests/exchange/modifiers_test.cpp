// Modifiers: their reflected classes, the keys of their parameters, their rebuilding from the
// typed connections' records, and the reduction of a list of modifiers to the one applied.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "exchange/modifiers/ModifiersFactory.h"
#include "exchange_types/QueryResult.h"
#include "exchange_types/StepTimings.h"
#include "framework/reflection/Descriptors.h"
#include "platform/base/Globals.h"
#include "platform/base/Memory.h"
#include "tests/exchange/exchange_fixture.h"

namespace {

using ExchangeTest::nameOf;
using ExchangeTest::text;
using namespace Vorn::Modifiers;
using Vorn::SharedPtr;

// A null superclass stands for a class without a base, which the check compares as "(null)".
struct ClassRow {
  const char* name;
  const char* superclass;
  std::vector<std::string> fields;  // "name:type", in name order
};

// The index i reaches the same map entry twice, once for the field and once for its key. The
// result follows the map's order, by name: Saturation gives "maximum:F64" before "minimum:F64", so
// expected rows must be written that way.
std::vector<std::string> fieldsOf(const Descriptor* descriptor) {
  std::vector<std::string> fields;
  const Descriptor::FieldMap& map = descriptor->getFields();
  for (Integer i = 0; i < map.getCount(); ++i) {
    const Field& field = map.getValueAt(i);
    fields.push_back(text(map.getIterator(i)->index) + ":" + nameOf(field.getType()));
  }
  return fields;
}

// The registrations made during static initialisation, before any test code ran.
TEST(ModifierClassesTest, AreRegisteredWithTheirBasesAndFields) {
  const ClassRow rows[] = {
      {"Vorn::Modifiers::Modifier", nullptr, {}},
      {"Vorn::Modifiers::None", "Vorn::Modifiers::Modifier", {}},
      {"Vorn::Modifiers::Copy", "Vorn::Modifiers::Modifier", {}},
      {"Vorn::Modifiers::ModifierList", "Vorn::Modifiers::Modifier", {}},
      {"Vorn::Modifiers::Scale", "Vorn::Modifiers::Modifier", {"factor:F64"}},
      {"Vorn::Modifiers::Threshold", "Vorn::Modifiers::Modifier", {"threshold:F64"}},
      {"Vorn::Modifiers::Saturation", "Vorn::Modifiers::Modifier", {"maximum:F64", "minimum:F64"}},
      {"Vorn::DataPoint::ExtraData", nullptr, {}},
  };
  for (const ClassRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Descriptor* descriptor = Descriptors::get(String(row.name));
    ASSERT_NE(descriptor, nullptr);
    // nameOf is expected to give "(null)" for a null descriptor, so classes with and without a
    // base go through the same comparison.
    EXPECT_EQ(nameOf(descriptor->getSuperclass()), row.superclass != nullptr ? row.superclass : "(null)");
    EXPECT_EQ(fieldsOf(descriptor), row.fields);
  }
}

TEST(ModifierClassesTest, EachModifierGivesItsOwnClass) {
  const None none;
  const Copy copy;
  const ModifierList list;
  const Scale scale;
  const Threshold threshold;
  const Saturation saturation;
  const Modifier base;
  const std::pair<const Modifier*, const Descriptor*> rows[] = {
      {&none, None::getClassDescriptor()},           {&copy, Copy::getClassDescriptor()},
      {&list, ModifierList::getClassDescriptor()},   {&scale, Scale::getClassDescriptor()},
      {&threshold, Threshold::getClassDescriptor()}, {&saturation, Saturation::getClassDescriptor()},
      {&base, Modifier::getClassDescriptor()},
  };
  // The calls go through a pointer to the base, so each class must override getDescriptor; one
  // that did not would report Modifier's descriptor and fail here.
  for (const auto& [modifier, descriptor] : rows) {
    EXPECT_EQ(modifier->getDescriptor(), descriptor);
    EXPECT_NE(modifier->getAsClass(Modifier::getClassDescriptor()), nullptr);
  }
  // A sibling class gives null, so getAsClass checks the class relation and does not merely cast.
  EXPECT_EQ(scale.getAsClass(Threshold::getClassDescriptor()), nullptr);
}

// Writes through the address the reflected field gives for the object, then reads the member
// directly. Saturation gets two different values, so fields bound to each other's member would be
// noticed.
TEST(ModifierClassesTest, FieldsReachTheParameters) {
  Saturation saturation;
  const Descriptor* descriptor = Saturation::getClassDescriptor();
  *static_cast<double*>(descriptor->getField(String("minimum"))->getInstance(&saturation)) = -2.0;
  *static_cast<double*>(descriptor->getField(String("maximum"))->getInstance(&saturation)) = 3.0;
  EXPECT_EQ(saturation.minimum, -2.0);
  EXPECT_EQ(saturation.maximum, 3.0);
  Scale scale;
  *static_cast<double*>(Scale::getClassDescriptor()->getField(String("factor"))->getInstance(&scale)) = 4.0;
  EXPECT_EQ(scale.factor, 4.0);
}

TEST(StepTimingsTest, IsReflectedWithItsTwoTimes) {
  const Descriptor* descriptor = StepTimings::getClassDescriptor();
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(Descriptors::get(String("StepTimings")), descriptor);
  EXPECT_EQ(descriptor->getSuperclass(), nullptr);
  // Both times are reflected as U32, the type behind the NanoSeconds pointer used for the write
  // below.
  EXPECT_EQ(fieldsOf(descriptor), (std::vector<std::string>{"simulationTime:U32", "stepTime:U32"}));
  StepTimings timings;
  EXPECT_EQ(timings.getDescriptor(), descriptor);
  *static_cast<NanoSeconds*>(descriptor->getField(String("stepTime"))->getInstance(&timings)) = 50000u;
  EXPECT_EQ(timings.stepTime, 50000u);
}

// ---- keys ----

Scale scaleOf(double factor) {
  Scale scale;
  scale.factor = factor;
  return scale;
}

// Takes the minimum first, the opposite of the order in which the reflected fields are listed.
Saturation saturationOf(double minimum, double maximum) {
  Saturation saturation;
  saturation.minimum = minimum;
  saturation.maximum = maximum;
  return saturation;
}

TEST(ModifierKeysTest, AreEqualExactlyWhenTheParameterBytesAre) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Three rows differ from what == on doubles would suggest or are easy to lose. 0.0 and -0.0
  // compare equal but differ in the sign bit, so their keys differ; a NaN is unequal to itself but
  // has the same bytes, so its keys match; 2.5 and 2.5000000000000004 are neighbouring doubles and
  // must still be told apart.
  const struct {
    double one;
    double other;
    bool equal;
  } scales[] = {{1.0, 1.0, true}, {1.0, -1.0, false}, {0.0, -0.0, false}, {2.5, 2.5000000000000004, false},
                {nan, nan, true}, {1e300, 1e300, true}};
  for (const auto& row : scales) {
    // std::to_string prints six decimals, so the row with the neighbouring doubles is traced as
    // "2.500000 / 2.500000".
    SCOPED_TRACE(std::to_string(row.one) + " / " + std::to_string(row.other));
    EXPECT_EQ(scaleOf(row.one).getUniqueKey() == scaleOf(row.other).getUniqueKey(), row.equal);
    Threshold one;
    Threshold other;
    one.threshold = row.one;
    other.threshold = row.other;
    EXPECT_EQ(one.getUniqueKey() == other.getUniqueKey(), row.equal);
  }
  EXPECT_EQ(saturationOf(0.0, 1.0).getUniqueKey(), saturationOf(0.0, 1.0).getUniqueKey());
  // The same two values in swapped places must give another key, so the key depends on which
  // parameter holds which value.
  EXPECT_NE(saturationOf(0.0, 1.0).getUniqueKey(), saturationOf(1.0, 0.0).getUniqueKey());
  EXPECT_NE(saturationOf(0.0, 1.0).getUniqueKey(), saturationOf(0.0, 2.0).getUniqueKey());
}

// The CRC-32 of the parameters' little-endian bytes: the same in every process.
TEST(ModifierKeysTest, ArePinned) {
  // The eight bytes for 1.0 are 00 00 00 00 00 00 F0 3F, and -1.0 differs in the last one alone,
  // BF. Another byte order or checksum would change these numbers even where the equality test
  // above still passes.
  EXPECT_EQ(scaleOf(1.0).getUniqueKey(), 0xC7F813E9u);
  EXPECT_EQ(scaleOf(-1.0).getUniqueKey(), 0x2A4090C9u);
  EXPECT_EQ(saturationOf(0.0, 1.0).getUniqueKey(), 0x4E6187D5u);
  Threshold half;
  half.threshold = 0.5;
  EXPECT_EQ(half.getUniqueKey(), 0x8D3A01B8u);
  // Without parameters there are no bytes to sum, and the CRC-32 of nothing is 0. These four
  // classes therefore share one key: a key tells modifiers apart within a class, and the class has
  // to be compared as well.
  EXPECT_EQ(None().getUniqueKey(), 0u);
  EXPECT_EQ(Copy().getUniqueKey(), 0u);
  EXPECT_EQ(ModifierList().getUniqueKey(), 0u);
  EXPECT_EQ(Modifier().getUniqueKey(), 0u);
}

// ---- rebuilding ----

TEST(ModifierRebuildTest, MakesAnEqualModifierUnderItsTag) {
  // Counted from here: earlier tests of the process made modifiers under these tags too.
  const U64 scales = Memory::getTagStatistics("Scale").allocations;
  const U64 thresholds = Memory::getTagStatistics("Threshold").allocations;
  const U64 nones = Memory::getTagStatistics("None").allocations;
  const U64 copies = Memory::getTagStatistics("Copy").allocations;
  const SharedPtr<Modifier> scale = Scale::rebuild(Scale::Data{2.5});
  ASSERT_TRUE(scale);
  EXPECT_EQ(scale->getDescriptor(), Scale::getClassDescriptor());
  // The cast relies on the class checked just above; the shared pointer itself gives a plain
  // Modifier.
  EXPECT_EQ(static_cast<const Scale*>(scale.get())->factor, 2.5);
  // A rebuilt modifier must have the key of one whose parameter was set directly, or the two would
  // not be recognised as equal.
  EXPECT_EQ(scale->getUniqueKey(), scaleOf(2.5).getUniqueKey());
  EXPECT_EQ(Memory::getTagStatistics("Scale").allocations, scales + 1);

  const SharedPtr<Modifier> threshold = Threshold::rebuild(Threshold::Data{0.5});
  ASSERT_TRUE(threshold);
  EXPECT_EQ(static_cast<const Threshold*>(threshold.get())->threshold, 0.5);
  EXPECT_EQ(Memory::getTagStatistics("Threshold").allocations, thresholds + 1);

  // None and Copy have no parameters, so an empty record takes the place of a Data value.
  const Vorn::NoType none{};
  EXPECT_EQ(None::rebuild(none)->getDescriptor(), None::getClassDescriptor());
  EXPECT_EQ(Copy::rebuild(none)->getDescriptor(), Copy::getClassDescriptor());
  // Both results were temporaries, released at the end of their statements. The count is still one
  // higher, so it counts allocations made and not those still alive.
  EXPECT_EQ(Memory::getTagStatistics("None").allocations, nones + 1);
  EXPECT_EQ(Memory::getTagStatistics("Copy").allocations, copies + 1);
}

// ---- lists ----

SharedPtr<Modifier> newScale(double factor) { return Scale::rebuild(Scale::Data{factor}); }
SharedPtr<Modifier> newThreshold(double threshold) { return Threshold::rebuild(Threshold::Data{threshold}); }

// Records what it was asked to combine.
class RecordingGroup : public BaseModifierGroup {
 public:
  // Returns the preset result whatever the items are, so a test that gets this very object back
  // knows the group was asked. The method is const, which is why the count it notes is mutable.
  SharedPtr<Modifier> createModifier(const List<SharedPtr<Modifier>>& items) const override {
    seen = items.getCount();
    return result;
  }
  SharedPtr<Modifier> result;
  mutable Integer seen = 0;
};

TEST(ModifierListTest, ReducesToTheOneModifierApplied) {
  // The None made for an empty list is allocated under the tag "Modifier", unlike one from
  // None::rebuild, which counts under "None".
  const U64 made = Memory::getTagStatistics("Modifier").allocations;
  ModifierList empty;
  const SharedPtr<Modifier> none = empty.convert();
  ASSERT_TRUE(none);
  EXPECT_EQ(none->getDescriptor(), None::getClassDescriptor());
  EXPECT_EQ(Memory::getTagStatistics("Modifier").allocations, made + 1);

  ModifierList single;
  const SharedPtr<Modifier> scale = newScale(2.0);
  single.insert(scale);
  // A single item is handed back as the same object, not as a copy.
  EXPECT_EQ(single.convert().get(), scale.get());

  ModifierList pair;
  pair.insert(newScale(2.0));
  pair.insert(newThreshold(0.5));
  // No group is registered for a scale followed by a threshold, so the result is an empty pointer;
  // the list does not fall back to one of its items.
  EXPECT_FALSE(pair.convert());

  // A list with an empty item combines to nothing.
  ModifierList withHole;
  // The valid item is not applied alone: two items with one empty still count as a list that
  // cannot be combined.
  withHole.insert(newScale(2.0));
  withHole.insert(SharedPtr<Modifier>());
  EXPECT_FALSE(withHole.convert());
}

TEST(ModifierListTest, AGroupRegisteredForTheClassNamesCombinesThem) {
  RecordingGroup group;
  // The factor 7.0 occurs in none of the items, so the result cannot be mistaken for one of them.
  group.result = newScale(7.0);
  // A reference to the map of the process-wide factory, so what is inserted here stays until it is
  // removed.
  HashMap<String, BaseModifierGroup*>& groups = ModifiersFactory::getFactory()->mConstructors;
  // The key is the class names in list order, joined by commas without blanks. Repeated classes
  // are kept: scale, threshold, scale gives three names.
  const String key("Vorn::Modifiers::Scale,Vorn::Modifiers::Threshold,Vorn::Modifiers::Scale");
  groups.insertItem(key, &group);
  ModifierList three;
  three.insert(newScale(2.0));
  three.insert(newThreshold(0.5));
  three.insert(newScale(3.0));
  EXPECT_EQ(three.convert().get(), group.result.get());
  EXPECT_EQ(group.seen, 3);

  // These two items match the beginning of the registered key, but the whole key has to match, so
  // nothing is combined.
  ModifierList other;
  other.insert(newScale(2.0));
  other.insert(newThreshold(0.5));
  EXPECT_FALSE(other.convert());
  // The map holds the address of a local group, so the entry must go before the test returns; the
  // factory test also expects an empty map. The checks above are EXPECTs, which let a failing test
  // still reach this removal.
  groups.data.removeItem(groups.data.list.get(groups.data.indexOf(key)));
}

TEST(ModifierListTest, TheFactoryIsTheNamedGlobal) {
  ModifiersFactory* factory = ModifiersFactory::getFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(Globals::getInstance()->get("ModifiersFactory"), factory);
  // Holds as long as each test that registers a group also removes it, since the factory is shared
  // by the whole process.
  EXPECT_EQ(factory->mConstructors.getCount(), 0);
}

TEST(UsedModifierTest, HandsOnTheTranslatedModifierWhenThereIsOne) {
  const Scale scale = scaleOf(2.0);
  const UsedModifier plain(scale);
  // A modifier that is not a list needs no translation, and getModifier gives back the caller's
  // own object. That object must therefore outlive the UsedModifier.
  EXPECT_FALSE(plain.mTranslatedModifier);
  EXPECT_EQ(&plain.getModifier(), &scale);

  ModifierList single;
  const SharedPtr<Modifier> inner = newScale(3.0);
  single.insert(inner);
  const UsedModifier one(single);
  // The original is kept by reference even when a translation exists, so the list has to stay
  // alive too.
  EXPECT_EQ(&one.mOriginalModifier, &single);
  EXPECT_EQ(&one.getModifier(), inner.get());

  const ModifierList empty;
  const UsedModifier none(empty);
  // An empty list is translated to None, so it does have a modifier to apply, unlike the pair
  // below.
  EXPECT_EQ(none.getModifier().getDescriptor(), None::getClassDescriptor());

  // A list that cannot be combined stays the list, for which no connection can be made.
  ModifierList pair;
  pair.insert(newScale(2.0));
  pair.insert(newThreshold(0.5));
  const UsedModifier refused(pair);
  // The empty translation is how a refused list is recognised, because getModifier still returns a
  // valid reference, here to the list itself.
  EXPECT_FALSE(refused.mTranslatedModifier);
  EXPECT_EQ(&refused.getModifier(), &pair);
}

}  // namespace
