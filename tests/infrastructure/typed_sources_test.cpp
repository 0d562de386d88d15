// The acquisition source base and the typed stream and memory sources: defaults, mementos and
// the read-only fields (with and without the acquisition plug-in), the sample buffer's edge
// cases for all eleven sample types, conversions to double, the report of lost samples, and
// get/set/copy through the class descriptors (JSON read back by nlohmann::json).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/Field.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/acquisition/MemorySource.h"
#include "platform/base/Log.h"
#include "tests/infrastructure/acquisition_plugin_fixture.h"
#include "tests/infrastructure/plain_root.h"
#include "tests/support/test_support.h"

namespace {

using Vorn::AcquisitionSource;
using Vorn::MemorySource;
using Vorn::StreamSource;
using Vorn::UserSample;
typedef AcquisitionSource::MementoMap MementoMap;
namespace TypedSources = Vorn::TypedSources;

// Reads only what the last fillUserBuffer left in the user buffer and does not fill it itself, so
// a caller fills first. Turning the samples into pairs lets a test compare the number, order,
// times and values of a whole fill with one vector.
std::vector<std::pair<U64, double>> samplesOf(const AcquisitionSource& source) {
  std::vector<std::pair<U64, double>> samples;
  for (int i = 0; i < source.userBuffer.getCount(); ++i) {
    samples.emplace_back(source.userBuffer[i].time, source.userBuffer[i].value);
  }
  return samples;
}

// A key that is not in the map gives "<absent>", so a failed comparison shows that the entry was
// missing and not merely wrong. The index is checked first because findIndexOf answers a negative
// one for an unknown key.
std::string entry(const MementoMap& map, const char* key) {
  const Integer index = map.findIndexOf(String(key));
  return index >= 0 ? std::string(map.getValueAt(index).get()) : std::string("<absent>");
}

// ---- the base ----

TEST(AcquisitionSourceTest, APlainSourceFromItsDescriptorHasTheDefaults) {
  const Descriptor* descriptor = AcquisitionSource::getClassDescriptor();
  // The instance comes back untyped and belongs to this test, which hands it to deleteInstance of
  // the same descriptor at the end. The cast below holds because the descriptor is the one of
  // AcquisitionSource itself.
  void* made = descriptor->createInstance();
  ASSERT_NE(made, nullptr);
  AcquisitionSource& source = *static_cast<AcquisitionSource*>(made);
  // A start value other than zero shows that the failing getLastSample leaves its output
  // untouched.
  double value = 5.0;
  Delegate<Status(AcquisitionSource&)> callback;
  EXPECT_EQ(source.getCount(), 0);
  EXPECT_FALSE(source.isPeriodic());
  EXPECT_EQ(source.update(1), STATUS_FAILURE);
  EXPECT_EQ(source.setCapacity(4), STATUS_FAILURE);
  EXPECT_EQ(source.fillUserBuffer(), STATUS_FAILURE);
  EXPECT_EQ(source.getLastSample(value), STATUS_FAILURE);
  EXPECT_EQ(source.addCallback(callback), STATUS_FAILURE);
  EXPECT_EQ(value, 5.0);
  EXPECT_TRUE(source.userBuffer.isEmpty());
  descriptor->deleteInstance(made);
}

TEST(AcquisitionSourceTest, TheClassHasThreeGetterOnlyShadowFields) {
  const Descriptor* descriptor = AcquisitionSource::getClassDescriptor();
  EXPECT_EQ(std::string(descriptor->getClassName().get()), "Vorn::AcquisitionSource");
  ASSERT_NE(descriptor->superclass.get(), nullptr);
  EXPECT_EQ(std::string(descriptor->superclass.get()->getClassName().get()), "Object");
  EXPECT_TRUE(descriptor->structureType);
  struct Expected {
    const char* name;
    const Descriptor* type;
  };
  // The types are compared by the address of their descriptors, so the check relies on each type
  // having a single descriptor object.
  const Expected fields[] = {{"memento", DescriptorHelper<MementoMap>::getDescriptor()},
                             {"handlerMemento", DescriptorHelper<MementoMap>::getDescriptor()},
                             {"value", DescriptorHelper<double>::getDescriptor()}};
  for (const Expected& expected : fields) {
    SCOPED_TRACE(expected.name);
    // The assertion on the index ends the test before getValueAt could be asked for a negative
    // position.
    const Integer index = descriptor->fields.findIndexOf(String(expected.name));
    ASSERT_GE(index, 0);
    const Field& field = descriptor->fields.getValueAt(index);
    EXPECT_EQ(field.getType(), expected.type);
    EXPECT_TRUE(field.shadow);
    // A getter together with a null setter is what makes the field read-only.
    EXPECT_NE(field.getGetCallback(), nullptr);
    EXPECT_EQ(field.getSetCallback(), nullptr);
  }
  // The loop looks only for the three expected names; the count is what catches an additional
  // field.
  EXPECT_EQ(descriptor->fields.getCount(), 3);
}

TEST(AcquisitionSourceTest, MementoDescribesTheSourceAndKeepsKeysAlreadyThere) {
  struct Case {
    const char* path;
    const char* presetType;  // null: the map starts empty
    const char* type;
    const char* id;
    const char* direction;
  };
  // The id is what follows the first "/acquisitionSources/" in the path, so the last row keeps the
  // second one inside its id. A path without that part gives the whole path as id, as in the third
  // row. The direction is "in" for the row below a DriverInterface and "out" for the others.
  const Case cases[] = {
      {"/root/acquisitionSources/a/b", nullptr, "acquisition source", "a/b", "out"},
      {"/root/DriverInterface{board}/acquisitionSources/in1", nullptr, "acquisition source", "in1", "in"},
      {"/root/signals/s", nullptr, "acquisition source", "/root/signals/s", "out"},
      {"/root/acquisitionSources/x/acquisitionSources/y", "mine", "mine", "x/acquisitionSources/y", "out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    AcquisitionSource source;
    EXPECT_EQ(source.setName(Name(c.path)), STATUS_SUCCESS);
    MementoMap memento;
    // The preset has to be in the map before getMemento runs: the last row expects "mine" to
    // survive the call.
    if (c.presetType != nullptr) memento.insertItem(String("type"), String(c.presetType));
    EXPECT_EQ(source.getMemento(memento), STATUS_SUCCESS);
    EXPECT_EQ(entry(memento, "type"), c.type);
    EXPECT_EQ(entry(memento, "path"), c.path);
    EXPECT_EQ(entry(memento, "id"), c.id);
    EXPECT_EQ(entry(memento, "direction"), c.direction);
    // Type, path, id and direction make four in each row. With the preset type the count is still
    // four, so the key was neither overwritten nor added a second time.
    EXPECT_EQ(memento.getCount(), 4);
  }
}

TEST(AcquisitionSourceTest, WithoutAServiceValueFailsAndHandlerMementoAddsNothing) {
  // This source has neither a signal nor, in this plain test, a root published to offer a service.
  MemorySource<int> source;
  double value = 3.0;
  EXPECT_EQ(source.getFieldInstance(String("value"), Instance(&value, DescriptorHelper<double>::getDescriptor())),
            STATUS_FAILURE);
  EXPECT_EQ(value, 3.0);
  MementoMap handler;
  // Unlike "value", this field succeeds without a service and leaves the map empty. A caller
  // therefore has to look at the entries, not at the status, to learn whether a handler answered.
  EXPECT_EQ(source.getFieldInstance(String("handlerMemento"), Instance(&handler)), STATUS_SUCCESS);
  EXPECT_EQ(handler.getCount(), 0);
  MementoMap own;
  EXPECT_EQ(source.getFieldInstance(String("memento"), Instance(&own)), STATUS_SUCCESS);
  EXPECT_EQ(entry(own, "type"), "acquisition source");
}

// A process root of this test that hands out the services of the fixture's root.
class ForwardingRoot : public VornTest::PlainRoot<BaseMasterRoot> {
 public:
  // Static because initializeAs is given only the type of the root, which leaves the fixture no
  // constructor argument to pass the pointer through. It has to be set before the root is
  // published.
  inline static Root* target = nullptr;
  Status initialize(int) override { return STATUS_SUCCESS; }
  void shutdown() override {}
  // The target is used without a null check, so lookups belong between the assignment in SetUp and
  // the reset in TearDown.
  Service* getServiceInstance(const String& name) override { return target->getServiceInstance(name); }
  const Services* getServices() const override { return nullptr; }
  Services* getServices() override { return nullptr; }
};

class AcquisitionSourceWithPluginTest : public VornTest::AcquisitionPluginFixture {
 protected:
  // The order matters: the base fixture is set up first, then the target is pointed at its root,
  // and only then is the forwarding root published, so a lookup during publishing already finds a
  // target.
  void SetUp() override {
    AcquisitionPluginFixture::SetUp();
    ForwardingRoot::target = &mRoot;
    mPublished = BaseGlobalRoot::initializeAs<TypedGlobalRoot<ForwardingRoot>>();
    ASSERT_EQ(GlobalRoot::get(), mPublished->getAsRoot());
  }
  // Undoes SetUp in reverse. The fixture's hold on the published root is dropped while the target
  // is still set, and the base fixture goes last because the target points at its mRoot.
  void TearDown() override {
    mPublished = Vorn::SharedPtr<BaseGlobalRoot>();
    ForwardingRoot::target = nullptr;
    AcquisitionPluginFixture::TearDown();
  }
  // Keeps the published root for the length of a test; assigning an empty pointer in TearDown
  // gives this reference up.
  Vorn::SharedPtr<BaseGlobalRoot> mPublished;
};

TEST_F(AcquisitionSourceWithPluginTest, ValueAndHandlerMementoComeFromThePlugin) {
  int signal = 42;
  // No capacity is set: reading the current value needs no node in the sample queue.
  MemorySource<int> source(&signal);
  double value = 0.0;
  EXPECT_EQ(source.getFieldInstance(String("value"), Instance(&value, DescriptorHelper<double>::getDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(value, 42.0);
  // The signal changes without an update in between, so the -7 below can only come from reading
  // the signal at the time of the call.
  signal = -7;
  EXPECT_EQ(source.getLastValue(value), STATUS_SUCCESS);
  EXPECT_EQ(value, -7.0);
  MementoMap handler;
  EXPECT_EQ(source.getFieldInstance(String("handlerMemento"), Instance(&handler)), STATUS_SUCCESS);
  EXPECT_EQ(entry(handler, "type"), "acquisition service");
  // A stream source has no current value of its own: the plug-in passes the base's -1 on.
  StreamSource<int> stream;
  // Set to 9.0 again to show that the failing call writes nothing.
  value = 9.0;
  EXPECT_EQ(stream.getLastValue(value), STATUS_FAILURE);
  EXPECT_EQ(value, 9.0);
}

// Read as the serializers and the text commands read them: through the class's fields, into a
// destination of the field's type or into a text.
TEST_F(AcquisitionSourceWithPluginTest, TheComputedFieldsReadThroughTheDescriptorGiveTheServicesAnswers) {
  int signal = 42;
  MemorySource<int> source(&signal);
  (void)source.setName(Name("/root/acquisitionSources/gain"));
  // The fields are looked up on the base class while the object is a MemorySource<int>, so this
  // also checks that the base's getters reach the signal of the derived source.
  const Descriptor* const type = AcquisitionSource::getClassDescriptor();
  const Field* const value = type->getField(String("value"));
  const Field* const handler = type->getField(String("handlerMemento"));
  ASSERT_NE(value, nullptr);
  ASSERT_NE(handler, nullptr);

  double number = 0.0;
  // The destination has the field's own type here; the text destination further down needs a
  // conversion as well.
  ASSERT_EQ(value->get(Instance(&source), number), STATUS_SUCCESS);
  EXPECT_EQ(number, 42.0);
  signal = -7;
  // The text starts out filled, so the exact "-7" shows that the getter replaces the content
  // instead of appending to it.
  String text("replaced");
  ASSERT_EQ(value->getInstance(Instance(&source), Instance(&text, DescriptorHelper<String>::getDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(std::string(text.get()), "-7");

  MementoMap memento;
  ASSERT_EQ(handler->get(Instance(&source), memento), STATUS_SUCCESS);
  EXPECT_EQ(entry(memento, "type"), "acquisition service");
  // One entry means that the handler's map holds its type alone, without the path, id and
  // direction of the source.
  EXPECT_EQ(memento.getCount(), 1);
  // The source's own memento beside it says what the source is.
  MementoMap own;
  ASSERT_EQ(type->getField(String("memento"))->get(Instance(&source), own), STATUS_SUCCESS);
  EXPECT_EQ(entry(own, "id"), "gain");

  // The text form of the whole source leaves the computed fields out: they are shadows.
  String whole;
  ASSERT_EQ(source.getDescriptor()->get(Instance(&source, source.getDescriptor()),
                                        Instance(&whole, DescriptorHelper<String>::getDescriptor())),
            STATUS_SUCCESS);
  const std::string json = whole.get();
  EXPECT_EQ(json.find("handlerMemento"), std::string::npos) << json;
  // The quotes are part of the search, so only a key or text that is exactly "value" would match,
  // not a longer word containing it.
  EXPECT_EQ(json.find("\"value\""), std::string::npos) << json;
}

// ---- the sample buffer, for every sample type ----

template <class T>
T valueFor(int i) {
  // A cast to bool would turn 1, 2 and 3 all into true, and neighbouring samples could not be told
  // apart. Parity gives true, false, true instead. The other types take the number itself, which
  // stays at 15 or below in these tests and so fits even a char.
  if constexpr (std::is_same_v<T, bool>) {
    return (i % 2) != 0;
  } else {
    return static_cast<T>(i);
  }
}

// Memory and Stream offer the same shape, a constructor taking the fixture, an update(time, value)
// and a member named source. The check templates rely on just that, so each is written once and
// run for both kinds of source.
template <class T>
class TypedSourcesTest : public ::testing::Test {
 protected:
  // A memory source over mSignal with the stream source's staging: update(time) stages first.
  struct Memory {
    // The source keeps sampling through the address of mSignal. The fixture owns that variable and
    // outlives the helper, which is a local of a check method.
    explicit Memory(TypedSourcesTest* test) : test(test), source(&test->mSignal) {}
    Status update(U64 time, int value) {
      // The signal has to be written before the update, since the update samples whatever the
      // signal holds at that moment.
      test->mSignal = valueFor<T>(value);
      return source.update(time);
    }
    TypedSourcesTest* test;
    MemorySource<T> source;
  };
  struct Stream {
    // The fixture is not needed here; the parameter exists so that the checks can construct either
    // kind with the same expression.
    explicit Stream(TypedSourcesTest*) {}
    Status update(U64 time, int value) {
      const T staged = valueFor<T>(value);
      return source.update(time, &staged, 1);
    }
    StreamSource<T> source;
  };

  // Without a capacity there is no node, so the update fails. Filling from the empty queue is
  // still a success: having no samples is not an error.
  template <class Kind>
  void checkNewSource() {
    Kind kind(this);
    VornTest::LogCapture log;
    EXPECT_EQ(kind.source.getCount(), 0);
    EXPECT_EQ(kind.update(7, 1), STATUS_FAILURE);
    EXPECT_EQ(kind.source.fillUserBuffer(), STATUS_SUCCESS);
    EXPECT_TRUE(kind.source.userBuffer.isEmpty());
  }

  template <class Kind>
  void checkCapacities() {
    Kind kind(this);
    ASSERT_EQ(kind.source.setCapacity(3), STATUS_SUCCESS);
    // Five updates into three nodes all succeed, because a full queue gives up its oldest sample
    // for the new one. Samples 3, 4 and 5 remain, so a successful update says nothing about older
    // samples being kept.
    for (int t = 1; t <= 5; ++t) EXPECT_EQ(kind.update(static_cast<U64>(t), t), STATUS_SUCCESS);
    EXPECT_EQ(kind.source.getCount(), 3);
    // Lowering the capacity frees no node: the three newest samples stay.
    ASSERT_EQ(kind.source.setCapacity(1), STATUS_SUCCESS);
    // These three updates push out 3, 4 and 5. Had the queue shrunk to the capacity of one, only
    // sample 8 would be left.
    for (int t = 6; t <= 8; ++t) EXPECT_EQ(kind.update(static_cast<U64>(t), t), STATUS_SUCCESS);
    ASSERT_EQ(kind.source.fillUserBuffer(), STATUS_SUCCESS);
    EXPECT_EQ(samplesOf(kind.source), (std::vector<std::pair<U64, double>>{
                                          {6, TypedSources::toDouble(valueFor<T>(6))},
                                          {7, TypedSources::toDouble(valueFor<T>(7))},
                                          {8, TypedSources::toDouble(valueFor<T>(8))}}));
    // Filling the user buffer moves the samples out of the queue, so a second fill does not
    // deliver them again.
    EXPECT_EQ(kind.source.getCount(), 0);
    // Raising it to five adds two nodes.
    ASSERT_EQ(kind.source.setCapacity(5), STATUS_SUCCESS);
    // Seven updates into five nodes lose the two oldest, 9 and 10, which is why the first sample
    // taken below has time 11.
    for (int t = 9; t <= 15; ++t) EXPECT_EQ(kind.update(static_cast<U64>(t), t), STATUS_SUCCESS);
    EXPECT_EQ(kind.source.getCount(), 5);
    ASSERT_EQ(kind.source.fillUserBuffer(), STATUS_SUCCESS);
    ASSERT_EQ(kind.source.userBuffer.getCount(), 5);
    EXPECT_EQ(kind.source.userBuffer[0].time, 11u);
    // A fill over an empty queue empties what the last one gave.
    ASSERT_EQ(kind.source.fillUserBuffer(), STATUS_SUCCESS);
    EXPECT_TRUE(kind.source.userBuffer.isEmpty());
  }

  T mSignal{};
};

// Each typed test runs once for each of these types. A type added here must be able to hold values
// up to 15 or get its own branch in valueFor.
typedef ::testing::Types<double, float, long long, int, short, char, unsigned long long, unsigned int,
                         unsigned short, unsigned char, bool>
    SampleTypes;
TYPED_TEST_SUITE(TypedSourcesTest, SampleTypes);

TYPED_TEST(TypedSourcesTest, ANewSourceHoldsNoNodeToSampleInto) {
  // The fixture is a dependent base class, so the member needs "this->" to be found, and
  // "template" keeps the following "<" from being read as less-than.
  this->template checkNewSource<typename TestFixture::Stream>();
  this->template checkNewSource<typename TestFixture::Memory>();
}

TYPED_TEST(TypedSourcesTest, ABufferKeepsTheNewestSamplesOfItsLargestCapacity) {
  this->template checkCapacities<typename TestFixture::Stream>();
  this->template checkCapacities<typename TestFixture::Memory>();
}

TYPED_TEST(TypedSourcesTest, UpdateWithValuesQueuesEachWithTheSameTimeAndStopsAtTheFirstLoss) {
  typedef TypeParam T;
  const T values[3] = {valueFor<T>(1), valueFor<T>(2), valueFor<T>(3)};
  StreamSource<T> none;
  // With no capacity the very first value finds no node, so the call fails and nothing is queued.
  EXPECT_EQ(none.update(5, values, 3), STATUS_FAILURE);
  EXPECT_EQ(none.getCount(), 0);

  StreamSource<T> source;
  ASSERT_EQ(source.setCapacity(2), STATUS_SUCCESS);
  // A count of zero and a null pointer both mean nothing to queue and count as success, even when
  // the null pointer comes with a count of 3.
  EXPECT_EQ(source.update(5, values, 0), STATUS_SUCCESS);
  EXPECT_EQ(source.update(5, nullptr, 3), STATUS_SUCCESS);
  EXPECT_EQ(source.getCount(), 0);
  // Three values go into two nodes. The first is displaced by the third, which is not reported as
  // a loss, so the values at index 1 and 2 are left, both with time 9.
  EXPECT_EQ(source.update(9, values, 3), STATUS_SUCCESS);
  ASSERT_EQ(source.fillUserBuffer(), STATUS_SUCCESS);
  EXPECT_EQ(samplesOf(source), (std::vector<std::pair<U64, double>>{{9, TypedSources::toDouble(values[1])},
                                                                    {9, TypedSources::toDouble(values[2])}}));
  // The last value stays staged: update with a time alone queues it again.
  EXPECT_EQ(source.update(10), STATUS_SUCCESS);
  EXPECT_EQ(source.update(11), STATUS_SUCCESS);
  ASSERT_EQ(source.fillUserBuffer(), STATUS_SUCCESS);
  EXPECT_EQ(samplesOf(source), (std::vector<std::pair<U64, double>>{{10, TypedSources::toDouble(values[2])},
                                                                    {11, TypedSources::toDouble(values[2])}}));
}

TYPED_TEST(TypedSourcesTest, AMemorySourceSamplesItsOwnBufferAndReadsTheSignalNow) {
  typedef TypeParam T;
  T signal = valueFor<T>(1);
  MemorySource<T> source(&signal);
  EXPECT_TRUE(source.isPeriodic());
  EXPECT_FALSE(StreamSource<T>().isPeriodic());
  ASSERT_EQ(source.setCapacity(4), STATUS_SUCCESS);
  EXPECT_EQ(source.update(3), STATUS_SUCCESS);
  EXPECT_EQ(source.getCount(), 1);
  // Through the base type, buffer and sample name the members of StreamSource. They are still
  // untouched after the update, while getCount on the memory source reports one sample, so the two
  // queues are separate.
  const StreamSource<T>& streamPart = source;
  EXPECT_EQ(streamPart.buffer.getCount(), 0);
  EXPECT_EQ(streamPart.sample.time, 0u);
  ASSERT_EQ(source.fillUserBuffer(), STATUS_SUCCESS);
  // Changed after the queue was drained and without another update. The start value of -1.0 below
  // is none that valueFor gives here, so a success that wrote nothing would be noticed.
  signal = valueFor<T>(3);
  double now = -1.0;
  EXPECT_EQ(source.getLastSample(now), STATUS_SUCCESS);  // empty queue: still the signal
  EXPECT_EQ(now, TypedSources::toDouble(valueFor<T>(3)));
  StreamSource<T> stream;
  now = -1.0;
  EXPECT_EQ(stream.getLastSample(now), STATUS_FAILURE);
  EXPECT_EQ(now, -1.0);
}

TYPED_TEST(TypedSourcesTest, AMemorySourceWithoutInputNeverReadsAndNeverLogs) {
  typedef TypeParam T;
  MemorySource<T> source;
  // With nodes available, the failing update below is due to the missing signal and not to a
  // missing capacity.
  ASSERT_EQ(source.setCapacity(2), STATUS_SUCCESS);
  // The developer log has to be on, or an empty capture would prove nothing. It is set through a
  // static call and so outlasts this test unless switched off again.
  Log::setDeveloperLogEnabled(true);
  VornTest::LogCapture log;
  double value = 4.0;
  EXPECT_EQ(source.update(1), STATUS_FAILURE);
  EXPECT_EQ(source.getLastSample(value), STATUS_FAILURE);
  Log::setDeveloperLogEnabled(false);
  EXPECT_EQ(value, 4.0);
  EXPECT_EQ(source.getCount(), 0);
  EXPECT_TRUE(log.texts().empty());
}

TYPED_TEST(TypedSourcesTest, UpdatesAllocateNothing) {
  typedef TypeParam T;
  T signal = valueFor<T>(1);
  MemorySource<T> memory(&signal);
  StreamSource<T> stream;
  // The capacities are set before the counter is read, because creating the nodes may allocate.
  ASSERT_EQ(memory.setCapacity(8), STATUS_SUCCESS);
  ASSERT_EQ(stream.setCapacity(8), STATUS_SUCCESS);
  const uint64_t before = VornTest::allocationCount();
  int failures = 0;
  // With eight nodes the queues are full after eight rounds, so almost the whole loop measures the
  // case where the oldest sample is replaced.
  for (U64 t = 1; t <= 100000; ++t) {
    // Failures are summed and checked after the loop, so that no assertion runs between the two
    // readings of the allocation counter.
    failures += memory.update(t) == STATUS_FAILURE;
    failures += stream.update(t) == STATUS_FAILURE;
  }
  EXPECT_EQ(VornTest::allocationCount(), before);
  EXPECT_EQ(failures, 0);
}

// ---- conversions ----

template <class T>
std::pair<double, double> converted(T value) {
  // Sampling the by-value parameter is fine because the source does not outlive this call. The
  // first result goes through the queue and the user buffer, the second is read from the signal
  // directly, so both conversion paths are covered.
  MemorySource<T> source(&value);
  EXPECT_EQ(source.setCapacity(1), STATUS_SUCCESS);
  EXPECT_EQ(source.update(1), STATUS_SUCCESS);
  EXPECT_EQ(source.fillUserBuffer(), STATUS_SUCCESS);
  double now = 0.0;
  EXPECT_EQ(source.getLastSample(now), STATUS_SUCCESS);
  // Anything but exactly one sample gives NaN, which equals no expected value and so fails the
  // comparison in the test.
  return {source.userBuffer.getCount() == 1 ? source.userBuffer[0].value : std::nan(""), now};
}

TEST(TypedSourceConversionTest, EachTypeConvertsToDoubleByItsRule) {
  // Above 2^53 a double can no longer hold every integer. 2^53+1 lies halfway between two doubles
  // and rounds to the even one, which is 2^53 itself.
  const double two53 = 9007199254740992.0;
  struct Case {
    const char* what;
    std::pair<double, double> got;
    double expected;
  };
  // The largest 64-bit values round up to the next power of two: 2^63-1 becomes 2^63 and 2^64-1
  // becomes 2^64. Integers of 32 bits and fewer convert exactly. The negative char rows hold where
  // plain char is signed. All conversions run while this table is built, before the trace names a
  // case.
  const Case cases[] = {
      {"double max", converted(std::numeric_limits<double>::max()), std::numeric_limits<double>::max()},
      {"double lowest", converted(std::numeric_limits<double>::lowest()), std::numeric_limits<double>::lowest()},
      {"float max", converted(std::numeric_limits<float>::max()), 3.4028234663852886e38},
      // The process reads subnormal inputs as zero (os/vorn_fpu.h).
      {"float min", converted(std::numeric_limits<float>::denorm_min()), 0.0},
      {"float smallest normal", converted(std::numeric_limits<float>::min()),
       static_cast<double>(std::numeric_limits<float>::min())},
      {"long long 2^53+1", converted(9007199254740993LL), two53},
      {"long long min", converted(std::numeric_limits<long long>::min()), -9223372036854775808.0},
      {"long long max", converted(std::numeric_limits<long long>::max()), 9223372036854775808.0},
      {"int min", converted(std::numeric_limits<int>::min()), -2147483648.0},
      {"int max", converted(std::numeric_limits<int>::max()), 2147483647.0},
      {"short min", converted(std::numeric_limits<short>::min()), -32768.0},
      {"short max", converted(std::numeric_limits<short>::max()), 32767.0},
      {"char -1", converted(static_cast<char>(-1)), -1.0},
      {"char min", converted(static_cast<char>(-128)), -128.0},
      {"char max", converted(static_cast<char>(127)), 127.0},
      {"unsigned long long max", converted(std::numeric_limits<unsigned long long>::max()), 18446744073709551616.0},
      {"unsigned long long 2^63", converted(9223372036854775808ULL), 9223372036854775808.0},
      {"unsigned int max", converted(std::numeric_limits<unsigned int>::max()), 4294967295.0},
      {"unsigned short max", converted(std::numeric_limits<unsigned short>::max()), 65535.0},
      {"unsigned char max", converted(std::numeric_limits<unsigned char>::max()), 255.0},
      {"bool false", converted(false), 0.0},
      {"bool true", converted(true), 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The comparison is exact on purpose, as a tolerance would hide a wrong rounding.
    EXPECT_EQ(c.got.first, c.expected) << "through fillUserBuffer";
    EXPECT_EQ(c.got.second, c.expected) << "through getLastSample";
  }
}

// ---- lost samples ----

TEST(TypedSourceLossTest, TheFirstLossIsLoggedWithItsTimeAndLaterOnesWithinASecondAreNot) {
  double signal = 1.0;
  MemorySource<double> source(&signal);
  Log::setDeveloperLogEnabled(true);
  // One capture spans the whole test, so the counts add up: one after the first source, two after
  // the second, and still two after the stream source.
  VornTest::LogCapture log;
  // No capacity was set, so each update is a loss, and the message reports a buffer size of 0.
  EXPECT_EQ(source.update(123456789012ULL), STATUS_FAILURE);
  for (U64 t = 1; t <= 1000; ++t) EXPECT_EQ(source.update(123456789012ULL + t), STATUS_FAILURE);
  Log::setDeveloperLogEnabled(false);
  EXPECT_EQ(log.count("Losing some acquisition data"), 1u);
  // The time in the message is that of the first loss, not of one of the thousand that followed.
  EXPECT_TRUE(log.contains("Losing some acquisition data @ 123456789012 (buffer size = 0)"));
  // Each source has its own report: another one logs its first loss too.
  MemorySource<double> other(&signal);
  Log::setDeveloperLogEnabled(true);
  EXPECT_EQ(other.update(5), STATUS_FAILURE);
  Log::setDeveloperLogEnabled(false);
  EXPECT_EQ(log.count("Losing some acquisition data"), 2u);
  // A stream source loses silently.
  StreamSource<double> stream;
  Log::setDeveloperLogEnabled(true);
  EXPECT_EQ(stream.update(6), STATUS_FAILURE);
  Log::setDeveloperLogEnabled(false);
  EXPECT_EQ(log.count("Losing some acquisition data"), 2u);
}

}  // namespace
