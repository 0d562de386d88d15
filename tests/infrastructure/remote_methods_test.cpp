// The methods that other processes call on the master root, on node sessions and on child
// applications' servers: one table of their signatures (argument kinds and types, built as a
// remote call builds them), the output list that ignores what arrives for it, and the callers
// that refuse a receiver of another class.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/commands/RootObjects.h"
#include "framework/reflection/Method.h"
#include "infrastructure/ChildApplication.h"
#include "infrastructure/MasterRoot.h"
#include "infrastructure/NodeSessions.h"
#include "platform/base/Command.h"
#include "platform/base/Log.h"
#include "tests/infrastructure/collection_samples.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

struct ArgumentRow {
  bool value;  // an input by value or constant reference; else an output by pointer
  const char* type;
};

struct MethodRow {
  const char* owner;
  const Descriptor* (*describe)();
  const char* name;
  std::vector<ArgumentRow> arguments;
};

const std::vector<MethodRow>& methodRows() {
  static const std::vector<MethodRow> rows = {
      {"NodeSession", &NodeSession::getClassDescriptor, "validate", {}},
      {"ChildApplication::Server", &ChildApplication::Server::getClassDescriptor, "stop", {}},
      {"MasterRoot",
       &MasterRoot::getClassDescriptor,
       "searchObjectOverSessions",
       {{true, "String"}, {false, "List<String>"}}},
      {"MasterRoot",
       &MasterRoot::getClassDescriptor,
       "registerNodeSession",
       {{true, "Path"}, {true, "I32"}, {false, "ObjectPtr"}, {false, "String"}}},
  };
  return rows;
}

// The arguments of a remote call: one made by each signature, the caller's to delete.
std::vector<std::unique_ptr<Argument>> remoteArguments(const Method& method) {
  std::vector<std::unique_ptr<Argument>> made;
  const List<const ArgumentSignature*>& signatures = method.getArguments();
  for (Integer i = 0; i < signatures.getCount(); ++i) made.emplace_back(signatures[i]->createInstance());
  return made;
}

TEST(RemoteMethods, EachMethodTakesItsArgumentsInOrderByKindAndType) {
  for (const MethodRow& row : methodRows()) {
    SCOPED_TRACE(std::string(row.owner) + "." + row.name);
    const Descriptor* const owner = row.describe();
    ASSERT_NE(owner, nullptr);
    const Method* const method = owner->getMethod(String(row.name));
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->parent, owner);
    ASSERT_EQ(method->getArguments().getCount(), static_cast<Integer>(row.arguments.size()));
    const std::vector<std::unique_ptr<Argument>> arguments = remoteArguments(*method);
    for (size_t i = 0; i < row.arguments.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_NE(arguments[i], nullptr);
      EXPECT_EQ(arguments[i]->isValue(), row.arguments[i].value);
      ASSERT_NE(arguments[i]->getType(), nullptr);
      EXPECT_EQ(str(arguments[i]->getType()->getClassName()), row.arguments[i].type);
      EXPECT_NE(arguments[i]->getData(), nullptr);
    }
  }
}

TEST(RemoteMethods, TheSearchStartsFromAnEmptyListWhateverArrivesForIt) {
  const Method* const method = MasterRoot::getClassDescriptor()->getMethod(String("searchObjectOverSessions"));
  ASSERT_NE(method, nullptr);
  const std::vector<std::unique_ptr<Argument>> arguments = remoteArguments(*method);
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(arguments[1]->unserialize(String("[a b c]")), STATUS_SUCCESS);
  EXPECT_EQ(static_cast<const List<String>*>(arguments[1]->getData())->getCount(), 0);
  String text;
  arguments[1]->serialize(true, text);  // in a request: the method gives it
  EXPECT_EQ(str(text), "__output__");
  // The path of a registration reads its text.
  const Method* const registration = MasterRoot::getClassDescriptor()->getMethod(String("registerNodeSession"));
  const std::vector<std::unique_ptr<Argument>> registering = remoteArguments(*registration);
  ASSERT_EQ(registering[0]->unserialize(String("/opt/vorn/bin/subsystem")), STATUS_SUCCESS);
  EXPECT_EQ(*static_cast<const Path*>(registering[0]->getData()), "/opt/vorn/bin/subsystem");
}

TEST(RemoteMethods, AReceiverOfAnotherClassIsRefusedAndOnlyTheRegistrationSaysSo) {
  Log::setDeveloperLogEnabled(true);
  NodeSession session;
  Object stranger;
  for (const MethodRow& row : methodRows()) {
    SCOPED_TRACE(std::string(row.owner) + "." + row.name);
    const Method* const method = row.describe()->getMethod(String(row.name));
    ASSERT_NE(method, nullptr);
    const std::vector<std::unique_ptr<Argument>> made = remoteArguments(*method);
    List<const Argument*> arguments;
    for (const std::unique_ptr<Argument>& each : made) arguments.pushBackItem(each.get());
    const Object* const receiver = std::string(row.owner) == "NodeSession" ? &stranger : &session;
    LogCapture log;
    EXPECT_EQ(method->call(receiver, arguments), STATUS_FAILURE);
    if (std::string(row.name) == "registerNodeSession") {
      EXPECT_EQ(log.texts(), (std::vector<std::string>{"TypedMethodCaller - call: Object owner casting",
                                                       "TypedMethodCaller - call: Casting Failed!"}));
    } else {
      EXPECT_TRUE(log.texts().empty());
    }
  }
}

// A local tree that answers text commands.
class CommandRoot : public RootObjects {
 public:
  CommandRoot() : RootObjects(String("methodsRoot")) {}
  ~CommandRoot() override { deleteAllObjects(); }
};

TEST(RemoteMethods, CalledByTextThroughRunEachMethodRunsItsMember) {
  CommandRoot root;
  auto* const server = root.createChildObject<ChildApplication::Server>(Name("server"));
  ASSERT_NE(server, nullptr);
  String answer;
  ASSERT_EQ(Commands::run(String("run methodsRoot/server stop"), answer), STATUS_SUCCESS) << answer.get();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server->mRunning.load() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(server->mRunning.load());

  EXPECT_EQ(str(answer), "0\n");  // the member's status is the answer

  // A session outside a registry: its member answers -1.
  ASSERT_NE(root.createChildObject<NodeSession>(Name("session")), nullptr);
  String refused;
  ASSERT_EQ(Commands::run(String("run methodsRoot/session validate"), refused), STATUS_SUCCESS) << refused.get();
  EXPECT_EQ(str(refused), "-1\n");
  // The method belongs to sessions only.
  EXPECT_EQ(Commands::run(String("run methodsRoot/server validate"), answer), STATUS_FAILURE) << answer.get();
}

}  // namespace
