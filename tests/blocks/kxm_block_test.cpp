// The VnKXM block over the simulated protocol "KXM/Protocol": its ports, parameters and sample
// time, the conversions of its parameters and of each step through the service's own fields,
// the one start with the configuration complete, the copies in table order, the quit flag, and
// a missing service or field, which must leave every address alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "blocks/kxm/VnKXM.h"
#include "blocks/simulink/SimulinkCode.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/services/Protocol.h"
#include "platform/base/Log.h"
#include "tests/blocks/devices_fixture.h"
#include "tests/blocks/recording_simulink.h"
#include "tests/blocks/test_model.h"
#include "tests/support/test_support.h"

namespace DevicesTest {
namespace {

using BlocksTest::BoundBlock;
using BlocksTest::RecordingSimulink;
using BlocksTest::TestModel;
using VornTest::BlockRecord;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

VornTest::BlockSpec kxmBlock(const std::vector<double>& parameters) {
  VornTest::BlockSpec spec;
  spec.entry = &VnKXM;
  spec.name = "VnKXM";
  spec.path = "test_model/VnKXM";
  for (double value : parameters) spec.parameters.push_back(BlockRecord::real(value));
  for (int port = 0; port < KXM::kGroups; ++port) {
    spec.inputs.push_back({KXM::kTransmitCount, SS_DOUBLE});
    spec.outputs.push_back({KXM::kReceiveCount, SS_DOUBLE});
  }
  return spec;
}

const std::vector<double> kParameters = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

std::string groupPath(int group, const char* suffix) { return "kxm/kxm_od" + std::to_string(group) + suffix; }

// A data field's value as a double, read with the field's own type.
double fieldValue(const Object* service, int group, const KXM::FieldSpec& spec) {
  const std::string path = groupPath(group, spec.suffix);
  switch (spec.kind) {
    case KXM::Kind::U8_FIELD: return *field<U8>(service, path);
    case KXM::Kind::U16_FIELD: return *field<U16>(service, path);
    case KXM::Kind::F32_FIELD: return *field<F32>(service, path);
  }
  return kNaN;
}

void setField(const Object* service, int group, const KXM::FieldSpec& spec, double value) {
  const std::string path = groupPath(group, spec.suffix);
  switch (spec.kind) {
    case KXM::Kind::U8_FIELD: *field<U8>(service, path) = static_cast<U8>(value); break;
    case KXM::Kind::U16_FIELD: *field<U16>(service, path) = static_cast<U16>(value); break;
    case KXM::Kind::F32_FIELD: *field<F32>(service, path) = static_cast<F32>(value); break;
  }
}

TEST(KxmProtocolService, IsAServiceWhoseOwnStartFails) {
  const Descriptor* const descriptor = Vorn::Protocol::getClassDescriptor();
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(std::string(descriptor->getClassName().get()), "Vorn::Protocol");
  EXPECT_EQ(descriptor->getSuperclass(), Service::getClassDescriptor());
  EXPECT_EQ(descriptor->getFields().getCount(), 0);
  Vorn::Protocol protocol;
  EXPECT_EQ(protocol.getDescriptor(), descriptor);
  EXPECT_EQ(protocol.start(), STATUS_FAILURE) << "a protocol that does not start says so";
}

class KxmBlock : public DevicesFixture {
 protected:
  Service* protocol() const { return service("KXM/Protocol"); }
};

TEST_F(KxmBlock, DeclaresTenParametersFourPortPairsAndAContinuousSampleTime) {
  VornTest::ModelRecord model;
  BlockRecord record(model, kxmBlock(kParameters));
  SimulinkCode code(record.S());
  RecordingSimulink recording(&code);
  BoundBlock<VnKXM_sfun> kxm;
  kxm.bind(&recording);
  kxm.initializeSizes();
  kxm.initializeSampleTimes();
  kxm.start();
  EXPECT_EQ(recording.calls(),
            (Strings{"setParameterCount(10)", "setInputPortCount(4)", "setInputPortWidth(0, 21)",
                     "setInputPortWidth(1, 21)", "setInputPortWidth(2, 21)", "setInputPortWidth(3, 21)",
                     "setOutputPortCount(4)", "setOutputPortWidth(0, 18)", "setOutputPortWidth(1, 18)",
                     "setOutputPortWidth(2, 18)", "setOutputPortWidth(3, 18)", "setContinuousSampleTime()"}));

  TestModel run;
  BlockRecord& block = run.add(kxmBlock(kParameters));
  ASSERT_TRUE(run.initialize()) << run.errorStatus();
  SimStruct* S = block.S();
  EXPECT_EQ(ssGetNumSFcnParams(S), 10);
  for (int port = 0; port < 4; ++port) {
    EXPECT_EQ(block.inputWidth(port), 21);
    EXPECT_EQ(block.outputWidth(port), 18);
  }
  EXPECT_EQ(block.period(), CONTINUOUS_SAMPLE_TIME);
  EXPECT_EQ(block.offset(), FIXED_IN_MINOR_STEP_OFFSET);
}

TEST_F(KxmBlock, ARefusedParameterCountStopsTheBlockWithoutAMessage) {
  RecordingSimulink recording;
  recording.setParameterCountResult(STATUS_FAILURE);
  BoundBlock<VnKXM_sfun> kxm;
  kxm.bind(&recording);
  kxm.initializeSizes();
  kxm.initializeSampleTimes();
  kxm.initializeConditions();
  kxm.output(0);
  kxm.terminate();
  EXPECT_EQ(recording.calls(), (Strings{"setParameterCount(10)"}));
  EXPECT_EQ(callsOf(protocol()), (Strings{"initialize"})) << "the service is never reached";
}

// Parameters and step values through the service's fields, with the field's own type.
TEST_F(KxmBlock, ParametersAndStepValuesAreConvertedToEachFieldsType) {
  struct ParameterCase {
    int index;
    double value;
    const char* path;
    double stored;
  };
  const ParameterCase parameters[] = {
      {0, 300.0, "kxm/pModId1", 44},       {1, -1.0, "kxm/pModId2", 255},
      {2, 7.9, "kxm/pModId3", 7},          {3, kNaN, "kxm/pModId4", 0},
      {4, 4294967296.0, "kxm/pModId5", 0}, {5, -2147483648.0, "kxm/pModId6", 0},
      {6, -7.9, "kxm/pModId7", 249},       {7, 255.99, "kxm/pModId8", 255},
      {8, 513.0, "kxm/pTableIdx", 1},      {9, -2.5, "kxm/hwidx", -2},
      {9, kNaN, "kxm/hwidx", -2147483648.0}, {9, 3.0e9, "kxm/hwidx", -2147483648.0},
      {9, 2147483647.9, "kxm/hwidx", 2147483647.0},
  };
  for (const ParameterCase& c : parameters) {
    SCOPED_TRACE(std::string(c.path) + " from " + std::to_string(c.value));
    std::vector<double> values = kParameters;
    values[static_cast<size_t>(c.index)] = c.value;
    TestModel model;
    model.add(kxmBlock(values));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    const double stored = c.index == 9 ? *field<I32>(protocol(), c.path) : *field<U8>(protocol(), c.path);
    EXPECT_EQ(stored, c.stored);
  }

  struct StepCase {
    int element;  // of input port 0, into group 1
    double value;
    double stored;
  };
  const StepCase steps[] = {
      {0, 70000.0, 4464}, {0, -1.0, 65535}, {0, kNaN, 0},     {0, 65535.9, 65535}, {0, -70000.0, 61072},
      {2, 263.0, 7},      {2, -1.0, 255},   {3, 0.1, 0.1f},   {3, 1e40, std::numeric_limits<float>::infinity()},
      {3, -0.0, 0.0},     {20, 1.5, 1},     {9, 3.4e38, 3.4e38f},
  };
  TestModel model;
  BlockRecord& block = model.add(kxmBlock(kParameters));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  for (const StepCase& c : steps) {
    SCOPED_TRACE(std::to_string(c.element) + " from " + std::to_string(c.value));
    block.input(0)[c.element] = c.value;
    model.step();
    EXPECT_EQ(fieldValue(protocol(), 1, KXM::kTransmit[c.element]), c.stored);
  }

  // Every receive kind to the model, exactly.
  struct ReceiveCase {
    int element;
    double value;
  };
  const ReceiveCase receives[] = {{1, 200}, {2, 255}, {0, 65535}, {3, 0.1f}, {10, -3.25e38f}, {17, 1}};
  for (const ReceiveCase& c : receives) {
    setField(protocol(), 1, KXM::kReceive[c.element], c.value);
    model.step();
    EXPECT_EQ(block.output(0)[c.element], c.value) << c.element;
  }
}

TEST_F(KxmBlock, TheConfigurationIsCompleteAtTheOneStartAndNoOtherServiceCallHappens) {
  TestModel model;
  model.add(kxmBlock({11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
  EXPECT_EQ(newCalls("KXM/Protocol"), (Strings{"initialize"})) << "made when the block first asked";
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  EXPECT_EQ(newCalls("KXM/Protocol"), (Strings{"start"}));
  const Service* const kxm = protocol();
  EXPECT_EQ(*field<U32>(kxm, "starts"), 1u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(*field<U8>(kxm, "started/pModId" + std::to_string(i + 1)), 11 + i) << "at start, module " << i + 1;
  }
  EXPECT_EQ(*field<U8>(kxm, "started/pTableIdx"), 19);
  EXPECT_EQ(*field<I32>(kxm, "started/hwidx"), 20);
  EXPECT_FALSE(*field<bool>(kxm, "started/USR_o_Quit"));
  model.step(5);
  EXPECT_FALSE(*field<bool>(kxm, "kxm/USR_o_Quit"));
  model.terminate();
  EXPECT_TRUE(*field<bool>(kxm, "kxm/USR_o_Quit"));
  EXPECT_TRUE(newCalls("KXM/Protocol").empty()) << "steps and terminate make no call";
  EXPECT_EQ(*field<U64>(kxm, "callCount"), 2u);
}

TEST_F(KxmBlock, DistinctValuesLandOnceEachInTableOrderAndGroupsStayApart) {
  TestModel model;
  BlockRecord& block = model.add(kxmBlock(kParameters));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  const Service* const kxm = protocol();
  // Small whole numbers survive every field type, so each is found where it went.
  for (int port = 0; port < 4; ++port) {
    for (int j = 0; j < KXM::kTransmitCount; ++j) block.input(port)[j] = 1 + port * 50 + j;
    for (int j = 0; j < KXM::kReceiveCount; ++j) setField(kxm, port + 1, KXM::kReceive[j], 201 - port * 50 - j);
  }
  model.step();
  std::multiset<double> written;
  for (int port = 0; port < 4; ++port) {
    for (int j = 0; j < KXM::kTransmitCount; ++j) {
      const double value = fieldValue(kxm, port + 1, KXM::kTransmit[j]);
      EXPECT_EQ(value, 1 + port * 50 + j) << "group " << port + 1 << KXM::kTransmit[j].suffix;
      written.insert(value);
    }
    for (int j = 0; j < KXM::kReceiveCount; ++j) {
      EXPECT_EQ(block.output(port)[j], 201 - port * 50 - j) << "output " << port << " element " << j;
    }
  }
  for (double value : written) EXPECT_EQ(written.count(value), 1u) << value;
  EXPECT_EQ(written.size(), 84u);
}

// ---- without the service, or with a field it lacks ----

// A protocol whose "kxm" holds the configuration and, with Groups, a first group of a U8 field
// only: every path of the configuration resolves, some or all data paths do not.
struct ShortGroup {
  U8 data0_t1 = 0;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<ShortGroup>::get("KxmTest::ShortGroup", nullptr, [](Descriptor& d) {
      d.addField("data0_t1", VORN_FIELD_PLACE(ShortGroup, data0_t1));
    });
  }
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
};

template <bool Groups, class HardwareIndex>
struct ShortConfiguration {
  U8 pTableIdx = 99;
  U8 pModId1 = 99;
  U8 pModId2 = 99;
  U8 pModId3 = 99;
  U8 pModId4 = 99;
  U8 pModId5 = 99;
  U8 pModId6 = 99;
  U8 pModId7 = 99;
  U8 pModId8 = 99;
  HardwareIndex hwidx = 99;
  bool USR_o_Quit = false;
  ShortGroup kxm_od1;
  static const Descriptor* getClassDescriptor() {
    static const String name = String::format("KxmTest::ShortConfiguration<%0,%1>", Groups ? 1 : 0,
                                              static_cast<int>(sizeof(HardwareIndex)));
    return ClassDescriptor<ShortConfiguration>::get(name.get(), nullptr, [](Descriptor& d) {
      d.addField("pTableIdx", VORN_FIELD_PLACE(ShortConfiguration, pTableIdx));
      d.addField("pModId1", VORN_FIELD_PLACE(ShortConfiguration, pModId1));
      d.addField("pModId2", VORN_FIELD_PLACE(ShortConfiguration, pModId2));
      d.addField("pModId3", VORN_FIELD_PLACE(ShortConfiguration, pModId3));
      d.addField("pModId4", VORN_FIELD_PLACE(ShortConfiguration, pModId4));
      d.addField("pModId5", VORN_FIELD_PLACE(ShortConfiguration, pModId5));
      d.addField("pModId6", VORN_FIELD_PLACE(ShortConfiguration, pModId6));
      d.addField("pModId7", VORN_FIELD_PLACE(ShortConfiguration, pModId7));
      d.addField("pModId8", VORN_FIELD_PLACE(ShortConfiguration, pModId8));
      d.addField("hwidx", VORN_FIELD_PLACE(ShortConfiguration, hwidx));
      d.addField("USR_o_Quit", VORN_FIELD_PLACE(ShortConfiguration, USR_o_Quit));
      if (Groups) d.addField("kxm_od1", VORN_FIELD_PLACE(ShortConfiguration, kxm_od1));
    });
  }
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
};

template <bool Groups, class HardwareIndex>
class ShortProtocol : public Vorn::Protocol {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  Status start() override {
    ++starts;
    return STATUS_SUCCESS;
  }
  static const Descriptor* getClassDescriptor() {
    static const String name =
        String::format("KxmTest::ShortProtocol<%0,%1>", Groups ? 1 : 0, static_cast<int>(sizeof(HardwareIndex)));
    return ClassDescriptor<ShortProtocol>::get(name.get(), &Vorn::Protocol::getClassDescriptor, [](Descriptor& d) {
      d.addField("kxm", VORN_FIELD_PLACE(ShortProtocol, kxm));
    });
  }
  ShortConfiguration<Groups, HardwareIndex> kxm;
  int starts = 0;
};

// A service that is no protocol.
class NotAProtocol : public Service {};

using KxmWithout = OwnServiceFixture;

TEST_F(KxmWithout, AMissingServiceOrFieldStopsTheModelAndNothingIsWritten) {
  NotAProtocol other;
  ShortProtocol<false, I32> noGroups;
  ShortProtocol<true, I32> shortGroup;
  ShortProtocol<true, F64> wideIndex;  // "hwidx" of another type: a store would be the wrong width
  struct Case {
    const char* what;
    Service* service;
    bool debugLine;  // the Part's line for a service that is not there
  };
  const Case cases[] = {
      {"no service", nullptr, true},
      {"a service that is no protocol", &other, true},
      {"no group fields", &noGroups, false},
      {"a group without most of its fields", &shortGroup, false},
      {"an index field of another type", &wideIndex, false},
  };
  Log::setDeveloperLogEnabled(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnServiceRoot::gService = c.service;
    VornTest::LogCapture log;
    TestModel model;
    BlockRecord& block = model.add(kxmBlock(kParameters));
    EXPECT_FALSE(model.initialize());
    ASSERT_NE(model.errorStatus(), nullptr);
    EXPECT_STREQ(model.errorStatus(), "fail to get valid KXM");
    EXPECT_EQ(log.contains("fail to get valid KXM"), c.debugLine);
    EXPECT_EQ(log.contains("KXM retrieve and initialize"), !c.debugLine);
    // The block's later calls, made anyway, touch nothing: the sanitizer sees every store.
    for (int port = 0; port < 4; ++port) block.input(port)[0] = 5.0;
    block.outputs();
    block.terminate();
    EXPECT_TRUE(block.guardsIntact());
  }
  Log::setDeveloperLogEnabled(false);
  EXPECT_EQ(noGroups.kxm.pModId1, 99) << "no configuration is written before every field is had";
  EXPECT_EQ(noGroups.kxm.hwidx, 99);
  EXPECT_FALSE(noGroups.kxm.USR_o_Quit) << "terminate writes no quit flag";
  EXPECT_EQ(shortGroup.kxm.pTableIdx, 99);
  EXPECT_EQ(shortGroup.kxm.hwidx, 99);
  EXPECT_FALSE(shortGroup.kxm.USR_o_Quit);
  EXPECT_EQ(shortGroup.kxm.kxm_od1.data0_t1, 0);
  EXPECT_EQ(wideIndex.kxm.hwidx, 99.0);
  EXPECT_EQ(noGroups.starts + shortGroup.starts + wideIndex.starts, 0) << "no protocol was started";
}

TEST_F(KxmWithout, TheBlockAloneFailsOnlyAtItsInitialConditions) {
  VornTest::ModelRecord model;
  BlockRecord record(model, kxmBlock(kParameters));
  SimulinkCode code(record.S());
  RecordingSimulink recording(&code);
  BoundBlock<VnKXM_sfun> kxm;
  kxm.bind(&recording);
  kxm.initializeSizes();
  kxm.initializeSampleTimes();
  kxm.start();
  EXPECT_EQ(model.errorStatus(), nullptr) << "sizes and sample time need no service";
  recording.clear();
  kxm.initializeConditions();
  EXPECT_EQ(recording.calls(), (Strings{"setErrorStatus(\"fail to get valid KXM\")"})) << "no parameter read";
  recording.clear();
  kxm.output(0);
  kxm.terminate();
  EXPECT_TRUE(recording.calls().empty()) << "no port fetched";
  EXPECT_EQ(kxm.quit, nullptr);
  EXPECT_EQ(kxm.data_input[0][0], nullptr);
}

}  // namespace
}  // namespace DevicesTest
