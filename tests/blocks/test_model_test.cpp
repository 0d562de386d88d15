// The test model's own work, which every block suite relies on: ports the block leaves to the
// model take the wiring's width and type, each buffer holds width elements of its type between
// guard bytes that show a write past it, and a block that declares more than the model wired is
// told.
#include <gtest/gtest.h>

#include "blocks/simulink/SimulinkCode.h"
#include "tests/support/block_record.h"

namespace {

using VornTest::BlockRecord;
using VornTest::BlockSpec;

TEST(TestModelRecord, OpenPortsTakeTheWiringAndAWritePastABufferIsSeen) {
  struct Case {
    int dataType;
    int elementSize;
  };
  const Case cases[] = {{SS_DOUBLE, 8}, {SS_SINGLE, 4}, {SS_INT8, 1}, {SS_UINT8, 1},  {SS_INT16, 2},
                        {SS_UINT16, 2}, {SS_INT32, 4},  {SS_UINT32, 4}, {SS_BOOLEAN, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataType);
    VornTest::ModelRecord model;
    BlockSpec spec;
    spec.inputs = {{3, c.dataType}, {2, SS_DOUBLE}};
    spec.outputs = {{5, c.dataType}};
    BlockRecord record(model, spec);
    SimulinkCode code(record.S());
    code.setInputPortCount(2);
    code.setInputPortWidth(0);
    code.setInputPortDataType(0, DYNAMICALLY_TYPED);
    code.setInputPortWidth(1, 4);  // declared: the wiring's 2 does not apply
    code.setOutputPortCount(1);
    code.setOutputPortWidth(0);
    code.setOutputPortDataType(0, DYNAMICALLY_TYPED);
    record.bindStorage();
    EXPECT_TRUE(record.problems().empty());
    EXPECT_EQ(record.inputWidth(0), 3);
    EXPECT_EQ(code.getInputPortDataType(0), c.dataType);
    EXPECT_EQ(record.inputWidth(1), 4);
    EXPECT_EQ(record.outputWidth(0), 5);
    EXPECT_EQ(code.getOutputPortRaw(0), record.outputBytes(0));
    auto* bytes = static_cast<unsigned char*>(record.outputBytes(0));
    for (int i = 0; i < 5 * c.elementSize; ++i) bytes[i] = 0x11;  // the whole buffer is the block's
    EXPECT_TRUE(record.guardsIntact());
    bytes[5 * c.elementSize] = 0x11;  // one byte past it
    EXPECT_FALSE(record.guardsIntact());
  }
}

TEST(TestModelRecord, ABlockThatDeclaresMoreThanTheModelWiredIsTold) {
  VornTest::ModelRecord model;
  BlockSpec spec;
  spec.inputs = {{1, SS_DOUBLE}, {1, SS_DOUBLE}};
  BlockRecord record(model, spec);
  record.S()->sizes.in.numInputPorts = 3;  // more port records than the model allocated
  record.S()->sizes.out.numOutputPorts = 1;
  record.bindStorage();
  EXPECT_EQ(record.problems().size(), 2u);
}

}  // namespace
