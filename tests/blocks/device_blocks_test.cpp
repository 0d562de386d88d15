// The Modbus and IEC 60870-5-104 blocks and the device object base they host: the parameter
// texts, the file's path under the working directory, the service and the Modbus log file, the
// device configuration files, the device's life through the model's calls, and the error texts.
// The devices are the test plug-in's (device_plugin.cpp), found through the tests' root.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/StartupRegistration.h"
#include "blocks/async_device/AsyncBlock.h"
#include "blocks/iec104/VnIEC_104.h"
#include "blocks/modbus/VnModbus.h"
#include "blocks/simulink/SimulinkCode.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Instance.h"
#include "framework/serialization/Loaders.h"
#include "platform/base/LogFile.h"
#include "tests/blocks/device_blocks_fixture.h"
#include "tests/blocks/recording_simulink.h"
#include "tests/blocks/test_model.h"

namespace BlocksTest {
namespace {

using VornTest::BlockRecord;
using VornTest::BlockSpec;
using VornTest::PortWiring;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What tells the two blocks apart, as the tests see it.
struct BlockKind {
  // Serves as block name, as the last part of the block path ("test_model/VnModbus") and as the
  // label in failure traces.
  const char* label;
  void (*entry)(SimStruct*);
  const char* fileNotFound;  // before the joined path and ")"
  // This text and the next are compared as a whole with the model's error status, while the file
  // text above is a prefix that a test completes with the joined path and a closing bracket.
  const char* noService;
  const char* configurationFailed;
  bool logFile;
  bool forwardsWidths;
  // The two block classes name their device link differently, so each kind brings its own
  // accessor. The accessor downcasts without a check: it needs a live block of its own kind, and
  // must not be given the null that blockIn returns after terminate.
  const Link<AsyncBlock>& (*device)(const Simulink::Function*);
  const String& (*errMsg)(const Simulink::Function*);
};

// The tests recognise this kind by its address (kind == &kModbus), so it has to stay one object
// and not be copied into a list. The texts are matched exactly, down to the small "c" that sets
// the first one apart from its IEC-104 counterpart.
const BlockKind kModbus{
    "VnModbus",
    &VnModbus,
    "configuration file not found (",
    "Cannot initialize Modbus service",
    "Modbus device configuration failed.",
    true,
    true,
    [](const Simulink::Function* block) -> const Link<AsyncBlock>& {
      return static_cast<const VnModbus_sfun*>(block)->modbus_device;
    },
    [](const Simulink::Function* block) -> const String& { return static_cast<const VnModbus_sfun*>(block)->errMsg; },
};

const BlockKind kIec104{
    "VnIEC_104",
    &VnIEC_104,
    "Configuration file not found (",
    "Cannot initialize IEC-104 service",
    "IEC-104 device configuration failed.",
    false,
    false,
    [](const Simulink::Function* block) -> const Link<AsyncBlock>& {
      return static_cast<const VnIEC_104_sfun*>(block)->IEC104_device;
    },
    [](const Simulink::Function* block) -> const String& { return static_cast<const VnIEC_104_sfun*>(block)->errMsg; },
};

// Holds pointers rather than copies, because the loops compare an element with &kModbus to choose
// which block class to drive.
const BlockKind* const kKinds[] = {&kModbus, &kIec104};

// Describes one block for a record or a model. The ports default to none, which suits devices that
// declare none; for the others the wiring has to match the inputs and outputs written in the
// device file.
BlockSpec deviceBlock(const BlockKind& kind, double period, const std::string& file, std::vector<PortWiring> inputs = {},
                      std::vector<PortWiring> outputs = {}) {
  BlockSpec spec;
  spec.entry = kind.entry;
  spec.name = kind.label;
  spec.path = std::string("test_model/") + kind.label;
  // The order is the blocks' parameter order: index 0 is the period, read with getParameter(0),
  // and index 1 the file name, read with getStringParameter(1).
  spec.parameters = {BlockRecord::real(period), BlockRecord::text(file)};
  spec.inputs = std::move(inputs);
  spec.outputs = std::move(outputs);
  return spec;
}

// The block object in a record, null before its size call and after terminate.
const Simulink::Function* blockIn(BlockRecord& record) { return SimulinkBlocks::blockOf(record.S()); }

// A counter of the fake device ("startCount", ...); -1 without device.
I32 count(const Object* device, const char* field) {
  // The counters start at 0 and only go up, so -1 cannot be mistaken for a real count. The value
  // is read by reflection because FakeDevice sits in an unnamed namespace of the plug-in, where
  // the test cannot name its type; the field must be an I32, like the descriptor passed here.
  I32 value = -1;
  if (device == nullptr ||
      device->getFieldInstance(String(field), Instance(&value, DescriptorHelper<I32>::getDescriptor())) != STATUS_SUCCESS) {
    return -1;
  }
  return value;
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory iterator gives its entries in no particular order, so the names are sorted before
  // the tests compare them with fixed lists. Folders directly inside are listed too, but not their
  // contents.
  std::sort(names.begin(), names.end());
  return names;
}

std::string contentOf(const std::string& path) {
  // A file that cannot be opened yields an empty string, not an error, so a missing log shows up
  // in the caller as a wrong number of lines.
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The lines of the fake device's source, in order.
std::vector<std::string> deviceLines(const VornTest::LogCapture& log) {
  std::vector<std::string> lines;
  for (const std::string& text : log.texts()) {
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // prefix test. The framework's own lines, such as the refused edit that mentions copyOnWrite,
    // are thereby left out.
    if (text.rfind("FakeDevice ", 0) == 0) lines.push_back(text);
  }
  return lines;
}

// ---- the device object base ----

TEST(AsyncBlockClass, IsRegisteredAtLoadBeforeThePinOutClassesAndMakesPlainDevices) {
  std::vector<std::string> names;
  const BlocksStartup::Registration* entry = nullptr;
  for (const BlocksStartup::Registration& each : BlocksStartup::getFrameworkRegistrations()) {
    names.push_back(each.name);
    if (std::string(each.name) == "AsyncBlock") entry = &each;
  }
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->registered);
  EXPECT_EQ(entry->kind, BlocksStartup::Registration::Kind::ReflectedClass);
  // Right after the hook; the pin-out classes, when they come, only after it.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[2], "AsyncBlock");
  for (size_t i = 0; i < 2; ++i) EXPECT_NE(names[i], "Pin");

  const Descriptor* const descriptor = entry->describe();
  ASSERT_NE(descriptor, nullptr);
  // These are pointer comparisons: the registration, the class itself and the lookup by name must
  // all lead to one shared descriptor, not to equal copies.
  EXPECT_EQ(descriptor, AsyncBlock::getClassDescriptor());
  EXPECT_EQ(Descriptors::get(String("AsyncBlock")), descriptor);
  EXPECT_EQ(descriptor->getSuperclass(), Object::getClassDescriptor());
  EXPECT_EQ(descriptor->getFields().getCount(), 0);
  EXPECT_TRUE(descriptor->structureType);

  // Its instances are plain devices, whose four operations do nothing.
  void* const made = descriptor->createInstance();
  ASSERT_NE(made, nullptr);
  // The untyped pointer is taken as an Object* first and downcast from there, since a cast
  // straight from void* to the derived class could not adjust the address.
  AsyncBlock* const device = static_cast<AsyncBlock*>(static_cast<Object*>(made));
  EXPECT_EQ(device->getDescriptor(), descriptor);
  RecordingSimulink recording;
  device->initialize(&recording);
  device->start();
  device->update(&recording);
  device->stop();
  // Shows that initialize and update asked nothing of the recording. The start and stop calls
  // receive no Simulink object, so for them the test shows just that they can be called.
  EXPECT_TRUE(recording.calls().empty());
  // Takes the untyped pointer exactly as createInstance returned it, so that making and deleting
  // both go through the descriptor.
  descriptor->deleteInstance(made);
}

// ---- the parameter texts ----

using DeviceBlocks = DeviceBlockFixture;

TEST_F(DeviceBlocks, OnlyTheExactTextNoneMakesABlockWithoutDevice) {
  // A file of that very name changes nothing for "none".
  write("none", fakeDevice(1, 1, 1, 2.0));
  struct Case {
    const char* text;
    const char* error;  // null: none; "(": the file is not found under the working directory
  };
  // The match is exact: a different case or a trailing space makes the text a file name. For
  // example "None" must give the not-found text with the working directory followed by "/None",
  // although a file called "none" exists there.
  const Case cases[] = {
      {"none", nullptr},
      {"", "Bad argument."},
      {"None", "("},
      {"none ", "("},
      {"NONE", "("},
  };
  publishRoot();
  for (const BlockKind* kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind->label) + " with \"" + c.text + "\"");
      // One root serves all the cases and its counter is not reset, so each case compares with the
      // value at its own start. The root must be published by now, or deviceRoot() would be null.
      const int lookupsBefore = deviceRoot()->lookups;
      VornTest::ModelRecord model;
      BlockRecord record(model, deviceBlock(*kind, 0.0, c.text));
      SimulinkCode code(record.S());
      // The recorder notes each call and passes it on to the code behind it, so the block gets the
      // record's real parameters while the test still sees the order of its calls.
      RecordingSimulink recording(&code);
      BoundBlock<VnModbus_sfun> modbus;
      BoundBlock<VnIEC_104_sfun> iec;
      // Both blocks are made and bound, but only the one of the current kind is driven. The cast
      // gives the two arms of the choice their common base type, without which the expression
      // would not compile.
      Simulink::Function& block = kind == &kModbus ? static_cast<Simulink::Function&>(modbus) : iec;
      modbus.bind(&recording);
      iec.bind(&recording);

