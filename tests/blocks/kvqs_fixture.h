// What the suites of the pin-out model and the VnKVQS block share: the tests' root over the
// plug-in "KVQS" (its service "Solver", whose call log "calls" records every call made on it and
// on its solvers), a fresh working directory for the network files and "KVQS.log", the
// environment variables the block sets, put back after each test, and network files written
// from a pin-out and a solver text.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "blocks/kvqs/VnKVQS.h"
#include "framework/collections/ListDescriptor.h"
#include "tests/blocks/devices_fixture.h"
#include "tests/blocks/services_root.h"
#include "tests/blocks/test_model.h"
#include "tests/support/test_support.h"

namespace DevicesTest {

typedef std::vector<std::string> Paths;

// The text of a Pins list: one group per entry, one pin per path.
inline std::string groupsText(const std::vector<Paths>& groups) {
  std::string text;
  for (const Paths& group : groups) {
    text += "item {\npins {\n";
    for (const std::string& path : group) text += "item {\npath=" + path + "\n}\n";
    text += "}\n}\n";
  }
  return text;
}

// A solver with two buses, two nodes ("n1", "n2") and a peer; extra fields go in as they are.
inline std::string solverText(const std::string& extra = "") {
  return "solver=TestSolver {\nname=solver\n" + extra +
         "buses {\nitem {\nv=0\n}\nitem {\nv=0\n}\n}\n"
         "nodes {\nitem {\nkey=n1\nvalue {\nv=0\n}\n}\nitem {\nkey=n2\nvalue {\nv=0\n}\n}\n}\n"
         "peer=TestNode {\nname=node\nvalue=0\n}\n}\n";
}

// A network file's text: a Block with the solver text and a pin-out of those groups.
inline std::string networkText(const std::vector<Paths>& incoming, const std::vector<Paths>& outgoing,
                               const std::string& solver = solverText()) {
  return "VORN-1.0 Object\nBlock {\nname=net\n" + solver + "pinout=Pinout {\nname=pins\nincoming {\n" +
         groupsText(incoming) + "}\noutgoing {\n" + groupsText(outgoing) + "}\n}\n}\n";
}

class KvqsFixture : public DevicesFixture {
 protected:
  void SetUp() override {
    DevicesFixture::SetUp();
    mOldFolder = std::filesystem::current_path();
    std::filesystem::current_path(mWork.path());
    ASSERT_NE(solverService(), nullptr) << "the plug-in KVQS beside the test program";
    mCallsSeen = 0;
  }
  void TearDown() override {
    std::filesystem::current_path(mOldFolder);
    DevicesFixture::TearDown();
  }

  Service* solverService() const { return service("KVQS/Solver"); }
  // The service's calls since the last call of this.
  std::vector<std::string> newCalls() {
    std::vector<std::string> fresh;
    const List<String>* const calls = field<List<String>>(solverService(), "calls");
    if (calls == nullptr) return fresh;
    for (Integer i = static_cast<Integer>(mCallsSeen); i < calls->getCount(); ++i) fresh.push_back((*calls)[i].get());
    mCallsSeen = static_cast<size_t>(calls->getCount());
    return fresh;
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(mWork.file(name)) << text; }

  VornTest::TempDir mWork;
  std::filesystem::path mOldFolder;
  BlocksTest::ScopedEnv mThreads{"OMP_NUM_THREADS", nullptr};
  BlocksTest::ScopedEnv mAffinity{"KMP_AFFINITY", nullptr};
  BlocksTest::ScopedEnv mTalvex{"TALVEX_THREADS", nullptr};
  size_t mCallsSeen = 0;
};

// The parameters of a VnKVQS block, as the mask gives them.
struct KvqsParameters {
  double step = 1e-3;
  std::string spreadsheet = "net.xlsx";
  double partitions = 1;
  std::string first = "ext-a";
  std::string second = "ext-b";
  double exportAdmittance = 0;
  std::string mask = "0";
  double logging = 0;
};

inline VornTest::BlockSpec kvqsBlock(const KvqsParameters& p, std::vector<VornTest::PortWiring> inputs = {},
                                     std::vector<VornTest::PortWiring> outputs = {}) {
  using VornTest::BlockRecord;
  VornTest::BlockSpec spec;
  spec.entry = &VnKVQS;
  spec.name = "VnKVQS";
  spec.path = "test_model/VnKVQS";
  spec.parameters = {BlockRecord::real(p.step),  BlockRecord::text(p.spreadsheet), BlockRecord::real(p.partitions),
                     BlockRecord::real(0),       BlockRecord::real(0),             BlockRecord::text(p.first),
                     BlockRecord::text(p.second), BlockRecord::real(p.exportAdmittance), BlockRecord::real(0),
                     BlockRecord::text(p.mask),  BlockRecord::real(p.logging)};
  spec.inputs = std::move(inputs);
  spec.outputs = std::move(outputs);
  return spec;
}

inline VnKVQS_sfun* kvqsIn(VornTest::BlockRecord& record) {
  return static_cast<VnKVQS_sfun*>(SimulinkBlocks::blockOf(record.S()));
}

}  // namespace DevicesTest
