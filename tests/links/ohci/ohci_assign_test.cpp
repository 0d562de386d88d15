/*
 * Checks how FireWire cards are shared out among the links of a model, and which node of a host
 * acts as its boss. Topology writes hosts, cards, buses and links into the global bossMap,
 * AssignOhciCards works on it in place, and the tests read the outcome from the same records. In a
 * connection's flags, 1 and 2 are the wanted send and receive directions, 4 and 8 the same
 * directions once they have cards. A host must exist before its cards and subsystems, and cards
 * before the bus that joins them.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "links/ohci/ohci_medium_maps.h"
#include "rtcore/print.h"
#include "runtime/status_links.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

// Hosts, their cards, the buses between them and the subsystems' links, written into bossMap as
// the hosts' local maps would be.
class Topology {
 public:
  // Counts and flags are only ever added to below, so they rely on starting from zero.
  Topology() {
    std::memset(static_cast<void*>(bossMap), 0, sizeof bossMap);
    nbBosses = 0;
  }
  // The entries of bossMap point into mMaps, which dies with this object; a count of 0 keeps them
  // from being used afterwards.
  ~Topology() { nbBosses = 0; }
  int host(const char* address) {
    const int index = nbBosses++;
    bossMap[index].ipAddress = inet_addr(address);
    // One byte for the number of records, then 387 bytes for each possible record. When mMaps
    // grows, the inner vectors are moved with their storage, so record pointers handed out earlier
    // stay valid.
    mMaps.emplace_back(1 + 387 * OHCI_MAP_RECORDS, 0);
    for (int i = 0; i <= index; ++i) {
      bossMap[i].subsysMap = mMaps[static_cast<size_t>(i)].data();
      bossMap[i].subsysMapSize = static_cast<uint32_t>(mMaps[static_cast<size_t>(i)].size());
    }
    return index;
  }
  int card(int host) { return bossMap[host].cards.count++; }
  // One FireWire bus joining these (host, card) pairs: every card lists them all.
  void bus(const std::vector<std::pair<int, int>>& cards) {
    for (auto [h, c] : cards) {
      OhciCardRec& record = bossMap[h].cards.cards[c];
      // The list includes the card itself, so a cable between two cards gives each a remoteCount
      // of 2.
      for (auto [h2, c2] : cards) {
        OhciRemoteCardEntry& entry = record.entries[record.remoteCount++];
        entry.guidHi = 0x0050F200;
        // Host and card make each GUID unique: host 1, card 2 gives 1 << 8 | 2 = 0x102.
        entry.guidLo = static_cast<uint32_t>(h2 << 8 | c2);
        entry.ipAddress = bossMap[h2].ipAddress;
        entry.cardNumber = static_cast<uint8_t>(c2);
      }
    }
  }
  OhciSubsysRec* subsystem(int host, int node) {
    uint8_t* map = bossMap[host].subsysMap;
    // Byte 0 of the map counts its records; the old count is the index of the new one.
    OhciSubsysRec* record = OhciSubsysAt(map, map[0]++);
    record->node = static_cast<uint8_t>(node);
    return record;
  }
  // Marks one direction at both ends. A second call with the ends swapped adds to the same two
  // entries, giving 1 | 2 = 3 in each.
  static void link(OhciSubsysRec* from, OhciSubsysRec* to) {
    connection(from, to->node)->flags |= 1;
    connection(to, from->node)->flags |= 2;
  }
  // Finds the entry for this peer or appends one, so a pair of subsystems never has two entries
  // for each other.
  static OhciConnEntry* connection(OhciSubsysRec* record, int peer) {
    for (int k = 0; k < record->connCount; ++k) {
      if (record->conns[k].peer == peer) return &record->conns[k];
    }
    OhciConnEntry* entry = &record->conns[record->connCount++];
    entry->peer = static_cast<uint8_t>(peer);
    return entry;
  }
  // Gives the node that holds the card, or 0 while it is free, which is why the nodes here count
  // from 1.
  static uint8_t assigned(int host, int card) { return bossMap[host].cards.cards[card].assignedTo; }

 private:
  std::vector<std::vector<uint8_t>> mMaps;
};

class OhciAssignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mLevel = global_print_level;
    // The expected lines about single assignments are looked for in the log, so the level is
    // raised for the test and put back afterwards.
    global_print_level = VORN_LEVEL_DEBUG_ALL;
  }
  void TearDown() override { global_print_level = mLevel; }
  int mLevel = VORN_LEVEL_ALWAYS;
};

}  // namespace

TEST_F(OhciAssignTest, BothDirectionsShareTheOnlyCable) {
  Topology t;
  const int a = t.host("127.0.0.1"), b = t.host("127.0.0.2");
  t.bus({{a, t.card(a)}, {b, t.card(b)}});
  OhciSubsysRec* x = t.subsystem(a, 1);
  OhciSubsysRec* y = t.subsystem(b, 2);
  Topology::link(x, y);
  Topology::link(y, x);
  VornTest::LogCapture log;
  EXPECT_EQ(AssignOhciCards(), 0);
  // 0x0F is both directions wanted (1 | 2) and both supplied (4 | 8).
  EXPECT_EQ(x->conns[0].flags, 0x0F);
  EXPECT_EQ(y->conns[0].flags, 0x0F);
  EXPECT_EQ(Topology::assigned(a, 0), 1);
  EXPECT_EQ(Topology::assigned(b, 0), 2);
  EXPECT_TRUE(log.contains("AssignBidirConn: log node 2 card # 0 sending to log node 1 card # 0"));
  EXPECT_TRUE(log.contains("AssignBidirConn: log node 2 card # 0 receiving from log node 1 card # 0"));
}

TEST_F(OhciAssignTest, AOneWayLinkIsCompleteOnceItsOneDirectionHasCards) {
  Topology t;
  const int a = t.host("127.0.0.1"), b = t.host("127.0.0.2");
  t.bus({{a, t.card(a)}, {b, t.card(b)}});
  OhciSubsysRec* x = t.subsystem(a, 1);
  OhciSubsysRec* y = t.subsystem(b, 2);
  OhciSubsysRec* z = t.subsystem(a, 3);
  Topology::link(x, y);
  VornTest::LogCapture log;
  EXPECT_EQ(AssignOhciCards(), 0);
  EXPECT_EQ(x->conns[0].flags, 0x01 | 0x04);
  EXPECT_EQ(x->conns[0].localSendCard, 0);
  EXPECT_EQ(x->conns[0].remSendCard, 0);
  EXPECT_EQ(y->conns[0].flags, 0x02 | 0x08);
  EXPECT_TRUE(log.contains("AssignUnidirConn: log node 2 card # 0 receiving from log node 1 card # 0"));
  EXPECT_EQ(z->connCount, 0);
}

TEST_F(OhciAssignTest, TwoOneWayLinksGetACableEachAndCablesComeBeforeABus) {
  Topology t;
  const int a = t.host("127.0.0.1"), b = t.host("127.0.0.2"), c = t.host("127.0.0.3");
  const int a0 = t.card(a), a1 = t.card(a), a2 = t.card(a);
  const int b0 = t.card(b), b1 = t.card(b), b2 = t.card(b);
  const int c0 = t.card(c);
  // Listed first, so that a search taking the first bus it meets would pick a0 and fail the checks
  // below.
  t.bus({{a, a0}, {b, b0}, {c, c0}});  // a three-card bus, listed first
  t.bus({{a, a1}, {b, b1}});
  t.bus({{a, a2}, {b, b2}});
  OhciSubsysRec* x = t.subsystem(a, 1);
  OhciSubsysRec* y = t.subsystem(b, 2);
  Topology::link(x, y);
  Topology::link(y, x);
  EXPECT_EQ(AssignOhciCards(), 0);
  EXPECT_EQ(x->conns[0].flags, 0x0F);
  EXPECT_NE(x->conns[0].localSendCard, x->conns[0].localRecvCard);
  for (uint8_t card : {x->conns[0].localSendCard, x->conns[0].localRecvCard}) EXPECT_NE(card, a0);
  EXPECT_EQ(Topology::assigned(a, a0), 0);
  EXPECT_EQ(Topology::assigned(c, c0), 0);
  // The far end of the direction in which x receives has to be the card y sends on.
  EXPECT_EQ(y->conns[0].localSendCard, x->conns[0].remRecvCard);
}

// Card 0 of the first host serves both peers because one subsystem, node 1, owns both links; with
// two owners the next test expects a failure.
TEST_F(OhciAssignTest, OnAThreeHostBusAUsedCardServesAnotherPeer) {
  Topology t;
  const int a = t.host("127.0.0.1"), b = t.host("127.0.0.2"), c = t.host("127.0.0.3");
  t.bus({{a, t.card(a)}, {b, t.card(b)}, {c, t.card(c)}});
  OhciSubsysRec* x = t.subsystem(a, 1);
  OhciSubsysRec* y = t.subsystem(b, 2);
  OhciSubsysRec* z = t.subsystem(c, 3);
  for (OhciSubsysRec* peer : {y, z}) {
    Topology::link(x, peer);
    Topology::link(peer, x);
  }
  VornTest::LogCapture log;
  EXPECT_EQ(AssignOhciCards(), 0);
  EXPECT_TRUE(log.contains("FindReuseableCards: found reuseable card 0 on boss 0, free card 0 on boss 2"));
  for (const OhciConnEntry& entry : {x->conns[0], x->conns[1], y->conns[0], z->conns[0]}) EXPECT_EQ(entry.flags, 0x0F);
  EXPECT_EQ(Topology::assigned(a, 0), 1);
}

TEST_F(OhciAssignTest, TwoSubsystemsOfAHostCannotShareItsOnlyCard) {
  Topology t;
  const int a = t.host("127.0.0.1"), b = t.host("127.0.0.2");
  t.bus({{a, t.card(a)}, {b, t.card(b)}});
  OhciSubsysRec* x1 = t.subsystem(a, 1);
  OhciSubsysRec* x2 = t.subsystem(a, 2);
  OhciSubsysRec* y = t.subsystem(b, 3);
  for (OhciSubsysRec* x : {x1, x2}) {
    Topology::link(x, y);
    Topology::link(y, x);
  }
  VornTest::LogCapture log;
  EXPECT_EQ(AssignOhciCards(), 5);
  EXPECT_TRUE(log.contains("FindReuseableCards: could not find card to connect logical node 3 on IP 127.0.0.2 to logical "
                           "node 2 on IP 127.0.0.1"));
}

TEST_F(OhciAssignTest, MapsBeyondTheirLimitsAreRefusedBeforeAnythingIsAssigned) {
  Topology t;
  const int a = t.host("127.0.0.1"), b = t.host("127.0.0.2");
  t.bus({{a, t.card(a)}, {b, t.card(b)}});
  OhciSubsysRec* x = t.subsystem(a, 1);
  OhciSubsysRec* y = t.subsystem(b, 2);
  Topology::link(x, y);
  // Each limit is broken alone and put right before the next, so every 22 has one cause. Only the
  // count is raised; no 65th entry exists.
  x->connCount = 65;
  EXPECT_EQ(AssignOhciCards(), 22);
  EXPECT_EQ(Topology::assigned(a, 0), 0);
  EXPECT_EQ(Topology::assigned(b, 0), 0);
  x->connCount = 1;
  bossMap[b].cards.count = 5;
  EXPECT_EQ(AssignOhciCards(), 22);
  bossMap[b].cards.count = 1;
  bossMap[a].cards.cards[0].remoteCount = 64;
  EXPECT_EQ(AssignOhciCards(), 22);
}

// In "1 A 2 B 3 A", node 1 is the boss of A, node 3 is not, and node 2 is alone on B. With node 2
// forwarded, node 5 takes over. host1 and host10 check that names are compared whole; a node
// without a map entry is its own boss.
TEST(OhciBoss, TheLowestNodeOfAHostThatForwardsNothingIsItsBoss) {
  struct Case {
    const char* map;
    std::vector<int> forwarded;
    int node;
    int boss;
  };
  const Case cases[] = {
      {"1 A 2 B 3 A", {}, 1, 1}, {"1 A 2 B 3 A", {}, 2, 1}, {"1 A 2 B 3 A", {}, 3, 0},
      {"2 A 5 A", {2}, 5, 1},    {"2 A 5 A", {2}, 2, 0},    {"1 host10 2 host1", {}, 2, 1},
      {"1 host10 2 host1", {}, 1, 1}, {"1 A 2 A", {}, 7, 1}, {nullptr, {}, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.map != nullptr ? c.map : "unset") + " node " + std::to_string(c.node));
    ScopedEnv env;
    if (c.map != nullptr) {
      env.set("nODE_mAP_lOG_nAME", c.map);
    } else {
      env.unset("nODE_mAP_lOG_nAME");
    }
    nbStatusToRem = static_cast<int>(c.forwarded.size());
    for (size_t i = 0; i < c.forwarded.size(); ++i) listRemoveStatus[i] = c.forwarded[i];
    EXPECT_EQ(IsBossOfOhci(c.node), c.boss);
    // Cleared for each case, or the next one would still see these nodes as forwarded.
    nbStatusToRem = 0;
  }
}