      block.initializeSizes();
      std::vector<std::string> expected{"setParameterCount(2)", "setParameterNotTunable(1)", "getStringParameter(1)"};
      if (c.error == nullptr) {
        EXPECT_EQ(recording.calls(), expected);
        EXPECT_EQ(model.errorStatus(), nullptr);
      } else if (std::string(c.error) == "(") {
        // With the working directory /tmp/x and the text "None", the Modbus block's message is
        // "configuration file not found (/tmp/x/None)".
        const std::string message = kind->fileNotFound + mWork + "/" + c.text + ")";
        ASSERT_NE(model.errorStatus(), nullptr);
        EXPECT_EQ(std::string(model.errorStatus()), message);
      } else {
        expected.push_back(std::string("setErrorStatus(\"") + c.error + "\")");
        EXPECT_EQ(recording.calls(), expected);
      }
      EXPECT_TRUE(kind->device(&block).isEmpty());
      EXPECT_EQ(deviceRoot()->lookups, lookupsBefore) << "no service lookup";

      // The later stages declare only the sample time, and reach no device.
      recording.clear();
      // The period parameter is 0.0 here, so the block turns to its input ports; it has none and
      // becomes continuous. A positive period skips the port query, as the test of the error texts
      // shows.
      block.initializeSampleTimes();
      EXPECT_EQ(recording.calls(),
                (std::vector<std::string>{"getParameter(0)", "getInputPortCount()", "setContinuousSampleTime()"}));
      recording.clear();
      block.start();
      block.initializeConditions();
      block.output(0);
      block.update(0);
      block.terminate();
      EXPECT_TRUE(recording.calls().empty()) << ::testing::PrintToString(recording.calls());
      EXPECT_EQ(ssGetNumInputPorts(record.S()), 0);
      EXPECT_EQ(ssGetNumOutputPorts(record.S()), 0);
    }
  }
  EXPECT_TRUE(deviceLines(mLog).empty()) << "no device was read";
  EXPECT_FALSE(Log::isRegistered(String(modbusLogPath().c_str())));
  EXPECT_EQ(filesIn(mWork), (std::vector<std::string>{"none"})) << "no log file";
}

