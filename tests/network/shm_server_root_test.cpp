// The shared-memory server under a root of objects: the published object answers the root's own
// commands ("get", "run") like any object of the tree, "connect" is reached the way a remote
// caller reaches it (a "run" command), and a session answers the root's commands as they answer
// in this process.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "framework/commands/RootObjects.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/pointers/PushConnectionsManager.h"
#include "framework/processing/DeferredDelegates.h"
#include "network/shm/SharedMemoryServer.h"
#include "tests/network/shm_session_support.h"
#include "tests/support/fresh_process.h"

using namespace std::chrono_literals;

namespace {

class RootServerTest : public ::testing::Test {
 protected:
  ~RootServerTest() override { clients.clear(); }

  Status run(const std::string& line, String& answer) {
    return DeferredCommands::run(&bench.delegates, String(line.c_str()), answer);
  }
  // "connect" as a remote caller sends it: the version, then placeholders of the outputs.
  static std::string connectLine(int version) {
    const std::string nil = Guid().uuid.get();
    return "run root/shared_memory connect " + std::to_string(version) + " 0 " + nil + " " + nil + " \"\"";
  }

  // The server is initialised after the root: constructing a root empties the MEMORY search.
  VornTest::ServerBenchOf<RootObjects> bench;
  VornTest::TempDir dir;
  std::vector<std::unique_ptr<VornTest::ChildProcess>> clients;
};

TEST_F(RootServerTest, ThePublishedObjectIsAnObjectOfTheRootAndTheMemorySearchIsRegistered) {
  EXPECT_TRUE(ObjectPtrsManager::hasCallback(ObjectPtrsManager::Protocol::MEMORY));
  String answer;
  ASSERT_EQ(run("get root/shared_memory name", answer), STATUS_SUCCESS) << answer.get();
  EXPECT_NE(std::string(answer.get()).find("root/shared_memory"), std::string::npos) << answer.get();
  answer.clear();
  ASSERT_EQ(run("run root/shared_memory getSupportedProtocol 0 0", answer), STATUS_SUCCESS) << answer.get();
  EXPECT_EQ(answer, String("0\n0>1\n1>1\n"));
}

TEST_F(RootServerTest, ConnectAsARemoteCallerRunsItAnswersTheIdAndTheGuidsOfALiveSession) {
  // Session ids count from 1 in each process.
  VORN_EXPECT_IN_FRESH_PROCESS([&] {
    String answer;
    ASSERT_EQ(run(connectLine(1), answer),
              STATUS_SUCCESS)
        << answer.get();
    // "0", then "1>id", "2>tx", "3>rx", "4>" (no error text).
    List<String> lines;
    EXPECT_EQ(answer.splitString('\n', lines), STATUS_SUCCESS);
    ASSERT_GE(lines.getCount(), 5) << answer.get();
    EXPECT_EQ(lines[0], String("0"));
    EXPECT_EQ(lines[1], String("1>1"));
    ASSERT_TRUE(lines[2].beginsWith("2>") && lines[3].beginsWith("3>")) << answer.get();
    VornTest::SessionIds session;
    session.tx = Guid(lines[2].getSubString(2, lines[2].getCount() - 2));
    session.rx = Guid(lines[3].getSubString(2, lines[3].getCount() - 2));
    EXPECT_TRUE(session.tx.isWellFormed() && session.rx.isWellFormed() && session.tx != session.rx);
    EXPECT_EQ(lines[4], String("4>"));
    EXPECT_EQ(bench.server->getConnectionCount(), 1);

    // The session answers "get root name" as the root answers it here.
    String local;
    ASSERT_EQ(run("get root name", local), STATUS_SUCCESS);
    const std::string step = VornTest::sendStep(dir, "get", VornTest::request(PacketFlags::CALL_COMMAND, {"get", "root", "name"}));
    clients.emplace_back(VornTest::startRawClient(session, {step, "reply", "disconnect"}));
    const std::string expected = "reply 0 " + std::to_string(local.getCount()) + " " + VornTest::replyHash(local.get());
    EXPECT_TRUE(clients.back()->waitForOutput(expected, 20s)) << clients.back()->output();
    EXPECT_EQ(clients.back()->wait(20s), 0);

    // A version the server does not speak: -1 with the error text as the fourth output.
    answer.clear();
    EXPECT_EQ(run(connectLine(2), answer),
              STATUS_SUCCESS);
    EXPECT_TRUE(answer.beginsWith("-1\n")) << answer.get();
    EXPECT_NE(std::string(answer.get()).find("4>InvalidProtocol"), std::string::npos) << answer.get();
  });
}

}  // namespace
