// The runtime adapter's model side: the data-file tables, their lookups, the routing of model
// data point ids by direction, the blocks' data points with their BlockId, and the hand-over of
// connections to the blocks (ports of the tests' own in the real registries).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "exchange/adapter/VornRtModel.h"
#include "exchange/adapter/VornSyncExchangerManager.h"
#include "exchange/datapoints/ConnectionPoint.h"
#include "exchange/modelblocks/ModelBlockPort.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Descriptors.h"
#include "platform/base/Log.h"
#include "tests/support/test_support.h"

namespace {

using Vorn::DataPoint::QueryResult;
using Vorn::InOrOut::INPUT;
using Vorn::InOrOut::OUTPUT;
using VornTest::LogCapture;
using VornTest::TempDir;
typedef VornSyncExchangerManager::BlockId BlockId;

std::string text(const String& s) { return std::string(s.get(), static_cast<size_t>(s.getCount())); }

// Binary mode writes the line ends as given, which the CRLF record further down needs. The stream
// closes on return, so the content is on disk before the loader opens the file.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary);
  file << content;
}

// Walks the table from begin to end without sorting, so comparing the result with a list of names
// also checks the order of the entries.
std::vector<std::string> namesOf(const VornRtModel::Table& table) {
  std::vector<std::string> names;
  for (const VornRtModel::DataPoints* p = table.getBegin(); p != table.getEnd(); ++p) names.push_back(text(p->name));
  return names;
}

// Level-1 lines (the loader's progress and its missing-file warning) are developer lines.
class DataFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::setDeveloperLogEnabled(true);
    // Relative file names given to the model now resolve inside the temporary folder, where load()
    // writes.
    model.setBasePath(Path(folder.path().c_str()));
  }
  // The switch is static and outlives the fixture, so it is turned off again for the tests that
  // count log entries.
  void TearDown() override { Log::setDeveloperLogEnabled(false); }

  // Writes the content and loads it into the fixture's table over the fixture's memory. The table
  // is not cleared first, so entries of an earlier load stay in it.
  Status load(const std::string& content) {
    writeFile(folder.file("points.data"), content);
    return model.loadDataFile("points.data", table, memory);
  }

  TempDir folder;
  VornRtModel model;
  VornRtModel::Table table;
  // Base address for the offsets in the files. The tests compare addresses and do not read values
  // through them. The largest offset checked is 40, well inside the 256 bytes.
  alignas(8) char memory[256] = {};
};

TEST_F(DataFile, EachRecordBecomesAnEntryOverBasePlusOffsetSortedByNameAndTheFirstOfANameWins) {
  LogCapture log;
  // A record is four lines: name, byte offset, type and element count. "zeta, 16, F64, 2"
  // therefore becomes two F64 at memory + 16. The second alpha, with offset 8 and F32, is dropped
  // without making the load fail.
  ASSERT_EQ(load("zeta\n16\nF64\n2\n"
                 "alpha\n0\nI32\n1\n"
                 "mid\n40\nBoolean\r\n3\r\n"
                 "alpha\n8\nF32\n4\n"),
            STATUS_SUCCESS);
  EXPECT_EQ(namesOf(table), (std::vector<std::string>{"alpha", "mid", "zeta"}));
  const QueryResult alpha = VornRtModel::getDataPoint("alpha", table);
  EXPECT_EQ(alpha.instance.instance, memory + 0);
  EXPECT_EQ(alpha.instance.descriptor, Descriptors::get("I32")) << "the first record of the name stays";
  EXPECT_EQ(alpha.numDataPoint, 1);
  const QueryResult zeta = VornRtModel::getDataPoint("zeta", table);
  EXPECT_EQ(zeta.instance.instance, memory + 16);
  EXPECT_EQ(zeta.instance.descriptor, DescriptorHelper<F64>::getDescriptor());
  EXPECT_EQ(zeta.numDataPoint, 2);
  const QueryResult mid = VornRtModel::getDataPoint("mid", table);
  EXPECT_EQ(mid.instance.instance, memory + 40) << "a CRLF line end is a line end";
  EXPECT_EQ(mid.instance.descriptor, Descriptors::get("Boolean"));
  EXPECT_EQ(mid.numDataPoint, 3);
  EXPECT_EQ(mid.group, nullptr);
  EXPECT_FALSE(mid.instanceExtraData);
  for (const VornRtModel::DataPoints* p = table.getBegin(); p != table.getEnd(); ++p) EXPECT_FALSE(p->loaded);
  EXPECT_TRUE(log.contains("Loading data file: " + folder.file("points.data")));
}

