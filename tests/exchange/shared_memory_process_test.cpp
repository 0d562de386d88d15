// Shared-memory pairs between two real processes: this test program started again as the child
// in the slave's role (SharedMemoryChild.DISABLED_Role, which runs only when a test starts it).
// The master is set up here and the slave linked by direct calls in the child, with the Guids
// and connection data on its command line; then both step in lock-step in each pair of variants.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/base/vorn_clock.h"
#include "tests/exchange/shm_pair.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using ShmTest::anId;
using ShmTest::typeOf;

constexpr const char* kRoleVariable = "VORN_SHM_PAIR_ROLE";
// Every handshake of these tests ends within this, and so does every wait for the child.
constexpr int kHandshakeTimeoutMs = 10000;
constexpr auto kChildBound = 30s;

std::string str(const String& s) { return ExchangeTest::text(s); }

// The values each side sends at step k.
double masterValue(int k) { return 0.5 + 2.0 * k; }
long long slaveValue(int k) { return 3LL * k - 7; }

// ---- the child ----

struct Role {
  std::string variant;
  std::string mode;  // "both": send and receive each step; "receive": only receive, slowly; "link": link, then end
  int steps = 0;
  std::vector<std::string> link;
  std::vector<std::string> toSlave;   // page Guid, offset
  std::vector<std::string> toMaster;  // page Guid, offset; empty when the slave sends nothing
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, separator)) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

std::string join(const std::vector<std::string>& items, char separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : std::string(1, separator)) + item;
  return text.empty() ? "-" : text;
}

std::string encode(const Role& role) {
  return role.variant + " " + role.mode + " " + std::to_string(role.steps) + " " + join(role.link, ',') + " " +
         join(role.toSlave, ',') + " " + join(role.toMaster, ',');
}

bool decode(const std::string& text, Role& role) {
  const std::vector<std::string> items = split(text, ' ');
  if (items.size() != 6) return false;
  role.variant = items[0];
  role.mode = items[1];
  role.steps = std::atoi(items[2].c_str());
  role.link = split(items[3], ',');
  if (items[4] != "-") role.toSlave = split(items[4], ',');
  if (items[5] != "-") role.toMaster = split(items[5], ',');
  return true;
}

List<String> itemData(const std::vector<std::string>& item) {
  List<String> data;
  for (const std::string& text : item) data.pushBackItem(String(text.c_str()));
  return data;
}

// The slave's run; the process's exit status: 0 when every value came once and in order.
int runSlave(BaseSharedMemoryExchanger& slave, const Role& role) {
  BaseSharedMemoryExchanger::ExchangerClient client;
  client.mSharedExchanger = &slave;
  slave.mHandshakeTimeoutMs = kHandshakeTimeoutMs;
  List<Guid> link;
  for (const std::string& id : role.link) link.pushBackItem(Guid(String(id.c_str())));
  if (client.link(link) != STATUS_SUCCESS) {
    std::printf("child: link refused\n");
    return 3;
  }
  void* const in = client.getExchangedDataPointFor(itemData(role.toSlave), sizeof(double));
  void* const out = role.toMaster.empty() ? nullptr : client.getExchangedDataPointFor(itemData(role.toMaster), 8);
  if (in == nullptr || (!role.toMaster.empty() && out == nullptr)) {
    std::printf("child: item refused\n");
    return 4;
  }
  std::printf("child: linked\n");
  std::fflush(stdout);
  if (role.mode == "link") return 0;
  int mismatches = 0;
  for (int k = 1; k <= role.steps; ++k) {
    if (out != nullptr) {
      slave.waitUntilSendDone(nullptr);
      const long long value = slaveValue(k);
      std::memcpy(out, &value, sizeof value);
      slave.readyToSend(nullptr);
    }
    slave.waitUntilReceiveDone(nullptr);
    double seen = 0;
    std::memcpy(&seen, in, sizeof seen);
    if (seen != masterValue(k)) {
      if (mismatches < 5) std::printf("child: step %d read %g\n", k, seen);
      ++mismatches;
    }
    // A slow receiver now and then: the sender must wait for it.
    if (role.mode == "receive" && k % 50 == 0) std::this_thread::sleep_for(2ms);
    slave.readyToReceive(nullptr);
  }
  std::printf("child: done, %d mismatches, failed %d\n", mismatches, slave.hasFailed() ? 1 : 0);
  return mismatches == 0 && !slave.hasFailed() ? 0 : 1;
}

