// The real-time parameter bridge over the stand-in parameter service plug-in, loaded from a
// module folder by a root of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "infrastructure/GlobalRoot.h"
#include "platform/base/Command.h"
#include "numeric/Vector.h"
#include "platform/base/Memory.h"
#include "platform/base/Name.h"
#include "tests/infrastructure/parameters_bridge_fixture.h"
#include "tests/support/alloc_counter.h"

namespace {

using VornTest::dataPoint;
using VornTest::ParametersRoot;
using VornTest::serviceField;
using VornTest::setValue;
using VornTest::step;

// Runs only in a process where no test has published the shared root yet (CTest runs every
// test in a process of its own).
class BridgeBeforeAnyRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a root already published, the lookups could find a service, and the null results
    // expected by these tests would not hold. The test then skips instead of failing.
    if (BaseGlobalRoot::getGlobalData()->mHandle.load() != nullptr) GTEST_SKIP() << "a root is already published";
    Log::setDeveloperLogEnabled(true);
  }
  // googletest runs TearDown after a skipped SetUp too, so the flag ends up false whether or not
  // SetUp got as far as setting it.
  void TearDown() override { Log::setDeveloperLogEnabled(false); }
};

TEST_F(BridgeBeforeAnyRoot, WithoutRootTheServiceAndCallbackAreNullAndNoParameterIsMade) {
  VornTest::LogCapture log;
  EXPECT_EQ(getParameterService(), nullptr);
  EXPECT_EQ(getParameterUpdateCallback(), nullptr);
  // One message from each of the two lookups above. The count is taken before
  // createRealTimeParameter runs, so nothing that call logs can change it.
  EXPECT_EQ(log.count("FATAL ERROR : global root not initialized"), 2u);
  double value = 1.0;
  EXPECT_EQ(createRealTimeParameter(dataPoint("gain", &value)), STATUS_FAILURE);
  EXPECT_EQ(gParametersCreators.getCount(), 0);
}

TEST_F(BridgeBeforeAnyRoot, WithoutTheServiceNothingIsRegistered) {
  // Without a plug-in argument the folder holds an empty "Services", so a root can be published
  // while its service cannot be found. It has to become the module path before the root is
  // initialized, and being declared first it is removed after the handle is gone.
  VornTest::ModuleFolder emptyServices;
  Vorn::SharedPtr<BaseGlobalRoot> handle = BaseGlobalRoot::initializeAs<TypedGlobalRoot<VornTest::ServicesRoot>>();
  ASSERT_TRUE(handle);
  VornTest::LogCapture log;
  EXPECT_EQ(getParameterService(), nullptr);
  EXPECT_EQ(getParameterUpdateCallback(), nullptr);
  EXPECT_TRUE(log.contains("Service Parameters/ParametersService not found"));
  // A failed lookup must leave the creator table empty. The creation below then fails although F64
  // is a type that has a creator once the service is found.
  EXPECT_EQ(gParametersCreators.getCount(), 0);
  double value = 1.0;
  EXPECT_EQ(createRealTimeParameter(dataPoint("gain", &value)), STATUS_FAILURE);
}

// Base of the tests that need the plug-in. Tests run in one process share a single service, so
// parameter names, queued values and counters carry over from one test to the next: each test uses
// its own name prefix and ends with nothing left in the queue.
class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    mService = ParametersRoot::service();
    // A fatal failure in SetUp keeps googletest from running the test body, so the tests use
    // mService without checking it. The pointer is not owned here; the shared root lives until the
    // global test environment is torn down.
    ASSERT_NE(mService, nullptr);
  }
  Service* mService = nullptr;
};

TEST_F(Bridge, RepeatedLookupsGiveOneServiceAndRegisterTheElevenCreatorsOnce) {
  // SetUp has already made the first successful lookup, so the creators exist by now. Any
  // allocation under this tag from here on would mean that a repeated lookup registered them
  // again.
  const U64 creatorsBefore = Memory::getTagStatistics("ParametersCreator").allocations;
  EXPECT_EQ(getParameterService(), mService);
  EXPECT_EQ(getParameterService(), mService);
  EXPECT_EQ(gParametersCreators.getCount(), 11);
  EXPECT_EQ(Memory::getTagStatistics("ParametersCreator").allocations, creatorsBefore);
  for (int i = 1; i < gParametersCreators.getCount(); ++i) {
    // Comparing neighbours with a strict "less than" also rules out a descriptor registered twice:
    // 11 entries give 10 comparisons, and an equal pair would fail one of them.
    EXPECT_LT(gParametersCreators.get(i - 1)->index, gParametersCreators.get(i)->index) << "kept in address order";
  }
  EXPECT_EQ(mService->getName().getFullName(), String("root/services/Parameters/ParametersService"));
}

