// The reflected methods of the exchange core called by text through the tree's "run" command,
// as tools and other processes reach them: the status line and one line per output argument for
// each method, the texts sent for outputs ignored, and the command's own refusals. The tree is
// the process root with a core's manager, its translators and published clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exchange/exchangers/SyncExchangerConfig.h"
#include "framework/commands/RootObjects.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/reflection/InstanceText.h"
#include "network/remote/CallAnswer.h"
#include "platform/base/Command.h"
#include "tests/exchange/calls_model.h"
#include "tests/exchange/exchange_root.h"
#include "tests/exchange/reflected_methods.h"
#include "tests/support/test_support.h"

namespace {

using ExchangeTest::text;
using VornTest::LogCapture;

// Sends word lists through Commands::run to a live SimCore and compares the answer text with what
// the reflected methods return. The RunCalls fixture starts the core under a process root and
// publishes three clients as children of its manager; tests address objects by the full name that
// nameOf gives. An answer is the method's status number followed by a line of the form
// position>text for each output, so an object name cut out of one answer can be the target or an
// argument of the next command. A command that cannot make the call answers with a sentence and
// STATUS_FAILURE instead.
struct Answer {
  Status status;
  std::string text;
};

// Each word becomes one list item with an explicit length, so a word with spaces or brackets stays
// a single argument. The returned status is the command's own, not the method's: a method that
// returns -1 still gives STATUS_SUCCESS here, with "-1\n" at the head of the text.
Answer run(const std::vector<std::string>& words) {
  List<String> list;
  for (const std::string& word : words) list.pushBackItem(String(word.c_str(), static_cast<int>(word.size())));
  String answer;
  const Status status = Commands::run(list, answer);
  return {status, text(answer)};
}

// A null object gives "(none)", so a failed lookup shows up as a readable mismatch instead of a
// crash.
std::string nameOf(const Object* object) { return object != nullptr ? text(object->getName().getFullName()) : "(none)"; }

// The object an output line names, in this process.
const Object* named(const std::string& name) {
  // The result is a plain pointer taken from a handle that ends with this function. It owns
  // nothing and is good only while the object's owner keeps it.
  const ObjectPtr pointer = ObjectPtrsManager::getPointer(Name(String(name.c_str())), ObjectPtrsManager::Protocol::LOCAL);
  return pointer ? pointer.ptrInterface->getLocalReference() : nullptr;
}

class RunCalls : public ::testing::Test {
 protected:
  // The clients need the manager as parent and as argument to initialize, so the core comes first.
  // A failed ASSERT leaves the client pointers null, which TearDown allows for.
  void SetUp() override {
    ASSERT_NE(scope.root(), nullptr);
    ASSERT_EQ(core.initialize(&model, ThreadMode(ThreadModes::NON_UHP), String()), STATUS_SUCCESS);
    manager = core.getSyncExchangerManager();
    translator = manager->mTranslator.get();
    client = manager->createChildObject<SubSystemExchanger::Client>(Name("client"));
    client->initialize(manager, nullptr);
    localClient = manager->createChildObject<BaseLocalMemoryExchanger::ExchangerClient>(Name("local_client"));
    localClient->initialize(manager, nullptr);
    sharedClient = manager->createChildObject<BaseSharedMemoryExchanger::ExchangerClient>(Name("shared_client"));
    sharedClient->initialize(manager, nullptr);
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the clients are deleted while the core
    // and its manager still exist.
    for (Object* object : std::vector<Object*>{client, localClient, sharedClient}) {
      if (object != nullptr) object->getRoot()->deleteObject(object);
    }
    // The log switch outlives a test, so it is reset here too for tests that turned it on and
    // stopped early at an ASSERT.
    Log::setDeveloperLogEnabled(false);
  }