// ---- the file's path ----

TEST_F(DeviceBlocks, TheFileIsAlwaysTakenUnderTheWorkingDirectoryAndAMissingOneMakesNoRoot) {
  // A name made unique for this run, because two cases look for it in the system's root folder,
  // where the test has no control over what exists.
  const std::string unique = VornTest::uniqueName("vorn-device-missing-") + ".cfg";
  struct Case {
    const char* folder;  // "work": the test's working directory
    std::string name;
    std::string joined;  // after the working directory
    bool exists;
  };
  const Case cases[] = {
      {"work", "dev/modbus.cfg", "/dev/modbus.cfg", true},
      {"work", "/dev/modbus.cfg", "/dev/modbus.cfg", true},
      {"work", "top.cfg", "/top.cfg", true},
      {"work", "missing.cfg", "/missing.cfg", false},
      {"work", "/etc/missing.cfg", "/etc/missing.cfg", false},
      // The system's root is the one working directory that ends in '/'.
      {"/", unique, unique, false},
      {"/", "/" + unique, unique, false},
  };
  for (const BlockKind* kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind->label) + " in " + c.folder + " with " + c.name);
      const bool inWork = std::string(c.folder) == "work";
      std::filesystem::current_path(inWork ? mWork : "/");
      // In the system's root the directory already ends in "/", so "x.cfg" and "/x.cfg" must both
      // be reported as "/x.cfg", with neither a doubled nor a missing slash. In the test's folder
      // both spellings are joined with exactly one slash as well.
      const std::string joined = inWork ? mWork + c.joined : "/" + c.joined;
      if (c.exists) {
        // The leading slash is cut off because write() joins with the path operator, which drops
        // the working directory when its right side is absolute: "/dev/modbus.cfg" would land in
        // the system's /dev.
        write(c.joined.substr(1), fakeDevice(1, 1, 1, 2.0));
        // A root is published just for the files that exist. The missing ones start without any
        // root, so that the checks below would notice one made by the block.
        publishRoot();
      }
      {
        TestModel model;
        model.add(deviceBlock(*kind, 0.0, c.name, c.exists ? std::vector<PortWiring>{{1, SS_DOUBLE}} : std::vector<PortWiring>{},
                              c.exists ? std::vector<PortWiring>{{1, SS_DOUBLE}} : std::vector<PortWiring>{}));
        const bool initialized = model.initialize();
        if (c.exists) {
          EXPECT_TRUE(initialized) << (model.errorStatus() != nullptr ? model.errorStatus() : "");
          EXPECT_EQ(ssGetNumInputPorts(model.block(0).S()), 1) << "the device was read from " << joined;
        } else {
          ASSERT_FALSE(initialized);
          EXPECT_EQ(std::string(model.errorStatus()), kind->fileNotFound + joined + ")");
          EXPECT_FALSE(anyRoot()) << "a missing file makes no root";
          EXPECT_FALSE(BlockRoot::ownsRoot());
        }
      }
      // Lets go of the root after the model has left its scope, so that the next case, perhaps one
      // with a missing file, starts without one.
      mRoot = nullptr;
      std::filesystem::current_path(mWork);
    }
  }
}

