// The VnRfm block over the simulated driver "RFM/Driver": its settings file and set-up messages,
// its ports, the order of the driver calls of several blocks, the board-open record and the
// board's fields, a failed open, missing bindings, the shared counters, and the root's queued
// work that start runs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "blocks/simulink/SimulinkCode.h"
#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/processing/DeferredDelegates.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "tests/blocks/blocks_fixture.h"
#include "tests/blocks/recording_simulink.h"
#include "tests/blocks/rfm_fixture.h"
#include "tests/blocks/test_model.h"

namespace RfmTest {
namespace {

using BlocksTest::BoundBlock;
using BlocksTest::RecordingSimulink;
using BlocksTest::TestModel;
using VornTest::BlockRecord;
using Strings = std::vector<std::string>;

// Copies the bytes instead of casting the pointer, because items may lie at unaligned offsets,
// such as an I16 at offset 9.
template <class T>
T load(const unsigned char* memory, unsigned offset) {
  T value;
  std::memcpy(&value, memory + offset, sizeof value);
  return value;
}

// The type decides how many bytes are written, so callers spell it out: store<U32> writes 4 bytes
// whatever the type of the literal.
template <class T>
void store(unsigned char* memory, unsigned offset, T value) {
  std::memcpy(memory + offset, &value, sizeof value);
}

// ---- the settings file ----

TEST(RfmSettingsFile, TheNameIsCutAtTheLastDotOfTheFileName) {
  struct Case {
    const char* parameter;
    const char* file;
  };
  // Only the last dot cuts, so a.b.c keeps a.b, and a trailing dot counts as an empty extension,
  // which makes "rfm." and "rfm" name the same file.
  const Case cases[] = {
      {"rfm.cfg", "rfm.vorn"},
      {"rfm", "rfm.vorn"},
      {"rfm.", "rfm.vorn"},
      {"plant.d/rfm", "plant.d/rfm.vorn"},  // a folder's dot is no extension
      {"plant.d/rfm.cfg", "plant.d/rfm.vorn"},
      {"/opt/model.v2/io/rfm.cfg", "/opt/model.v2/io/rfm.vorn"},
      {"a.b.c", "a.b.vorn"},
      {"", ".vorn"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(RFM::settingsFileName(c.parameter).get()), c.file) << c.parameter;
  }
}

TEST(RfmSettingsFile, SettingsAndTheirListTypesAreRegisteredWithTheirFields) {
  const Descriptor* const settings = Descriptors::get("RFM::Settings");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->getSuperclass(), Object::getClassDescriptor());
  EXPECT_TRUE(settings->structureType);
  // The rows are in the order in which getFields must list the fields, since the loop compares
  // names by position and then looks each field up by name for its type. The count is asserted
  // first so that the index stays within the list.
  const std::pair<const char*, const char*> fields[] = {{"boardType", "String"},
                                                        {"datas", "List<Link<RFM::Functor>>"},
                                                        {"dolphinSwitch", "String"},
                                                        {"pciIndex", "U8"}};
  ASSERT_EQ(settings->getFields().getCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::string(settings->getFields().get(i)->index.get()), fields[i].first);
    EXPECT_EQ(std::string(settings->getField(fields[i].first)->getType()->getClassName().get()), fields[i].second);
  }
  const Descriptor* const list = Descriptors::get("List<Link<RFM::Functor>>");
  const Descriptor* const link = Descriptors::get("Link<RFM::Functor>");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(link, nullptr);
  // Descriptors are compared by address: the item type must be the very object registered under
  // the link's name, and the link's target the one registered for RFM::Functor.
  EXPECT_EQ(list->getChildTypes().findItem("item")->value.get(), link);
  EXPECT_EQ(link->getChildTypes().findItem("link")->value.get(), Descriptors::get("RFM::Functor"));
}

// ---- set-up ----

using RfmBlock = RfmFixture;