// The creation method named by the creator registered under T's native descriptor ("" when none).
template <class T>
std::string methodOf() {
  const Integer index = gParametersCreators.findIndexOf(DescriptorHelper<T>::getDescriptor());
  if (index < 0) return "";
  // The table does not keep the creator's type, so the cast relies on the entry under T's
  // descriptor being a ParameterCreator<T>. The lookup and the cast must therefore use the same T.
  return static_cast<const ParameterCreator<T>*>(gParametersCreators.getValueAt(index))->fcnName.get();
}

TEST_F(Bridge, EachCreatorNamesTheMethodAfterItsTypesDescriptor) {
  // Each row holds the address of one instantiation of methodOf, which lets a plain loop go
  // through types that are otherwise only known at compile time.
  const struct {
    std::string (*method)();
    const char* expected;
  } rows[] = {
      {&methodOf<F64>, "createParameterF64"}, {&methodOf<F32>, "createParameterF32"},
      {&methodOf<S64>, "createParameterS64"}, {&methodOf<I32>, "createParameterI32"},
      {&methodOf<I16>, "createParameterI16"}, {&methodOf<I8>, "createParameterI8"},
      {&methodOf<U64>, "createParameterU64"}, {&methodOf<U32>, "createParameterU32"},
      {&methodOf<U16>, "createParameterU16"}, {&methodOf<U8>, "createParameterU8"},
      {&methodOf<Boolean>, "createParameterBoolean"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.method(), row.expected);
  // The name "Boolean" and the C++ type bool lead to the same descriptor object. As the creators
  // are found by descriptor address, two separate objects would make one of the two miss its
  // creator.
  EXPECT_EQ(Descriptors::get(String("Boolean")), DescriptorHelper<bool>::getDescriptor());
}

// Model memory of every native type: each is created through the bridge, then a text set on the
// service reaches it at the next update, converted through its type.
struct ModelMemory {
  F64 f64 = 0;
  F32 f32 = 0;
  S64 s64 = 0;
  I32 i32 = 0;
  I16 i16 = 0;
  I8 i8 = 0;
  U64 u64 = 0;
  U32 u32 = 0;
  U16 u16 = 0;
  U8 u8 = 0;
  Boolean b = false;
};

TEST_F(Bridge, EveryTypeIsCreatedOverTheModelsMemoryAndSetValuesArriveAtTheNextUpdate) {
  // Static because the service outlives the test and its parameters go on referring to these
  // addresses. A local would leave them pointing into a finished stack frame.
  static ModelMemory m;
  // Most integer texts do not fit the next narrower type or the signed type of the same width, so
  // a wrong conversion shows: 200 is above the I8 limit of 127, 65000 above the I16 limit of
  // 32767, and -70000 below the I16 limit of -32768. 2.5 and -0.25 are exact in binary, so they
  // can be compared with ==.
  const struct {
    DataPointInstance point;
    const char* text;
  } rows[] = {
      {dataPoint("types/f64", &m.f64), "2.5"},
      {dataPoint("types/f32", &m.f32), "-0.25"},
      {dataPoint("types/s64", &m.s64), "-9000000000"},
      {dataPoint("types/i32", &m.i32), "-70000"},
      {dataPoint("types/i16", &m.i16), "-300"},
      {dataPoint("types/i8", &m.i8), "-5"},
      {dataPoint("types/u64", &m.u64), "18000000000000000000"},
      {dataPoint("types/u32", &m.u32), "4000000000"},
      {dataPoint("types/u16", &m.u16), "65000"},
      {dataPoint("types/u8", &m.u8), "200"},
      {dataPoint("types/b", &m.b), "true"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(createRealTimeParameter(row.point), STATUS_SUCCESS) << row.point.name.get();
    EXPECT_EQ(setValue(mService, row.point.name.get(), row.text), STATUS_SUCCESS) << row.point.name.get();
  }
  EXPECT_EQ(m.f64, 0.0) << "nothing is written before the update";
  EXPECT_EQ(step(1000), 0);
  EXPECT_EQ(m.f64, 2.5);
  EXPECT_EQ(m.f32, -0.25f);
  EXPECT_EQ(m.s64, -9000000000ll);
  EXPECT_EQ(m.i32, -70000);
  EXPECT_EQ(m.i16, -300);
  EXPECT_EQ(m.i8, -5);
  EXPECT_EQ(m.u64, 18000000000000000000ull);
  EXPECT_EQ(m.u32, 4000000000u);
  EXPECT_EQ(m.u16, 65000);
  EXPECT_EQ(m.u8, 200);
  EXPECT_TRUE(m.b);
}

TEST_F(Bridge, TypesWithoutCreatorAndRefusedCreationsGiveFailure) {
  // These three can be locals: no creator exists for their types, so no parameter is made that
  // would keep their addresses.
  String text("x");
  Name name(String("a/b"));
  Vector<F64, 2> pair;
  EXPECT_EQ(createRealTimeParameter(dataPoint("refused/string", &text)), STATUS_FAILURE);
  EXPECT_EQ(createRealTimeParameter(dataPoint("refused/name", &name)), STATUS_FAILURE);
  EXPECT_EQ(createRealTimeParameter(dataPoint("refused/vector", &pair)), STATUS_FAILURE);

  static F64 once = 0;
  EXPECT_EQ(createRealTimeParameter(dataPoint("refused/once", &once)), STATUS_SUCCESS);
  EXPECT_EQ(createRealTimeParameter(dataPoint("refused/once", &once)), STATUS_FAILURE) << "a name is created once";
  // T is spelled out because it cannot be deduced from nullptr. The descriptor is a valid F64 one,
  // so only the address can be the reason for the refusal.
  EXPECT_EQ(createRealTimeParameter(dataPoint<F64>("refused/null", nullptr)), STATUS_FAILURE);
  EXPECT_EQ(setValue(mService, "refused/null", "1"), STATUS_FAILURE) << "the null address made no parameter";
}

TEST_F(Bridge, BadTextsAndUnknownNamesChangeNothing) {
  // Starting at 7 makes a wrong write visible, be it a 0 from a failed conversion or the 12 read
  // from the front of "12x". "70000" is a proper number but exceeds the I16 limit of 32767.
  static I16 level = 7;
  ASSERT_EQ(createRealTimeParameter(dataPoint("checks/level", &level)), STATUS_SUCCESS);
  for (const char* text : {"abc", "", "12x", "70000", "1.5"}) {
    EXPECT_EQ(setValue(mService, "checks/level", text), STATUS_FAILURE) << '"' << text << '"';
  }
  EXPECT_EQ(setValue(mService, "checks/unknown", "1"), STATUS_FAILURE);
  // Accepted values reach the memory only at an update, so checking level without this step would
  // prove nothing.
  EXPECT_EQ(step(2000), 0);
  EXPECT_EQ(level, 7);
}

TEST_F(Bridge, TheCallbackRunsTheServicesUpdateWithTheStepEndTime) {
  // Other tests in the same process may already have stepped the shared service, so the count is
  // compared with this starting value and not with a fixed number.
  const U64 count = serviceField(mService, "updateCount");
  void* const callback = getParameterUpdateCallback();
  ASSERT_NE(callback, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(callback), serviceField(mService, "UpdateCallback"));
  EXPECT_GT(reinterpret_cast<uintptr_t>(callback), 0xFFFFFFFFull) << "a 64-bit address survives the field";
  unsigned long long time = 1000050;
  EXPECT_EQ(updateRealTimeParameters(callback, &time), 0);
  EXPECT_EQ(serviceField(mService, "updateCount"), count + 1);
  EXPECT_EQ(serviceField(mService, "lastUpdateTime"), 1000050u);
  // A null callback or a null time gives -1 before the service is reached, which is why the count
  // below is still only one above the start.
  EXPECT_EQ(updateRealTimeParameters(nullptr, &time), -1);
  EXPECT_EQ(updateRealTimeParameters(callback, nullptr), -1);
  EXPECT_EQ(serviceField(mService, "updateCount"), count + 1);
}

TEST_F(Bridge, TheServicesFieldsCannotBeWrittenFromOutside) {
  // getParameterUpdateCallback hands out the address held in this field and the model thread calls
  // through it. An accepted write of 0x1234 would turn the next step into a call through that
  // number.
  const U64 address = serviceField(mService, "UpdateCallback");
  U64 forged = 0x1234;
  for (const char* field : {"UpdateCallback", "updateCount", "lastUpdateTime"}) {
    EXPECT_EQ(mService->setFieldInstance(String(field), Instance(&forged, DescriptorHelper<U64>::getDescriptor())),
              STATUS_FAILURE)
        << field;
  }
  EXPECT_EQ(serviceField(mService, "UpdateCallback"), address);
}

TEST_F(Bridge, TheServiceListsItsParametersByNameAndTheListCannotBeWritten) {
  static F64 second = 0;
  static F64 first = 0;
  // Created as b, then a, so a list in creation order would fail the check below. Parameters of
  // other tests may be listed too, hence the search for both names instead of a comparison with a
  // fixed list.
  ASSERT_EQ(createRealTimeParameter(dataPoint("listed/b", &second)), STATUS_SUCCESS);
  ASSERT_EQ(createRealTimeParameter(dataPoint("listed/a", &first)), STATUS_SUCCESS);
  List<String> names;
  ASSERT_EQ(mService->getFieldInstance(String("parameters"), Instance(&names, DescriptorHelper<List<String>>::getDescriptor())),
            STATUS_SUCCESS);
  std::vector<std::string> listed;
  for (Integer i = 0; i < names.getCount(); ++i) listed.emplace_back(names[i].get());
  const auto a = std::find(listed.begin(), listed.end(), "listed/a");
  const auto b = std::find(listed.begin(), listed.end(), "listed/b");
  ASSERT_NE(a, listed.end());
  ASSERT_NE(b, listed.end());
  EXPECT_LT(a, b) << "in name order";
  List<String> forged;
  forged.pushBackItem(String("forged"));
  EXPECT_EQ(mService->setFieldInstance(String("parameters"), Instance(&forged, DescriptorHelper<List<String>>::getDescriptor())),
            STATUS_FAILURE);
  // The refused write must not have made a parameter by the back door: a value for that name still
  // finds nothing.
  EXPECT_EQ(setValue(mService, "forged", "1"), STATUS_FAILURE);
}

int gFailingCalls = 0;
Status failingUpdate(const U64&) {
  ++gFailingCalls;
  return STATUS_FAILURE;
}

TEST_F(Bridge, ADelegateThatFailsStillGivesZero) {
  RealTimeUpdateCallback failing(&failingUpdate);
  unsigned long long time = 50;
  // The result says whether the delegate was called, not how it fared: 0 even though failingUpdate
  // returns STATUS_FAILURE, and -1 only for the null arguments tested above. The counter proves
  // that the call took place.
  EXPECT_EQ(updateRealTimeParameters(&failing, &time), 0);
  EXPECT_EQ(gFailingCalls, 1);
}

TEST_F(Bridge, AFullQueueRefusesTheValueAndKeepsEveryQueuedOne) {
  // 1100 parameters are 76 more than the 1024 values the queue takes, so the limit is set by the
  // queue and not by running out of names.
  static U32 slots[1100] = {};
  for (int i = 0; i < 1100; ++i) {
    ASSERT_EQ(createRealTimeParameter(dataPoint(("queue/" + std::to_string(i)).c_str(), &slots[i])), STATUS_SUCCESS);
  }
  int accepted = 0;
  for (int i = 0; i < 1100; ++i) {
    if (setValue(mService, ("queue/" + std::to_string(i)).c_str(), std::to_string(i + 1).c_str()) == STATUS_SUCCESS) {
      ++accepted;
    } else {
      break;
    }
  }
  // Exact only if the queue was empty at the start, so a test that queues values must also step
  // before it ends. The loop stops at the first refusal, which makes the accepted ones slots 0 to
  // 1023.
  EXPECT_EQ(accepted, 1024);
  EXPECT_EQ(setValue(mService, "queue/1099", "5"), STATUS_FAILURE) << "still full";
  ASSERT_EQ(step(3000), 0);
  // Slot i was given i + 1, so slot 1023 holds 1024 while slot 1024, the first one refused, is
  // still 0. ASSERT stops at the first mismatch instead of reporting hundreds.
  for (int i = 0; i < 1100; ++i) ASSERT_EQ(slots[i], i < accepted ? static_cast<U32>(i + 1) : 0u) << i;
  EXPECT_EQ(setValue(mService, "queue/1099", "5"), STATUS_SUCCESS) << "room again after the update";
  ASSERT_EQ(step(3050), 0);
  EXPECT_EQ(slots[1099], 5u);
}

TEST_F(Bridge, ValuesOfOneParameterArriveInTheOrderTheyWereSet) {
  static F64 target = 0;
  ASSERT_EQ(createRealTimeParameter(dataPoint("order/target", &target)), STATUS_SUCCESS);
  // All five values wait in the queue for a single update, which applies them one after the other.
  // Any other order would leave a number below 5 behind.
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(setValue(mService, "order/target", std::to_string(i).c_str()), STATUS_SUCCESS);
  ASSERT_EQ(step(4000), 0);
  EXPECT_EQ(target, 5.0) << "the last one set wins";
}

TEST_F(Bridge, TheUpdateAllocatesNothing) {
  static F64 values[16] = {};
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(createRealTimeParameter(dataPoint(("alloc/" + std::to_string(i)).c_str(), &values[i])), STATUS_SUCCESS);
  }
  // Looked up before the counting starts, so that only the updates themselves are measured.
  void* const callback = getParameterUpdateCallback();
  unsigned long long time = 5000;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 16; ++i) {
      ASSERT_EQ(setValue(mService, ("alloc/" + std::to_string(i)).c_str(), std::to_string(round + i).c_str()),
                STATUS_SUCCESS);
    }
    // Taken after the values are set, since building the names and texts may allocate. The first
    // update then has 16 values to apply and the second finds the queue empty.
    const uint64_t before = VornTest::allocationCount();
    EXPECT_EQ(updateRealTimeParameters(callback, &time), 0);
    EXPECT_EQ(updateRealTimeParameters(callback, &time), 0) << "and nothing pending";
    EXPECT_EQ(VornTest::allocationCount(), before) << "round " << round;
    // The expected number changes with the round, 15, 16, then 17, so a value left over from an
    // earlier round cannot pass.
    EXPECT_EQ(values[15], static_cast<F64>(round + 15));
  }
}