// The count of a missing data point is 1, not 0, so a caller has to ask hasData() to learn whether
// the name was found.
TEST_F(DataFile, AnAbsentNameIsTheEmptyDataPointOfOneElement) {
  ASSERT_EQ(load("a\n0\nF64\n1\n"), STATUS_SUCCESS);
  const QueryResult missing = VornRtModel::getDataPoint("b", table);
  EXPECT_FALSE(missing.hasData());
  EXPECT_EQ(missing.instance.descriptor, nullptr);
  EXPECT_EQ(missing.numDataPoint, 1);
}

TEST_F(DataFile, AMissingFileIsAWarningAndSuccessAndAnEmptyOneAddsNothing) {
  ASSERT_EQ(load("a\n0\nF64\n1\n"), STATUS_SUCCESS);
  LogCapture log;
  EXPECT_EQ(model.loadDataFile("absent.data", table, memory), STATUS_SUCCESS);
  EXPECT_TRUE(log.contains("Warning: file 'absent.data' does not exist.")) << ::testing::PrintToString(log.texts());
  // Still the entry of the first load: neither a missing nor an empty file clears what the table
  // already holds.
  EXPECT_EQ(namesOf(table), std::vector<std::string>{"a"});
  writeFile(folder.file("empty.data"), "");
  EXPECT_EQ(model.loadDataFile("empty.data", table, memory), STATUS_SUCCESS);
  EXPECT_EQ(namesOf(table), std::vector<std::string>{"a"});
}

TEST_F(DataFile, AnUnknownTypeFailsAndKeepsTheRecordsBeforeIt) {
  LogCapture log;
  // Records enter the table one by one as they are read. When the type of b is unknown, a is
  // already in and stays, while c, though well formed, is not reached: a failed load is not rolled
  // back.
  EXPECT_EQ(load("a\n0\nF64\n1\nb\n8\nNoSuchType\n1\nc\n16\nF64\n1\n"), STATUS_FAILURE);
  EXPECT_EQ(namesOf(table), std::vector<std::string>{"a"});
  EXPECT_TRUE(log.contains("NoSuchType"));
}

// A record read past a stray character would lie over the wrong memory: every number is refused
// unless it is the whole line, and the message names the line.
struct BadRecord {
  const char* name;
  const char* content;
  const char* line;
};
class DataFileRefuses : public DataFile, public ::testing::WithParamInterface<BadRecord> {};

