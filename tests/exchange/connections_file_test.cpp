// The connections files and their loading into a real manager: exchangers made by a factory of
// the test's own from each record, the connections registered pair by pair over a host table
// and the exchangers' own points, ranges expanded, failures kept to their file or definition,
// and the definitions' ownership of their modifiers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "exchange/SyncExchangerManager.h"
#include "exchange/adapter/SyncExchangerConnections.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/InstanceText.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/support/test_support.h"

namespace {

using Vorn::ExchangerId;
using Vorn::SyncExchanger;
using VornTest::LogCapture;
using VornTest::TempDir;

// processPoint hands out the address of this buffer's start, so its size must not change while a
// manager holds connections. The values are not reset between tests; a test that reads a
// transferred value sets it first.
std::vector<double> gProcessMemory(64, 0.0);
// Raised by FileExchanger::start and zeroed in SetUp, so it tells how many exchangers one test has
// started.
int gStarts = 0;

// Serves a point of 16 doubles under any id. The id's second item picks a behaviour: "refuse"
// fails initialize; "own" names itself with one more item.
class FileExchanger : public SyncExchanger {
 public:
  // The base class receives the id as requested and the extra item goes in behind it: {filetest,
  // own} becomes {filetest, own, self-made}. The count is tested first because an id of one item
  // has no item 1.
  explicit FileExchanger(const ExchangerId& requested) : SyncExchanger(requested) {
    if (requested.getCount() > 1 && requested[1] == "own") id.pushBackItem(String("self-made"));
  }
  // Item 1 is still the requested behaviour here, since the constructor only adds at the end.
  Status initialize(SyncExchangerManager*, const Vorn::SyncExchangerConfig*) override {
    return id.getCount() > 1 && id[1] == "refuse" ? STATUS_FAILURE : STATUS_SUCCESS;
  }
  void start() override { ++gStarts; }
  // The result refers to the exchanger's own memory and stays usable only as long as the exchanger
  // lives. The id and the direction are ignored, so "x1" and "x2" reach the same doubles.
  Vorn::DataPoint::QueryResult getDataPoint(const Vorn::DataPointId&, Vorn::InOrOut::Type) override {
    return Vorn::DataPoint::QueryResult(Instance(memory, DescriptorHelper<F64>::getDescriptor()), nullptr,
                                        Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), 16);
  }
  double memory[16] = {};
};

class FileFactory : public SyncExchangerAbstractFactory {
 public:
  // Gives the two ways an exchanger can fail: "none" yields no object, while "refuse" yields one
  // whose initialize then fails. The factory keeps no pointer to what it makes.
  SyncExchanger* create(SyncExchangerManager*, const ExchangerId& id) override {
    if (id.getCount() > 1 && id[1] == "none") return nullptr;
    return new FileExchanger(id);
  }
};
// The variable exists for its initializer, which registers the factory before the tests run;
// "filetest" is the first item of the ids in this test's records.
int FileFactory_Registration = registerSyncExchangerFactory<FileFactory>("filetest");

// Every process id names 16 doubles of one buffer; a number names one double of it.
Vorn::DataPoint::QueryResult processPoint(const String& id, Vorn::InOrOut::Type) {
  // Only the first character decides: "2" and "0:x" give one element, "p1" gives 16. The count
  // test keeps an empty id from being indexed.
  const bool number = id.getCount() > 0 && id.get()[0] >= '0' && id.get()[0] <= '9';
  // Both sizes begin at the buffer's first double, so "3" names the same double as "2". That is
  // enough for tests that compare sizes and log lines.
  return Vorn::DataPoint::QueryResult(Instance(gProcessMemory.data(), DescriptorHelper<F64>::getDescriptor()), nullptr,
                                      Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), number ? 1 : 16);
}

// The stream closes on return, so the content is on disk before a loader opens the file. An
// earlier file of that name is replaced.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary);
  file << content;
}