template <class Variant>
int runSlaveOf(const Role& role) {
  SharedMemoryExchanger<Variant> slave(anId());
  return runSlave(slave, role);
}

TEST(SharedMemoryChild, DISABLED_Role) {
  const char* const text = std::getenv(kRoleVariable);
  ASSERT_NE(text, nullptr) << "runs only as the child of a pair test";
  Role role;
  ASSERT_TRUE(decode(text, role)) << text;
  int status = 2;
  if (role.variant == "UhpToUhp") status = runSlaveOf<SharedMemoryExchangerUhpToUhp>(role);
  if (role.variant == "UhpToNonUhp") status = runSlaveOf<SharedMemoryExchangerUhpToNonUhp>(role);
  if (role.variant == "NonUhpToUhp") status = runSlaveOf<SharedMemoryExchangerNonUhpToUhp>(role);
  if (role.variant == "NonUhpToNonUhp") status = runSlaveOf<SharedMemoryExchangerNonUhpToNonUhp>(role);
  std::fflush(stdout);
  // The exit status is the verdict; gtest's own end is not needed.
  std::_Exit(status);
}

// ---- the master ----

std::unique_ptr<VornTest::ChildProcess> startSlave(const Role& role) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The child shares this process's /dev/shm and network instead of making its own.
  return std::make_unique<VornTest::ChildProcess>(
      std::vector<std::string>{self, "--gtest_also_run_disabled_tests", "--gtest_filter=SharedMemoryChild.DISABLED_Role"},
      std::map<std::string, std::string>{
          {kRoleVariable, encode(role)}, {"VORN_TEST_SHARED_SHM", "1"}, {"VORN_TEST_SHARED_NET", "1"}});
}

std::vector<std::string> dataOf(const List<String>& data) {
  std::vector<std::string> item;
  for (Integer i = 0; i < data.getCount(); ++i) item.push_back(str(data[i]));
  return item;
}

// The master of a pair with its items, and every name the pair put in /dev/shm.
struct MasterSide {
  template <class Variant>
  static MasterSide* make(bool slaveSends) {
    auto* side = new MasterSide();
    auto* master = new SharedMemoryExchanger<Variant>(anId());
    side->master.reset(master);
    master->mHandshakeTimeoutMs = kHandshakeTimeoutMs;
    side->ready = ShmTest::setUpMaster(*master);
    List<Guid> link;
    master->getLinkData(link);
    for (Integer i = 0; i < link.getCount(); ++i) side->role.link.push_back(str(link[i].toString()));
    Instance buffer;
    List<String> data;
    // One byte first, so that the items lie off alignment.
    side->ready = side->ready && master->getBufferData(typeOf<unsigned char>(), 1, buffer, data) == STATUS_SUCCESS;
    data.clear();
    side->ready = side->ready && master->getBufferData(typeOf<double>(), 1, buffer, data) == STATUS_SUCCESS;
    side->toSlave = buffer.instance;
    side->role.toSlave = dataOf(data);
    if (slaveSends) {
      data.clear();
      side->ready = side->ready && master->getBufferData(typeOf<long long>(), 1, buffer, data) == STATUS_SUCCESS;
      side->toMaster = buffer.instance;
      side->role.toMaster = dataOf(data);
    }
    for (const std::string& id : side->role.link) side->names.push_back(id);
    for (const auto& page : master->mExchangedData.mPages) side->names.push_back(str(page->memory.mId.toString()));
    return side;
  }
  std::vector<std::string> namesLeft() const {
    std::vector<std::string> left;
    for (const std::string& name : names) {
      for (const std::string& found : VornTest::shmNamesContaining(name)) left.push_back(found);
    }
    return left;
  }

