/*
 * Runs the node daemon's program with create, list and remove, and checks it against the library
 * calls that subsystems use on the same registry. noded() runs one command to its end, so the
 * state between commands lives in shared memory and not in a process. The fixture demands a
 * private shared memory before each test and removes the registry after it.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <string>

#include "hostlink/node_registry.h"
#include "tests/support/test_support.h"
#include "tests/node/settled_output.h"

namespace {

using namespace std::chrono_literals;

struct Outcome {
  int status;
  std::string output;
};

Outcome noded(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {VORN_TEST_NODED};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  VornTest::ChildProcess child(argv);
  // Waiting comes first, since settledOutput() is meant for a child that has ended.
  int status = child.wait(10s);
  return {status, VornTest::settledOutput(child)};
}

class NodeDaemon : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(VornTest::hasPrivateShm()); }
  // Runs after a failed ASSERT too, so the next test does not meet a registry left behind.
  void TearDown() override { VornSharedMem_Remove(); }
};

TEST_F(NodeDaemon, CreatesListsAndRemovesTheRegistry) {
  Outcome created = noded({"create"});
  ASSERT_EQ(created.status, 0) << created.output;
  int size = 0;
  int entries = 0;
  // The entry count comes from the library, so the program and the library must agree on it.
  GetCorvaneShMemSize(&size, &entries);
  EXPECT_NE(created.output.find("layout version 4, " + std::to_string(entries) + " entries, 0 registered"),
            std::string::npos)
      << created.output;
  EXPECT_EQ(VornSharedMem_DoExist(), 1);

  // A subsystem registered by the library shows in the daemon's list.
  setenv("OriginalModelName", "tarn_1_sm_model", 1);
  NodeShMem* memory = nullptr;
  NodeShMemEntry* entry = nullptr;
  int handle = -1;
  // Registers the test process itself, which is why the list must show getpid(). The result 1
  // means success here.
  ASSERT_EQ(InitVornSharedMem(&memory, &entry, &handle, nullptr), 1);
  entry->logicalNode = 2;
  entry->hostRequestPort = 40001;
  entry->targetRequestPort = 40002;
  Outcome listed = noded({"list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.output.find("1 registered, lock free"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("0: pid " + std::to_string(getpid()) + " node 2"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("ports 40001/40002"), std::string::npos);
  EXPECT_NE(listed.output.find("model 'tarn_1_sm_model'"), std::string::npos);
  EXPECT_NE(listed.output.find("loaded by 'Unknown User' on 'AUTORUN MODE'"), std::string::npos);
  VornSharedMem_Unmap(memory, handle);

  Outcome removed = noded({"remove"});
  EXPECT_EQ(removed.status, 0);
  EXPECT_EQ(VornSharedMem_DoExist(), 0);
  // Status 1 reports a missing registry, as for list below; bad usage gives 2.
  EXPECT_EQ(noded({"remove"}).status, 1);
  Outcome missing = noded({"list"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("no registry CORVANE"), std::string::npos);
}

TEST_F(NodeDaemon, AnOlderLayoutIsRefusedBySubsystems) {
  ASSERT_EQ(noded({"create", "--layout-version", "3"}).status, 0);
  VornTest::LogCapture log;
  NodeShMem* memory = nullptr;
  int handle = -1;
  // This 4 is the call's result for a foreign layout, not the current layout version, which is
  // also 4.
  EXPECT_EQ(InitVornSharedMem(&memory, nullptr, &handle, nullptr), 4);
  EXPECT_TRUE(log.contains("with a different library version (3). Current version is 4."));
  EXPECT_EQ(noded({"list"}).status, 1);
}

TEST_F(NodeDaemon, RefusesUnknownCommands) {
  // No command, an unknown one, a surplus argument, an option without its value, and a value that
  // is no number.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {"bogus"}, {"list", "extra"}, {"create", "--layout-version"}, {"create", "--layout-version", "x"}}) {
    Outcome run = noded(arguments);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("usage:"), std::string::npos);
  }
  // The two create rows must be refused before a registry is made.
  EXPECT_EQ(VornSharedMem_DoExist(), 0);
}

}  // namespace