// The text form of a file: records of {id items, inputs, outputs}, each connection "process>exchanger".
struct Record {
  std::vector<std::string> id;
  std::vector<std::pair<std::string, std::string>> inputs;
  std::vector<std::pair<std::string, std::string>> outputs;
};

// Builds the file by hand instead of through the project's writer, so the reader is tested against
// a fixed layout. The names go in as they stand, without quoting, and no records give an empty
// list.
std::string textFile(const std::vector<Record>& records) {
  std::string out = "VORN-1.0 Object\nList<SyncExchangerConnections> {\n";
  for (const Record& r : records) {
    out += "  item {\n    id {\n";
    for (const std::string& item : r.id) out += "      " + item + "\n";
    out += "    }\n";
    for (const auto* list : {&r.inputs, &r.outputs}) {
      // An empty list leaves its block out altogether, so a record without connections consists of
      // its id alone.
      if (list->empty()) continue;
      // The loop variable points at one of the record's own two lists, so comparing addresses
      // tells which heading is due.
      out += list == &r.inputs ? "    inputs {\n" : "    outputs {\n";
      for (const auto& c : *list) {
        out += "      item {\n        dataInProcess=" + c.first + "\n        dataInExchanger=" + c.second + "\n      }\n";
      }
      out += "    }\n";
    }
    out += "  }\n";
  }
  return out + "}\n";
}

class ConnectionsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    gStarts = 0;
    // This switch belongs to Log and not to the fixture, which is why TearDown turns it off again
    // for the tests that follow.
    Log::setDeveloperLogEnabled(true);
    // The manager resolves process ids through processPoint; the registration callback is left
    // empty.
    manager.initialize(SyncExchangerManager::GetDataPointFcn(&processPoint),
                       SyncExchangerManager::ConnectionRegistrationFcn(), ThreadMode(ThreadModes::NON_UHP), String());
    // The adapter works on whatever manager this pointer names, which lets a test put another one
    // in its place.
    adapter.mManager = &manager;
  }
  void TearDown() override { Log::setDeveloperLogEnabled(false); }

  Status loadText(const std::vector<Record>& records) {
    writeFile(folder.file("connections.vorn"), textFile(records));
    return adapter.loadSyncExchangerConnections(Path(folder.file("connections.vorn").c_str()), "text");
  }
  // The registrations the log reports, "name : process : exchanger done|skipped", in order.
  static std::vector<std::string> registrations(const LogCapture& log) {
    std::vector<std::string> out;
    const std::string prefix = "SimCoreAdapter:registerConnection : ";
    for (const std::string& line : log.texts()) {
      // The prefix is searched for anywhere in the line, so text in front of it does no harm.
      const size_t at = line.find(prefix);
      if (at == std::string::npos) continue;
      std::string rest = line.substr(at + prefix.size());
      const size_t done = rest.find(" done");
      const size_t skipped = rest.find(" ERROR - Connection Skipped");
      // Text after the outcome is cut off, and a line with neither outcome adds nothing to the
      // result.
      if (done != std::string::npos) out.push_back(rest.substr(0, done) + " done");
      if (skipped != std::string::npos) out.push_back(rest.substr(0, skipped) + " skipped");
    }
    return out;
  }
  // Looks up the whole id in the fixture's manager. The cast holds because the ids asked for here
  // begin with "filetest", whose factory makes only FileExchanger objects; a null result stays
  // null.
  FileExchanger* exchanger(std::initializer_list<const char*> items) {
    ExchangerId id;
    for (const char* item : items) id.pushBackItem(String(item));
    return static_cast<FileExchanger*>(manager.getSyncExchanger(id));
  }

  // Members are destroyed in reverse order, so the adapter goes before the manager it points to,
  // and the folder goes last.
  TempDir folder;
  SyncExchangerManager manager;
  BaseSimCoreAdapter adapter;
};