  std::unique_ptr<BaseSharedMemoryExchanger> master;
  Role role;
  void* toSlave = nullptr;
  void* toMaster = nullptr;
  std::vector<std::string> names;
  bool ready = false;
};

// The master goes (the child has ended): none of the pair's names is left in /dev/shm.
void expectNothingLeft(std::unique_ptr<MasterSide>& side) {
  const std::vector<std::string> names = side->names;
  EXPECT_FALSE(names.empty());
  side.reset();
  for (const std::string& name : names) EXPECT_TRUE(VornTest::shmNamesContaining(name).empty()) << name;
}

struct VariantPair {
  const char* name;
  MasterSide* (*make)(bool slaveSends);
  const char* slave;
  bool atomic;
};

const VariantPair kPairs[] = {
    {"UhpToUhp", &MasterSide::make<SharedMemoryExchangerUhpToUhp>, "UhpToUhp", true},
    {"UhpToNonUhp", &MasterSide::make<SharedMemoryExchangerUhpToNonUhp>, "NonUhpToUhp", true},
    {"NonUhpToUhp", &MasterSide::make<SharedMemoryExchangerNonUhpToUhp>, "UhpToNonUhp", true},
    {"NonUhpToNonUhp", &MasterSide::make<SharedMemoryExchangerNonUhpToNonUhp>, "NonUhpToNonUhp", false},
};

TEST(SharedMemoryProcesses, EachVariantPairMovesEveryValueOnceInLockStepBothWays) {
  constexpr int kSteps = 2000;
  for (const VariantPair& pair : kPairs) {
    SCOPED_TRACE(pair.name);
    std::unique_ptr<MasterSide> side(pair.make(true));
    ASSERT_TRUE(side->ready);
    side->role.variant = pair.slave;
    side->role.mode = "both";
    side->role.steps = kSteps;
    std::unique_ptr<VornTest::ChildProcess> child = startSlave(side->role);
    ASSERT_TRUE(child->waitForOutput("child: linked", kChildBound)) << child->output();
    BaseSharedMemoryExchanger& master = *side->master;
    int mismatches = 0;
    for (int k = 1; k <= kSteps; ++k) {
      master.waitUntilSendDone(nullptr);
      const double value = masterValue(k);
      std::memcpy(side->toSlave, &value, sizeof value);
      master.readyToSend(nullptr);
      master.waitUntilReceiveDone(nullptr);
      long long seen = 0;
      std::memcpy(&seen, side->toMaster, sizeof seen);
      if (seen != slaveValue(k)) ++mismatches;
      master.readyToReceive(nullptr);
    }
    EXPECT_EQ(child->wait(kChildBound), 0) << child->output();
    EXPECT_EQ(mismatches, 0);
    EXPECT_FALSE(master.hasFailed());
    expectNothingLeft(side);
  }
}

