// The runtime adapter's model tables making the model's parameters settable through the parameter
// service (the stand-in plug-in, over the real bridge): each parameter entry once, and a value set
// on the service reaches the model's memory at the next update.
#include <gtest/gtest.h>

#include "exchange/adapter/VornRtModel.h"
#include "framework/reflection/DescriptorHelper.h"
#include "tests/infrastructure/parameters_bridge_fixture.h"

namespace {

using VornTest::ParametersRoot;

struct Memory {
  F64 gain = 1.0;
  I32 mode = 0;
  U8 flag = 0;
};

VornRtModel::DataPoints entry(const char* name, void* address, const Descriptor* type) {
  return VornRtModel::DataPoints(String(name), Instance(address, type), 1);
}

TEST(RtModelParameters, EachEntryIsMadeOnceAndAValueSetOnTheServiceReachesTheModel) {
  Service* service = ParametersRoot::service();
  ASSERT_NE(service, nullptr);
  static Memory m;
  VornRtModel model;
  model.dataPointParameters.insertItem(entry("rt/gain", &m.gain, DescriptorHelper<F64>::getDescriptor()));
  model.dataPointParameters.insertItem(entry("rt/mode", &m.mode, DescriptorHelper<I32>::getDescriptor()));
  // A type no creator has is passed over and not tried again.
  static String text;
  model.dataPointParameters.insertItem(entry("rt/text", &text, DescriptorHelper<String>::getDescriptor()));
  EXPECT_EQ(model.loadParameters(), STATUS_SUCCESS);
  for (const VornRtModel::DataPoints* p = model.dataPointParameters.getBegin(); p != model.dataPointParameters.getEnd(); ++p) {
    EXPECT_TRUE(p->loaded) << p->name.get();
  }
  EXPECT_EQ(VornTest::setValue(service, "rt/gain", "4.5"), STATUS_SUCCESS);
  EXPECT_EQ(VornTest::setValue(service, "rt/mode", "-7"), STATUS_SUCCESS);
  EXPECT_NE(VornTest::setValue(service, "rt/text", "x"), STATUS_SUCCESS);
  (void)VornTest::step(1000);
  EXPECT_EQ(m.gain, 4.5);
  EXPECT_EQ(m.mode, -7);

  // A later file adds an entry: the second call makes only that one. Were the first ones made
  // again, the service would hold them twice or refuse them; their values stay reachable.
  model.dataPointParameters.insertItem(entry("rt/flag", &m.flag, DescriptorHelper<U8>::getDescriptor()));
  EXPECT_EQ(model.loadParameters(), STATUS_SUCCESS);
  EXPECT_EQ(VornTest::setValue(service, "rt/flag", "9"), STATUS_SUCCESS);
  EXPECT_EQ(VornTest::setValue(service, "rt/gain", "-1.5"), STATUS_SUCCESS);
  (void)VornTest::step(2000);
  EXPECT_EQ(m.flag, 9);
  EXPECT_EQ(m.gain, -1.5);
}

}  // namespace
