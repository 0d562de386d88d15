// Hosts of the simulated machine for the IEEE 1394 medium: hostA, hostB and hostC at 127.0.0.1
// to .3 in the node map, their cards, and subsystem processes on them (ohci_medium_peer).
#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/links/ohci/ohci_open_fixture.h"

// A collected start-up list: records of (node, GUIDs of its cards).
using GuidRecords = std::vector<std::pair<uint16_t, std::vector<std::pair<uint32_t, uint32_t>>>>;
inline std::vector<uint8_t> guidList(const GuidRecords& records) {
  std::vector<uint8_t> list(2);
  const auto count = static_cast<uint16_t>(records.size());
  std::memcpy(list.data(), &count, 2);
  for (const auto& [node, guids] : records) {
    const auto length = static_cast<uint16_t>(8 * guids.size());
    const uint16_t kind = 0;
    for (uint16_t word : {length, node, kind}) {
      list.push_back(static_cast<uint8_t>(word));
      list.push_back(static_cast<uint8_t>(word >> 8));
    }
    for (auto [hi, lo] : guids) {
      for (uint32_t word : {hi, lo}) {
        for (int i = 0; i < 4; ++i) list.push_back(static_cast<uint8_t>(word >> (8 * i)));
      }
    }
  }
  return list;
}

inline std::string hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

inline size_t occurrences(const std::string& text, const std::string& fragment) {
  size_t found = 0;
  for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++found;
  return found;
}

class OhciHostsTest : public OhciOpenTest {
 protected:
  static constexpr uint32_t kGuidHi = 0x0050F200;

  void SetUp() override {
    OhciOpenTest::SetUp();
    mHosts["hostA"] = mHost;
    mHosts["hostB"] = addHost("hostB");
    mHosts["hostC"] = addHost("hostC");
    mEnv.set("nODE_mAP_nAME_iPaDDR", "hostA 127.0.0.1 hostB 127.0.0.2 hostC 127.0.0.3");
    mInstance = std::to_string(30000 + getpid() % 20000);
  }
  void TearDown() override {
    mPeers.clear();
    OhciOpenTest::TearDown();
  }

  // A card of that host with GUID kGuidHi:guidLo, ports enough for a small bus.
  VornSim::OhciCardState* card(const std::string& host, uint32_t guidLo, VornSim::OhciCardSpec spec = {}) {
    spec.guidHi = kGuidHi;
    return addCardOn(mHosts.at(host), guidLo, 0x8023, 0, spec);
  }
  int cable(const std::string& hostA, int cardA, int portA, const std::string& hostB, int cardB, int portB) {
    return VornSim::plugCable(*mWorld, mHosts.at(hostA), cardA, portA, mHosts.at(hostB), cardB, portB);
  }

  // A subsystem process on that host running these steps (with this test's model instance).
  VornTest::ChildProcess& peer(const std::string& host, std::vector<std::string> steps,
                               std::map<std::string, std::string> environment = {}) {
    std::vector<std::string> argv = {OHCI_MEDIUM_PEER, "instance", mInstance};
    argv.insert(argv.end(), steps.begin(), steps.end());
    environment.emplace("VORN_SIM_WORLD", mWorldName);
    environment.emplace("VORN_SIM_HOST", host);
    environment.emplace("REDHAWK_CORVANE_ROOT", mRoot.path());
    environment.emplace("PRINT_LOG_LEVEL", "DEBUG_ALL");
    mPeers.push_back(std::make_unique<VornTest::ChildProcess>(argv, environment));
    return *mPeers.back();
  }

  std::map<std::string, int> mHosts;
  std::string mInstance;
  std::vector<std::unique_ptr<VornTest::ChildProcess>> mPeers;
};

// Bosses as processes of their own that meet at their probe. The probes run one after the other:
// a probe's bus reset renumbers the nodes, and a probe that meets another's reset half-way may
// miss a card (the medium probes again later; these tests look at one probe).
class OhciBossesTest : public OhciHostsTest {
 protected:
  // The steps of a boss up to its probe: links, map, cards, then the list once every boss's
  // cards are open and the bosses before it have probed (the test creates its go file).
  std::vector<std::string> upToProbe(int node, const std::vector<std::string>& links, const std::vector<uint8_t>& list,
                                     const std::vector<std::string>& settings = {}) {
    std::vector<std::string> steps = {"node", std::to_string(node)};
    steps.insert(steps.end(), settings.begin(), settings.end());
    steps.insert(steps.end(), links.begin(), links.end());
    for (const char* step : {"publish", "open", "wait-file"}) steps.push_back(step);
    mGoFiles.push_back(mRoot.file("go" + std::to_string(mGoFiles.size())));
    steps.push_back(mGoFiles.back());
    for (const std::string& step : {std::string("list"), hex(list), std::string("probe")}) steps.push_back(step);
    return steps;
  }
  static std::vector<std::string> with(std::vector<std::string> steps, const std::vector<std::string>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  }
  // Once every process has opened its cards, the probes start, in the order of the bosses.
  void go(const std::vector<VornTest::ChildProcess*>& bosses) {
    ASSERT_GE(mGoFiles.size(), mGoNext + bosses.size());
    for (VornTest::ChildProcess* boss : bosses) {
      ASSERT_TRUE(boss->waitForOutput("step open result 0", std::chrono::seconds(30))) << boss->output();
    }
    for (VornTest::ChildProcess* boss : bosses) {
      std::ofstream(mGoFiles[mGoNext++]) << "go";
      ASSERT_TRUE(boss->waitForOutput("step probe result", std::chrono::seconds(30))) << boss->output();
    }
  }
  std::vector<std::string> mGoFiles;
  size_t mGoNext = 0;
};