TEST_F(RfmBlock, EachSetUpFailureIsReportedAndLeavesThePortsUndeclared) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    const char* message;
  };
  const std::string item = "RFM::Data<F64> {\noffset=0\nmode=r\n}\n";
  // The rows go from no file, through text that does not parse, a root object of another class and
  // an unknown class, to settings whose board type is absent or in the wrong case. "vmic" fails
  // where "Vmic" is accepted elsewhere, so the board type is case-sensitive.
  const Case cases[] = {
      {"absent", nullptr, "vorn file not found"},
      {"garbage", "not { an = object\n", "Invalid vorn file"},
      {"other", "VORN-1.0 Object\nRFM::Functor {\n}\n", "Invalid vorn file"},
      {"unknown", "VORN-1.0 Object\nNoSuchClass {\n}\n", "Invalid vorn file"},
      {"noboard", "VORN-1.0 Object\nRFM::Settings {\npciIndex=1\n}\n", "Invalid board type"},
      {"lower", "VORN-1.0 Object\nRFM::Settings {\nboardType=vmic\n}\n", "Invalid board type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null text only names a .cfg path and writes nothing, so no settings file exists for it.
    const std::string parameter =
        c.text != nullptr ? writeSettings(c.name, c.text) : mFolder.file(std::string(c.name) + ".cfg");
    VornTest::ModelRecord model;
    BlockRecord record(model, block(parameter, 0, 0));
    SimulinkCode code(record.S());
    // Calls go from the block to the recorder, then to SimulinkCode and the record's SimStruct, so
    // both the call list and the model's error status can be checked.
    RecordingSimulink recording(&code);
    {
      BoundBlock<VnRfm_sfun> rfm;
      rfm.bind(&recording);
      rfm.initializeSizes();
      ASSERT_NE(model.errorStatus(), nullptr);
      EXPECT_STREQ(model.errorStatus(), c.message);
      EXPECT_EQ(recording.calls().back(), "setErrorStatus(\"" + std::string(c.message) + "\")");
      // The port operations of the Simulink interface all have "Port" in their names, so its
      // absence shows that none was declared or queried.
      for (const std::string& call : recording.calls()) EXPECT_EQ(call.find("Port"), std::string::npos) << call;
      // Every later stage is a no-op; terminate and the destructor are safe.
      recording.clear();
      rfm.initializeSampleTimes();
      rfm.initializeConditions();
      rfm.start();
      rfm.output(0);
      rfm.terminate();
      EXPECT_TRUE(recording.calls().empty());
      // terminate ran on a block that was never counted; the shared count must stay at 0 and not
      // drop below it.
      EXPECT_EQ(VnRfm_sfun::blocks, 0);
    }
  }
  EXPECT_TRUE(calls().empty()) << "the driver is never reached";
}

TEST_F(RfmBlock, AFolderWithADotInItsNameKeepsItsPath) {
  std::filesystem::create_directory(mFolder.file("plant.d"));
  std::ofstream(mFolder.file("plant.d/rfm.vorn")) << settingsText("Vmic", 0, "", {{"RFM::Data<U8>", 0, "r"}});
  TestModel model;
  // The file name has no extension, so the last dot in the path is the folder's. Cutting there
  // would look for plant.vorn instead of plant.d/rfm.vorn.
  BlockRecord& record = model.add(block(mFolder.file("plant.d/rfm"), 0, 1));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  EXPECT_EQ(record.outputWidth(0), 1);
}