TEST_F(Bridge, TheServiceAnswersTheRootsTextCommands) {
  static I32 mode = 0;
  ASSERT_EQ(createRealTimeParameter(dataPoint("commands/mode", &mode)), STATUS_SUCCESS);
  const std::string path = mService->getName().getFullName().get();
  String answer;
  // The command ends in the same setValue method that the fixture's helper calls, so it too only
  // queues the value and needs the step below before mode changes.
  EXPECT_EQ(Commands::run(String(("run " + path + " setValue commands/mode 42").c_str()), answer), STATUS_SUCCESS)
      << answer.get();
  ASSERT_EQ(step(6000), 0);
  EXPECT_EQ(mode, 42);
  String value;
  EXPECT_EQ(Commands::run(String(("get " + path + " lastUpdateTime text").c_str()), value), STATUS_SUCCESS);
  EXPECT_NE(std::string(value.get()).find("U64=6000"), std::string::npos) << value.get();
}

// The delegate's address is this process's: the commands that serve the tree to other processes
// leave it out, while the bridge still reads it here.
TEST_F(Bridge, TheDelegatesAddressIsNotServed) {
  ASSERT_NE(getParameterUpdateCallback(), nullptr);
  const std::string path = mService->getName().getFullName().get();
  for (const char* format : {"json", "text", "xml", "html"}) {
    SCOPED_TRACE(format);
    String whole;
    ASSERT_EQ(Commands::run(String(("get " + path + " / " + format).c_str()), whole), STATUS_SUCCESS) << whole.get();
    // Shows that the answer really lists the service's fields. Without it, an empty answer would
    // pass the check that UpdateCallback is absent.
    EXPECT_NE(std::string(whole.get()).find("updateCount"), std::string::npos) << whole.get();
    EXPECT_EQ(std::string(whole.get()).find("UpdateCallback"), std::string::npos) << whole.get();
  }
  String alone;
  // Asked for by name, the field is refused with a message instead of being silently left out as
  // in the full listing.
  EXPECT_EQ(Commands::run(String(("get " + path + " UpdateCallback json").c_str()), alone), STATUS_FAILURE);
  EXPECT_EQ(std::string(alone.get()), "field not served: UpdateCallback\n");
  String tree;
  ASSERT_EQ(Commands::run(String("root json"), tree), STATUS_SUCCESS);
  EXPECT_EQ(std::string(tree.get()).find("UpdateCallback"), std::string::npos);
}

}  // namespace