  // The text of a new exchanger's translator: made by "createSyncExchanger", then started by
  // "initSyncExchanger" with a configuration as its JSON text.
  std::string startedExchanger(const std::string& name) {
    const Answer made = run({"run", nameOf(translator), "createSyncExchanger", "[callstest " + name + "]", "__output__"});
    EXPECT_EQ(made.status, STATUS_SUCCESS) << made.text;
    // Status 0, then the output at position 1. The text between this prefix and the final line end
    // is the translator's name: "0\n1>abc\n" has 8 characters, the prefix 4, so 8 - 4 - 1 = 3 are
    // taken, "abc".
    const std::string prefix = "0\n1>";
    EXPECT_EQ(made.text.rfind(prefix, 0), 0u) << made.text;
    const std::string exchanger = made.text.substr(prefix.size(), made.text.size() - prefix.size() - 1);
    // The last word stands in the place of output 2 and is ignored; the answer names the same
    // translator that was passed in as argument 0.
    const Answer started = run({"run", nameOf(translator), "initSyncExchanger", exchanger, configText(), "x"});
    EXPECT_EQ(started.text, "0\n2>" + exchanger + "\n");
    return exchanger;
  }
  static std::string configText() {
    Vorn::SyncExchangerConfig config;
    String json;
    // The JSON comes from the reflection writer and a default configuration, so the tests follow
    // the configuration's fields without a hand-written text to keep in step.
    instanceToString(Instance(&config, config.getDescriptor()), json);
    return text(json);
  }