// ---- the service and the Modbus log file ----

TEST_F(DeviceBlocks, WithoutTheServiceTheBlockReportsItAndRegistersNoLogFile) {
  // The file has to exist: the block checks the path before it asks for the service, and would
  // otherwise report a missing file instead.
  write("device.cfg", fakeDevice(0, 0, 1, 1.0));
  publishRoot(false);
  for (const BlockKind* kind : kKinds) {
    SCOPED_TRACE(kind->label);
    TestModel model;
    model.add(deviceBlock(*kind, 0.0, "device.cfg"));
    ASSERT_FALSE(model.initialize());
    EXPECT_EQ(std::string(model.errorStatus()), kind->noService);
  }
  EXPECT_FALSE(Log::isRegistered(String(modbusLogPath().c_str())));
  EXPECT_EQ(filesIn(mWork), (std::vector<std::string>{"device.cfg"}));
}

TEST_F(DeviceBlocks, TheModbusBlockAppendsToItsDatedLogFileWhereTheDevicesEnabledLinesLand) {
  write("device.cfg", fakeDevice(0, 0, 1, 1.0, "logged"));
  // Earlier content under the very name the block will use; finding it as the first line
  // afterwards proves that the block appends and does not truncate.
  std::ofstream(modbusLogPath()) << "an earlier run\n";
  publishRoot();
  TestModel model;
  model.add(deviceBlock(kModbus, 0.0, "device.cfg"));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  const String logName(modbusLogPath().c_str());
  ASSERT_TRUE(Log::isRegistered(logName));
  // Registering the file does not yet send the device's lines there. The device has already
  // started inside model.initialize(), so its "started" line comes too early for the file, and
  // just the stop and delete lines are expected.
  Log::enable(logName, String("FakeDevice"), 15);
  // Must be absent from the file, since the enabling above names the source FakeDevice and this
  // line carries no source.
  Log::info("a line of no source");
  model.step(2);
  model.terminate();
  // The log outlives this test's model, so every source is switched off for the file before its
  // content is read.
  Log::disable(logName, String("*"), 15);

  std::istringstream text(contentOf(modbusLogPath()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << contentOf(modbusLogPath());
  EXPECT_EQ(lines[0], "an earlier run");
  EXPECT_EQ(lines[1], "2024-01-31 17:45:02 INFO    FakeDevice logged stopped after 2 update");
  EXPECT_EQ(lines[2], "2024-01-31 17:45:02 INFO    FakeDevice logged deleted after 1 initialize, 1 start, 2 update, 1 stop");
}

TEST_F(DeviceBlocks, TheLogFileIsRegisteredBeforeTheDeviceFileIsReadAndOnlyByTheModbusBlock) {
  // NotADevice is registered by the plug-in, so the text names a known class and the load fails
  // just because that class is no AsyncBlock.
  write("bad.cfg", "VORN-1.0 Object\nNotADevice {\ninputs=1\n}\n");
  write("good.cfg", fakeDevice(0, 0, 1, 1.0));
  publishRoot();
  {
    TestModel model;
    // The IEC-104 block goes first, while no log file exists yet; after a Modbus block the listing
    // could no longer tell who made the file.
    model.add(deviceBlock(kIec104, 0.0, "good.cfg"));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
  }
  EXPECT_EQ(filesIn(mWork), (std::vector<std::string>{"bad.cfg", "good.cfg"})) << "the IEC-104 block makes no log file";
  {
    TestModel model;
    model.add(deviceBlock(kModbus, 0.0, "bad.cfg"));
    ASSERT_FALSE(model.initialize());
    EXPECT_EQ(std::string(model.errorStatus()), kModbus.configurationFailed);
  }
  // The block failed on its device file, yet the log is registered and present, so the
  // registration must come before the reading.
  EXPECT_TRUE(Log::isRegistered(String(modbusLogPath().c_str())));
  EXPECT_EQ(filesIn(mWork), (std::vector<std::string>{"bad.cfg", "good.cfg", "modbus_20240131_174502.log"}));
  // Registered again at the next size set-up: still one registration, one file.
  {
    TestModel model;
    model.add(deviceBlock(kModbus, 0.0, "good.cfg"));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
  }
  EXPECT_EQ(filesIn(mWork).size(), 3u);
}

// ---- the device configuration files ----

TEST_F(DeviceBlocks, OnlyAFileWhoseTopObjectIsAnAsyncBlockGivesADevice) {
  // A folder passes the check that the path exists, so it must fail later, with the text for a
  // failed configuration and not the one for a missing file.
  std::filesystem::create_directory(mWork + "/folder.cfg");
  struct Case {
    const char* what;
    std::string content;  // empty: the path is a folder
    bool accepted;
  };
  const Case cases[] = {
      {"a plain device object", "VORN-1.0 Object\nAsyncBlock {\nname=plain\n}\n", true},
      {"a device class of the plug-in", fakeDevice(0, 0, 1, 1.0), true},
      {"a class that is no device", "VORN-1.0 Object\nNotADevice {\ninputs=2\n}\n", false},
      {"a class nobody registered", "VORN-1.0 Object\nNoSuchDevice {\ninputs=2\n}\n", false},
      {"text that does not parse", "VORN-1.0 Object\n{\n", false},
      {"an empty file", "", false},
      {"a header and nothing else", "VORN-1.0 Object\n", false},
      {"a folder", "", false},
  };
  publishRoot();
  for (const BlockKind* kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind->label) + ": " + c.what);
      // Chosen by the description, because the empty file has empty content too; whoever rewords
      // "a folder" in the table has to change it here as well.
      const std::string file = std::string(c.what) == "a folder" ? "folder.cfg" : "device.cfg";
      if (file == "device.cfg") write(file, c.content);
      TestModel model;
      BlockRecord& record = model.add(deviceBlock(*kind, 0.0, file));
      EXPECT_EQ(model.initialize(), c.accepted);
      if (c.accepted) {
        EXPECT_FALSE(kind->device(blockIn(record)).isEmpty());
        EXPECT_EQ(ssGetNumInputPorts(record.S()), 0);
        EXPECT_EQ(ssGetNumOutputPorts(record.S()), 0);
        model.step(2);
      } else {
        EXPECT_EQ(std::string(model.errorStatus()), kind->configurationFailed);
        // The block object is still there after a failed initialize, so its link can be examined;
        // it has to be empty and not hold the object of the wrong class.
        EXPECT_TRUE(kind->device(blockIn(record)).isEmpty());
      }
    }
  }
}