TEST_F(RfmBlock, ThePortsFollowTheItemCountsAndABlockWithoutItemsIsStillCounted) {
  struct Case {
    std::vector<Item> items;
    int inputs;  // 0: no port
    int outputs;
  };
  // Items of mode "w" take their values from the input port and items of mode "r" fill the output
  // port. An item with an empty mode counts as a write item: the second row has one "w" and one
  // empty mode and expects an input width of 2.
  const Case cases[] = {
      {{{"RFM::Data<F64>", 0, "r"}, {"RFM::Data<U16>", 8, "r"}, {"RFM::Functor", 0, "w"}}, 0, 3},
      {{{"RFM::Data<I32>", 0, "w"}, {"RFM::Data", 8, ""}}, 2, 0},
      {{{"RFM::Data<Boolean>", 0, "r"}, {"RFM::Data<S64>", 8, "w"}, {"RFM::Data<F32>", 16, "r"}}, 1, 2},
      {{}, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string parameter = writeSettings("ports" + std::to_string(n++), settingsText("Vmic", 0, "", c.items));
    TestModel model;
    BlockRecord& record = model.add(block(parameter, c.inputs, c.outputs));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    SimStruct* S = record.S();
    EXPECT_EQ(ssGetNumSFcnParams(S), 1);
    // All items of one direction share a single port, whose width is their number; three read
    // items give one output port of width 3, not three ports.
    EXPECT_EQ(ssGetNumInputPorts(S), c.inputs > 0 ? 1 : 0);
    EXPECT_EQ(ssGetNumOutputPorts(S), c.outputs > 0 ? 1 : 0);
    // The width is queried only where a port was declared, since otherwise there is no port 0 to
    // ask about.
    if (c.inputs > 0) {
      EXPECT_EQ(ssGetInputPortWidth(S, 0), c.inputs);
    }
    if (c.outputs > 0) {
      EXPECT_EQ(ssGetOutputPortWidth(S, 0), c.outputs);
    }
    EXPECT_EQ(VnRfm_sfun::blocks, 1);
    // The flags are already set after initialization, before any step has run.
    EXPECT_EQ(VnRfm_sfun::needs_reading, c.outputs > 0);
    EXPECT_EQ(VnRfm_sfun::needs_writing, c.inputs > 0);
    model.step(2);
    EXPECT_EQ(model.errorStatus(), nullptr);
    model.terminate();
    EXPECT_EQ(VnRfm_sfun::blocks, 0);
    // Both flags fall when the last block is uncounted; without that, the next row would start
    // with the flags of this one.
    EXPECT_FALSE(VnRfm_sfun::needs_reading);
    EXPECT_FALSE(VnRfm_sfun::needs_writing);
  }
}

TEST_F(RfmBlock, TheSizeSetUpDeclaresOneUntunableParameterAndInheritsItsSampleTime) {
  const std::string parameter = writeSettings("calls", settingsText("Vmic", 0, "", {{"RFM::Data<F64>", 0, "r"}}));
  VornTest::ModelRecord model;
  BlockRecord record(model, block(parameter, 0, 1));
  SimulinkCode code(record.S());
  RecordingSimulink recording(&code);
  BoundBlock<VnRfm_sfun> rfm;
  rfm.bind(&recording);
  rfm.initializeSizes();
  rfm.initializeSampleTimes();
  // The whole list is compared, so order and absences count too: the input port count is set to 0
  // explicitly, and no width is set for the port that does not exist.
  EXPECT_EQ(recording.calls(),
            (Strings{"setParameterCount(1)", "setParameterNotTunable(0)", "getStringParameter(0)",
                     "setInputPortCount(0)", "setOutputPortCount(1)", "setOutputPortWidth(0, 1)",
                     "setInheritedSampleTime()"}));
  rfm.terminate();
}

TEST_F(RfmBlock, ARefusedParameterCountStopsTheBlockWithoutAMessage) {
  // With no answering object behind it, the recorder's preset failure is all the block gets to
  // see.
  RecordingSimulink recording;
  recording.setParameterCountResult(STATUS_FAILURE);
  BoundBlock<VnRfm_sfun> rfm;
  rfm.bind(&recording);
  rfm.initializeSizes();
  rfm.initializeConditions();
  rfm.output(0);
  rfm.terminate();
  // After the refusal the block does not even ask for its settings name, sets no error, and its
  // later stages make no call.
  EXPECT_EQ(recording.calls(), (Strings{"setParameterCount(1)"}));
}

// ---- the driver calls of a run ----

TEST_F(RfmBlock, TheFirstBlockReadsAtTheStartOfAStepAndTheLastWritesAtItsEnd) {
  // A has only write items, B only read items, on the same locations.
  const std::string a = writeSettings(
      "a", settingsText("Vmic", 5, "yes", {{"RFM::Data<F64>", 0, "w"}, {"RFM::Data<I16>", 9, "w"}}));
  // The F64 covers bytes 0 to 7 and the I16 starts at 9, an odd address, so the items must work
  // without alignment.
  const std::string b = writeSettings(
      "b", settingsText("Vmic", 5, "no", {{"RFM::Data<F64>", 0, "r"}, {"RFM::Data<I16>", 9, "r"}}));
  TestModel model;
  BlockRecord& first = model.add(block(a, 2, 0));
  BlockRecord& last = model.add(block(b, 0, 2));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  // The arguments are the card type, the PCI index and the switch: "yes" is recorded as 1 and "no"
  // as 0. Each block makes its own record during initialization, while the driver's open waits for
  // the first step.
  EXPECT_EQ(newCalls(), (Strings{"openBoard(0,5,1)", "openBoard(0,5,0)"}));
  EXPECT_EQ(boardByte("pciIndex"), 5);
  EXPECT_EQ(boardByte("dolphinSwitch"), 0) << "a VMIC board's switch is not written";
  // The items of both blocks gather in the lists of the one board: two from A in wdatas and two
  // from B in rdatas.
  EXPECT_EQ(boardItems("wdatas"), 2);
  EXPECT_EQ(boardItems("rdatas"), 2);
  unsigned char* const memory = segment(5);
  ASSERT_NE(memory, nullptr);

  first.input()[0] = 1.5;
  first.input()[1] = -2.0;
  first.outputs();
  EXPECT_EQ(newCalls(), (Strings{"open", "read"})) << "block 1 opens and reads, though it has no read item";
  last.outputs();
  EXPECT_EQ(newCalls(), (Strings{"write"})) << "the last block writes, though it has no write item";
  first.update();
  last.update();
  EXPECT_EQ(load<F64>(memory, 0), 1.5);
  // The input port carries doubles, and each item converts to its own type on the way to the
  // board: -2.0 is stored as the I16 -2.
  EXPECT_EQ(load<I16>(memory, 9), -2);
  // B delivers A's values in the same step, although the only driver read of that step was logged
  // during A's outputs.
  EXPECT_EQ(last.outputValues(0), (std::vector<double>{1.5, -2.0}));
  for (int step = 0; step < 3; ++step) {
    first.input()[0] = step;
    first.outputs();
    // No second "open" appears: the driver is opened in the first step only.
    EXPECT_EQ(newCalls(), (Strings{"read"}));
    last.outputs();
    EXPECT_EQ(newCalls(), (Strings{"write"}));
    EXPECT_EQ(load<F64>(memory, 0), step);
  }
  model.terminate();
  // Two blocks end here, yet the driver is closed once.
  EXPECT_EQ(newCalls(), (Strings{"close"}));
  EXPECT_EQ(boardItems("rdatas"), 0) << "the driver lets go of the items at close";
}

TEST_F(RfmBlock, ASingleBlockReadsBeforeAndWritesAfterItsItems) {
  const std::string parameter = writeSettings(
      "single", settingsText("Vmic", 2, "", {{"RFM::Data<F64>", 16, "w"}, {"RFM::Data<F64>", 24, "r"},
                                             {"RFM::Data<U32>", 100, "r"}}));
  unsigned char* const memory = segment(2);
  ASSERT_NE(memory, nullptr);
  store<F64>(memory, 24, 3.25);
  // 4000000000 is above 2147483647, the largest signed 32-bit value, so reading this item as
  // signed would give a negative output.
  store<U32>(memory, 100, 4000000000u);
  // The items cover bytes 16 to 23, 24 to 31 and 100 to 103. The marked bytes 8 to 15 and 104 to
  // 111 lie directly beside them, so a copy that is one item too wide would show.
  std::memset(memory + 8, 0xAB, 8);    // no item covers these: never copied either way
  std::memset(memory + 104, 0xCD, 8);
  TestModel model;
  BlockRecord& record = model.add(block(parameter, 1, 2));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  (void)newCalls();
  record.input()[0] = 9.5;
  model.step();
  // A lone block is both the first and the last, so it makes the read and the write of each step
  // itself.
  EXPECT_EQ(newCalls(), (Strings{"open", "read", "write"}));
  EXPECT_EQ(record.outputValues(0), (std::vector<double>{3.25, 4000000000.0}));
  EXPECT_EQ(load<F64>(memory, 16), 9.5);
  store<F64>(memory, 24, -1.0);  // another node writes
  record.input()[0] = 10.5;
  model.step();
  EXPECT_EQ(newCalls(), (Strings{"read", "write"}));
  EXPECT_EQ(record.outputValues(0)[0], -1.0);
  EXPECT_EQ(load<F64>(memory, 16), 10.5);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(memory[i], 0xAB) << i;
  for (int i = 104; i < 112; ++i) EXPECT_EQ(memory[i], 0xCD) << i;
}

TEST_F(RfmBlock, TheBoardOpenRecordAndTheBoardsFieldsFollowTheCardType) {
  // The rows depend on their order, because boardSwitch may be left over from the row before. Row
  // 2 is a VMIC card with "no": its record says 0, but the field still holds the 1 written by row
  // 1. Row 4 is the reverse, with 1 in the record and the 0 of row 3 in the field.
  struct Case {
    const char* boardType;
    int pciIndex;
    const char* dolphinSwitch;
    const char* record;
    int boardSwitch;  // what the board's field holds after the block's set-up
  };
  // The board is the driver's one board, so a field a block does not write keeps the last value.
  const Case cases[] = {
      {"Dolphin", 7, "yes", "openBoard(1,7,1)", 1},
      {"Vmic", 3, "no", "openBoard(0,3,0)", 1},
      {"Dolphin", 9, "no", "openBoard(1,9,0)", 0},
      {"Vmic", 255, "yes", "openBoard(0,255,1)", 0},
      {"Dolphin", 0, "YES", "openBoard(1,0,0)", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const std::string parameter = writeSettings(
        "card" + std::to_string(n++), settingsText(c.boardType, c.pciIndex, c.dolphinSwitch, {{"RFM::Data<U8>", 0, "r"}}));
    TestModel model;
    model.add(block(parameter, 0, 1));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    EXPECT_EQ(newCalls(), (Strings{c.record}));
    // The field is a U8, so the 255 in the table is the largest index it can hold.
    EXPECT_EQ(boardByte("pciIndex"), c.pciIndex);
    // Only the exact text "yes" turns the switch on; the last row's "YES" gives 0.
    EXPECT_EQ(boardByte("dolphinSwitch"), c.boardSwitch);
    EXPECT_EQ(boardByte("cardType"), std::string(c.boardType) == "Dolphin" ? 1 : 0);
    // Ending the model logs further driver calls, which are drained so that the next row finds
    // only its own openBoard record.
    model.terminate();
    (void)newCalls();
  }
}

// ---- a failed open ----

TEST_F(RfmBlock, AFailedOpenStopsTheModelWhenResetIoMissingIsOn) {
  ScopedEnv reset("RESET_IO_MISSING", "ON");
  // An F64 takes 8 bytes, so one that starts 4 bytes before the end of the memory runs 4 bytes
  // past it, and the driver's open fails.
  const std::string parameter = writeSettings(
      "past", settingsText("Vmic", 1, "", {{"RFM::Data<F64>", 0, "r"}, {"RFM::Data<F64>", kMemorySize - 4, "w"}}));
  VornTest::LogCapture log;
  TestModel model;
  model.add(block(parameter, 1, 1));
  // Initialization still succeeds: the item's range is not checked until the driver is opened in
  // the first step.
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  model.step(3);
  ASSERT_NE(model.errorStatus(), nullptr);
  EXPECT_STREQ(model.errorStatus(), "RFM initialization failure");
  EXPECT_TRUE(log.contains("passes the board memory"));
  model.terminate();
  // Three steps were requested but "open" appears once, so the failure is not retried. The close
  // still follows, even though the open failed.
  EXPECT_EQ(newCalls(), (Strings{"openBoard(0,1,0)", "open", "close"}));
}

TEST_F(RfmBlock, AFailedOpenOtherwiseSwitchesBoardIoOffWithOneWarning) {
  // The cast gives the list one element type, which nullptr and string literals alone would not.
  // Lower-case "on" behaves like unset, so only the exact "ON" stops the model.
  for (const char* value : {static_cast<const char*>(nullptr), "OFF", "on"}) {
    SCOPED_TRACE(value != nullptr ? value : "unset");
    ScopedEnv reset("RESET_IO_MISSING", value);
    // Offset kMemorySize is the first byte past the memory, so even a one-byte item there makes
    // the open fail.
    const std::string parameter = writeSettings(
        "off", settingsText("Vmic", 1, "", {{"RFM::Data<F64>", 0, "r"}, {"RFM::Data<U8>", kMemorySize, "w"}}));
    VornTest::LogCapture log;
    TestModel model;
    BlockRecord& record = model.add(block(parameter, 1, 1));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    // The 42 is placed in the output before the run, so any write to the port, even of 0, would be
    // noticed.
    record.output()[0] = 42.0;
    record.input()[0] = 1.0;
    model.step(5);
    EXPECT_EQ(model.errorStatus(), nullptr);
    EXPECT_EQ(record.output()[0], 42.0) << "the output keeps its value";
    // The flags are checked before terminate: the failed open itself clears them, and the
    // remaining steps then make no driver call.
    EXPECT_FALSE(VnRfm_sfun::needs_reading);
    EXPECT_FALSE(VnRfm_sfun::needs_writing);
    // Five steps ran and the warning was logged once.
    EXPECT_EQ(log.count("RFM open failed: board I/O disabled"), 1u);
    model.terminate();
    EXPECT_EQ(newCalls(), (Strings{"openBoard(0,1,0)", "open", "close"})) << "no read or write, close at the end";
  }
}

// ---- blocks counted, and the counters at the end ----

TEST_F(RfmBlock, BlocksAreNumberedInTheOrderOfTheirInitialConditionsAndUncountedAtTheEnd) {
  // The reader and the writer share the byte at offset 0, so what block 3 writes is what block 2
  // reads.
  const std::string reads = writeSettings("r", settingsText("Vmic", 4, "", {{"RFM::Data<I8>", 0, "r"}}));
  const std::string none = writeSettings("n", settingsText("Vmic", 4, "", {}));
  const std::string writes = writeSettings("w", settingsText("Vmic", 4, "", {{"RFM::Data<I8>", 0, "w"}}));
  TestModel model;
  model.add(block(none, 0, 0));
  model.add(block(reads, 0, 1));
  model.add(block(writes, 1, 0));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  EXPECT_EQ(VnRfm_sfun::blocks, 3);
  // model.block counts from 0 while the blocks number themselves from 1, so this is block 3, the
  // writer.
  model.block(2).input()[0] = -5.0;
  // Two steps are needed: block 2 runs before block 3, so in the first step it reads the byte
  // before -5 is stored there, and it delivers -5 only in the second.
  model.step(2);
  // Block 1 has no item and still opens, reads (for block 2) and closes; block 3 writes.
  EXPECT_EQ(newCalls(), (Strings{"openBoard(0,4,0)", "openBoard(0,4,0)", "openBoard(0,4,0)", "open", "read", "write",
                                 "read", "write"}));
  EXPECT_EQ(model.block(1).output()[0], -5.0);
  // Ending block 1 alone closes the driver, although two blocks are still counted.
  model.block(0).terminate();
  EXPECT_EQ(VnRfm_sfun::blocks, 2);
  EXPECT_EQ(newCalls(), (Strings{"close"}));
  model.terminate();
  EXPECT_EQ(VnRfm_sfun::blocks, 0);
  EXPECT_FALSE(VnRfm_sfun::needs_reading);
  EXPECT_FALSE(VnRfm_sfun::needs_writing);
  EXPECT_TRUE(newCalls().empty()) << "only block 1 closes";

  // A second run in the same process starts afresh on the same driver.
  TestModel again;
  again.add(block(reads, 0, 1));
  ASSERT_TRUE(again.initialize()) << again.errorStatus();
  again.step();
  // The only block has a read item, so needs_writing stays false and the step makes no "write"
  // call. The openings also show that the block is number 1 again, which requires the count to
  // have returned to 0.
  EXPECT_EQ(newCalls(), (Strings{"openBoard(0,4,0)", "open", "read"}));
  // Just the new block's item is listed; those of the first run are gone.
  EXPECT_EQ(boardItems("rdatas"), 1);
}

TEST_F(RfmBlock, AnEntryThatLinksNoItemFailsTheInitialConditionsAfterThePortsWereSized) {
  // The entry "nowhere" names no object, so the list has two entries but only one of them links an
  // item.
  const std::string parameter = writeSettings(
      "missing", "VORN-1.0 Object\nRFM::Settings {\nboardType=Vmic\ndatas {\nRFM::Data<F64> {\noffset=0\nmode=r\n}\n"
                 "nowhere\n}\n}\n");
  TestModel model;
  BlockRecord& record = model.add(block(parameter, 0, 1));
  EXPECT_FALSE(model.initialize());
  EXPECT_STREQ(model.errorStatus(), "initialization FAILURE");
  // The width counts only the F64 item. Sizes are set before the initial conditions, so the port
  // exists although initialization failed.
  EXPECT_EQ(record.outputWidth(0), 1);
  EXPECT_EQ(VnRfm_sfun::blocks, 0);
  model.terminate();
  EXPECT_TRUE(calls().empty()) << "the driver is never reached";
}

// ---- start ----

class RecordingDelegate : public DeferredDelegate {
 public:
  // The order list and the deletion counter belong to the test and are held by reference, since a
  // delegate may be deleted before they are checked.
  RecordingDelegate(std::vector<int>& ran, int& deleted, int id) : mRan(ran), mDeleted(deleted), mId(id) {}
  ~RecordingDelegate() override { ++mDeleted; }
  void exec() override {
    mRan.push_back(mId);
    // The completed mark outlives the run on the delegate that is kept, where the test reads it
    // back.
    setCompleted();
  }

 private:
  std::vector<int>& mRan;
  int& mDeleted;
  int mId;
};

TEST_F(RfmBlock, StartRunsTheRootsQueuedWorkInOrderAndDeletesWhatIsAutoDeleted) {
  const std::string parameter = writeSettings("start", settingsText("Vmic", 0, "", {}));
  // The queue belongs to the root, not to the block, so work can be added before any model exists.
  DeferredDelegates& queue = mRoot->getAsRoot()->getDelegates();
  std::vector<int> ran;
  int deleted = 0;
  auto* kept = new RecordingDelegate(ran, deleted, 2);
  // Without this the queue would delete the delegate after running it, and reading its completed
  // mark below would touch freed memory. The test therefore owns it and deletes it at the end.
  kept->disableAutoDelete();
  // The kept delegate is second of four, so the check also covers the deletion of those queued
  // after it.
  for (int id : {1, 2, 3, 4}) ASSERT_EQ(queue.addItem(id == 2 ? kept : new RecordingDelegate(ran, deleted, id)), STATUS_SUCCESS);
  TestModel model;
  model.add(block(parameter, 0, 0));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  // The work has run by the time initialization returns; no step is needed.
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(deleted, 3) << "the three auto-deleted ones";
  EXPECT_EQ(queue.getCount(), 0);
  EXPECT_TRUE(kept->getIsCompleted());
  delete kept;
}

// ---- missing bindings: drivers and boards that lack what the block needs ----

enum BoardParts : unsigned { READS = 1, WRITES = 2, PCI = 4, SWITCH = 8, ALL = 15 };

// Every instantiation has all four members; Parts only decides which of them are registered as
// fields and can be found by name. ALL & ~READS is 15 - 1 = 14, a board that holds rdatas in
// memory but does not declare it.
template <unsigned Parts>
class PartialBoard : public Vorn::Board {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    // The name includes Parts, so each instantiation registers as a class of its own.
    static const String name = String::format("RfmTest::PartialBoard<%0>", static_cast<int>(Parts));
    return ClassDescriptor<PartialBoard>::get(name.get(), &Vorn::Board::getClassDescriptor, [](Descriptor& d) {
      if (Parts & READS) d.addField("rdatas", VORN_FIELD_PLACE(PartialBoard, rdatas));
      if (Parts & WRITES) d.addField("wdatas", VORN_FIELD_PLACE(PartialBoard, wdatas));
      if (Parts & PCI) d.addField("pciIndex", VORN_FIELD_PLACE(PartialBoard, pciIndex));
      if (Parts & SWITCH) d.addField("dolphinSwitch", VORN_FIELD_PLACE(PartialBoard, dolphinSwitch));
    });
  }
  List<Link<RFM::Functor>> rdatas;
  List<Link<RFM::Functor>> wdatas;
  U8 pciIndex = 0;
  U8 dolphinSwitch = 0;
};

// A driver whose "board" field names the board it makes (withBoard) or stays empty.
template <unsigned Parts, bool withBoard = true>
class PartialDriver : public Vorn::Driver {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  Vorn::Board* openBoard(void*) override {
    // The link is set by the first openBoard and kept by later ones. With withBoard false the
    // board is still returned but the "board" field stays empty, so a block that goes through the
    // field finds nothing.
    if (withBoard && board.get() == nullptr) board = &mBoard;
    return &mBoard;
  }
  // Binds the items, as every driver must before the first step.
  Status open() override {
    for (auto* items : {&mBoard.rdatas, &mBoard.wdatas}) {
      for (Integer i = 0; i < items->getCount(); ++i) (*items)[i]->set_addr(mMemory);
    }
    return STATUS_SUCCESS;
  }
  Status close() override { return STATUS_SUCCESS; }
  static const Descriptor* getClassDescriptor() {
    static const String name =
        String::format("RfmTest::PartialDriver<%0,%1>", static_cast<int>(Parts), static_cast<int>(withBoard));
    return ClassDescriptor<PartialDriver>::get(name.get(), &Vorn::Driver::getClassDescriptor, [](Descriptor& d) {
      d.addField("board", VORN_FIELD_PLACE(PartialDriver, board));
    });
  }
  Link<Vorn::Board> board;
  PartialBoard<Parts> mBoard;
  // Large enough for the one F64 at offset 0 that run puts into its settings.
  unsigned char mMemory[64] = {};
};

// A driver without the field "board".
class BoardlessDriver : public Vorn::Driver {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<BoardlessDriver>::get("RfmTest::BoardlessDriver", &Vorn::Driver::getClassDescriptor,
                                                 [](Descriptor&) {});
  }
};

