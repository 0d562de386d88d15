// Several client processes on sessions of one server at once: every session gets its own
// replies in its own order while their commands share the root's delegates, and "connect" and
// shutdown meet sessions that start and end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/network/shm_session_support.h"

using namespace std::chrono_literals;
using VornTest::ChildProcess;

namespace {

// Puts servers under load from several client processes or threads at once and checks that nothing
// is mixed up or left behind. One test gives every client a request text of its own and has it
// repeat the request, so that a reply meant for another session shows up as a wrong hash. The two
// other tests gather session ids in one list per thread, then merge and sort them after the joins
// to look for duplicates. They end with a shutdown and expect no session to remain.
constexpr auto kWait = 60s;

TEST(ServerConcurrency, SeveralClientsAtOnceEachGetTheirOwnReplies) {
  constexpr int kClients = 4;
  constexpr int kRounds = 150;
  VornTest::TestCommands commands;
  VornTest::ServerBench bench;
  VornTest::TempDir dir;
  std::vector<std::unique_ptr<ChildProcess>> clients;
  std::vector<std::string> expected;
  for (int k = 0; k < kClients; ++k) {
    const VornTest::ServerBench::Session session = bench.connect();
    ASSERT_EQ(session.status, STATUS_SUCCESS);
    const std::string word = "client-" + std::to_string(k);
    const std::string path = dir.file(word);
    // The file must exist before the client starts, because the loop step below refers to it by
    // path. The step that sendStep returns is not needed here.
    VornTest::sendStep(dir, word, VornTest::request(PacketFlags::CALL_COMMAND, {"echo", word, "round"}));
    clients.emplace_back(VornTest::startRawClient(session, {"loop:" + std::to_string(kRounds) + ":" + path, "disconnect"}));
    // For client 0 the text is "client-0|round", 14 bytes, so the expected line starts with "loop
    // 150 reply 0 14 ".
    const std::string text = word + "|round";
    expected.push_back("loop " + std::to_string(kRounds) + " reply 0 " + std::to_string(text.size()) + " " +
                       VornTest::replyHash(text));
  }
  // Waiting starts after the last client was launched; waiting inside the loop above would run the
  // clients one after another.
  for (int k = 0; k < kClients; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(clients[k]->waitForOutput(expected[k], kWait)) << clients[k]->output();
    EXPECT_EQ(clients[k]->wait(kWait), 0) << clients[k]->output();
  }
  // A client's exit does not mean that its session is already unlisted, since the server does that
  // on its own threads. Hence the polling.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (bench.server->getConnectionCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(bench.server->getConnectionCount(), 0);
}

TEST(ServerConcurrency, ConnectFromSeveralThreadsWhileShutdownComesGivesDistinctIdsAndLeavesNoSession) {
  VornTest::ServerBench bench;
  constexpr int kThreads = 4;
  // Sized before the threads start and indexed by thread, so each thread appends to its own list
  // and no lock is needed.
  std::vector<std::vector<unsigned int>> ids(kThreads);
  SharedMemoryServer::Manager* const manager = bench.manager();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        unsigned int id = 0;
        Guid tx, rx;
        String error;
        if (manager->connect(1, &id, &tx, &rx, &error) == STATUS_SUCCESS) ids[t].push_back(id);
      }
    });
  }
  // Lets some connects get in before the shutdown. The checks hold for any interleaving: a refused
  // connect adds no id, so between 0 and 12 ids are collected.
  std::this_thread::sleep_for(5ms);
  bench.server->shutdown();
  for (std::thread& thread : threads) thread.join();
  // No client ever opens these rings: closing them ended every session.
  EXPECT_EQ(bench.server->getConnectionCount(), 0);
  std::vector<unsigned int> all;
  for (const auto& list : ids) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(bench.connect().status, STATUS_FAILURE);
}

TEST(ServerConcurrency, TwoServersConnectingAtOnceDrawDistinctIdsFromTheOneCounter) {
  Vorn::SharedPtr<SharedMemoryServer> servers[2] = {Vorn::SharedPtr<SharedMemoryServer>(new SharedMemoryServer()),
                                                    Vorn::SharedPtr<SharedMemoryServer>(new SharedMemoryServer())};
  constexpr int kPerServer = 2;
  constexpr int kConnects = 3;
  std::vector<std::vector<unsigned int>> ids(2 * kPerServer);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2 * kPerServer; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kConnects; ++i) {
        unsigned int id = 0;
        Guid tx, rx;
        // Threads 0 and 2 use the first server, threads 1 and 3 the second.
        if (servers[t % 2]->createNewConnection(id, tx, rx) == STATUS_SUCCESS) ids[t].push_back(id);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (auto& server : servers) {
    server->shutdown();  // no client opens these rings: closing them ends every session
    EXPECT_EQ(server->getConnectionCount(), 0);
  }
  std::vector<unsigned int> all;
  for (const auto& list : ids) all.insert(all.end(), list.begin(), list.end());
  // Shutdown comes after the joins here, so no connect may fail: 2 servers * 2 threads * 3
  // connects give 12 ids.
  EXPECT_EQ(all.size(), static_cast<size_t>(2 * kPerServer * kConnects));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
