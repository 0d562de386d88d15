// The bosses of the hosts over the simulated IEEE 1394 buses: the probe of two hosts' cards, the
// compressed local map, and its exchange between the master boss and the other bosses, each its
// own process.
#include <fstream>

#include "links/ohci/ohci_medium_maps.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "tests/links/ohci/medium_fixture.h"

using namespace std::chrono_literals;

namespace {

// A local map as a host would send it: cards with these many entries, subsystems with a few
// connections each; every byte set from a pattern so that a shifted or lost byte shows.
struct LocalMap {
  // Value-initialised to zero because equals() compares whole records byte for byte, the unused
  // entries of each card included.
  OhciCardMap cards{};
  // One count byte followed by the records, the same bytes that packet() appends uncompressed.
  std::vector<uint8_t> subsystems;

  // Each element of entries is one card and gives its entry count. The counts go into single bytes
  // and the loops index the arrays directly, so callers stay within the map's dimensions; the
  // largest case here has four cards, one of them with 63 entries.
  LocalMap(const std::vector<int>& entries, int records) {
    cards.count = static_cast<uint8_t>(entries.size());
    for (size_t c = 0; c < entries.size(); ++c) {
      OhciCardRec& card = cards.cards[c];
      card.assignedTo = static_cast<uint8_t>(c * 3);
      card.remoteCount = static_cast<uint8_t>(entries[c]);
      for (int e = 0; e < entries[c]; ++e) {
        // Each field varies with the card or entry index, so swapped cards or entries differ too.
        // Entry 2 of card 1 becomes 0x0050F201, 15, 0x0300007F and 2.
        card.entries[e] = {0x0050F200u + static_cast<uint32_t>(c), static_cast<uint32_t>(e * 7 + 1),
                           0x0100007Fu + (static_cast<uint32_t>(e) << 24), static_cast<uint8_t>(e % 4)};
      }
    }
    // Record bytes that the loop below does not set stay zero, so the comparison after the round
    // trip is exact for unused connections too.
    subsystems.assign(1 + sizeof(OhciSubsysRec) * static_cast<size_t>(records), 0);
    subsystems[0] = static_cast<uint8_t>(records);
    for (int r = 0; r < records; ++r) {
      OhciSubsysRec* record = OhciSubsysAt(subsystems.data(), r);
      record->node = static_cast<uint8_t>(r + 1);
      record->flags = 1;
      record->connCount = static_cast<uint8_t>(r + 1);
      // Record r gets r + 1 connections with peers 10 to 10 + r, so no two records of a map look
      // the same.
      for (int k = 0; k <= r; ++k) record->conns[k] = {static_cast<uint8_t>(10 + k), 3, 1, 2, 3, 0};
    }
  }
  // Builds the packet as the card part from OhciCompressCardMap, then the subsystem part. The
  // compressed buffer is handed over to the caller, hence the free here; cardLen, when given,
  // receives the length of the card part alone.
  std::vector<uint8_t> packet(uint32_t* cardLen = nullptr) const {
    uint32_t length = 0;
    uint8_t* part = OhciCompressCardMap(&cards, &length);
    std::vector<uint8_t> bytes(part, part + length);
    std::free(part);
    bytes.insert(bytes.end(), subsystems.begin(), subsystems.end());
    if (cardLen != nullptr) *cardLen = length;
    return bytes;
  }
};

// Owns the two buffers that DecompressLocalMap hands out. They start as null, so the destructor
// may run after a refused packet that allocated nothing.
struct Decompressed {
  int result = -1;
  OhciCardMap* cards = nullptr;
  uint32_t cardSize = 0;
  uint8_t* map = nullptr;
  uint32_t mapSize = 0;
  // The two pieces are the packet as it lies in a ring buffer that wrapped: piece1 up to the end,
  // piece2 from the start. A packet that did not wrap has a second piece of length 0.
  Decompressed(const uint8_t* piece1, int32_t len1, const uint8_t* piece2, int32_t len2) {
    result = DecompressLocalMap(&cards, &cardSize, &map, &mapSize, piece1, len1, piece2, len2);
  }
  ~Decompressed() {
    std::free(cards);
    std::free(map);
  }
  // The order of the tests matters: the result is checked before the buffers are touched, and the
  // size before memcmp reads that many bytes from both sides. The expected size covers the count
  // byte and full-size records for the used cards only, not the whole OhciCardMap.
  bool equals(const LocalMap& expected) const {
    return result == 0 && cardSize == 1 + sizeof(OhciCardRec) * expected.cards.count &&
           std::memcmp(cards, &expected.cards, cardSize) == 0 &&
           std::vector<uint8_t>(map, map + mapSize) == expected.subsystems;
  }
};

// cardLen is the expected length of the compressed card part, written out by hand so that it
// checks the compressor independently of the code that builds the packet.
struct MapCase {
  const char* name;
  std::vector<int> entries;
  int records;
  uint32_t cardLen;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const MapCase& c, std::ostream* out) { *out << c.name; }

class LocalMapRoundTrip : public ::testing::TestWithParam<MapCase> {};

// Only the valid entries travel, and the packet comes back byte for byte wherever it wrapped.
TEST_P(LocalMapRoundTrip, ComesBackByteForByteWhereverThePacketWrapped) {
  const LocalMap map(GetParam().entries, GetParam().records);
  uint32_t cardLen = 0;
  const std::vector<uint8_t> packet = map.packet(&cardLen);
  EXPECT_EQ(cardLen, GetParam().cardLen);
  // Both ends are included: split 0 puts everything into the second piece, and split == size is
  // the unwrapped packet with a null second piece. OneCableCard has 29 + 1 + 387 = 417 bytes and
  // therefore runs 418 splits, which cut through every field once.
  for (size_t split = 0; split <= packet.size(); ++split) {
    const bool wrapped = split < packet.size();
    Decompressed back(packet.data(), static_cast<int32_t>(split), wrapped ? packet.data() + split : nullptr,
                      static_cast<int32_t>(packet.size() - split));
    ASSERT_TRUE(back.equals(map)) << "split after " << split;
  }
}

// The lengths follow from 1 count byte, 2 bytes per card and 13 bytes per entry: one card with two
// entries gives 1 + 2 + 2 * 13 = 29. The last case has 3 + 63 + 0 + 5 = 71 entries and so 932
// bytes; 63 is the most nodes a 1394 bus can hold, and the card with 0 entries still sends its 2
// bytes.
INSTANTIATE_TEST_SUITE_P(Hosts, LocalMapRoundTrip,
                         ::testing::Values(MapCase{"NoCard", {}, 1, 1}, MapCase{"OneCableCard", {2}, 1, 29},
                                           MapCase{"TwoCableCards", {2, 2}, 2, 1 + 2 * 28},
                                           MapCase{"FourCardsOneOnAFullBus", {3, 63, 0, 5}, 3, 1 + 4 * 2 + 13 * 71}),
                         [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

// A packet shorter than its fields, or with counts beyond the records, is refused and nothing past
// the received bytes is read (the copies below end exactly where the packet ends).
TEST(LocalMap, AShortOrInconsistentPacketIsRefused) {
  // The print level is global to the process, so it is saved here and put back at the end. The
  // checks in between are EXPECTs, which do not leave the test early and skip the restore.
  const int level = global_print_level;
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  // Card part 1 + (2 + 26) + (2 + 13) = 44 bytes, subsystem part 1 + 2 * 387 = 775 bytes, 819 in
  // all.
  const LocalMap map({2, 1}, 2);
  const std::vector<uint8_t> packet = map.packet();
  // The cuts fall at different places: no count byte, the count byte alone, the middle of the
  // first card's second entry (bytes 16 to 28), and one byte before the end of the last record.
  for (size_t length : {size_t{0}, size_t{1}, size_t{20}, packet.size() - 1}) {
    std::vector<uint8_t> cut(packet.begin(), packet.begin() + static_cast<long>(length));
    // Halving makes the shortage show across two pieces as well: 20 bytes arrive as 10 and 10, a
    // single byte as an empty first piece and one byte in the second.
    const size_t half = cut.size() / 2;
    std::vector<uint8_t> first(cut.begin(), cut.begin() + static_cast<long>(half));
    std::vector<uint8_t> second(cut.begin() + static_cast<long>(half), cut.end());
    Decompressed back(first.data(), static_cast<int32_t>(first.size()), second.data(), static_cast<int32_t>(second.size()));
    EXPECT_EQ(back.result, 12) << length;
  }
  EXPECT_TRUE(log.contains("CopySplitBlock: internal error, total length (")) << ::testing::PrintToString(log.texts());

  std::vector<uint8_t> cards = packet;
  // Five cards announced where two were packed: taken at its word, the count would have the bytes
  // from offset 44 on, which belong to the subsystem part, read as further cards.
  cards[0] = 5;
  EXPECT_EQ(Decompressed(cards.data(), static_cast<int32_t>(cards.size()), nullptr, 0).result, 12);
  std::vector<uint8_t> connections = packet;
  // Skips the card part and the subsystem count byte: 819 - 775 + 1 = 45.
  const size_t firstRecord = packet.size() - map.subsystems.size() + 1;
  // Offset 2 in a record is its connection count, behind node and flags. A record has room for 64
  // connections, so 65 is the smallest count that must be refused.
  connections[firstRecord + 2] = 65;
  EXPECT_EQ(Decompressed(connections.data(), static_cast<int32_t>(connections.size()), nullptr, 0).result, 12);
  EXPECT_TRUE(log.contains("DecompressLocalMap: the map announces 65 connections, at most 64 fit"));
  global_print_level = level;
}


TEST_F(OhciBossesTest, EachHostsProbeListsItsOwnCardAndThePeersWithItsAddress) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB");
  card("hostA", 0xA0);
  card("hostB", 0xB0);
  card("hostC", 0xC0);
  ASSERT_GE(cable("hostA", 0, 0, "hostB", 0, 0), 0);
  // Host B's card joins both cables, so all three cards sit on one bus and each probe meets host
  // C's card as well. That card is in neither the node map nor the list.
  ASSERT_GE(cable("hostB", 0, 1, "hostC", 0, 0), 0);
  const std::vector<uint8_t> list = guidList({{1, {{kGuidHi, 0xA0}}}, {2, {{kGuidHi, 0xB0}}}});
  // Both keep their cards open until every probe is done.
  const std::string end = mRoot.file("end");
  VornTest::ChildProcess& a = peer("hostA", with(upToProbe(1, {}, list, {"maxtime", "5000"}), {"wait-file", end}));
  VornTest::ChildProcess& b = peer("hostB", with(upToProbe(2, {}, list, {"maxtime", "5000"}), {"wait-file", end}));
  // Host C has to have its card open before the bosses start, otherwise its absence from their
  // output would prove nothing.
  auto unpublished = startPeer("hostC", {"open", "0", "serve", "20"});
  ASSERT_TRUE(unpublished->waitForOutput("opened 0", 30s)) << unpublished->output();
  go({&a, &b});
  // Creating the file releases the wait-file step of both bosses, which poll for it and give up
  // after 30 s.
  std::ofstream(end) << "end";
  ASSERT_EQ(a.wait(30s), 0);
  ASSERT_EQ(b.wait(30s), 0);
  // The exit status says little: the peer program carries on after a failed step and still returns
  // 0, so success is read from the printed step results.
  for (VornTest::ChildProcess* boss : {&a, &b}) EXPECT_NE(boss->output().find("step probe result 0 error 0"), std::string::npos) << boss->output();
  EXPECT_NE(a.output().find("ProbeOhciCards: local card # 0  has GUID 0x0050f200000000a0"), std::string::npos) << a.output();
  EXPECT_NE(a.output().find("ProbeOhciCards: local card # 0  connected to IP 127.0.0.2,  card # 0, GUID 0x0050f200000000b0"),
            std::string::npos)
      << a.output();
  EXPECT_NE(b.output().find("ProbeOhciCards: local card # 0  has GUID 0x0050f200000000b0"), std::string::npos) << b.output();
  EXPECT_NE(b.output().find("ProbeOhciCards: local card # 0  connected to IP 127.0.0.1,  card # 0, GUID 0x0050f200000000a0"),
            std::string::npos)
      << b.output();
  for (VornTest::ChildProcess* boss : {&a, &b}) {
    // The class [^\n] keeps the match within one line, so the GUID counts only when a
    // ProbeOhciCards message itself names it.
    EXPECT_FALSE(std::regex_search(boss->output(), std::regex("ProbeOhciCards[^\n]*0x0050f200000000c0")))
        << "nobody's card is not listed\n" << boss->output();
  }
}

// The master boss on host A and the bosses of hosts B and C, each over a cable of its own: the
// master collects both maps, assigns the cards and sends each boss its map; each boss answers the
// request, applies its assignment and ends on the notice.
TEST_F(OhciBossesTest, TheMasterCollectsAssignsAndSendsBackEveryBosssMap) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB 3 hostC");
  VornSim::OhciCardSpec two;
  two.portCount = 2;
  card("hostA", 0xA0, two);
  card("hostA", 0xA1, two);
  card("hostB", 0xB0);
  card("hostC", 0xC0);
  ASSERT_GE(cable("hostA", 0, 0, "hostB", 0, 0), 0);
  ASSERT_GE(cable("hostA", 1, 0, "hostC", 0, 0), 0);
  const std::vector<uint8_t> list =
      guidList({{1, {{kGuidHi, 0xA0}, {kGuidHi, 0xA1}}}, {2, {{kGuidHi, 0xB0}}}, {3, {{kGuidHi, 0xC0}}}});
  // With the clock ten times faster, a limit of 30000 ms passes in about 3 s of real time.
  const std::vector<std::string> fast = {"scale", "10", "maxtime", "30000"};
  // The links are declared from both ends: node 1 sends to 2 and 3 and receives from 2, which the
  // other two bosses mirror in their own steps. The maps step comes last so that it prints the
  // final assignment.
  VornTest::ChildProcess& a = peer(
      "hostA", with(upToProbe(1, {"send", "2", "recv", "2", "send", "3"}, list, fast), {"collect", "distribute", "maps"}));
  VornTest::ChildProcess& b = peer("hostB", with(upToProbe(2, {"send", "1", "recv", "1"}, list, fast), {"answer", "maps"}));
  VornTest::ChildProcess& c = peer("hostC", with(upToProbe(3, {"recv", "1"}, list, fast), {"answer", "maps"}));
  go({&a, &b, &c});
  for (VornTest::ChildProcess* boss : {&a, &b, &c}) ASSERT_EQ(boss->wait(60s), 0) << boss->output();
  const std::string master = a.output();
  // The collect step stops at the first failure among InitBossInfo, GetAllLocalMaps and
  // AssignOhciCards, so result 0 vouches for all three.
  EXPECT_NE(master.find("step collect result 0 error 0"), std::string::npos) << master;
  EXPECT_NE(master.find("step distribute result 0 error 0"), std::string::npos) << master;
  EXPECT_NE(master.find("GetAllLocalMaps: (card # 0 ) got map from remote IP 127.0.0.2 GUID 0x0050f200000000b0:  1 cards, 1 subsys"),
            std::string::npos)
      << master;
  EXPECT_NE(master.find("GetAllLocalMaps: (card # 1 ) got map from remote IP 127.0.0.3 GUID 0x0050f200000000c0:  1 cards, 1 subsys"),
            std::string::npos)
      << master;
  EXPECT_NE(master.find("SendAllLocalMaps done"), std::string::npos) << master;
  // Node 1 sends to 2 and receives from it over its card 0, receives nothing from 3 but sends
  // to it over card 1.
  EXPECT_NE(master.find("conn 1 2 15 0 0 0 0\n"), std::string::npos) << master;
  // The numbers after conn are node, peer, flags, local send and receive card, remote send and
  // receive card. A link that only sends shows flags 5, one that only receives shows 10, and both
  // directions together give 15.
  EXPECT_NE(master.find("conn 1 3 5 1 0 0 0\n"), std::string::npos) << master;
  const std::string second = b.output();
  EXPECT_NE(second.find("ExchangeLocalMap: logical node 2 send to logical node 1 through card # 0"), std::string::npos) << second;
  EXPECT_NE(second.find("ExchangeLocalMap: logical node 2 recv from logical node 1 through card # 0"), std::string::npos) << second;
  EXPECT_NE(second.find("ExchangeLocalMap: received notification that all Local Maps are done"), std::string::npos) << second;
  EXPECT_NE(second.find("card 0 assigned 2 remote 2"), std::string::npos) << second;
  EXPECT_NE(second.find("conn 2 1 15 0 0 0 0\n"), std::string::npos) << second;
  const std::string third = c.output();
  EXPECT_NE(third.find("step answer result 0 error 0"), std::string::npos) << third;
  // The same link seen from node 3: it only receives, hence 10, and the final 1 is the master's
  // card 1 at the far end.
  EXPECT_NE(third.find("conn 3 1 10 0 0 0 1\n"), std::string::npos) << third;
}

// Hosts B and C both reach the master's one card (a bus of three): the notice goes out once on
// it, and each of the two waits takes one transmit completion there.
TEST_F(OhciBossesTest, TwoBossesBehindOneCardGetOneNoticeAndOneWaitPerStep) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB 3 hostC");
  VornSim::OhciCardState* master = card("hostA", 0xA0);
  card("hostB", 0xB0);
  card("hostC", 0xC0);
  ASSERT_GE(cable("hostA", 0, 0, "hostB", 0, 0), 0);
  ASSERT_GE(cable("hostA", 0, 1, "hostC", 0, 0), 0);
  const std::vector<uint8_t> list = guidList({{1, {{kGuidHi, 0xA0}}}, {2, {{kGuidHi, 0xB0}}}, {3, {{kGuidHi, 0xC0}}}});
  const std::vector<std::string> fast = {"scale", "10", "maxtime", "30000"};
  // The two state steps bracket distribute, so the completions taken while collecting are already
  // in the first reading.
  VornTest::ChildProcess& a = peer("hostA", with(upToProbe(1, {"send", "2", "send", "3"}, list, fast),
                                                 {"collect", "state", "distribute", "state", "maps"}));
  VornTest::ChildProcess& b = peer("hostB", with(upToProbe(2, {"recv", "1"}, list, fast), {"answer"}));
  VornTest::ChildProcess& c = peer("hostC", with(upToProbe(3, {"recv", "1"}, list, fast), {"answer"}));
  go({&a, &b, &c});
  for (VornTest::ChildProcess* boss : {&a, &b, &c}) ASSERT_EQ(boss->wait(60s), 0) << boss->output();
  const std::string out = a.output();
  std::smatch before, after;
  const std::regex state("card 0 requests [0-9]+ free [0-9]+ txseen ([0-9]+)\n");
  ASSERT_TRUE(std::regex_search(out, before, state)) << out;
  // The second search runs on the text behind the first match. The suffix needs a named string
  // because the match results hold iterators into the text searched.
  const std::string rest = before.suffix();
  ASSERT_TRUE(std::regex_search(rest, after, state)) << out;
  // One completion for the maps and one for the notice; a wait per boss in both steps would give
  // 4.
  EXPECT_EQ(std::stoi(after[1]) - std::stoi(before[1]), 2) << out;
  // Read from the simulated card itself, so it counts the broadcasts of the whole run and not only
  // those the boss logged.
  EXPECT_EQ(master->broadcastsSent, 1u);
  EXPECT_NE(out.find("conn 1 2 5 0 0 0 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("conn 1 3 5 0 0 0 0\n"), std::string::npos) << out;
  for (VornTest::ChildProcess* boss : {&b, &c}) {
    EXPECT_NE(boss->output().find("received notification that all Local Maps are done"), std::string::npos) << boss->output();
  }
}

// A notice that reaches a boss before its map does not end the exchange: the map is applied first.
TEST_F(OhciBossesTest, ANoticeBeforeTheMapEndsTheExchangeOnlyOnceTheMapIsApplied) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB");
  VornSim::OhciCardState* masterCard = card("hostA", 0xA0);
  VornSim::OhciCardState* bossCard = card("hostB", 0xB0);
  ASSERT_GE(cable("hostA", 0, 0, "hostB", 0, 0), 0);
  const std::vector<uint8_t> list = guidList({{1, {{kGuidHi, 0xA0}}}, {2, {{kGuidHi, 0xB0}}}});
  const std::string later = mRoot.file("distribute");
  VornTest::ChildProcess& a = peer("hostA", with(upToProbe(1, {"send", "2"}, list, {"scale", "10"}),
                                                 {"collect", "wait-file", later, "distribute"}));
  // No scale is given for this boss: its 30 s limit runs in real time and outlasts the pause
  // below.
  VornTest::ChildProcess& b = peer("hostB", with(upToProbe(2, {"recv", "1"}, list, {"maxtime", "30000"}), {"answer", "maps"}));
  go({&a, &b});
  ASSERT_TRUE(a.waitForOutput("step collect result 0", 30s)) << a.output();
  const uint32_t notice[3] = {0xCAFEBABE, 0, 0};
  // The low six bits of the node ID register are the card's physical ID on the bus, so the
  // injected write carries the master as its sender. The register offset is in bytes and regs
  // holds 32-bit words, hence the division by 4.
  ASSERT_TRUE(VornSim::injectBlockWrite(*mWorld, bossCard, masterCard->regs[OHCI_NODE_ID / 4] & 0x3F, notice, 12));
  ASSERT_TRUE(b.waitForOutput("LOCAL_MAPS_DONE", 10s)) << b.output();
  // Leaves the boss time to end wrongly; the check after it waits 0 ms and so looks only at what
  // has been printed by then.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(b.waitForOutput("step answer", 0ms)) << "the exchange ended on the early notice\n" << b.output();
  std::ofstream(later) << "go";
  ASSERT_EQ(b.wait(30s), 0);
  ASSERT_EQ(a.wait(30s), 0);
  const std::string out = b.output();
  const size_t notice1 = out.find("LOCAL_MAPS_DONE"), map = out.find("got map from master"),
               end = out.find("received notification that all Local Maps are done");
  // npos is the largest size_t, so without these two checks a missing message would satisfy the
  // order comparisons below. The early notice needs none, since its output was already waited for.
  ASSERT_NE(map, std::string::npos) << out;
  ASSERT_NE(end, std::string::npos) << out;
  EXPECT_LT(notice1, map);
  EXPECT_LT(map, end);
  EXPECT_NE(out.find("step answer result 0 error 0"), std::string::npos) << out;
  EXPECT_NE(out.find("conn 2 1 10 0 0 0 0\n"), std::string::npos) << out;
}

// The cable goes once the boss waits for the master: the master gives up after its 75 passes, the
// boss after its time limit, and neither leaves a request or a send buffer on its card.
TEST_F(OhciBossesTest, AnUnpluggedCableFailsBothSidesAndLeavesNothingOnTheCards) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB");
  card("hostA", 0xA0);
  card("hostB", 0xB0);
  const int joined = cable("hostA", 0, 0, "hostB", 0, 0);
  ASSERT_GE(joined, 0);
  const std::vector<uint8_t> list = guidList({{1, {{kGuidHi, 0xA0}}}, {2, {{kGuidHi, 0xB0}}}});
  const std::string unplugged = mRoot.file("unplugged");
  // The first state step records the card before any exchange, as the reference for the second.
  // Collect starts only after the cable is gone.
  VornTest::ChildProcess& a = peer("hostA", with(upToProbe(1, {"send", "2"}, list, {"scale", "20"}),
                                                 {"state", "wait-file", unplugged, "collect", "state"}));
  VornTest::ChildProcess& b =
      peer("hostB", with(upToProbe(2, {"recv", "1"}, list, {"maxtime", "3000"}), {"state", "answer", "state"}));
  go({&a, &b});
  // This message shows that the boss has posted its receive request, so the unplugging hits a
  // request that must later be withdrawn.
  ASSERT_TRUE(b.waitForOutput("added recv request for card with GUID 0x0050f200000000a0", 30s)) << b.output();
  VornSim::unplugCable(*mWorld, joined);
  std::ofstream(unplugged) << "go";
  ASSERT_EQ(a.wait(60s), 0);
  ASSERT_EQ(b.wait(60s), 0);
  EXPECT_NE(a.output().find("Couldn't get all local maps from OHCI hosts"), std::string::npos) << a.output();
  EXPECT_NE(a.output().find("step collect result 22 error 32"), std::string::npos) << a.output();
  // One request per pass: the master has a single card to ask through.
  EXPECT_EQ(occurrences(a.output(), "GetAllLocalMaps: sending request through local card # 0"), 75u);
  EXPECT_NE(b.output().find("Cannot communicate with all OHCI cards."), std::string::npos) << b.output();
  EXPECT_NE(b.output().find("step answer result 11 error 31"), std::string::npos) << b.output();
  for (VornTest::ChildProcess* boss : {&a, &b}) {
    std::smatch before, after;
    const std::regex state("card 0 requests ([0-9]+) free ([0-9]+) ");
    const std::string out = boss->output();
    ASSERT_TRUE(std::regex_search(out, before, state)) << out;
    const std::string rest = before.suffix();
    ASSERT_TRUE(std::regex_search(rest, after, state)) << out;
    // Group 1 is the number of remote entries that still hold a request, group 2 the free
    // descriptor bytes. The free bytes are compared with the first reading because the pool's size
    // is not fixed here.
    EXPECT_EQ(after[1], "0") << out;
    EXPECT_EQ(after[2], before[2]) << out;
  }
}