TEST_P(DataFileRefuses, TheRecordAndLogsItsLine) {
  LogCapture log;
  // The good record before the bad one shows two things at once: what was read earlier is kept,
  // and lines are counted from the start of the file, not of the record.
  EXPECT_EQ(load(std::string("good\n0\nF64\n1\n") + GetParam().content), STATUS_FAILURE);
  EXPECT_EQ(namesOf(table), std::vector<std::string>{"good"});
  ASSERT_EQ(log.entries().empty(), false);
  EXPECT_TRUE(log.contains(std::string("line ") + GetParam().line)) << ::testing::PrintToString(log.texts());
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, DataFileRefuses,
    ::testing::Values(BadRecord{"TextOffset", "bad\nten\nF64\n1\n", "6"},
                      BadRecord{"TrailingCharacters", "bad\n8x\nF64\n1\n", "6"},
                      BadRecord{"NegativeOffset", "bad\n-8\nF64\n1\n", "6"},
                      BadRecord{"EmptyOffset", "bad\n\nF64\n1\n", "6"},
                      BadRecord{"ZeroCount", "bad\n8\nF64\n0\n", "8"},
                      BadRecord{"NegativeCount", "bad\n8\nF64\n-1\n", "8"},
                      BadRecord{"TextCount", "bad\n8\nF64\nmany\n", "8"},
                      BadRecord{"OverflowingOffset", "bad\n99999999999999999999\nF64\n1\n", "6"},
                      BadRecord{"CutShort", "bad\n8\nF64", "5"}),
    [](const ::testing::TestParamInfo<BadRecord>& info) { return std::string(info.param.name); });

TEST(DataFilePath, JoinsTheBaseAndTheNameWithExactlyOneSlash) {
  struct Case {
    const char* base;
    const char* name;
    const char* joined;
  };
  // An empty base leaves the name as it is, whether relative or absolute. Otherwise the slashes at
  // the seam count as one: "/m///" and "/a.data" give "/m/a.data". With a base set, a leading
  // slash does not make the name absolute.
  const Case cases[] = {
      {"", "a.data", "a.data"},          {"", "/abs/a.data", "/abs/a.data"},
      {"/m", "a.data", "/m/a.data"},     {"/m/", "a.data", "/m/a.data"},
      {"/m", "/a.data", "/m/a.data"},    {"/m///", "/a.data", "/m/a.data"},
      {"rel", "sub/a.data", "rel/sub/a.data"},
  };
  for (const Case& c : cases) {
    VornRtModel model;
    model.setBasePath(Path(c.base));
    EXPECT_EQ(text(model.resolve(c.name)), c.joined) << c.base << " + " << c.name;
  }
}

TEST(DataFileTables, TheThreeFilesFillTheirTablesAndControlSignalsJoinTheParameters) {
  TempDir folder;
  // The three files are loaded over three separate buffers, so the address of a data point tells
  // which file it came from.
  writeFile(folder.file(VornRtModel::kAcquisitionSourcesFile), "signal\n8\nF64\n1\n");
  writeFile(folder.file(VornRtModel::kParametersFile), "gain\n0\nF64\n1\n");
  writeFile(folder.file(VornRtModel::kControlSignalsFile), "control\n4\nI32\n1\ngain\n16\nF64\n1\n");
  alignas(8) char signals[32] = {};
  alignas(8) char parameters[32] = {};
  alignas(8) char controls[32] = {};
  VornRtModel model;
  model.setBasePath(Path(folder.path().c_str()));
  EXPECT_EQ(model.initializeAcquisitionSources(signals), STATUS_SUCCESS);
  EXPECT_EQ(model.initializeParameters(parameters), STATUS_SUCCESS);
  // Adds to the same table as initializeParameters and has to follow it. Both files name gain, and
  // the first entry of a name stays: in the opposite order gain would lie at controls + 16 instead
  // of at the start of parameters.
  EXPECT_EQ(model.initializeAssociatedParameters(controls), STATUS_SUCCESS);
  EXPECT_EQ(namesOf(model.dataPointAcquisitionSources), std::vector<std::string>{"signal"});
  EXPECT_EQ(namesOf(model.dataPointParameters), (std::vector<std::string>{"control", "gain"}));
  EXPECT_EQ(model.getAcquisitionSourceDataPoint("signal").instance.instance, signals + 8);
  EXPECT_EQ(model.getParameterDataPoint("gain").instance.instance, parameters) << "the parameter file came first";
  EXPECT_EQ(model.getParameterDataPoint("control").instance.instance, controls + 4);
  EXPECT_FALSE(model.getParameterDataPoint("signal").hasData()) << "the tables are kept apart";
}

