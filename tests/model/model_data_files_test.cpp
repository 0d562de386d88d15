// The example model's data files, read by the runtime adapter's tables over the model's real
// memory: every record lies exactly over the field the compiler placed, with its element type
// and count, so that the exchange and acquisition reach the value the name says.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "exchange/adapter/VornRtModel.h"
#include "framework/reflection/DescriptorHelper.h"
#include "model/tarn_1_sm/tarn_1_sm_model.h"

namespace {

// One record the table must hold. The offset is in bytes from the start of the structure, while
// the count is in elements of real_T.
struct Expected {
  const char* name;
  size_t offset;
  Integer count;
};

// Looks each record up by name, so the order in the table does not matter. The equal counts and
// the distinct names together also rule out a record that nobody expects. A failed ASSERT leaves
// only this helper, not the test that called it.
void expectTable(const VornRtModel::Table& table, const void* base, const std::vector<Expected>& expected) {
  ASSERT_EQ(table.getCount(), static_cast<Integer>(expected.size()));
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const Vorn::DataPoint::QueryResult point = VornRtModel::getDataPoint(e.name, table);
    ASSERT_TRUE(point.hasData());
    // The base is cast to char so that the offset counts bytes.
    EXPECT_EQ(point.instance.instance, static_cast<const char*>(base) + e.offset);
    EXPECT_EQ(point.instance.descriptor, DescriptorHelper<F64>::getDescriptor());
    EXPECT_EQ(point.numDataPoint, e.count);
  }
}

// The count comes from the compiler's own layout: a scalar field gives 1, and SFunction1_o3, a
// vector of five, gives 5.
#define SIGNAL(name, field) \
  Expected { name, offsetof(BlockIO_tarn_1_sm_model, field), sizeof(BlockIO_tarn_1_sm_model::field) / sizeof(real_T) }
// The field's own spelling is the record name, so renaming a field in the structure also changes
// the name that is looked up.
#define PARAMETER(field) \
  Expected { #field, offsetof(Parameters_tarn_1_sm_model, field), sizeof(Parameters_tarn_1_sm_model::field) / sizeof(real_T) }

TEST(ModelDataFiles, EachSignalRecordLiesOverItsBlockOutput) {
  VornRtModel model;
  model.setBasePath(Path(VORN_MODEL_FOLDER));
  // The address given here must be the one given to expectTable, which adds the offsets to it.
  // ASSERT keeps a table that failed to load from being compared.
  ASSERT_EQ(model.initializeAcquisitionSources(&tarn_1_sm_model_B), STATUS_SUCCESS);
  expectTable(model.dataPointAcquisitionSources, &tarn_1_sm_model_B,
              {SIGNAL("tarn_1_sm/Unit Delay", UnitDelay), SIGNAL("tarn_1_sm/Sum", Sum),
               SIGNAL("tarn_1_sm/Pulse Generator", PulseGenerator), SIGNAL("tarn_1_sm/Pulse Generator1", PulseGenerator1),
               SIGNAL("tarn_1_sm/send message 1/S-Function2", SFunction2),
               SIGNAL("tarn_1_sm/receive message 1/S-Function1/1", SFunction1_o1),
               SIGNAL("tarn_1_sm/receive message 1/S-Function1/2", SFunction1_o2),
               SIGNAL("tarn_1_sm/receive message 1/S-Function1/3", SFunction1_o3)});
}

TEST(ModelDataFiles, EachParameterRecordLiesOverItsBlockParameter) {
  VornRtModel model;
  model.setBasePath(Path(VORN_MODEL_FOLDER));
  ASSERT_EQ(model.initializeParameters(&tarn_1_sm_model_P), STATUS_SUCCESS);
  expectTable(model.dataPointParameters, &tarn_1_sm_model_P,
              {PARAMETER(Constant_Value), PARAMETER(UnitDelay_X0), PARAMETER(PulseGenerator_Amp),
               PARAMETER(PulseGenerator_Period), PARAMETER(PulseGenerator_Duty), PARAMETER(PulseGenerator_PhaseDelay),
               PARAMETER(PulseGenerator1_Amp), PARAMETER(PulseGenerator1_Period), PARAMETER(PulseGenerator1_Duty),
               PARAMETER(PulseGenerator1_PhaseDelay), PARAMETER(Constant1_Value), PARAMETER(Constant2_Value),
               PARAMETER(Constant3_Value), PARAMETER(Constant4_Value)});
}

}  // namespace