TEST_F(ConnectionsFile, EachRecordSetsUpItsExchangerThenTheConnectionsFollowTheFileInputsBeforeOutputs) {
  LogCapture log;
  ASSERT_EQ(loadText({{{"filetest", "a"}, {{"p1", "x1"}}, {{"p2", "x2"}, {"p3", "x3"}}},
                      {{"filetest", "b"}, {}, {}},
                      {{"filetest", "c"}, {{"p4", "x4"}}, {}}}),
            STATUS_SUCCESS);
  EXPECT_NE(exchanger({"filetest", "a"}), nullptr);
  EXPECT_NE(exchanger({"filetest", "b"}), nullptr) << "a record without connections still sets up its exchanger";
  EXPECT_NE(exchanger({"filetest", "c"}), nullptr);
  EXPECT_EQ(gStarts, 3);
  // Record a gives its input p1 before its outputs p2 and p3, b gives nothing, and c closes with
  // p4. Comparing the whole vector fixes the order as well as the set.
  EXPECT_EQ(registrations(log), (std::vector<std::string>{"filetest : p1 : x1 done", "filetest : p2 : x2 done",
                                                          "filetest : p3 : x3 done", "filetest : p4 : x4 done"}));
  // Two inputs (p1, p4) and two outputs (p2, p3) make four; only the sum is checked here.
  EXPECT_EQ(manager.mInputConnections.getCount() + manager.mOutputConnections.getCount(), 4);
}

TEST_F(ConnectionsFile, ARepeatedIdReusesTheExchangerWithItsMessage) {
  LogCapture log;
  ASSERT_EQ(loadText({{{"filetest", "a"}, {{"p1", "x1"}}, {}}, {{"filetest", "a"}, {{"p2", "x2"}}, {}}}),
            STATUS_SUCCESS);
  EXPECT_EQ(gStarts, 1) << "neither initialised nor started again";
  // Two records share the id but the message comes once, so the first of them, which creates the
  // exchanger, does not cause it.
  EXPECT_EQ(log.count("The SyncExchanger with Id [[filetest a]] is already created, all connections will be "
                      "connected with this one."),
            1u)
      << ::testing::PrintToString(log.texts());
  // The connection of the second record is registered too, although that record made no exchanger.
  EXPECT_EQ(registrations(log), (std::vector<std::string>{"filetest : p1 : x1 done", "filetest : p2 : x2 done"}));
}

TEST_F(ConnectionsFile, AnExchangerThatFailsKeepsEveryConnectionOfItsFileOutButTheOthersAreSetUp) {
  for (const char* failing : {"none", "refuse"}) {
    SCOPED_TRACE(failing);
    // Each pass needs a manager of its own: with a shared one, ok1 and ok2 would already exist in
    // the second pass.
    SyncExchangerManager fresh;
    fresh.initialize(SyncExchangerManager::GetDataPointFcn(&processPoint), SyncExchangerManager::ConnectionRegistrationFcn(),
                     ThreadMode(ThreadModes::NON_UHP), String());
    adapter.mManager = &fresh;
    LogCapture log;
    EXPECT_EQ(loadText({{{"filetest", "ok1"}, {{"p1", "x1"}}, {}},
                        {{"filetest", failing}, {{"p2", "x2"}}, {}},
                        {{"filetest", "ok2"}, {{"p3", "x3"}}, {}}}),
              STATUS_FAILURE);
    // The message tells the two stages apart: no object from the factory, or an object that would
    // not initialize.
    EXPECT_TRUE(log.contains(std::string(failing) == "none" ? "ERROR : Cannot create exchanger filetest"
                                                            : "ERROR : Cannot initialize exchanger filetest"));
    // The exchanger() helper searches the fixture's manager, so the id for the fresh one is put
    // together here.
    ExchangerId ok2;
    ok2.pushBackItem(String("filetest"));
    ok2.pushBackItem(String("ok2"));
    EXPECT_NE(fresh.getSyncExchanger(ok2), nullptr) << "the pass goes on";
    // Not even p1 of ok1, which stands before the failing record, is registered; connections wait
    // until the setup of the whole file has succeeded.
    EXPECT_TRUE(registrations(log).empty());
    EXPECT_EQ(fresh.mInputConnections.getCount(), 0);
  }
}