// A block of the tests' own, entered in the real registries for its test's life.
class FakeBlock : public Vorn::ModelBlockPort {
 public:
  // Enters the block under its key. The registry then holds a plain pointer to it, so the list
  // must outlive the block and the key must be free. A refused entry is reported with EXPECT, as
  // ASSERT cannot return from a constructor.
  FakeBlock(Vorn::ModelBlockList* list, const char* key, Integer width, Integer type) : mList(list), mKey(key) {
    portWidth = width;
    incomingType = type;
    EXPECT_TRUE(Vorn::ModelBlocks::enter(*mList, mKey, this));
  }
  // Leaves with the same list, key and pointer that entered, which frees the key. Tests that make
  // a block of the same key in each turn of a loop depend on this.
  ~FakeBlock() override { (void)Vorn::ModelBlocks::leave(*mList, mKey, this); }
  // The method is const, which makes the member const here as well. The cast lets callers have the
  // writable pointer the interface asks for.
  void* getPortMemory() const override { return const_cast<double*>(memory); }
  // Stores the pointer without looking at what it points to, so a test may hand in made-up
  // addresses.
  void addConnection(Vorn::Connection* connection) override { connections.push_back(connection); }

  double memory[4] = {};
  std::vector<Vorn::Connection*> connections;

 private:
  Vorn::ModelBlockList* mList;
  String mKey;
};

class Routing : public ::testing::Test {
 protected:
  // The adapter receives the model's address. The model is declared before it, so it is built
  // first and destroyed last.
  Routing() : adapter(&model) {
    const Instance parameter(&parameterValue, DescriptorHelper<F64>::getDescriptor());
    const Instance signal(&signalValue, DescriptorHelper<F64>::getDescriptor());
    // Names that look like block ids are put into the table of the opposite direction, and gain
    // into both tables at different addresses. The address in an answer then shows whether a
    // block, the parameters or the signals gave it.
    model.dataPointParameters.insertItem(VornRtModel::DataPoints("VnOutput:out", parameter, 1));
    model.dataPointParameters.insertItem(VornRtModel::DataPoints("gain", parameter, 1));
    model.dataPointAcquisitionSources.insertItem(VornRtModel::DataPoints("VnInput:in", signal, 1));
    model.dataPointAcquisitionSources.insertItem(VornRtModel::DataPoints("gain", signal, 1));
  }

  static std::string blockIdOf(const QueryResult& result) {
    if (!result.instanceExtraData) return "<none>";
    const PolymorphicClass* block = result.instanceExtraData->getAsClass(BlockId::getClassDescriptor());
    return block != nullptr ? text(static_cast<const BlockId*>(block)->dataPointId) : "<other>";
  }

  double parameterValue = 0.0;
  double signalValue = 0.0;
  VornRtModel model;
  VornSyncExchangerManager adapter;
};