// ---- the device's life ----

TEST_F(DeviceBlocks, TheDevicesInitializeDeclaresThePorts) {
  write("fixed.cfg", fakeDevice(1, 2, 3, 1.0));
  // With width -1 the device calls the width setters without a width. The model's wiring then
  // decides, which is why the three ports below get the distinct widths 4, 5 and 6.
  write("open.cfg", fakeDevice(2, 1, -1, 1.0));
  publishRoot();
  for (const BlockKind* kind : kKinds) {
    SCOPED_TRACE(kind->label);
    TestModel model;
    BlockRecord& fixed =
        model.add(deviceBlock(*kind, 0.0, "fixed.cfg", {{3, SS_DOUBLE}}, {{3, SS_DOUBLE}, {3, SS_DOUBLE}}));
    BlockRecord& open = model.add(deviceBlock(*kind, 0.0, "open.cfg", {{4, SS_DOUBLE}, {5, SS_DOUBLE}}, {{6, SS_DOUBLE}}));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    EXPECT_EQ(ssGetNumInputPorts(fixed.S()), 1);
    EXPECT_EQ(ssGetNumOutputPorts(fixed.S()), 2);
    EXPECT_EQ(ssGetInputPortWidth(fixed.S(), 0), 3);
    EXPECT_EQ(ssGetOutputPortWidth(fixed.S(), 1), 3);
    // Widths the device left open are the model's.
    EXPECT_EQ(open.inputWidth(0), 4);
    EXPECT_EQ(open.inputWidth(1), 5);
    EXPECT_EQ(open.outputWidth(0), 6);
    EXPECT_EQ(count(kind->device(blockIn(fixed)).get(), "initializeCount"), 1);
  }
}

