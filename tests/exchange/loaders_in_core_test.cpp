// The loaders where the exchange core calls them: an exchanger's configuration file read by the
// manager (a refused one deletes the exchanger), and both connections files of the model's
// folder applied by the exchange core's start, in their order.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "exchange/SyncExchangerManager.h"
#include "exchange/exchangers/SyncExchangerConfig.h"
#include "exchange/exchangers/SyncExchangerFactory.h"
#include "platform/base/Log.h"
#include "tests/exchange/adapter_fixture.h"
#include "tests/exchange/loader_cases.h"
#include "tests/support/test_support.h"

namespace LoadersTest {
namespace {

using Vorn::ExchangerId;

// Both of these live outside the exchanger because the refusal test reads them after the exchanger
// has been deleted. SetUp resets them, so a deletion made while an earlier fixture is torn down
// does not count in the next test.
int gDeleted = 0;
// Empty means initialize never ran, "none" that it ran with a null configuration; otherwise it
// holds the configuration's JSON.
std::string gConfigSeen;

// Keeps the JSON of the configuration it was initialised with.
class ConfiguredExchanger : public Vorn::SyncExchanger {
 public:
  explicit ConfiguredExchanger(const ExchangerId& id) : Vorn::SyncExchanger(id) {}
  ~ConfiguredExchanger() override { ++gDeleted; }
  // Uses the descriptor of the object's actual class, so the fields of a derived configuration
  // class show up in the text too. Keeping text rather than the pointer leaves nothing tied to the
  // configuration's lifetime.
  Status initialize(SyncExchangerManager*, const Vorn::SyncExchangerConfig* config) override {
    gConfigSeen = config != nullptr ? jsonOf(Instance(config, config->getDescriptor())) : "none";
    return STATUS_SUCCESS;
  }
};

class ConfiguredFactory : public SyncExchangerAbstractFactory {
 public:
  Vorn::SyncExchanger* create(SyncExchangerManager*, const ExchangerId& id) override {
    return new ConfiguredExchanger(id);
  }
};
// The variable exists so that the call runs during static initialisation, before any test asks for
// an exchanger. The name must match the first item of the id built in SetUp.
int gConfiguredFactoryRegistration = registerSyncExchangerFactory<ConfiguredFactory>("loadertest");

Vorn::DataPoint::QueryResult noPoint(const String&, Vorn::InOrOut::Type) { return Vorn::DataPoint::QueryResult(); }

class ConfigurationFile : public ::testing::Test {
 protected:
  void SetUp() override {
    gDeleted = 0;
    gConfigSeen.clear();
    // The registration delegate stays empty and noPoint answers each lookup with a default result:
    // these tests register no connections.
    manager.initialize(SyncExchangerManager::GetDataPointFcn(&noPoint), SyncExchangerManager::ConnectionRegistrationFcn(),
                       ThreadMode(ThreadModes::NON_UHP), String());
    id.pushBackItem(String("loadertest"));
    id.pushBackItem(String("one"));
  }
  Path file(const char* name) const { return Path(folder.file(name).c_str()); }