// A driver whose "board" links an object that is no board.
class ForeignBoardDriver : public Vorn::Driver {
 public:
  // Linked from the start, so the field exists and is not empty; only the class of the linked
  // object is wrong.
  ForeignBoardDriver() { board = &mOther; }
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  Vorn::Board* openBoard(void*) override { return nullptr; }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<ForeignBoardDriver>::get("RfmTest::ForeignBoardDriver", &Vorn::Driver::getClassDescriptor,
                                                    [](Descriptor& d) {
                                                      d.addField("board", VORN_FIELD_PLACE(ForeignBoardDriver, board));
                                                    });
  }
  RFM::Settings mOther;  // has no board's fields either way
  // Typed as Object because a Link<Vorn::Board> could not point to a Settings object.
  Link<Object> board;
};

// A service that is no driver.
class NotADriver : public Service {};

// A root whose "RFM/Driver" is the test's own service (or none).
class OwnDriverRoot : public BlocksTest::TestRoot {
 public:
  Service* getServiceInstance(const String& name) override { return name == "RFM/Driver" ? gDriver : nullptr; }
  // Static, so that a test can choose the service without reaching the root object that
  // initializeAs builds.
  static inline Service* gDriver = nullptr;
};

class RfmBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    mRoot = BaseGlobalRoot::initializeAs<TypedGlobalRoot<OwnDriverRoot>>();
    ASSERT_TRUE(mRoot);
  }
  void TearDown() override {
    // The pointer refers to a local of the test body, which is already destroyed when this runs.
    OwnDriverRoot::gDriver = nullptr;
    mRoot = nullptr;
    (void)BlockRoot::release();
  }

  // The message of a one-block model over the driver (null when it ran), after it sized its
  // port; the counters are checked at its end.
  std::string run(Service* service, const char* boardType) {
    OwnDriverRoot::gDriver = service;
    // The file is rewritten for each run. It is b.vorn while the block is given b.cfg, following
    // the rule for settings names.
    std::ofstream(mFolder.file("b.vorn")) << settingsText(boardType, 6, "yes", {{"RFM::Data<F64>", 0, "r"}});
    std::string message;
    {
      TestModel model;
      BlockRecord& record = model.add(vnRfm(mFolder.file("b.cfg"), 0, 1));
      const bool ran = model.initialize();
      EXPECT_EQ(record.outputWidth(0), 1) << "the port was sized before";
      if (!ran) {
        // Copied into a string here, because the model that reported the text is destroyed at the
        // end of this scope.
        message = model.errorStatus();
        EXPECT_EQ(VnRfm_sfun::blocks, 0) << "a block that failed is not counted";
      } else {
        model.step();
      }
    }
    // Checked after the scope on purpose of order: nothing in this function calls terminate, so
    // the counters must be back at their start once the model is destroyed.
    EXPECT_EQ(VnRfm_sfun::blocks, 0);
    EXPECT_FALSE(VnRfm_sfun::needs_reading);
    EXPECT_FALSE(VnRfm_sfun::needs_writing);
    return message;
  }

  Vorn::SharedPtr<BaseGlobalRoot> mRoot;
  VornTest::TempDir mFolder;
};