TEST(SharedMemoryProcesses, ASlowReceiverHoldsTheSenderBackAndTheUnusedDirectionIsNeverTouched) {
  constexpr int kSteps = 500;
  for (const VariantPair& pair : kPairs) {
    SCOPED_TRACE(pair.name);
    std::unique_ptr<MasterSide> side(pair.make(false));
    ASSERT_TRUE(side->ready);
    side->role.variant = pair.slave;
    side->role.mode = "receive";
    side->role.steps = kSteps;
    std::unique_ptr<VornTest::ChildProcess> child = startSlave(side->role);
    ASSERT_TRUE(child->waitForOutput("child: linked", kChildBound)) << child->output();
    BaseSharedMemoryExchanger& master = *side->master;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 1; k <= kSteps; ++k) {
      master.waitUntilSendDone(nullptr);
      const double value = masterValue(k);
      std::memcpy(side->toSlave, &value, sizeof value);
      master.readyToSend(nullptr);
    }
    // The last value read: the slot is free again.
    master.waitUntilSendDone(nullptr);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The child reads each value once and in order (its status), and pauses 2 ms every 50 steps:
    // the sender cannot have run ahead of it.
    EXPECT_EQ(child->wait(kChildBound), 0) << child->output();
    EXPECT_GE(elapsed, 20ms);
    EXPECT_FALSE(master.hasFailed());
    // The slave's direction keeps its link-up state: free, nothing ready.
    if (pair.atomic) {
      ShmTest::SegmentView segment(Guid(String(side->role.link[0].c_str())));
      ASSERT_TRUE(segment.open());
      const std::vector<int> words = segment.words();
      EXPECT_EQ(words[2], 0);
      EXPECT_EQ(words[3], 1);
    } else {
      const Guid slaveDirection(String(side->role.link[1].c_str()));
      NamedEventPosix ready(SharedMemoryExchangerNonUhpToNonUhp::dataReadyName(slaveDirection), false);
      NamedEventPosix available(SharedMemoryExchangerNonUhpToNonUhp::dataAvailableName(slaveDirection), false);
      ASSERT_TRUE(ready.isValid() && available.isValid());
      EXPECT_EQ(ready.waitForSignal(0), STATUS_FAILURE);
      EXPECT_EQ(available.waitForSignal(0), STATUS_SUCCESS);
    }
    expectNothingLeft(side);
  }
}

TEST(SharedMemoryProcesses, APeerProcessThatDiedEndsTheWaitAfterTheTimeOut) {
  for (const VariantPair& pair : {kPairs[0], kPairs[3]}) {
    SCOPED_TRACE(pair.name);
    std::unique_ptr<MasterSide> side(pair.make(true));
    ASSERT_TRUE(side->ready);
    side->role.variant = pair.slave;
    side->role.mode = "link";
    std::unique_ptr<VornTest::ChildProcess> child = startSlave(side->role);
    EXPECT_EQ(child->wait(kChildBound), 0) << child->output();
    BaseSharedMemoryExchanger& master = *side->master;
    master.mHandshakeTimeoutMs = 300;
    VornTest::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    master.waitUntilSendDone(nullptr);
    master.readyToSend(nullptr);
    // The peer never sends: the wait ends by the time-out, once, with an error.
    master.waitUntilReceiveDone(nullptr);
    const auto firstWait = std::chrono::steady_clock::now() - start;
    EXPECT_GE(firstWait, 300ms);
    EXPECT_LT(firstWait, 5s);
    EXPECT_TRUE(master.hasFailed());
    EXPECT_EQ(log.count("no handshake from the peer process"), 1u);
    // Failed, it no longer waits.
    const auto later = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
      master.readyToReceive(nullptr);
      master.waitUntilSendDone(nullptr);
      master.readyToSend(nullptr);
      master.waitUntilReceiveDone(nullptr);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - later, 200ms);
    EXPECT_EQ(log.count("no handshake from the peer process"), 1u);
    expectNothingLeft(side);
  }
}

TEST(SharedMemoryProcesses, ASlaveThatCannotOpenTheSegmentRefusesTheLinkAndLeavesNothing) {
  for (const VariantPair& pair : kPairs) {
    SCOPED_TRACE(pair.name);
    std::unique_ptr<MasterSide> side(pair.make(true));
    ASSERT_TRUE(side->ready);
    side->role.variant = pair.slave;
    side->role.mode = "link";
    // Guids of objects that do not exist.
    for (std::string& id : side->role.link) id = str(Guid::getNew().toString());
    std::unique_ptr<VornTest::ChildProcess> child = startSlave(side->role);
    EXPECT_EQ(child->wait(kChildBound), 3) << child->output();
    EXPECT_NE(child->output().find("child: link refused"), std::string::npos);
    expectNothingLeft(side);
  }
}

}  // namespace
