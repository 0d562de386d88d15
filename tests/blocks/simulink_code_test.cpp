// The Simulink interface over a block's record: the defaults its creation writes, the dialog
// parameters, the ports and sample times, the error status, and the binding order of the
// interface and of the block base.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "blocks/simulink/Simulink.h"
#include "blocks/simulink/SimulinkCode.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A block's record with four port records of each kind, two sample-time entries and the model's
// error slot behind its information record.
struct Record {
  // Wires up the pointers by which the code under test leaves the record. The error slot is
  // reached through three of them: S.blkInfo.blkInfo2, then rtwSfcnInfo, then errorStatusPtr,
  // which ends at modelError.
  Record() {
    info.errorStatusPtr = &modelError;
    info2.rtwSfcnInfo = &info;
    S.path = "model/block";
    S.blkInfo.blkInfo2 = &info2;
    S.portInfo.inputs = inputs;
    S.portInfo.outputs = outputs;
    S.stInfo.sampleTimes = periods;
    S.stInfo.offsetTimes = offsets;
  }
  // S points into this object's own arrays, so a copy would still write to the original's ports
  // and sample times.
  Record(const Record&) = delete;

  // Each parameter is one flat array: row count, column count, then the values, so {1, 3, 1.0,
  // 2.0, 3.0} is 1 x 3. The vectors are stored first and their addresses taken after, because S
  // keeps bare pointers into them. A second call replaces the vectors and rebuilds both pointer
  // and count.
  void setParameters(std::vector<std::vector<double>> values) {
    parameters = std::move(values);
    pointers.clear();
    for (const auto& p : parameters) pointers.push_back(p.data());
    S.sfcnParams.dlgNum = static_cast<int_T>(pointers.size());
    S.sfcnParams.dlgParams = pointers.data();
  }

  // Zeroed, as are the port arrays: the port cases rely on an untouched width, type or flag
  // reading 0.
  SimStruct S{};
  // One port more than the largest count a case sets, so a write past the requested ports lands in
  // memory the test can inspect.
  ssInputPortInfo inputs[4]{};
  ssOutputPortInfo outputs[4]{};
  // 0.5 here and 0.25 below differ from every value the sample-time cases write, so an entry that
  // still holds them was not touched.
  real_T periods[2] = {0.5, 0.5};
  real_T offsets[2] = {0.25, 0.25};
  RTWSfcnInfo info{};
  ssBlkInfo2 info2{};
  const char_T* modelError = nullptr;
  std::vector<std::vector<double>> parameters;
  std::vector<const mxArray*> pointers;
};

// Both ways of creating the interface must leave the same sizes behind, so each runs on a fresh
// record.
TEST(SimulinkCode, CreationWritesTheDefaultsWhateverTheRecordHeldAndNothingElse) {
  for (bool throughFactory : {false, true}) {
    SCOPED_TRACE(throughFactory ? "getSimulinkInterface" : "constructor");
    Record r;
    // Every byte gets a nonzero pattern, so a count expected to be 0 passes only if creation
    // really wrote it.
    std::memset(&r.S.sizes, 0x37, sizeof r.S.sizes);
    r.S.sizes.numSampleTimes = 4;
    // 7 already contains the bit of the expected value 2: merging the option in would leave 7, and
    // only an assignment gives 2.
    r.S.sizes.options = 7;
    // Taken after the pattern and the two values above, so it is what the untouched counts are
    // compared with.
    ssSizes before = r.S.sizes;

    // Filled only in the constructor pass; it lives outside the conditional so that the pointer
    // taken from it stays valid to the end of the round.
    std::optional<SimulinkCode> local;
    Simulink* simulink = throughFactory ? getSimulinkInterface(&r.S) : &local.emplace(&r.S);
    ASSERT_NE(simulink, nullptr);
    const ssSizes& after = r.S.sizes;
    EXPECT_EQ(after.numContStates, 0);
    EXPECT_EQ(after.numDiscStates, 0);
    EXPECT_EQ(after.numSampleTimes, 1);
    EXPECT_EQ(after.numRWork, 0);
    EXPECT_EQ(after.numIWork, 0);
    EXPECT_EQ(after.numPWork, 0);
    EXPECT_EQ(after.numModes, 0);
    EXPECT_EQ(after.numNonsampledZCs, 0);
    EXPECT_EQ(after.options, 2u);
    // The counts a block declares itself, and the model's own, stay as they were.
    EXPECT_EQ(after.numSFcnParams, before.numSFcnParams);
    EXPECT_EQ(after.in.numInputPorts, before.in.numInputPorts);
    EXPECT_EQ(after.out.numOutputPorts, before.out.numOutputPorts);
    EXPECT_EQ(after.numDWork, before.numDWork);
    EXPECT_EQ(after.simStructVer, before.simStructVer);
    EXPECT_EQ(std::string(simulink->getPath().get()), "model/block");
  }
}