TEST_F(ConnectionsFile, AConnectionGoesToTheExchangerTheRecordEndedWith) {
  LogCapture log;
  // The record asks for {filetest, own}, but the exchanger lengthens its id during construction.
  // Connecting has to use the id the exchanger ended with, since the one in the file no longer
  // matches it.
  ASSERT_EQ(loadText({{{"filetest", "own"}, {{"p1", "x1"}}, {}}}), STATUS_SUCCESS);
  ASSERT_NE(exchanger({"filetest", "own", "self-made"}), nullptr);
  EXPECT_EQ(registrations(log), std::vector<std::string>{"filetest : p1 : x1 done"});
}

TEST_F(ConnectionsFile, ARefusedConnectionIsSkippedAndTheOthersRegistered) {
  LogCapture log;
  // The process point has 16 elements: a selection past them is refused by the manager.
  ASSERT_EQ(loadText({{{"filetest", "a"}, {{"p1[40]", "x1"}, {"p2", "x2"}}, {}}}), STATUS_SUCCESS);
  // Index 40 would still lie inside the 64 doubles of the buffer; the limit that counts is the 16
  // elements the point declares. The load itself reports success despite the skipped connection.
  EXPECT_EQ(registrations(log), (std::vector<std::string>{"filetest : p1[40] : x1 skipped", "filetest : p2 : x2 done"}));
}

TEST_F(ConnectionsFile, RangesExpandOneToOneOrAreRefusedWithTheirSizes) {
  LogCapture log;
  // "2:4" against "x[10:12]" pairs three with three: 2 with x[10], 3 with x[11], 4 with x[12].
  // "0:1" has two names for three elements and is refused whole. "a[1:2]" is a selection within
  // one point, so it stays a single connection of two elements.
  ASSERT_EQ(loadText({{{"filetest", "a"},
                       {{"2:4", "x[10:12]"}, {"0:1", "y[10:12]"}, {"a[1:2]", "z[0:1]"}, {"0:x", "w[3]"},
                        {"VnOutput:a", "u"}, {"0:2147483647", "v[0:end]"}},
                       {}}}),
            STATUS_SUCCESS);
  // An id with a ":" that is not two numbers (a block's "VnOutput:a") is one point as written.
  EXPECT_EQ(registrations(log), (std::vector<std::string>{"filetest : 2 : x[10] done", "filetest : 3 : x[11] done",
                                                          "filetest : 4 : x[12] done",
                                                          "filetest : a[1:2] : z[0:1] done",
                                                          "filetest : 0:x : w[3] done",
                                                          "filetest : VnOutput:a : u done"}));
  // The reported sizes fit last minus first: 1 - 0 = 1 and 12 - 10 = 2, one less than the number
  // of elements on either side.
  EXPECT_TRUE(log.contains("ERROR : Connection size does not match for y[10:12] (1, 2)"));
  // The range ends at the largest 32-bit int, so its 2147483648 names could not be counted in one.
  // A single message means that it was refused as a whole, not name by name.
  EXPECT_EQ(log.count("ERROR : Connection size does not match for v[0:end]"), 1u) << "an open range is not expanded";
}

