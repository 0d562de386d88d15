// Two processes of one host on the same PCI index share the simulated reflective memory, as two
// nodes of a ring do: what one block writes reaches the other process's block. The peer is a
// real process (rfm_peer), stepped in turn with this one over its standard input.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/blocks/rfm_fixture.h"
#include "tests/blocks/test_model.h"

namespace RfmTest {
namespace {

using namespace std::chrono_literals;

using RfmProcesses = RfmFixture;

TEST_F(RfmProcesses, WhatOneProcessWritesReachesTheOtherWithinTwoSteps) {
  // Here: a double written at 0 and one read at 8; the peer the other way round, with a U16.
  const std::string here = writeSettings(
      "here", settingsText("Vmic", 3, "", {{"RFM::Data<F64>", 0, "w"}, {"RFM::Data<U16>", 8, "r"}}));
  const std::string there = writeSettings(
      "there", settingsText("Vmic", 3, "", {{"RFM::Data<F64>", 0, "r"}, {"RFM::Data<U16>", 8, "w"}}));
  BlocksTest::TestModel model;
  VornTest::BlockRecord& own = model.add(block(here, 1, 1));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();

  VornTest::ChildProcess peer({RFM_PEER, there, "1", "1"}, {}, "", true);
  ASSERT_TRUE(peer.waitForOutput("ready\n", 30s)) << peer.output();

  constexpr int kRounds = 40;
  std::vector<double> peerOutputs;  // what the peer read, round by round
  std::vector<double> ownOutputs;   // what this block read
  for (int round = 1; round <= kRounds; ++round) {
    own.input()[0] = round * 1.5;
    model.step();
    ownOutputs.push_back(own.output()[0]);
    // The peer writes 1000 + round at its step of this round.
    ASSERT_TRUE(peer.writeInput("step " + std::to_string(round) + " " + std::to_string(1000 + round) + "\n"));
    std::vector<std::string> groups;
    ASSERT_TRUE(peer.waitForMatch("out " + std::to_string(round) + " (\\S+)\n", 30s, &groups)) << peer.output();
    peerOutputs.push_back(std::stod(groups.at(0)));
  }
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(round);
    const size_t at = static_cast<size_t>(round - 1);
    // The peer steps after this process within a round: it reads this round's value.
    EXPECT_EQ(peerOutputs[at], round * 1.5);
    // This process reads the peer's value of the round before (nothing before the first).
    EXPECT_EQ(ownOutputs[at], round == 1 ? 0.0 : 1000.0 + round - 1);
  }
  ASSERT_TRUE(peer.writeInput("end\n"));
  EXPECT_TRUE(peer.waitForOutput("ended\n", 30s)) << peer.output();
  EXPECT_EQ(peer.wait(30s), 0) << peer.output();
}

TEST_F(RfmProcesses, DifferentPciIndexesAreDifferentMemories) {
  const std::string here = writeSettings("here", settingsText("Vmic", 1, "", {{"RFM::Data<I32>", 0, "w"}}));
  const std::string there = writeSettings("there", settingsText("Vmic", 2, "", {{"RFM::Data<I32>", 0, "r"}}));
  BlocksTest::TestModel model;
  VornTest::BlockRecord& own = model.add(block(here, 1, 0));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  own.input()[0] = 77.0;
  model.step(2);
  VornTest::ChildProcess peer({RFM_PEER, there, "0", "1"}, {}, "", true);
  ASSERT_TRUE(peer.waitForOutput("ready\n", 30s)) << peer.output();
  ASSERT_TRUE(peer.writeInput("step 1\n"));
  std::vector<std::string> groups;
  ASSERT_TRUE(peer.waitForMatch("out 1 (\\S+)\n", 30s, &groups)) << peer.output();
  EXPECT_EQ(std::stod(groups.at(0)), 0.0);
  peer.closeInput();
  EXPECT_EQ(peer.wait(30s), 0) << peer.output();
}

}  // namespace
}  // namespace RfmTest