TEST_F(Routing, BlockIdsGoToTheirBlocksOnlyInTheirDirectionAndOtherNamesToTheTables) {
  // Width 3 with type id 0 must come back as three F64, and the output block below, width 2 with
  // type id 6, as two I32. Different widths and types keep the two blocks from being mistaken for
  // each other.
  FakeBlock input(getVnInputList(), "VnInput:in", 3, 0);
  FakeBlock output(getVnOutputList(), "VnOutput:out", 2, 6);

  const QueryResult in = adapter.getDataPoint("VnInput:in", INPUT);
  EXPECT_EQ(in.instance.instance, input.memory);
  EXPECT_EQ(in.instance.descriptor, DescriptorHelper<F64>::getDescriptor());
  EXPECT_EQ(in.numDataPoint, 3);
  EXPECT_EQ(blockIdOf(in), "VnInput:in");

  const QueryResult out = adapter.getDataPoint("VnOutput:out", OUTPUT);
  EXPECT_EQ(out.instance.instance, output.memory);
  EXPECT_EQ(out.instance.descriptor, DescriptorHelper<I32>::getDescriptor());
  EXPECT_EQ(out.numDataPoint, 2);
  EXPECT_EQ(blockIdOf(out), "VnOutput:out");

  // The prefix of the other direction is a plain name of that direction's table.
  const QueryResult inAsSignal = adapter.getDataPoint("VnInput:in", OUTPUT);
  EXPECT_EQ(inAsSignal.instance.instance, &signalValue);
  EXPECT_EQ(blockIdOf(inAsSignal), "<none>");
  const QueryResult outAsParameter = adapter.getDataPoint("VnOutput:out", INPUT);
  EXPECT_EQ(outAsParameter.instance.instance, &parameterValue);
  EXPECT_EQ(blockIdOf(outAsParameter), "<none>");

  // Plain names go by direction alone: INPUT reads the parameters, OUTPUT the acquisition sources.
  EXPECT_EQ(adapter.getDataPoint("gain", INPUT).instance.instance, &parameterValue);
  EXPECT_EQ(adapter.getDataPoint("gain", OUTPUT).instance.instance, &signalValue);
  EXPECT_FALSE(adapter.getDataPoint("nothing", INPUT).hasData());
  EXPECT_FALSE(adapter.getDataPoint("nothing", OUTPUT).hasData());
}

TEST_F(Routing, AnUnknownInputBlockIsAWarningAndAnUnknownOutputBlockIsSilentBothStillMarked) {
  LogCapture log;
  const QueryResult in = adapter.getDataPoint("VnInput:ghost", INPUT);
  EXPECT_FALSE(in.hasData());
  EXPECT_EQ(in.numDataPoint, 1);
  // The id is attached even though no block was found, so the result still says which block was
  // meant. Later code cannot take the presence of a BlockId as proof of data.
  EXPECT_EQ(blockIdOf(in), "VnInput:ghost");
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].kind, VornPlatform::LogKind::Warning);
  EXPECT_NE(log.entries()[0].text.find("failed to find expected vnInput s-function: \"VnInput:ghost\""),
            std::string::npos);
  // Drops the warning of the input query, so that the check for an empty log below speaks for the
  // output query alone.
  log.clear();
  const QueryResult out = adapter.getDataPoint("VnOutput:ghost", OUTPUT);
  EXPECT_FALSE(out.hasData());
  EXPECT_EQ(blockIdOf(out), "VnOutput:ghost");
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(Routing, ABlockTakesTheTypeOfItsDataTypeIdAndAnUnknownIdGivesNoDataPoint) {
  // Indexed by data type id, from 0 for F64 to 8 for Boolean, so the order of the names matters.
  // The id -1 is accepted too and counts as F64.
  const char* expected[] = {"F64", "F32", "I8", "U8", "I16", "U16", "I32", "U32", "Boolean"};
  for (Integer id = -1; id <= 8; ++id) {
    // Lives for one turn of the loop. Its destructor leaves the registry, so the next turn can
    // enter the same key again with another type.
    FakeBlock block(getVnOutputList(), "VnOutput:typed", 1, id);
    const QueryResult result = adapter.getDataPoint("VnOutput:typed", OUTPUT);
    ASSERT_NE(result.instance.descriptor, nullptr) << id;
    EXPECT_EQ(text(result.instance.descriptor->getClassName()), expected[id < 0 ? 0 : id]) << id;
  }
  // The ids just outside the accepted range of -1 to 8, and one far from it. Each must give an
  // empty data point and exactly one warning.
  for (Integer id : {9, 42, -2}) {
    FakeBlock block(getVnOutputList(), "VnOutput:typed", 1, id);
    LogCapture log;
    const QueryResult result = adapter.getDataPoint("VnOutput:typed", OUTPUT);
    EXPECT_FALSE(result.hasData()) << id << ": as F64 it would overrun a narrower port";
    EXPECT_EQ(result.numDataPoint, 1);
    ASSERT_EQ(log.entries().size(), 1u) << id;
    EXPECT_EQ(log.entries()[0].kind, VornPlatform::LogKind::Warning);
  }
}

