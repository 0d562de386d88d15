// The class descriptors of the typed sources: their creation on first demand, names, aliases
// and caches, each checked in a fresh child process (the registry lives as long as the
// process); then get, set and copy through the descriptors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/reflection/Descriptors.h"
#include "infrastructure/acquisition/Acquisition.h"
#include "infrastructure/acquisition/MemorySource.h"
#include "platform/base/Log.h"
#include "tests/support/test_support.h"

namespace {

using Vorn::AcquisitionSource;
using Vorn::MemorySource;
using Vorn::StreamSource;

bool registered(const char* name) { return Descriptors::getItems().findIndexOf(String(name)) >= 0; }

std::string nameOf(const Descriptor* descriptor) {
  return descriptor != nullptr ? std::string(descriptor->getClassName().get()) : std::string("<none>");
}

// Runs check in a fresh process of this program; a failed expectation there is printed and
// fails the test here.
#define EXPECT_IN_FRESH_PROCESS(check)                                              \
  do {                                                                              \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                 \
    EXPECT_EXIT(std::exit((check)() ? 0 : 1), ::testing::ExitedWithCode(0), ".*"); \
  } while (0)

#define REQUIRE(condition)                                           \
  do {                                                               \
    if (!(condition)) {                                              \
      std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      return false;                                                  \
    }                                                                \
  } while (0)

bool aliasFollowsTheDoubleClass() {
  REQUIRE(!registered("StreamSource<F32>") && !registered("StreamSource<F64>") && !registered("StreamSource"));
  const Descriptor* f32 = StreamSource<float>::getClassDescriptor();
  REQUIRE(nameOf(f32) == "StreamSource<F32>");
  REQUIRE(Descriptors::get(String("StreamSource<F32>")) == f32);
  REQUIRE(nameOf(f32->superclass.get()) == "Vorn::AcquisitionSource");
  REQUIRE(f32->structureType);
  REQUIRE(f32->fields.getCount() == 0 && f32->classVersion == 1);
  REQUIRE(registered("StreamSource") && Descriptors::get(String("StreamSource")) == nullptr);
  const Descriptor* f64 = StreamSource<double>::getClassDescriptor();
  REQUIRE(nameOf(f64) == "StreamSource<F64>");
  REQUIRE(Descriptors::get(String("StreamSource")) == f64);
  REQUIRE(nameOf(StreamSource<bool>::getClassDescriptor()) == "StreamSource<Boolean>");
  REQUIRE(Descriptors::get(String("StreamSource")) == f64);
  REQUIRE(!registered("MemorySource"));
  // The cache answers every later call.
  REQUIRE(StreamSource<float>::getClassDescriptor() == f32);
  REQUIRE(StreamSource<double>::getClassDescriptor() == f64);
  return true;
}

TEST(TypedSourceDescriptorTest, TheBareNameFollowsTheDoubleClassOnceItExists) {
  EXPECT_IN_FRESH_PROCESS(aliasFollowsTheDoubleClass);
}

bool memoryClassMakesItsStreamClassFirst() {
  REQUIRE(!registered("StreamSource<U8>") && !registered("MemorySource<U8>"));
  const Descriptor* memory = MemorySource<unsigned char>::getClassDescriptor();
  REQUIRE(nameOf(memory) == "MemorySource<U8>");
  const Descriptor* stream = Descriptors::get(String("StreamSource<U8>"));
  REQUIRE(stream != nullptr && memory->superclass.get() == stream);
  REQUIRE(StreamSource<unsigned char>::getClassDescriptor() == stream);
  // Both aliases touched, neither with a double class yet.
  REQUIRE(registered("StreamSource") && Descriptors::get(String("StreamSource")) == nullptr);
  REQUIRE(registered("MemorySource") && Descriptors::get(String("MemorySource")) == nullptr);
  REQUIRE(memory->isADescriptor(AcquisitionSource::getClassDescriptor()));
  REQUIRE(MemorySource<unsigned char>::getClassDescriptor() == memory);
  return true;
}

TEST(TypedSourceDescriptorTest, AMemoryClassMakesTheStreamClassOfItsTypeFirst) {
  EXPECT_IN_FRESH_PROCESS(memoryClassMakesItsStreamClassFirst);
}

bool aRegisteredDescriptorIsAdopted() {
  Descriptor* earlier = new GenericDescriptor<AcquisitionSource>(String("StreamSource<I32>"),
                                                                 AcquisitionSource::getClassDescriptor());
  REQUIRE(Descriptors::get(String("StreamSource<I32>")) == earlier);
  const Integer entries = Descriptors::getItems().getCount();
  REQUIRE(StreamSource<int>::getClassDescriptor() == earlier);
  REQUIRE(StreamSource<int>::getClassDescriptor() == earlier);
  REQUIRE(Descriptors::getItems().getCount() == entries);  // nothing new, no alias
  REQUIRE(!registered("StreamSource"));
  return true;
}

TEST(TypedSourceDescriptorTest, ADescriptorRegisteredUnderTheNameIsAdoptedAsItIs) {
  EXPECT_IN_FRESH_PROCESS(aRegisteredDescriptorIsAdopted);
}

template <class T>
bool namedAfterItsNativeType(const char* native) {
  const std::string n(native);
  REQUIRE(nameOf(StreamSource<T>::getClassDescriptor()) == "StreamSource<" + n + ">");
  REQUIRE(nameOf(MemorySource<T>::getClassDescriptor()) == "MemorySource<" + n + ">");
  REQUIRE(nameOf(MemorySource<T>::getClassDescriptor()->superclass.get()) == "StreamSource<" + n + ">");
  REQUIRE(MemorySource<T>().getDescriptor() == MemorySource<T>::getClassDescriptor());
  REQUIRE(StreamSource<T>().getDescriptor() == StreamSource<T>::getClassDescriptor());
  return true;
}

bool allTwentyTwoClassesAreNamedAfterTheirType() {
  const bool all = namedAfterItsNativeType<double>("F64") && namedAfterItsNativeType<float>("F32") &&
                   namedAfterItsNativeType<long long>("S64") && namedAfterItsNativeType<int>("I32") &&
                   namedAfterItsNativeType<short>("I16") && namedAfterItsNativeType<char>("I8") &&
                   namedAfterItsNativeType<unsigned long long>("U64") &&
                   namedAfterItsNativeType<unsigned int>("U32") && namedAfterItsNativeType<unsigned short>("U16") &&
                   namedAfterItsNativeType<unsigned char>("U8") && namedAfterItsNativeType<bool>("Boolean");
  REQUIRE(all);
  REQUIRE(Descriptors::get(String("StreamSource")) == StreamSource<double>::getClassDescriptor());
  REQUIRE(Descriptors::get(String("MemorySource")) == MemorySource<double>::getClassDescriptor());
  return true;
}

TEST(TypedSourceDescriptorTest, EveryClassIsNamedAfterItsNativeType) {
  EXPECT_IN_FRESH_PROCESS(allTwentyTwoClassesAreNamedAfterTheirType);
}

// ---- get, set and copy ----

Status setThrough(AcquisitionSource& destination, const Instance& value) {
  return destination.getDescriptor()->set(Instance(&destination, destination.getDescriptor()), value);
}

TEST(TypedSourceCopyTest, SetAcceptsItsOwnClassAndDerivedOnesOnly) {
  struct Case {
    const char* what;
    AcquisitionSource* destination;
    AcquisitionSource* source;
    Status expected;
  };
  StreamSource<double> streamF64;
  MemorySource<double> memoryF64;
  StreamSource<float> streamF32;
  MemorySource<float> memoryF32;
  StreamSource<double> otherStreamF64;
  AcquisitionSource plain;
  const Case cases[] = {
      {"stream from stream", &streamF64, &otherStreamF64, STATUS_SUCCESS},
      {"stream from memory", &streamF64, &memoryF64, STATUS_SUCCESS},
      {"memory from stream", &memoryF64, &streamF64, STATUS_FAILURE},
      {"F32 stream from F64 stream", &streamF32, &streamF64, STATUS_FAILURE},
      {"F32 memory from F64 memory", &memoryF32, &memoryF64, STATUS_FAILURE},
      {"stream from plain source", &streamF64, &plain, STATUS_FAILURE},
      {"self", &memoryF64, &memoryF64, STATUS_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(setThrough(*c.destination, Instance(c.source, c.source->getDescriptor())), c.expected);
  }
  int number = 3;
  EXPECT_EQ(setThrough(streamF64, Instance(&number, DescriptorHelper<int>::getDescriptor())), STATUS_FAILURE);
}

TEST(TypedSourceCopyTest, ACopyTakesTheValuesButNeverTheQueues) {
  double signal = 2.5;
  MemorySource<double> source(&signal);
  EXPECT_EQ(source.setName(Name("/root/acquisitionSources/s")), STATUS_SUCCESS);
  source.values.pushBackItem(8.0);
  source.userBuffer.pushBackItem(Vorn::UserSample(4, 4.5));
  ASSERT_EQ(source.setCapacity(4), STATUS_SUCCESS);
  ASSERT_EQ(source.update(10), STATUS_SUCCESS);
  const double staged = 6.0;
  (void)static_cast<StreamSource<double>&>(source).update(11, &staged, 1);  // the stream part: no node, staged

  void* made = MemorySource<double>::getClassDescriptor()->createInstance();
  ASSERT_NE(made, nullptr);
  MemorySource<double>& copy = *static_cast<MemorySource<double>*>(made);
  EXPECT_EQ(copy._input, nullptr);
  EXPECT_EQ(copy.getParent(), nullptr);
  ASSERT_EQ(copy.setCapacity(1), STATUS_SUCCESS);
  const double own = 1.0;
  copy._input = &own;
  ASSERT_EQ(copy.update(20), STATUS_SUCCESS);
  copy._input = nullptr;

  ASSERT_EQ(setThrough(copy, Instance(&source, source.getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(copy._input, &signal);
  EXPECT_EQ(std::string(copy.getName().getObjectPath().get()), "/root/acquisitionSources/s");
  ASSERT_EQ(copy.values.getCount(), 1);
  EXPECT_EQ(copy.values[0], 8.0);
  ASSERT_EQ(copy.userBuffer.getCount(), 1);
  EXPECT_EQ(copy.userBuffer[0].time, 4u);
  EXPECT_EQ(copy.sample.time, 10u);
  EXPECT_EQ(static_cast<StreamSource<double>&>(copy).sample.value, 6.0);
  EXPECT_EQ(copy.buffer.getCapacity(), 4);
  // Each keeps its own queue: the copy's own sample of time 20 stays, the source's stays there.
  EXPECT_EQ(copy.getCount(), 1);
  EXPECT_EQ(source.getCount(), 1);
  signal = 3.5;
  for (U64 t = 30; t < 34; ++t) ASSERT_EQ(copy.update(t), STATUS_SUCCESS);  // grown to four nodes
  EXPECT_EQ(copy.getCount(), 4);
  EXPECT_EQ(source.getCount(), 1);
  ASSERT_EQ(source.fillUserBuffer(), STATUS_SUCCESS);
  ASSERT_EQ(source.userBuffer.getCount(), 1);
  EXPECT_EQ(source.userBuffer[0].time, 10u);
  ASSERT_EQ(copy.fillUserBuffer(), STATUS_SUCCESS);
  ASSERT_EQ(copy.userBuffer.getCount(), 4);
  EXPECT_EQ(copy.userBuffer[0].time, 30u);
  EXPECT_EQ(copy.userBuffer[3].value, 3.5);
  MemorySource<double>::getClassDescriptor()->deleteInstance(made);
}

TEST(TypedSourceCopyTest, AStreamDestinationTakesOnlyTheStreamPartOfAMemorySource) {
  double signal = 1.0;
  MemorySource<double> source(&signal);
  EXPECT_EQ(source.setCapacity(1), STATUS_SUCCESS);
  EXPECT_EQ(source.update(7), STATUS_SUCCESS);  // the memory source's own sample
  StreamSource<double> destination;
  ASSERT_EQ(setThrough(destination, Instance(&source, source.getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(destination.sample.time, 0u);
  EXPECT_EQ(destination.buffer.getCapacity(), 0);
}

TEST(TypedSourceCopyTest, AnActiveSourceRefusesSetAndStaysAsItIs) {
  class Service : public Vorn::Acquisition {};
  Service service;
  double signal = 1.0;
  MemorySource<double> active;
  EXPECT_EQ(active.setName(Name("/root/acquisitionSources/active")), STATUS_SUCCESS);
  MemorySource<double> source(&signal);
  ASSERT_EQ(service.activateSource(active), STATUS_SUCCESS);
  EXPECT_TRUE(active.isActiveInService());
  VornTest::LogCapture log;
  EXPECT_EQ(setThrough(active, Instance(&source, source.getDescriptor())), STATUS_FAILURE);
  const String text("{}");
  EXPECT_EQ(setThrough(active, Instance(&text)), STATUS_FAILURE);
  EXPECT_EQ(active._input, nullptr);
  EXPECT_FALSE(log.texts().empty());
  ASSERT_EQ(service.deactivateSource(active), STATUS_SUCCESS);
  EXPECT_FALSE(active.isActiveInService());
  EXPECT_EQ(setThrough(active, Instance(&source, source.getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(active._input, &signal);
}

// A service that goes while its sources stay (a plug-in unloaded, a session ended) no longer
// updates them: they take copies and decodes again.
TEST(TypedSourceCopyTest, ASourceWhoseServiceIsGoneAcceptsSetAgain) {
  class Service : public Vorn::Acquisition {};
  double signal = 1.0;
  MemorySource<double> orphan;
  EXPECT_EQ(orphan.setName(Name("/root/acquisitionSources/orphan")), STATUS_SUCCESS);
  MemorySource<double> source(&signal);
  {
    Service service;
    ASSERT_EQ(service.activateSource(orphan), STATUS_SUCCESS);
    ASSERT_TRUE(orphan.isActiveInService());
  }
  EXPECT_FALSE(orphan.isActiveInService());
  EXPECT_EQ(setThrough(orphan, Instance(&source, source.getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(orphan._input, &signal);
}

TEST(TypedSourceCopyTest, GetWritesJsonOfTheReflectedFieldsOnly) {
  double signal = 1.0;
  MemorySource<double> source(&signal);
  EXPECT_EQ(source.setName(Name("/root/acquisitionSources/json")), STATUS_SUCCESS);
  source.values.pushBackItem(1.0);
  EXPECT_EQ(source.setCapacity(2), STATUS_SUCCESS);
  EXPECT_EQ(source.update(3), STATUS_SUCCESS);
  int number = 0;
  EXPECT_EQ(source.getDescriptor()->get(Instance(&source, source.getDescriptor()),
                                        Instance(&number, DescriptorHelper<int>::getDescriptor())),
            STATUS_FAILURE);
  String text;
  ASSERT_EQ(source.getDescriptor()->get(Instance(&source, source.getDescriptor()), Instance(&text)), STATUS_SUCCESS);
  const std::string json(text.get());
  SCOPED_TRACE(json);
  const nlohmann::json parsed = nlohmann::json::parse(json);  // throws on malformed text
  ASSERT_TRUE(parsed.is_array());
  ASSERT_EQ(parsed.size(), 2u);
  ASSERT_TRUE(parsed[1].contains("MemorySource<F64>"));
  EXPECT_EQ(parsed[1]["MemorySource<F64>"]["name"], "/root/acquisitionSources/json");
  EXPECT_EQ(json.find("values"), std::string::npos);
  EXPECT_EQ(json.find("\"sample\""), std::string::npos);
  EXPECT_EQ(json.find("_input"), std::string::npos);
}

// A document of one source of that top-level type, named /root/decoded.
String document(const char* type) {
  nlohmann::json body = nlohmann::json::array();
  body.push_back({{"version", 1}});
  body.push_back({{type, {{"name", "/root/decoded"}}}});
  return String(body.dump().c_str());
}

TEST(TypedSourceCopyTest, SetFromTextAcceptsTheOwnClassAndItsBasesAndReportsEveryRefusal) {
  StreamSource<double>::getClassDescriptor();  // "StreamSource" names the double class from here
  MemorySource<double>::getClassDescriptor();
  struct Case {
    const char* what;
    bool floatStream;  // else a MemorySource<double>
    String text;
    Status expected;
  };
  const Case cases[] = {
      {"own class", false, document("MemorySource<F64>"), STATUS_SUCCESS},
      {"stream class", false, document("StreamSource<F64>"), STATUS_SUCCESS},
      {"bare template name", false, document("StreamSource"), STATUS_SUCCESS},
      {"base class", false, document("Vorn::AcquisitionSource"), STATUS_SUCCESS},
      {"object", false, document("Object"), STATUS_SUCCESS},
      {"double class for a float stream", true, document("StreamSource"), STATUS_FAILURE},
      {"derived class for a stream", true, document("MemorySource<F32>"), STATUS_FAILURE},
      {"unknown type", false, document("NoSuchSourceType"), STATUS_FAILURE},
      {"malformed text", false, String("[{\"version\":1},{\"MemorySource<F64>\":{"), STATUS_FAILURE},
      {"empty text", false, String(""), STATUS_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource<double> memory;
    StreamSource<float> stream;
    AcquisitionSource& target = c.floatStream ? static_cast<AcquisitionSource&>(stream) : memory;
    EXPECT_EQ(target.setName(Name("/root/before")), STATUS_SUCCESS);
    Log::setDeveloperLogEnabled(true);
    VornTest::LogCapture log;
    EXPECT_EQ(setThrough(target, Instance(&c.text)), c.expected);
    Log::setDeveloperLogEnabled(false);
    const bool decoded = c.expected == STATUS_SUCCESS && !c.text.isEmpty();
    EXPECT_EQ(std::string(target.getName().getObjectPath().get()), decoded ? "/root/decoded" : "/root/before");
    if (std::string(c.what) == "unknown type") {
      EXPECT_TRUE(log.contains("Unserialization failed: impossible to find the descriptor for NoSuchSourceType type"));
    }
  }
}

}  // namespace