  // Declaration order matters here. Members are destroyed in reverse, so the core goes before the
  // model it was given a pointer to, and the root scope goes last.
  ExchangeTest::ExchangeRootScope scope;
  ExchangeCalls::CallsModel model;
  SimCore core;
  // Plain pointers, null until SetUp fills them. The manager and its translator are borrowed from
  // the core, while TearDown deletes the clients.
  SyncExchangerManager* manager = nullptr;
  SyncExchangerManagerTranslator* translator = nullptr;
  SubSystemExchanger::Client* client = nullptr;
  BaseLocalMemoryExchanger::ExchangerClient* localClient = nullptr;
  BaseSharedMemoryExchanger::ExchangerClient* sharedClient = nullptr;
};

TEST_F(RunCalls, TheManagerAnswersItsStatusAndItsModeWhateverTextCameForIt) {
  // "UHP" is the telling case: it reads like a mode, so it would show up in the answer if the text
  // sent for an output were kept.
  for (const char* sent : {"__output__", "UHP", "", "garbage"}) {
    EXPECT_EQ(run({"run", nameOf(manager), "getCurrentThreadMode", sent}).text, "0\n0>NON_UHP\n") << sent;
  }
  // An empty id and an id whose first item has no factory both fail in the method, so the answer
  // is its status -1 and not a refusal by the command.
  EXPECT_EQ(run({"run", nameOf(manager), "requestSyncExchanger", "[]"}).text, "-1\n");
  EXPECT_EQ(run({"run", nameOf(manager), "requestSyncExchanger", "[nofactory x]"}).text, "-1\n");
  // This method has no output argument, so the text ends after the status. That the exchanger was
  // made has to be checked in the manager, under the same two-item id.
  const Answer made = run({"run", nameOf(manager), "requestSyncExchanger", "[callstest asked]"});
  EXPECT_EQ(made.text, "0\n");
  EXPECT_EQ(made.status, STATUS_SUCCESS);
  EXPECT_NE(manager->getSyncExchanger(ExchangeTest::idOf({"callstest", "asked"})), nullptr);
  EXPECT_EQ(run({"run", nameOf(manager), "raiseEvent", "Nobody", "payload"}).text, "0\n");
}

TEST_F(RunCalls, TheTranslatorsAnswerTheirOutputsAsObjectNames) {
  const std::string tool = nameOf(translator);
  // A failed call still writes its output line, with nothing after the position. Callers can
  // therefore count on the same number of lines whether the method succeeded or not.
  EXPECT_EQ(run({"run", tool, "createSyncExchanger", "[nofactory]", "__output__"}).text, "-1\n1>\n");
  const std::string exchanger = startedExchanger("tool");
  const Object* const exchangerTranslator = named(exchanger);
  ASSERT_NE(exchangerTranslator, nullptr) << exchanger;
  EXPECT_EQ(exchangerTranslator->getDescriptor(), Vorn::SyncExchangerTranslator::getClassDescriptor());

  // Restored nodes come back by name; a text sent for the output changes nothing.
  const Answer master = run({"run", tool, "restoreObject", "[path speed]", nameOf(translator)});
  ASSERT_EQ(master.text.rfind("0\n1>", 0), 0u) << master.text;
  // Drops the four characters "0\n1>" and the final line end. "0\n1>root/a\n" has 11 characters,
  // so 11 - 5 = 6 are kept: "root/a".
  const std::string masterName = master.text.substr(4, master.text.size() - 5);
  const Object* const masterNode = named(masterName);
  ASSERT_NE(masterNode, nullptr) << masterName;
  EXPECT_EQ(masterNode->getDescriptor(), Vorn::DataPointTranslator::getClassDescriptor());
  EXPECT_EQ(run({"run", tool, "restoreObject", "[]", "__output__"}).text, "-1\n1>\n");
  // The slave node is restored through the exchanger's translator, the master node above through
  // the manager's. A path with a direction but no id gives -1 and an empty output.
  const Answer slave = run({"run", exchanger, "restoreObject", "[direction out id far]", "__output__"});
  ASSERT_EQ(slave.text.rfind("0\n1>", 0), 0u) << slave.text;
  const std::string slaveName = slave.text.substr(4, slave.text.size() - 5);
  EXPECT_EQ(run({"run", exchanger, "restoreObject", "[direction in]", "__output__"}).text, "-1\n1>\n");

  // connect and disconnect: status only. An empty text is a null handle.
  Log::setDeveloperLogEnabled(true);
  LogCapture log;
  // The null master is turned down after the method has logged its entry and before it logs
  // "Connecting", which separates a bad handle from a refused registration.
  EXPECT_EQ(run({"run", tool, "connect", "", slaveName, "[]"}).text, "-1\n");
  EXPECT_EQ(log.count("connect() called"), 1u);
  EXPECT_EQ(log.count("Connecting"), 0u);
  EXPECT_EQ(run({"run", tool, "disconnect", masterName, "", "[]"}).text, "-1\n");
  // The exchanger serves no point: the registration is refused, logged with both ends.
  EXPECT_EQ(run({"run", tool, "connect", masterName, slaveName, "[slaveIdx [1]]"}).text, "-1\n");
  EXPECT_EQ(log.count("Connecting speed to far[1]"), 1u);
  EXPECT_EQ(log.count("Unable to register the connection (master:speed, slave:far[1],SyncExchanger Id:callstest;tool)"), 1u);
  EXPECT_EQ(run({"run", tool, "disconnect", masterName, slaveName, "[]"}).text, "-1\n");

  // initSyncExchanger refuses what is no exchanger translator or no configuration.
  log.clear();
  // Three ways to fail: a null handle, a handle to a real object of the wrong class (masterName is
  // a DataPointTranslator), and an empty configuration text. Each leaves output 2 empty.
  EXPECT_EQ(run({"run", tool, "initSyncExchanger", "", configText(), "__output__"}).text, "-1\n2>\n");
  EXPECT_EQ(run({"run", tool, "initSyncExchanger", masterName, configText(), "__output__"}).text, "-1\n2>\n");
  EXPECT_EQ(run({"run", tool, "initSyncExchanger", exchanger, "", "__output__"}).text, "-1\n2>\n");
  // What a requester sends for a configuration holding no object reads as none too.
  const SerializableInstance none;
  String noConfig;
  TypedArgumentValue<SerializableInstance>(&none).serialize(true, noConfig);
  EXPECT_EQ(run({"run", tool, "initSyncExchanger", exchanger, text(noConfig), "__output__"}).text, "-1\n2>\n");
  // The three refusals above and the one with noConfig make 4. The capture was cleared beforehand,
  // so the lines from connect and disconnect do not count.
  EXPECT_EQ(log.count("Unable to initialize SyncExchanger (invalid argument)"), 4u);
}

TEST_F(RunCalls, TheClientAnswersThePointsTypeCountAndExtraData) {
  const std::string name = nameOf(client);
  // Arguments 0 and 1 are inputs, so the output lines start at position 2: the type's name, then
  // the count.
  EXPECT_EQ(run({"run", name, "getDataPoint", "speed", "0", "__output__", "__output__"}).text, "0\n2>F64\n3>1\n");
  // Four doubles are one four-element vector.
  EXPECT_EQ(run({"run", name, "getDataPoint", "torque", "1", "I32", "77"}).text, "0\n2>Vector<F64,4>\n3>1\n");
  // Unknown: the outputs' initial values, an empty link and 0.
  EXPECT_EQ(run({"run", name, "getDataPoint", "absent", "0", "F64", "9"}).text, "-1\n2>\n3>0\n");
  // "speed" is a known point, yet the second argument 5 fails in the same way as an unknown name
  // does.
  EXPECT_EQ(run({"run", name, "getDataPoint", "speed", "5", "", ""}).text, "-1\n2>\n3>0\n");
  EXPECT_EQ(run({"run", name, "validateDataPoint", "speed", "1"}).text, "0\n");
  EXPECT_EQ(run({"run", name, "validateDataPoint", "absent", "1"}).text, "-1\n");
  // Having no extra data is not a failure: the status is 0 and the output is empty.
  EXPECT_EQ(run({"run", name, "getSerializedExtraData", "speed", "1", "sent"}).text, "0\n2>\n");
  EXPECT_EQ(run({"run", name, "registerDataPoint", "speed", "0", "[0]"}).text, "-1\n");
  // The exchanger clients answer "link" themselves and the point methods through their base.
  EXPECT_EQ(run({"run", nameOf(localClient), "link", "[]"}).text, "-1\n");
  EXPECT_EQ(run({"run", nameOf(sharedClient), "link", "[]"}).text, "-1\n");
  EXPECT_EQ(run({"run", nameOf(sharedClient), "getDataPoint", "torque", "0", "", ""}).text, "0\n2>Vector<F64,4>\n3>1\n");
  // The method search goes from a class to its base and not the other way, so the plain client
  // does not see the "link" of the two exchanger clients.
  EXPECT_EQ(run({"run", name, "link", "[]"}).text, "method not found: link\n");
}

TEST_F(RunCalls, ExtraDataJsonCrossesAsOneEscapedLineAndReadsBackWhole) {
  const Answer answer = run({"run", nameOf(client), "getSerializedExtraData", "torque", "0", "__output__"});
  ASSERT_EQ(answer.status, STATUS_SUCCESS);
  String json;
  // The expected text is written straight from the model's object, independent of the run command,
  // so the end of the test compares two separate routes to the same JSON.
  instanceToString(Instance(model.extras["torque"].get(), model.extras["torque"]->getDescriptor()), json);
  // The note's line ends are escapes of the JSON text, backslashes that the answer escapes in
  // turn: read back without that, they would become raw line ends inside a JSON string.
  ASSERT_NE(text(json).find("line\\nsecond line\\r\\n"), std::string::npos) << text(json);
  EXPECT_NE(answer.text.find("line\\\\nsecond line\\\\r\\\\n"), std::string::npos) << answer.text;
  // Status, one output line, nothing else.
  EXPECT_EQ(std::count(answer.text.begin(), answer.text.end(), '\n'), 2) << answer.text;
  // The first two arguments only fill positions 0 and 1, so that the output sits at position 2,
  // where the answer line "2>" looks for it. What they hold plays no part in the comparison.
  String received;
  TypedArgumentPointer<String> output(&received);
  List<const Argument*> arguments;
  TypedArgumentValue<String> id(&received);
  TypedArgumentValue<int> direction(nullptr);
  arguments.pushBackItem(&id);
  arguments.pushBackItem(&direction);
  arguments.pushBackItem(&output);
  EXPECT_EQ(CallAnswer::apply(String(answer.text.c_str(), static_cast<int>(answer.text.size())), arguments),
            STATUS_SUCCESS);
  EXPECT_EQ(text(received), text(json));
}

// Goes through the tables of reflected_methods, so a method added there is called here without new
// code. Failing methods are welcome: what counts is the form of the answer.
TEST_F(RunCalls, EveryMethodOfTheTablesAnswersAStatusAndOneLinePerOutputInPosition) {
  const std::string exchanger = startedExchanger("lines");
  const std::vector<std::pair<std::string, std::string>> objects = {
      {"SyncExchangerManager", nameOf(manager)},
      {"SyncExchangerManagerTranslator", nameOf(translator)},
      {"Vorn::SyncExchangerTranslator", exchanger},
      {"SubSystemExchanger::Client", nameOf(client)},
      {"BaseLocalMemoryExchanger::ExchangerClient", nameOf(localClient)},
      {"BaseSharedMemoryExchanger::ExchangerClient", nameOf(sharedClient)}};
  size_t called = 0;
  for (const auto& object : objects) {
    for (const ExchangeCalls::MethodRow& method : ExchangeCalls::classRow(object.first).methods) {
      SCOPED_TRACE(object.first + " " + method.name);
      std::vector<std::string> words = {"run", object.second, method.name};
      std::string outputs;
      // Inputs get the table's initial text, or an empty one; outputs get a placeholder, and their
      // positions are collected. Two inputs followed by two outputs give "2>3>".
      for (size_t i = 0; i < method.arguments.size(); ++i) {
        const char* const initial = method.arguments[i].initial != nullptr ? method.arguments[i].initial : "";
        words.push_back(method.arguments[i].value ? initial : "__output__");
        if (!method.arguments[i].value) outputs += std::to_string(i) + ">";
      }
      const Answer answer = run(words);
      EXPECT_EQ(answer.status, STATUS_SUCCESS) << answer.text;
      // The status, then the positions of the outputs in order.
      std::vector<std::string> lines;
      // Cuts the answer at its line ends: "0\n2>F64\n3>1\n" becomes "0", "2>F64" and "3>1". A last
      // piece without a line end fails the ASSERT, which also keeps the loop from running on.
      for (size_t start = 0; start < answer.text.size();) {
        const size_t end = answer.text.find('\n', start);
        ASSERT_NE(end, std::string::npos) << answer.text;
        lines.push_back(answer.text.substr(start, end - start));
        start = end + 1;
      }
      ASSERT_FALSE(lines.empty());
      EXPECT_TRUE(lines[0] == "0" || lines[0] == "-1") << lines[0];
      std::string positions;
      // Keeps each line up to its first '>', so a type such as Vector<F64,4> adds nothing more.
      // For a line without '>', npos + 1 wraps to 0 and an empty piece is added.
      for (size_t i = 1; i < lines.size(); ++i) positions += lines[i].substr(0, lines[i].find('>') + 1);
      EXPECT_EQ(positions, outputs);
      ++called;
    }
  }
  // The total over the six classes. It guards against a table that has lost rows, which the loops
  // alone would pass over, and has to be raised when a method is added.
  EXPECT_EQ(called, 15u);
}

TEST_F(RunCalls, TheCommandRefusesWhatItCannotCall) {
  struct Case {
    std::vector<std::string> words;
    std::string answer;
  };
  const std::string tool = nameOf(translator);
  // Empty words count as arguments, so connect with two of them is one short and initSyncExchanger
  // with four is one over. The last two rows have the right count and fail on converting a text,
  // which the answer quotes with its position.
  const std::vector<Case> cases = {
      {{"run"}, "usage: run <name> <method> [<arg0>] [<arg1>] ... [<argN>]\n"},
      {{"run", nameOf(manager)}, "usage: run <name> <method> [<arg0>] [<arg1>] ... [<argN>]\n"},
      {{"run", "root/nothing_here", "getCurrentThreadMode", "x"}, "object not found: root/nothing_here\n"},
      {{"run", nameOf(manager), "getThreadMode", "x"}, "method not found: getThreadMode\n"},
      {{"run", nameOf(manager), "restoreObject", "[]", "x"}, "method not found: restoreObject\n"},
      {{"run", nameOf(manager), "getCurrentThreadMode"}, "method not same amount of arguments, need: 1\n"},
      {{"run", nameOf(manager), "getCurrentThreadMode", "a", "b"}, "method not same amount of arguments, need: 1\n"},
      {{"run", nameOf(manager), "raiseEvent", "only"}, "method not same amount of arguments, need: 2\n"},
      {{"run", tool, "connect", "", ""}, "method not same amount of arguments, need: 3\n"},
      {{"run", tool, "initSyncExchanger", "", "", "", ""}, "method not same amount of arguments, need: 3\n"},
      {{"run", nameOf(client), "getDataPoint", "speed", "0", ""}, "method not same amount of arguments, need: 4\n"},
      {{"run", tool, "restoreObject", "[id]", ""}, "argument 0 of restoreObject not converted: \"[id]\"\n"},
      {{"run", nameOf(client), "validateDataPoint", "speed", "in"}, "argument 1 of validateDataPoint not converted: \"in\"\n"},
  };
  Log::setDeveloperLogEnabled(true);
  for (const Case& c : cases) {
    // A fresh capture for each row, so that a line logged by one command cannot be charged to the
    // next.
    LogCapture log;
    const Answer answer = run(c.words);
    EXPECT_EQ(answer.status, STATUS_FAILURE) << c.answer;
    EXPECT_EQ(answer.text, c.answer);
    EXPECT_EQ(log.count("TypedMethodCaller"), 0u) << c.answer << ": refused before the call";
  }
}

}  // namespace