TEST_F(Routing, AConnectionGoesToTheBlockItsBlockIdNamesInItsDirection) {
  FakeBlock input(getVnInputList(), "VnInput:in", 1, 0);
  FakeBlock output(getVnOutputList(), "VnOutput:out", 1, 0);
  // Made-up addresses that are compared and not dereferenced. This works because the registration
  // passes the pointer on and FakeBlock just stores it.
  Vorn::Connection* const first = reinterpret_cast<Vorn::Connection*>(0x1000);
  Vorn::Connection* const second = reinterpret_cast<Vorn::Connection*>(0x2000);

  Vorn::ConnectionPoint inPoint;
  // Assigns the QueryResult part of the connection point and leaves its other members at their
  // defaults. The BlockId comes along in instanceExtraData, where the registration finds it.
  static_cast<QueryResult&>(inPoint) = adapter.getDataPoint("VnInput:in", INPUT);
  EXPECT_EQ(adapter.connectionRegistration(inPoint, first, INPUT), STATUS_SUCCESS);
  // The direction selects the registry and the BlockId gives the key. "VnInput:in" is looked up
  // among the output blocks here and is not found, although an input block of that id exists.
  EXPECT_EQ(adapter.connectionRegistration(inPoint, second, OUTPUT), STATUS_FAILURE) << "no VnOutput of that id";
  Vorn::ConnectionPoint outPoint;
  static_cast<QueryResult&>(outPoint) = adapter.getDataPoint("VnOutput:out", OUTPUT);
  EXPECT_EQ(adapter.connectionRegistration(outPoint, second, OUTPUT), STATUS_SUCCESS);
  EXPECT_EQ(input.connections, std::vector<Vorn::Connection*>{first});
  EXPECT_EQ(output.connections, std::vector<Vorn::Connection*>{second});

  // No BlockId, another extra data, or a block that is gone: the manager drives it itself.
  Vorn::ConnectionPoint plain;
  static_cast<QueryResult&>(plain) = adapter.getDataPoint("gain", INPUT);
  EXPECT_EQ(adapter.connectionRegistration(plain, first, INPUT), STATUS_FAILURE);
  Vorn::ConnectionPoint other;
  // The base class of BlockId: extra data is present but names no block, so the class has to be
  // checked and not just the pointer. The shared pointer takes over the new object.
  other.instanceExtraData = new Vorn::DataPoint::ExtraData();
  EXPECT_EQ(adapter.connectionRegistration(other, first, INPUT), STATUS_FAILURE);
  Vorn::ConnectionPoint ghost;
  static_cast<QueryResult&>(ghost) = adapter.getDataPoint("VnOutput:gone", OUTPUT);
  EXPECT_EQ(adapter.connectionRegistration(ghost, first, OUTPUT), STATUS_FAILURE);
  // The counts are unchanged, so none of the refused registrations reached a block on its way to
  // failing.
  EXPECT_EQ(input.connections.size(), 1u);
  EXPECT_EQ(output.connections.size(), 1u);
}