TEST_F(DeviceBlocks, ThePeriodParameterOrTheDevicesInputPortsDecideTheSampleTime) {
  write("with-input.cfg", fakeDevice(1, 1, 1, 1.0));
  write("no-input.cfg", fakeDevice(0, 1, 1, 1.0));
  struct Case {
    double parameter;
    bool inputs;
    double period;
    double offset;
  };
  // A period above zero is taken as it is, with offset 0. Zero, negative and NaN all count as no
  // period: a device with an input then inherits its rate, and one without, having no signal to
  // inherit from, runs continuously. NaN has its own rows because each ordered comparison with it
  // is false.
  const Case cases[] = {
      {0.01, true, 0.01, 0.0},
      {0.01, false, 0.01, 0.0},
      {0.0, true, INHERITED_SAMPLE_TIME, FIXED_IN_MINOR_STEP_OFFSET},
      {0.0, false, CONTINUOUS_SAMPLE_TIME, FIXED_IN_MINOR_STEP_OFFSET},
      {-1.0, true, INHERITED_SAMPLE_TIME, FIXED_IN_MINOR_STEP_OFFSET},
      {-1.0, false, CONTINUOUS_SAMPLE_TIME, FIXED_IN_MINOR_STEP_OFFSET},
      {kNaN, true, INHERITED_SAMPLE_TIME, FIXED_IN_MINOR_STEP_OFFSET},
      {kNaN, false, CONTINUOUS_SAMPLE_TIME, FIXED_IN_MINOR_STEP_OFFSET},
  };
  publishRoot();
  for (const BlockKind* kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind->label) + " with " + std::to_string(c.parameter) + (c.inputs ? ", an input" : ""));
      TestModel model;
      // The wiring follows the file chosen: one input for with-input.cfg and none for
      // no-input.cfg, with one output in both.
      BlockRecord& record = model.add(deviceBlock(*kind, c.parameter, c.inputs ? "with-input.cfg" : "no-input.cfg",
                                                  c.inputs ? std::vector<PortWiring>{{1, SS_DOUBLE}} : std::vector<PortWiring>{},
                                                  {{1, SS_DOUBLE}}));
      ASSERT_TRUE(model.initialize()) << model.errorStatus();
      EXPECT_EQ(record.sampleTimeCount(), 1);
      EXPECT_EQ(record.period(), c.period);
      EXPECT_EQ(record.offset(), c.offset);
    }
  }
}

TEST_F(DeviceBlocks, TheDeviceStartsAtInitialConditionsMovesTheValuesAtEachOutputAndGoesAtTerminate) {
  write("device.cfg", fakeDevice(1, 2, 3, 2.5, "worker"));
  publishRoot();
  for (const BlockKind* kind : kKinds) {
    SCOPED_TRACE(kind->label);
    // The log capture lasts for the whole test, while the expected lists below are complete, so
    // the lines of the previous kind are dropped first.
    mLog.clear();
    VornTest::ModelRecord model;
    BlockRecord record(model, deviceBlock(*kind, 0.0, "device.cfg", {{3, SS_DOUBLE}}, {{3, SS_DOUBLE}, {3, SS_DOUBLE}}));
    record.registerBlock();
    record.initializeSizes();
    // Comes after the size call, because the port counts and widths are known only once the device
    // has declared them.
    record.bindStorage();
    record.initializeSampleTimes();
    // A plain pointer that owns nothing. It is good until terminate deletes the device; after that
    // the test relies on the log lines alone.
    const Object* device = kind->device(blockIn(record)).get();
    ASSERT_NE(device, nullptr) << (record.modelError() != nullptr ? record.modelError() : "");
    record.startBlock();
    EXPECT_EQ(count(device, "startCount"), 0) << "the model's start call does not start the device";
    record.initializeConditions();
    EXPECT_EQ(count(device, "startCount"), 1);

    // Each value is multiplied by 2.5, so the first row gives 2.5, -5 and 1.25, and 1e300 still
    // stays finite. The comparison can be exact because the device does the same single
    // multiplication; it does not tell -0.0 from 0.0.
    const double inputs[][3] = {{1.0, -2.0, 0.5}, {4.0, 0.0, -0.0}, {1e300, -1e-300, 8.0}};
    for (const auto& step : inputs) {
      for (int i = 0; i < 3; ++i) record.input()[i] = step[i];
      record.outputs();
      record.update();
      for (int port = 0; port < 2; ++port) {
        // Both output ports carry the same values: the device has one input, and for output 1 it
        // takes input min(1, 0) = 0.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(record.output(port)[i], 2.5 * step[i]) << port << "/" << i;
      }
    }
    EXPECT_EQ(count(device, "updateCount"), 3) << "one update per output call, none per model update";
    EXPECT_EQ(count(device, "stopCount"), 0);
    EXPECT_TRUE(deviceLines(mLog) == std::vector<std::string>{"FakeDevice worker started"});

    record.terminate();
    EXPECT_EQ(blockIn(record), nullptr);
    EXPECT_EQ(deviceLines(mLog), (std::vector<std::string>{
                                     "FakeDevice worker started",
                                     "FakeDevice worker stopped after 3 update",
                                     "FakeDevice worker deleted after 1 initialize, 1 start, 3 update, 1 stop",
                                 }));
    EXPECT_TRUE(record.guardsIntact());
  }
}