  // Members are destroyed in reverse order, so the manager, with an exchanger it still holds, goes
  // before the folder.
  VornTest::TempDir folder;
  SyncExchangerManager manager;
  ExchangerId id;
};

TEST_F(ConfigurationFile, AnObjectOfADerivedConfigurationClassInitialisesTheExchanger) {
  // The case is picked by position, so the name check below stops the test if the table is
  // reordered.
  const LoaderCase& configuration = loaderCases()[2];
  ASSERT_STREQ(configuration.name, "configuration");
  const Owned config = configuration.fixture(1);
  ASSERT_EQ(writeSerialized(config.instance, file("exchanger.vorn"), "text"), STATUS_SUCCESS);
  Vorn::SyncExchanger* exchanger = manager.createSyncExchanger(id);
  ASSERT_NE(exchanger, nullptr);
  ASSERT_EQ(manager.initializeSyncExchanger(exchanger, file("exchanger.vorn")), STATUS_SUCCESS);
  // Equal JSON shows that the fields came through the file and the load unchanged, and that the
  // exchanger received the derived class, not a bare base.
  EXPECT_EQ(gConfigSeen, jsonOf(config.instance));
  EXPECT_EQ(gDeleted, 0);
  // Started, the manager holds it (and deletes it with itself).
  ASSERT_EQ(manager.startSyncExchanger(*exchanger), STATUS_SUCCESS);
  EXPECT_EQ(manager.getSyncExchanger(id), exchanger);
}

TEST_F(ConfigurationFile, AnotherTopLevelClassOrABrokenFileRefusesAndDeletesTheExchanger) {
  Counted other;
  // This file is well formed, so its class is what gets it refused, not its syntax.
  ASSERT_EQ(writeSerialized(Instance(&other, Counted::getClassDescriptor()), file("other.vorn"), "text"),
            STATUS_SUCCESS);
  // The header, the class and gain=2 are in order; the brace block without a name comes after
  // them, so the fault lies inside an object already begun.
  AdapterTest::writeFile(folder.file("broken.vorn"), "VORN-1.0 Object\nLoadersTest::Config {\n  gain=2\n  {\n  }\n}\n");
  for (const char* name : {"other.vorn", "broken.vorn", "absent.vorn"}) {
    SCOPED_TRACE(name);
    // SetUp runs once per test, not once per file, so the counter is reset in each round.
    gDeleted = 0;
    Vorn::SyncExchanger* exchanger = manager.createSyncExchanger(id);
    ASSERT_NE(exchanger, nullptr);
    // Reset after `other` was constructed, since that already counted one. Zero after the load
    // then means the loader never made an instance of the refused class.
    Counted::made = 0;
    VornTest::LogCapture log;
    EXPECT_EQ(manager.initializeSyncExchanger(exchanger, file(name)), STATUS_FAILURE);
    EXPECT_EQ(Counted::made, 0);
    // The message gives the full path of the file, but of the id just the first item:
    // "loadertest", without "one".
    const std::string expected = "SyncExchangerManager : Configuration file (" + folder.file(name) +
                                 ") invalid for exchanger loadertest.";
    EXPECT_EQ(log.count(expected), 1u) << ::testing::PrintToString(log.texts());
    // The manager takes the pointer by reference and clears it, so the caller is not left with the
    // address of a deleted exchanger.
    EXPECT_EQ(exchanger, nullptr);
    EXPECT_EQ(gDeleted, 1);
    EXPECT_EQ(manager.getSyncExchanger(id), nullptr);
    // Cleared in SetUp and not in the loop, so one call of initialize in an earlier round would
    // still show here.
    EXPECT_TRUE(gConfigSeen.empty()) << "never initialised";
  }
}

// ---- the exchange core's start ----

class CoreStart : public AdapterTest::Adapter {};

TEST_F(CoreStart, AppliesTheTextFileThenTheJsonFileAndNamesAReusedExchangerByItsIdsListText) {
  addLoopPoints();
  // One loop exchanger, named with an item that holds a blank, in both files (written by the
  // project's own text and JSON writers).
  for (const auto& [name, format, target] : {std::tuple{"connections.vorn", "text", "p0"},
                                             std::tuple{"connections.json", "json", "p1"}}) {
    Records records(1, SyncExchangerConnections());
    records[0].id.pushBackItem(String("self"));
    // The blank makes the id's text quote this item: the expected log line has self bare and "loop
    // one" in quotes.
    records[0].id.pushBackItem(String("loop one"));
    ConnectionDefinition output;
    // Both files send the same source, and the target alone differs (p0 from text, p1 from JSON),
    // so each registration line tells which file it came from.
    output.dataInProcess = "signal";
    output.dataInExchanger = target;
    records[0].outputs.pushBackItem(output);
    ASSERT_EQ(writeSerialized(Instance(&records, recordsType()), Path(folder.file(name).c_str()), format),
              STATUS_SUCCESS);
  }
  Log::setDeveloperLogEnabled(true);
  VornTest::LogCapture log;
  ASSERT_EQ(adapter.initialize(), STATUS_SUCCESS);
  EXPECT_EQ(adapter.beginSimulation(), 0);
  Log::setDeveloperLogEnabled(false);

  const std::string reused =
      "The SyncExchanger with Id [[self \"loop one\"]] is already created, all connections will be connected with "
      "this one.";
  std::vector<std::string> sequence;
  // Lines of other kinds are skipped, so the vector holds the relative order of these three
  // events. A connection registered twice would add an entry and fail the comparison.
  for (const std::string& line : log.texts()) {
    if (line.find("SimCoreAdapter:registerConnection : self : signal : p0 done") != std::string::npos) {
      sequence.push_back("p0");
    } else if (line.find("SimCoreAdapter:registerConnection : self : signal : p1 done") != std::string::npos) {
      sequence.push_back("p1");
    } else if (line.find(reused) != std::string::npos) {
      sequence.push_back("reused");
    }
  }
  // The text file creates the exchanger and connects p0; the JSON file then finds the id in use,
  // which is logged, and connects p1 to the same exchanger.
  EXPECT_EQ(sequence, (std::vector<std::string>{"p0", "reused", "p1"})) << ::testing::PrintToString(log.texts());
  EXPECT_EQ(adapter.getManager()->syncExchangers.getCount(), 1);
  signal = 2.5;
  (void)adapter.onAfterStep();
  (void)adapter.onBeforeStep();
  // Both parameters receive 2.5, so the second file added its connection without replacing the
  // first one's.
  EXPECT_EQ(parameters[0], 2.5);
  EXPECT_EQ(parameters[1], 2.5);
}

}  // namespace
}  // namespace LoadersTest