TEST_F(RfmBindings, AMissingDriverBoardOrBoardFieldFailsTheInitialConditions) {
  // The services are locals of the whole test, since two of their boards are inspected after the
  // last run.
  NotADriver other;
  BoardlessDriver boardless;
  ForeignBoardDriver foreign;
  PartialDriver<ALL, false> emptyBoard;
  PartialDriver<ALL & ~READS> noReads;
  PartialDriver<ALL & ~WRITES> noWrites;
  PartialDriver<ALL & ~PCI> noPci;
  PartialDriver<ALL & ~SWITCH> noSwitch;
  struct Case {
    const char* what;
    Service* service;
    const char* boardType;
    const char* message;  // "" when the block runs
  };
  const Case cases[] = {
      {"no driver", nullptr, "Vmic", "initialization FAILURE"},
      {"not a driver", &other, "Vmic", "initialization FAILURE"},
      {"no board field", &boardless, "Vmic", "initialization FAILURE"},
      {"an empty board link", &emptyBoard, "Vmic", "initialization FAILURE"},
      {"a board link to something else", &foreign, "Vmic", "initialization FAILURE"},
      {"no rdatas", &noReads, "Vmic", "initialization FAILURE"},
      {"no wdatas", &noWrites, "Vmic", "initialization FAILURE"},
      {"no pciIndex", &noPci, "Dolphin", "initialization FAILURE"},
      {"no dolphinSwitch on a Dolphin card", &noSwitch, "Dolphin", "initialization FAILURE"},
      {"no dolphinSwitch on a VMIC card", &noSwitch, "Vmic", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.service, c.boardType), c.message);
  }
  // 6 is the PCI index that run writes into the settings; it arrives although this board declares
  // no switch, which only the Dolphin card needs.
  EXPECT_EQ(noSwitch.mBoard.pciIndex, 6);
  // The same driver served the failed Dolphin row first. A count of 1 and not 2 shows that only
  // the VMIC run added its item.
  EXPECT_EQ(noSwitch.mBoard.rdatas.getCount(), 1) << "the VMIC block's item joined the board";
  EXPECT_EQ(noPci.mBoard.rdatas.getCount(), 0) << "a block that failed leaves the board's lists alone";
}

}  // namespace
}  // namespace RfmTest