TEST_F(ConnectionsFile, AMissingFileIsSilentAndOneThatDoesNotReadSetsUpNothing) {
  LogCapture log;
  // Failure without a log entry lets a caller treat the file as optional; a file that exists but
  // cannot be read must be reported, as the cases below check.
  EXPECT_EQ(adapter.loadSyncExchangerConnections(Path(folder.file("absent.vorn").c_str()), "text"), STATUS_FAILURE);
  EXPECT_TRUE(log.entries().empty());
  // Three ways to fail: JSON that breaks off inside a record, text without the expected header,
  // and a well-formed text file loaded under the format name "xml".
  const struct {
    const char* file;
    const char* format;
    std::string content;
  } broken[] = {
      {"broken.json", "json", "[{\"version\":1},{\"List<SyncExchangerConnections>\":[{\"SyncExchangerConnections\":{\"id\":[\"filetest\""},
      {"broken.vorn", "text", "this is no object file {\n"},
      {"wrong.vorn", "xml", textFile({{{"filetest", "a"}, {{"p1", "x1"}}, {}}})},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.file);
    // Without clearing, a message from the previous case would remain in the capture.
    log.clear();
    writeFile(folder.file(b.file), b.content);
    EXPECT_EQ(adapter.loadSyncExchangerConnections(Path(folder.file(b.file).c_str()), b.format), STATUS_FAILURE);
    bool named = false;
    for (const LogCapture::Entry& entry : log.entries()) {
      // The entry must be of the error kind and carry the file's name, so that a reader of the log
      // knows which file to look at.
      if (entry.kind == VornPlatform::LogKind::Error && entry.text.find(b.file) != std::string::npos) named = true;
    }
    EXPECT_TRUE(named) << ::testing::PrintToString(log.texts());
  }
  // The last case holds a complete record for this id, so a null here shows that its content was
  // not used.
  EXPECT_EQ(exchanger({"filetest", "a"}), nullptr);
  EXPECT_EQ(gStarts, 0);
}

TEST_F(ConnectionsFile, TheJsonFormWithAModifierIsReadAndTheModifierReachesTheConnection) {
  List<SyncExchangerConnections> records(1, SyncExchangerConnections());
  records[0].id.pushBackItem(String("filetest"));
  records[0].id.pushBackItem(String("json"));
  ConnectionDefinition definition;
  definition.dataInProcess = "p1";
  definition.dataInExchanger = "x1";
  Vorn::Modifiers::Scale* scale = new Vorn::Modifiers::Scale();
  scale->factor = 3.0;
  // From here the definition owns the modifier, and scale must not be deleted by hand.
  definition.modifier.reset(scale);
  // The definition is copied into the list, so the record gets a modifier of its own and the local
  // one stays where it is.
  records[0].outputs.pushBackItem(definition);
  String json;
  instanceToString(Instance(&records, DescriptorHelper<List<SyncExchangerConnections>>::getDescriptor()), json);
  EXPECT_TRUE(nlohmann::json::accept(ExchangeTest::text(json))) << ExchangeTest::text(json);
  // The field is declared with the base class, so the text must name the actual class for a reader
  // to build a Scale again.
  EXPECT_NE(ExchangeTest::text(json).find("Vorn::Modifiers::Scale"), std::string::npos) << ExchangeTest::text(json);
  writeFile(folder.file("connections.json"), ExchangeTest::text(json));

  LogCapture log;
  ASSERT_EQ(adapter.loadSyncExchangerConnections(Path(folder.file("connections.json").c_str()), "json"),
            STATUS_SUCCESS);
  EXPECT_EQ(registrations(log), std::vector<std::string>{"filetest : p1 : x1 done"}) << ::testing::PrintToString(log.texts());
  ASSERT_EQ(manager.mOutputConnections.getCount(), 1);
  // The scaled value arrives: the modifier of the file was applied, not "None".
  gProcessMemory[0] = 2.0;
  // Outputs run from process to exchanger: 2.0 times the factor 3.0 gives 6.0 in the exchanger's
  // first double. Unscaled, it would be 2.0.
  manager.executeOutputs();
  EXPECT_EQ(exchanger({"filetest", "json"})->memory[0], 6.0);
}