// Six subsystems on host B make a subsystem part of 1 + 387 x 6 = 2323 bytes: above the default
// transfer size the boss refuses to send it; with OHCI_MAX_REC_BYTES of 4096 everywhere it goes.
TEST_F(OhciBossesTest, AMapAboveTheTransferSizeIsRefusedBeforeItIsSent) {
  // Nodes 2 to 7 all live on host B, which gives its map six records although only node 2 runs as
  // a process.
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB 3 hostB 4 hostB 5 hostB 6 hostB 7 hostB");
  card("hostA", 0xA0);
  card("hostB", 0xB0);
  ASSERT_GE(cable("hostA", 0, 0, "hostB", 0, 0), 0);
  const std::vector<uint8_t> list = guidList({{1, {{kGuidHi, 0xA0}}}, {2, {{kGuidHi, 0xB0}}}});
  for (const char* bytes : {"", "4096"}) {
    SCOPED_TRACE(bytes);
    const std::map<std::string, std::string> size = {{"OHCI_MAX_REC_BYTES", bytes}};
    // Both bosses get the same environment, since the limit has to be raised on every host for the
    // larger packet to pass.
    VornTest::ChildProcess& a = peer("hostA", with(upToProbe(1, {"send", "2"}, list, {"scale", "20"}), {"collect", "distribute"}), size);
    VornTest::ChildProcess& b = peer("hostB", with(upToProbe(2, {"recv", "1"}, list, {"maxtime", "20000"}), {"answer"}), size);
    go({&a, &b});
    // The boss that refuses ends at once, while the master still has to run through its passes; it
    // is waited for separately in each branch.
    ASSERT_EQ(b.wait(60s), 0);
    if (bytes[0] == '\0') {
      // 2352 is the card part of 29 bytes plus the 2323 bytes of the subsystem part: above 2048,
      // below 4096.
      EXPECT_NE(b.output().find("SendOneLocalMap: (card # 0) the local map (2352 bytes) is larger than the card's "
                                "transfer size (2048 bytes): set OHCI_MAX_REC_BYTES to at least 2352 on every host"),
                std::string::npos)
          << b.output();
      EXPECT_NE(b.output().find("step answer result 5 error 32"), std::string::npos) << b.output();
      ASSERT_EQ(a.wait(60s), 0) << a.output();  // after its passes: a killed process would keep its card
      EXPECT_NE(a.output().find("step collect result 22 error 32"), std::string::npos) << a.output();
    } else {
      ASSERT_EQ(a.wait(60s), 0);
      EXPECT_NE(a.output().find("got map from remote IP 127.0.0.2 GUID 0x0050f200000000b0:  1 cards, 6 subsys"),
                std::string::npos)
          << a.output();
      EXPECT_NE(b.output().find("step answer result 0 error 0"), std::string::npos) << b.output();
    }
    // Lets go of this pass's processes before the next pass starts its own on the same hosts and
    // cards; a and b are not used after this.
    mPeers.clear();
  }
}

}  // namespace