TEST(BlockIdClass, IsReflectedAsAnExtraDataWithItsFieldAndTheGenericOperations) {
  // Asked for by name before this test calls getClassDescriptor(), since that call could itself
  // create the descriptor and hide a missing registration.
  const Descriptor* d = Descriptors::get("VornSyncExchangerManager::BlockId");
  ASSERT_NE(d, nullptr) << "registered when the program loads";
  EXPECT_EQ(d, BlockId::getClassDescriptor());
  EXPECT_EQ(d->getSuperclass(), Vorn::DataPoint::ExtraData::getClassDescriptor());
  EXPECT_TRUE(d->isGenericDescriptor());

  // Returns an untyped pointer to a BlockId built with its default constructor. The test owns it
  // and gives it back through deleteInstance at the end.
  void* made = d->createInstance();
  ASSERT_NE(made, nullptr);
  BlockId* block = static_cast<BlockId*>(made);
  EXPECT_TRUE(block->dataPointId.isEmpty());
  EXPECT_EQ(block->getDescriptor(), d);

  // The quotes in the id matter further down: they have to be escaped in the JSON text and come
  // back unchanged. This first set copies from one object to another of the same class.
  const BlockId source("VnInput:a \"quoted\" name");
  ASSERT_EQ(d->set(Instance(block, d), Instance(&source, d)), STATUS_SUCCESS);
  EXPECT_EQ(text(block->dataPointId), "VnInput:a \"quoted\" name");

  // Its text form is the JSON document of the object, which a well-kept parser reads back.
  String form;
  ASSERT_EQ(d->get(Instance(block, d), Instance(&form)), STATUS_SUCCESS);
  nlohmann::json parsed = nlohmann::json::parse(text(form));
  ASSERT_TRUE(parsed.is_array()) << text(form);
  ASSERT_EQ(parsed.size(), 2u) << text(form);
  // A reference into the parsed document, not a copy. The change made to it below therefore
  // appears in parsed.dump(), which keeps the rest of the form as the class wrote it.
  nlohmann::json& fields = parsed[1].at("VornSyncExchangerManager::BlockId");
  EXPECT_EQ(fields.at("dataPointId").get<std::string>(), "VnInput:a \"quoted\" name") << text(form);

  fields["dataPointId"] = "VnOutput:b";
  const String json(parsed.dump().c_str());
  ASSERT_EQ(d->set(Instance(block, d), Instance(&json)), STATUS_SUCCESS);
  EXPECT_EQ(text(block->dataPointId), "VnOutput:b");
  const String empty;
  EXPECT_EQ(d->set(Instance(block, d), Instance(&empty)), STATUS_SUCCESS);
  EXPECT_EQ(text(block->dataPointId), "VnOutput:b") << "an empty text changes nothing";

  double number = 1.0;
  // A number is neither a BlockId nor a text, so it is refused as a source and, on the next line,
  // as a target.
  EXPECT_EQ(d->set(Instance(block, d), Instance(&number)), STATUS_FAILURE);
  EXPECT_EQ(d->get(Instance(block, d), Instance(&number)), STATUS_FAILURE);
  String value;
  EXPECT_EQ(d->getValue(nullptr, block, value), STATUS_FAILURE);
  EXPECT_EQ(d->setValue(nullptr, block, String("x")), STATUS_FAILURE);
  d->deleteInstance(made);
}

TEST(BlockIdClass, MarksAQueryResultAndReplacesWhatItHeld) {
  double value = 2.0;
  const Instance instance(&value, DescriptorHelper<F64>::getDescriptor());
  QueryResult result = BlockId::getDataPoint(instance, "VnOutput:x");
  EXPECT_EQ(result.instance.instance, &value);
  EXPECT_EQ(result.group, nullptr);
  EXPECT_EQ(result.numDataPoint, 1);
  ASSERT_TRUE(result.instanceExtraData);
  // A second reference keeps the first BlockId alive after it is replaced. Without it the new
  // object could be given the same address, making the comparison below meaningless, and the old
  // id could no longer be read.
  const Vorn::SharedPtr<Vorn::DataPoint::ExtraData> held = result.instanceExtraData;
  BlockId::setDataPointBlockId(result, "VnOutput:y");
  ASSERT_NE(result.instanceExtraData.get(), held.get());
  EXPECT_EQ(text(static_cast<const BlockId*>(result.instanceExtraData.get())->dataPointId), "VnOutput:y");
  // The old object still says x: the marking puts a new BlockId in place and does not write into
  // the one that other holders may share.
  EXPECT_EQ(text(static_cast<const BlockId*>(held.get())->dataPointId), "VnOutput:x");
}

}  // namespace