TEST(ConnectionDefinitionCopy, ACopyClonesTheModifierAndOnlyAMoveHandsItOver) {
  ConnectionDefinition source;
  source.dataInProcess = "p";
  source.dataInExchanger = "x";
  Vorn::Modifiers::Scale* scale = new Vorn::Modifiers::Scale();
  scale->factor = 2.5;
  source.modifier.reset(scale);

  // Default copying would not do for a uniquely owned modifier: the copy needs a new object, and
  // the source must keep the one it has.
  const ConnectionDefinition copy(source);
  ASSERT_TRUE(source.modifier) << "the source keeps its own";
  EXPECT_EQ(source.modifier.get(), scale);
  ASSERT_TRUE(copy.modifier);
  EXPECT_NE(copy.modifier.get(), scale);
  // The clone must have the actual class and not just the base; the cast in the next check relies
  // on it.
  EXPECT_EQ(copy.modifier->getDescriptor(), Vorn::Modifiers::Scale::getClassDescriptor());
  EXPECT_EQ(static_cast<const Vorn::Modifiers::Scale*>(copy.modifier.get())->factor, 2.5);

  ConnectionDefinition assigned;
  // Assignment is a separate path from the copy constructor and has to clone in the same way.
  assigned = source;
  ASSERT_TRUE(assigned.modifier);
  EXPECT_NE(assigned.modifier.get(), scale);
  EXPECT_EQ(ExchangeTest::text(assigned.dataInExchanger), "x");

  // A record copied with its lists keeps its modifiers too, and a list that grows moves them.
  SyncExchangerConnections record;
  record.inputs.pushBackItem(source);
  // Twenty more items make 21, so that the list has to grow with the modifier already in item 0.
  for (int i = 0; i < 20; ++i) record.inputs.pushBackItem(ConnectionDefinition());
  const SyncExchangerConnections copied(record);
  ASSERT_TRUE(record.inputs[0].modifier);
  ASSERT_TRUE(copied.inputs[0].modifier);
  // Different addresses mean that the two records do not share a modifier, which would otherwise
  // be deleted twice.
  EXPECT_NE(copied.inputs[0].modifier.get(), record.inputs[0].modifier.get());

  // Moving comes last because it empties the source, which the checks above still need. The
  // address is unchanged: the object is handed over, not cloned.
  ConnectionDefinition moved(std::move(source));
  EXPECT_EQ(moved.modifier.get(), scale);
  EXPECT_FALSE(source.modifier);  // NOLINT(bugprone-use-after-move): the move is what is checked
  // The braces make this an object; with empty parentheses it would declare a function. A
  // definition without a modifier must come out with none.
  const ConnectionDefinition none(ConnectionDefinition{});
  EXPECT_FALSE(none.modifier);
}

TEST(ConnectionsFileClasses, AreReflectedUnderTheirFileNames) {
  const Descriptor* list = DescriptorHelper<List<SyncExchangerConnections>>::getDescriptor();
  ASSERT_NE(list, nullptr);
  // The lookup by name must give the same descriptor object, not an equal one, since descriptors
  // are compared by address.
  EXPECT_EQ(Descriptors::get("List<SyncExchangerConnections>"), list);
  const Descriptor* record = Descriptors::get("SyncExchangerConnections");
  ASSERT_NE(record, nullptr);
  // These are the names a file uses for the fields, as in the blocks textFile writes; renaming a
  // member's reflected field would make existing files unreadable.
  for (const char* field : {"id", "configFile", "inputs", "outputs"}) EXPECT_NE(record->getField(field), nullptr) << field;
  const Descriptor* definition = Descriptors::get("ConnectionDefinition");
  ASSERT_NE(definition, nullptr);
  for (const char* field : {"dataInProcess", "dataInExchanger", "modifier"}) {
    EXPECT_NE(definition->getField(field), nullptr) << field;
  }
}

}  // namespace