TEST_F(DeviceBlocks, TerminateStopsAndDeletesTheDeviceAndEmptiesTheLink) {
  write("device.cfg", fakeDevice(0, 0, 1, 1.0, "linked"));
  publishRoot();
  // Asking for the service makes the plug-in register its classes. Without this call the loader
  // below would not know the name FakeDevice.
  ASSERT_NE(deviceRoot()->getServiceInstance(String("MODBUS/Modbus")), nullptr) << "the device classes";
  RecordingSimulink recording;
  BoundBlock<VnModbus_sfun> block;
  block.bind(&recording);
  // The recording answers "" for the file name: set the link as a size set-up would.
  const AsyncBlock* loaded = ObjectLoader::loadFromFile<AsyncBlock, TextDecoder>(Path((mWork + "/device.cfg").c_str()));
  ASSERT_NE(loaded, nullptr);
  block.modbus_device = loaded;
  // The device was neither initialized nor started, and still gets one stop before it is deleted,
  // so the stop does not depend on an earlier start.
  block.terminate();
  EXPECT_TRUE(block.modbus_device.isEmpty());
  EXPECT_EQ(deviceLines(mLog), (std::vector<std::string>{
                                   "FakeDevice linked stopped after 0 update",
                                   "FakeDevice linked deleted after 0 initialize, 0 start, 0 update, 1 stop",
                               }));
  // The block's own end after its terminate: nothing more for the device.
  mLog.clear();
  // The link is already empty, so a second terminate must find nothing to stop or delete.
  block.terminate();
  EXPECT_TRUE(deviceLines(mLog).empty());
}

TEST_F(DeviceBlocks, ADeviceThatCannotBeEditedIsCalledNoMoreAndStillDeleted) {
  write("device.cfg", fakeDevice(0, 0, 1, 1.0, "locked"));
  publishRoot();
  TestModel model;
  BlockRecord& record = model.add(deviceBlock(kModbus, 0.0, "device.cfg"));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  // One ordinary step brings the update count to 1, the value that must still stand after the
  // device is locked.
  model.step(1);
  // A committed version that is not copy-on-write has no editable version.
  Object* const device = static_cast<const VnModbus_sfun*>(blockIn(record))->modbus_device.get();
  device->versioned = true;
  device->locked = true;
  model.step(2);
  EXPECT_EQ(count(device, "updateCount"), 1);
  EXPECT_TRUE(mLog.contains("copyOnWrite")) << "the refused edit is logged";
  // The stop needs an editable device as well and is refused, hence "0 stop" in the last line; the
  // deletion goes ahead regardless.
  model.terminate();
  EXPECT_EQ(deviceLines(mLog), (std::vector<std::string>{
                                   "FakeDevice locked started",
                                   "FakeDevice locked deleted after 1 initialize, 1 start, 1 update, 0 stop",
                               }));
}

TEST_F(DeviceBlocks, ADeviceReadButNeverStartedIsStoppedAndDeletedAtTerminate) {
  write("first.cfg", fakeDevice(0, 0, 1, 1.0, "first"));
  publishRoot();
  for (const BlockKind* kind : kKinds) {
    SCOPED_TRACE(kind->label);
    mLog.clear();
    TestModel model;
    model.add(deviceBlock(*kind, 0.0, "first.cfg"));
    model.add(deviceBlock(*kind, 0.0, "missing.cfg"));  // the model stops at its size call
    ASSERT_FALSE(model.initialize());
    // Called although the model failed to initialize: the first block already holds a device that
    // its size call loaded and initialized, and this is where it is let go.
    model.terminate();
    EXPECT_EQ(deviceLines(mLog), (std::vector<std::string>{
                                     "FakeDevice first stopped after 0 update",
                                     "FakeDevice first deleted after 1 initialize, 0 start, 0 update, 1 stop",
                                 }));
  }
}

