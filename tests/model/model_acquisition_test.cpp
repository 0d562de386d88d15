// The example model's signals as acquisition sources, in-process: each record of the model's
// "VornAcquisitionSourcesCreator.data" becomes a registered memory source over its block
// output, which the acquisition service samples at every step and a reader then delivers.
//
// The file is read by the runtime adapter's model tables, as at start-up, and their signal
// loader makes one memory source per record, named by the record.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/adapter/VornRtModel.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/acquisition/AcquisitionEntry.h"
#include "infrastructure/acquisition/AcquisitionSourceCreators.h"
#include "infrastructure/acquisition/Connection.h"
#include "model/tarn_1_sm/tarn_1_sm_model.h"
#include "runtime/model_step.h"
#include "tests/infrastructure/registry_fixture.h"
#include "tests/infrastructure/services_root.h"

namespace {

struct Record {
  std::string name;
  size_t offset;
  std::string type;
  int count;
};

// The model's block outputs offered for acquisition, as the data file lists them.
std::vector<Record> modelRecords() {
  return {
      {"tarn_1_sm/Unit Delay", offsetof(BlockIO_tarn_1_sm_model, UnitDelay), "F64", 1},
      {"tarn_1_sm/Sum", offsetof(BlockIO_tarn_1_sm_model, Sum), "F64", 1},
      {"tarn_1_sm/Pulse Generator", offsetof(BlockIO_tarn_1_sm_model, PulseGenerator), "F64", 1},
      {"tarn_1_sm/Pulse Generator1", offsetof(BlockIO_tarn_1_sm_model, PulseGenerator1), "F64", 1},
      {"tarn_1_sm/receive message 1/S-Function1/3", offsetof(BlockIO_tarn_1_sm_model, SFunction1_o3), "F64", 5},
  };
}

void writeDataFile(const std::string& path, const std::vector<Record>& records) {
  std::ofstream file(path);
  for (const Record& r : records) file << r.name << '\n' << r.offset << '\n' << r.type << '\n' << r.count << '\n';
}

class RecordingTransmitter : public Vorn::DataAcquisition::Transmitter {
 public:
  Status transmit(const Vorn::AcquisitionSink&, const List<Vorn::UserSample>& samples) override {
    for (const Vorn::UserSample* s = samples.getBegin(); s != samples.getEnd(); ++s) delivered.push_back(*s);
    return STATUS_SUCCESS;
  }
  std::vector<Vorn::UserSample> delivered;
};

class ModelAcquisition : public VornTest::RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    install(VORN_PLUGIN_DATA_ACQUISITION, "libDataAcquisition.so");
    mPublished = BaseGlobalRoot::initializeAs<TypedGlobalRoot<VornTest::ServicesRoot>>();
    ASSERT_TRUE(mPublished);
    model = tarn_1_sm_model();
    VornModel_SetHooks(&tarn_1_sm_model_hooks);
    MdlStart();
  }
  void TearDown() override {
    VornModel_SetHooks(nullptr);
    mPublished = Vorn::SharedPtr<BaseGlobalRoot>();
  }

  Vorn::SharedPtr<BaseGlobalRoot> mPublished;
  SimStruct* model = nullptr;
};

TEST_F(ModelAcquisition, EachRecordBecomesASampledSourceOfItsSignal) {
  Vorn::Acquisition* service = Vorn::findAcquisitionService();
  ASSERT_NE(service, nullptr);
  const std::vector<Record> records = modelRecords();
  const std::string dataFile = mModule.file("VornAcquisitionSourcesCreator.data");
  writeDataFile(dataFile, records);
  VornRtModel tables;
  tables.setBasePath(Path(mModule.path().c_str()));
  ASSERT_EQ(tables.initializeAcquisitionSources(&tarn_1_sm_model_B), STATUS_SUCCESS);
  ASSERT_EQ(tables.dataPointAcquisitionSources.getCount(), static_cast<Integer>(records.size()));
  ASSERT_EQ(tables.loadAcquisitionSources(), STATUS_SUCCESS);

  AcquisitionSources& registry = mPublished->getAsRoot()->getAcquisitionSources();
  std::vector<Vorn::AcquisitionSource*> sources;
  std::vector<const double*> signals;
  for (const Record& r : records) {
    SCOPED_TRACE(r.name);
    Vorn::AcquisitionSource* source = registry.getSource(String(r.name.c_str())).get();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(std::string(source->getDescriptor()->getClassName().get()), "MemorySource<F64>");
    String owner;
    registry.getOwner(String(r.name.c_str()), owner);
    EXPECT_EQ(std::string(owner.get()), std::string(service->getName().getFullName().get()));
    constexpr int kSteps = 40;
    ASSERT_EQ(source->setCapacity(kSteps), STATUS_SUCCESS);
    ASSERT_EQ(service->activateSource(*source), STATUS_SUCCESS);
    sources.push_back(source);
    signals.push_back(reinterpret_cast<const double*>(reinterpret_cast<const char*>(&tarn_1_sm_model_B) + r.offset));
  }

  tarn_1_sm_model_P.Constant_Value = 0.0;
  std::vector<std::vector<Vorn::UserSample>> history(sources.size());
  for (int step = 0; step < 40; ++step) {
    const double modelTime = Vorn_rtmGetT(model);
    Vorn_OneStep(model);
    const U64 time = static_cast<U64>(modelTime * 1e6) + static_cast<U64>(5e-05 * 1e6);
    ASSERT_EQ(Vorn::updateAcquisitionSources(service, time), STATUS_SUCCESS);
    for (size_t i = 0; i < sources.size(); ++i) {
      double last = -1.0;
      ASSERT_EQ(sources[i]->getLastSample(last), STATUS_SUCCESS);
      ASSERT_EQ(last, *signals[i]) << records[i].name << " step " << step;
      history[i].push_back(Vorn::UserSample(time, *signals[i]));
    }
  }
  // Pulse 1 changes every step of its period: the samples really follow the model.
  bool pulseMoved = false;
  for (const auto& s : history[2]) pulseMoved |= s.value != history[2][0].value;
  EXPECT_TRUE(pulseMoved);

  RecordingTransmitter transmitter;
  Vorn::AcquisitionSink sink(String("reader"), 0, 0);
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(records[i].name);
    ASSERT_EQ(sources[i]->fillUserBuffer(), STATUS_SUCCESS);
    Vorn::DataAcquisition::Connection connection;
    connection.source = sources[i];
    connection.sink = &sink;
    connection.transmitter = &transmitter;
    transmitter.delivered.clear();
    ASSERT_EQ(connection.update(), STATUS_SUCCESS);
    ASSERT_EQ(transmitter.delivered.size(), history[i].size());
    for (size_t k = 0; k < history[i].size(); ++k) {
      EXPECT_EQ(transmitter.delivered[k].time, history[i][k].time) << k;
      EXPECT_EQ(transmitter.delivered[k].value, history[i][k].value) << k;
      if (k > 0) {
        EXPECT_LT(transmitter.delivered[k - 1].time, transmitter.delivered[k].time);
      }
    }
  }
}

}  // namespace