TEST(SimulinkCode, ParametersReadAsTextAndNumbers) {
  struct Case {
    const char* what;
    // Row count, column count, then the character codes or numbers.
    std::vector<double> parameter;
    std::string text;
    // What getParameter gives for the same array: the first value after the header, neither
    // rounded nor cut to 8 bits, or 0 when either count is 0.
    double number;
  };
  // The rounding cases fit adding 0.5 and truncating toward zero: 97.5 becomes 98, -1 becomes -0.5
  // and then 0, -2 becomes -1.5 and then -1. The low 8 bits are kept after that: 321 is 256 + 65,
  // which leaves 65, "A". The header decides what is empty, so 0 x 3 gives no text although three
  // values follow it.
  const Case cases[] = {
      {"1 x 0 is empty", {1, 0}, "", 0.0},
      {"0 x 3 is empty", {0, 3, 97, 98, 99}, "", 0.0},
      {"a code that rounds to 0 ends the text; 105.4 rounds to 105", {1, 4, 72, 105.4, 0, 33}, "Hi", 72.0},
      {"2 x 3 gives 6 characters", {2, 3, 97, 98, 99, 100, 101, 102}, "abcdef", 97.0},
      {"9 x 1 gives 8, the cap of 8 x columns", {9, 1, 97, 98, 99, 100, 101, 102, 103, 104, 105}, "abcdefgh", 97.0},
      {"321 keeps its low 8 bits", {1, 1, 321}, "A", 321.0},
      {"97.5 rounds up", {1, 1, 97.5}, "b", 97.5},
      {"1 x 3 gives its first value", {1, 3, 1.25, 2, 3}, "\x01\x02\x03", 1.25},
      {"counts truncate toward zero", {1.7, 2.9, 97, 98, 99}, "ab", 97.0},
      {"a NaN row count is 0", {kNaN, 2, 97, 98}, "", 0.0},
      {"a negative column count is huge: the text still ends at its zero code", {1, -1, 104, 105, 0}, "hi", 104.0},
      {"-1 rounds to 0 and ends the text", {1, 2, -1, 65}, "", -1.0},
      {"-2 rounds to -1, whose low 8 bits are 255", {1, 2, -2, 65}, "\xFF" "A", -2.0},
      {"a NaN code is 0", {1, 2, kNaN, 65}, "", kNaN},
      {"a code of 2^32 and above is 0", {1, 2, 1e300, 65}, "", 1e300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record r;
    r.setParameters({c.parameter});
    SimulinkCode code(&r.S);
    EXPECT_EQ(std::string(code.getStringParameter(0).get()), c.text);
    const double number = code.getParameter(0);
    // NaN compares unequal even to itself, so the cases that expect it need a check of their own.
    if (std::isnan(c.number)) {
      EXPECT_TRUE(std::isnan(number));
    } else {
      EXPECT_EQ(number, c.number);
    }
  }
}

TEST(SimulinkCode, AListParameterIsTheModelsOwnArray) {
  Record r;
  r.setParameters({{1, 1, 5.0}, {1, 3, 1.0, 2.0, 3.0}, {1, 0}});
  SimulinkCode code(&r.S);
  F64* values = code.getListParameter(1);
  // The list begins after the two header values.
  EXPECT_EQ(values, r.parameters[1].data() + 2);
  values[2] = 30.0;  // no copy: the model's value changes
  // Index 4 is the two header values plus list index 2.
  EXPECT_EQ(r.parameters[1][4], 30.0);
  // An empty parameter's list starts just past its header, where nothing is read.
  EXPECT_EQ(code.getListParameter(2), r.parameters[2].data() + 2);
}

TEST(SimulinkCode, PortsAndSampleTimesAreTheRecordsMembers) {
  struct Case {
    const char* what;
    // Both steps get the interface and the record, so a case can write through one and read back
    // through the other. They take the base class, so the calls go through the virtual operations.
    std::function<void(Simulink&, Record&)> act;
    std::function<void(Simulink&, Record&)> check;
  };
  const Case cases[] = {
      {"no input ports: no port is touched",
       [](Simulink& s, Record&) { s.setInputPortCount(0); },
       [](Simulink& s, Record& r) {
         EXPECT_EQ(s.getInputPortCount(), 0);
         // The sum covers both flags of a port at once, over all four ports.
         for (const auto& port : r.inputs) EXPECT_EQ(port.directFeedThrough + port.attributes.contiguity, 0);
       }},
      {"3 input ports: feedthrough and contiguity on ports 0 to 2 only",
       [](Simulink& s, Record&) { s.setInputPortCount(3); },
       [](Simulink& s, Record& r) {
         EXPECT_EQ(r.S.sizes.in.numInputPorts, 3);
         EXPECT_EQ(s.getInputPortCount(), 3);
         // Runs one past the count of 3, to show that port 3 keeps its zeros.
         for (int p = 0; p < 4; ++p) {
           EXPECT_EQ(r.inputs[p].directFeedThrough, p < 3 ? 1 : 0) << p;
           EXPECT_EQ(r.inputs[p].attributes.contiguity, p < 3 ? 1 : 0) << p;
         }
       }},
      {"output ports get a count and no flag",
       [](Simulink& s, Record&) { s.setOutputPortCount(2); },
       [](Simulink& s, Record& r) {
         EXPECT_EQ(s.getOutputPortCount(), 2);
         // Still the record's initial zeros: setting the count gives the ports no width and no
         // type.
         EXPECT_EQ(r.outputs[0].width, 0);
         EXPECT_EQ(r.outputs[0].dataTypeId, 0);
       }},
      {"a width left to the model reads -1 until the model resolves it",
       [](Simulink& s, Record&) {
         s.setInputPortWidth(2);
         s.setOutputPortWidth(1);
       },
       [](Simulink& s, Record& r) {
         EXPECT_EQ(s.getInputPortWidth(2), -1);
         EXPECT_EQ(s.getOutputPortWidth(1), -1);
         // Plays the model's part by writing the resolved width into the record. The getter must
         // read the field at each call; a width remembered from the setter would still give -1.
         r.inputs[2].width = 6;
         EXPECT_EQ(s.getInputPortWidth(2), 6);
       }},
      {"widths and data types",
       [](Simulink& s, Record&) {
         s.setInputPortWidth(1, 7);
         s.setOutputPortWidth(3, 9);
         s.setInputPortDataType(1, SS_INT16);
         s.setOutputPortDataType(3, DYNAMICALLY_TYPED);
       },
       [](Simulink& s, Record& r) {
         EXPECT_EQ(r.inputs[1].width, 7);
         EXPECT_EQ(s.getOutputPortWidth(3), 9);
         EXPECT_EQ(s.getInputPortDataType(1), SS_INT16);
         // DYNAMICALLY_TYPED is stored as -1, and the getter below hands it back unchanged.
         EXPECT_EQ(r.outputs[3].dataTypeId, -1);
         EXPECT_EQ(s.getOutputPortDataType(3), -1);
       }},
      {"an inherited sample time is period -1, offset 1, in entry 0 only",
       [](Simulink& s, Record&) { s.setInheritedSampleTime(); },
       [](Simulink&, Record& r) {
         EXPECT_EQ(r.periods[0], -1.0);
         EXPECT_EQ(r.offsets[0], 1.0);
         EXPECT_EQ(r.periods[1], 0.5);
         EXPECT_EQ(r.offsets[1], 0.25);
       }},
      {"a continuous sample time is period 0, offset 1",
       [](Simulink& s, Record&) { s.setContinuousSampleTime(); },
       [](Simulink&, Record& r) {
         EXPECT_EQ(r.periods[0], 0.0);
         EXPECT_EQ(r.offsets[0], 1.0);
       }},
      {"a sample time by index",
       [](Simulink& s, Record&) { s.setSampleTime(1, 0.01, 0.005); },
       [](Simulink&, Record& r) {
         EXPECT_EQ(r.periods[1], 0.01);
         EXPECT_EQ(r.offsets[1], 0.005);
         EXPECT_EQ(r.periods[0], 0.5);
       }},
      {"the parameter count is kept, whatever the model passes",
       [](Simulink& s, Record& r) {
         // Two parameters are passed while five are declared; the call still reports success and
         // keeps 5.
         r.setParameters({{1, 1, 0.0}, {1, 1, 0.0}});
         EXPECT_EQ(s.setParameterCount(5), STATUS_SUCCESS);
       },
       [](Simulink&, Record& r) { EXPECT_EQ(r.S.sizes.numSFcnParams, 5); }},
      {"pointer work slots",
       [](Simulink& s, Record&) { s.setNumPWork(3); },
       [](Simulink&, Record& r) { EXPECT_EQ(r.S.sizes.numPWork, 3); }},
      {"the port buffers are the whole vectors, typed or raw",
       [](Simulink&, Record& r) {
         // Static, because the record keeps only the addresses and the check runs after this
         // function has returned.
         static const double in[3] = {1, 2, 3};
         static double out[2];
         r.inputs[1].signal.vect = in;
         r.outputs[0].signalVect = out;
       },
       [](Simulink& s, Record& r) {
         EXPECT_EQ(s.getInputPortRaw(1), r.inputs[1].signal.vect);
         EXPECT_EQ(static_cast<const void*>(s.getInputPort(1)), r.inputs[1].signal.vect);
         EXPECT_EQ(s.getOutputPortRaw(0), r.outputs[0].signalVect);
         EXPECT_EQ(static_cast<void*>(s.getOutputPort(0)), r.outputs[0].signalVect);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record r;
    // Created before the case acts, since creation resets counts such as numPWork to 0 and would
    // wipe out what the case had set.
    SimulinkCode code(&r.S);
    c.act(code, r);
    c.check(code, r);
  }
}

TEST(SimulinkCode, AnErrorIsTheVeryPointerInTheModelsSlot) {
  // A named array has one address, which the pointer comparisons below need.
  static const char kMessage[] = "the block's own text";
  Record r;
  SimulinkCode code(&r.S);
  code.setErrorStatus(kMessage);
  // On two char pointers EXPECT_EQ compares addresses, not text.
  EXPECT_EQ(r.modelError, kMessage);  // the pointer, not a copy
  // The record has an error field of its own, which stays null: the message goes only through
  // errorStatusPtr.
  EXPECT_EQ(r.S.errorStatus, nullptr);
  // Messages and warnings are shown nowhere and change nothing.
  code.printMessage("message");
  code.printWarning("warning");
  EXPECT_EQ(r.modelError, kMessage);
}

// The slot of a virtual operation in its class's table (the Itanium ABI's pointer to a virtual
// member: one plus the slot's byte offset).
template <class Member>
std::ptrdiff_t slotOf(Member member) {
  // Such a pointer is two words, the function part and an adjustment of this; only the first is
  // used here.
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t words[2];
  // The language has no cast from a member pointer to an integer, so the bytes are copied.
  std::memcpy(words, &member, sizeof words);
  // The low bit tells the two kinds apart: it is set for a virtual member, while a plain
  // function's aligned address leaves it clear.
  EXPECT_EQ(words[0] & 1, 1) << "not a virtual operation";
  // With 8-byte pointers the third slot lies at offset 16 and is stored as 17, so (17 - 1) / 8
  // gives 2.
  return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// Callers compiled against the class call by slot number, so moving or inserting a virtual
// operation still compiles but sends code that was not rebuilt to the wrong one.
TEST(SimulinkInterface, OperationsKeepTheirBindingOrder) {
  using S = Simulink;
  // The order of this list is the order required. The casts pick one overload, since the bare name
  // would be ambiguous. getPath must come out as slot 0, so nothing virtual, not even a
  // destructor, may be declared ahead of it.
  const std::ptrdiff_t interfaceSlots[] = {
      slotOf(&S::getPath),
      slotOf(&S::setErrorStatus),
      slotOf(&S::printMessage),
      slotOf(&S::printWarning),
      slotOf(&S::setParameterCount),
      slotOf(&S::setParametersNotTunable),
      slotOf(&S::setParameterNotTunable),
      slotOf(&S::getParameter),
      slotOf(&S::getStringParameter),
      slotOf(&S::getListParameter),
      slotOf(&S::setContinuousSampleTime),
      slotOf(&S::setInheritedSampleTime),
      slotOf(&S::setSampleTime),
      slotOf(&S::setInputPortCount),
      slotOf(&S::setOutputPortCount),
      slotOf(static_cast<void (S::*)(Integer, Integer)>(&S::setInputPortWidth)),
      slotOf(static_cast<void (S::*)(Integer)>(&S::setInputPortWidth)),
      slotOf(static_cast<void (S::*)(Integer, Integer)>(&S::setOutputPortWidth)),
      slotOf(static_cast<void (S::*)(Integer)>(&S::setOutputPortWidth)),
      slotOf(&S::setInputPortDataType),
      slotOf(&S::setOutputPortDataType),
      slotOf(&S::getInputPortRaw),
      slotOf(&S::getInputPort),
      slotOf(&S::getOutputPortRaw),
      slotOf(&S::getOutputPort),
      slotOf(&S::getInputPortCount),
      slotOf(&S::getOutputPortCount),
      slotOf(&S::setRTWString),
      slotOf(static_cast<void (S::*)(const String&, const Integer&)>(&S::setRTWValue)),
      slotOf(static_cast<void (S::*)(const String&, const F64&)>(&S::setRTWValue)),
      slotOf(&S::setNumPWork),
      slotOf(&S::setPWork),
      slotOf(&S::getOutputPortWidth),
      slotOf(&S::getInputPortWidth),
      slotOf(&S::getOutputPortDataType),
      slotOf(&S::getInputPortDataType),
  };
  // Catches an entry dropped from the list; an operation added after the last one in the class
  // would go unnoticed.
  ASSERT_EQ(std::size(interfaceSlots), 36u);
  for (size_t i = 0; i < std::size(interfaceSlots); ++i) EXPECT_EQ(interfaceSlots[i], static_cast<std::ptrdiff_t>(i));

  // The block base: its destructor takes the first two slots.
  using F = Simulink::Function;
  const std::ptrdiff_t baseSlots[] = {
      slotOf(&F::getRtwEnabled),      slotOf(&F::initializeSimulink),    slotOf(&F::initializeSizes),
      slotOf(&F::initializeSampleTimes), slotOf(&F::initializeConditions), slotOf(&F::start),
      slotOf(&F::output),             slotOf(&F::update),                slotOf(&F::initializeRTW),
      slotOf(&F::terminate),          slotOf(&F::setInputPortWidth),     slotOf(&F::setOutputPortWidth),
  };
  // The ABI gives a virtual destructor two entries, one that only destroys and one that also frees
  // the memory. Entry 0, getRtwEnabled, is therefore expected in slot 2, and the last, entry 11,
  // in slot 13.
  for (size_t i = 0; i < std::size(baseSlots); ++i) EXPECT_EQ(baseSlots[i], static_cast<std::ptrdiff_t>(i + 2));
}

}  // namespace