TEST_F(DeviceBlocks, OnlyTheModbusBlockForwardsTheWidthsTheModelProposes) {
  for (const BlockKind* kind : kKinds) {
    SCOPED_TRACE(kind->label);
    RecordingSimulink recording;
    BoundBlock<VnModbus_sfun> modbus;
    BoundBlock<VnIEC_104_sfun> iec;
    modbus.bind(&recording);
    iec.bind(&recording);
    Simulink::Function& block = kind == &kModbus ? static_cast<Simulink::Function&>(modbus) : iec;
    // The two calls use different ports and widths, so swapped arguments or mixed-up directions
    // would show in the record. Neither a device nor a root is needed for this.
    block.setInputPortWidth(0, 4);
    block.setOutputPortWidth(1, 7);
    if (kind->forwardsWidths) {
      EXPECT_EQ(recording.calls(), (std::vector<std::string>{"setInputPortWidth(0, 4)", "setOutputPortWidth(1, 7)"}));
    } else {
      EXPECT_TRUE(recording.calls().empty());
    }
  }
}

// ---- the error texts ----

TEST_F(DeviceBlocks, EveryErrorTextLivesInTheBlockAndLaterCallsTouchNothing) {
  write("bad.cfg", "VORN-1.0 Object\nNotADevice {\n}\n");
  struct Case {
    const char* what;
    const char* file;
    bool refuseCount;
    bool services;
  };
  // The rows follow the order in which the size call can fail: parameter count, file name, path,
  // service, device object. One bad.cfg serves three of them, since it exists but holds no device.
  const Case cases[] = {
      {"the parameter count refused", "bad.cfg", true, true},
      {"an empty file name", "", false, true},
      {"a missing file", "missing.cfg", false, true},
      {"no service", "bad.cfg", false, false},
      {"no device object", "bad.cfg", false, true},
  };
  for (const BlockKind* kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind->label) + ": " + c.what);
      publishRoot(c.services);
      mLog.clear();
      {
        VornTest::ModelRecord model;
        BlockRecord record(model, deviceBlock(*kind, 0.5, c.file));
        SimulinkCode code(record.S());
        RecordingSimulink recording(&code);
        if (c.refuseCount) recording.setParameterCountResult(STATUS_FAILURE);
        BoundBlock<VnModbus_sfun> modbus;
        BoundBlock<VnIEC_104_sfun> iec;
        Simulink::Function& block = kind == &kModbus ? static_cast<Simulink::Function&>(modbus) : iec;
        modbus.bind(&recording);
        iec.bind(&recording);

        block.initializeSizes();
        const String& errMsg = kind->errMsg(&block);
        ASSERT_NE(model.errorStatus(), nullptr);
        // Both sides are character pointers, so this compares addresses, not letters. The model
        // keeps a pointer into the block's string, which is why the checks stay within the scope
        // where the block lives.
        EXPECT_EQ(model.errorStatus(), errMsg.get()) << "the model holds the block's own text";
        // A copy, so that the last check can also notice a text changed in place, which the
        // comparison of addresses would miss.
        const std::string reported = model.errorStatus();
        EXPECT_FALSE(reported.empty());
        EXPECT_TRUE(kind->device(&block).isEmpty());

        recording.clear();
        block.initializeSampleTimes();
        block.start();
        block.initializeConditions();
        block.output(0);
        block.update(0);
        block.terminate();
        // The period 0.5 is positive and is set directly, without a question about the input
        // ports. The failed size call does not keep the sample time from being declared, but no
        // later stage makes a call.
        EXPECT_EQ(recording.calls(),
                  (std::vector<std::string>{"getParameter(0)", "setSampleTime(0, 0.5, 0)"}))
            << "terminate calls nothing";
        EXPECT_EQ(model.errorStatus(), errMsg.get());
        EXPECT_EQ(std::string(model.errorStatus()), reported);
      }
      EXPECT_TRUE(deviceLines(mLog).empty()) << "no device was made or called";
      // The next case may need a root of the other sort, with or without services, so this one is
      // given up first.
      mRoot = nullptr;
    }
  }
}

}  // namespace
}  // namespace BlocksTest
