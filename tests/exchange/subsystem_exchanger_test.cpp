// The subsystem exchanger: its ids and the peer's name, the link-up of two managers of one
// process through a "subsystem" id, the directions of the client protocol, the buffers and the
// handles the two local-memory ends accept.
#include <gtest/gtest.h>

#include "exchange/modifiers/Modifiers.h"
#include "numeric/BitArray.h"
#include "tests/exchange/subsystem_pair.h"

namespace {

using ExchangeTest::idOf;
using ExchangeTest::text;

// The text a Guid gives when nothing was read into it. Rows of the decode table expect it where
// the id carries no Guid that is used.
const char* const kNil = "00000000-0000-0000-0000-000000000000";
// Written in upper case because toString() returns that form: the lower-case row of the decode
// table expects this same text back.
const char* const kGuid = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// ---- ids ----

struct DecodeCase {
  const char* name;
  std::vector<const char*> id;
  Status status;
  // The expected results below are checked for failing rows too, so a failed decode must leave the
  // type empty, the Guid nil and the mode UNKNOWN.
  const char* type;
  const char* guid;
  ThreadModes::Type mode;
};

// The items are, in order, type, host, core name, Guid and mode. Fewer than three fail, and the
// Guid and mode are taken only once there are five: with four items a valid Guid in the last place
// is still left out. Items past the fifth are ignored, and a mode spelled otherwise than the exact
// names becomes UNKNOWN without failing the decode.
TEST(ExchangerIds, DecodeFollowsTheCountRulesAndTheExactItemNames) {
  const DecodeCase cases[] = {
      {"two items", {"subsystem", "h:1"}, STATUS_FAILURE, "", kNil, ThreadModes::UNKNOWN},
      {"three", {"subsystem", "h:1", "core"}, STATUS_SUCCESS, "subsystem", kNil, ThreadModes::UNKNOWN},
      {"four ending with a Guid", {"subsystem", "h:1", "core", kGuid}, STATUS_SUCCESS, "subsystem", kNil,
       ThreadModes::UNKNOWN},
      {"five", {"subsystem", "h:1", "", kGuid, "UHP"}, STATUS_SUCCESS, "subsystem", kGuid, ThreadModes::UHP},
      {"five, nil Guid", {"slave", "h:1", "", kNil, "NON_UHP"}, STATUS_SUCCESS, "slave", kNil, ThreadModes::NON_UHP},
      {"lower-case Guid", {"subsystem", "h:1", "", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "UNKNOWN"}, STATUS_SUCCESS,
       "subsystem", kGuid, ThreadModes::UNKNOWN},
      {"mode not exact", {"subsystem", "h:1", "", kGuid, "uhp"}, STATUS_SUCCESS, "subsystem", kGuid,
       ThreadModes::UNKNOWN},
      {"six, the last ignored", {"subsystem", "h:1", "", kGuid, "NON_UHP", "x"}, STATUS_SUCCESS, "subsystem", kGuid,
       ThreadModes::NON_UHP},
  };
  for (const DecodeCase& row : cases) {
    Vorn::ExchangerId id;
    for (const char* item : row.id) id.pushBackItem(String(item));
    // Fresh outputs for each row, so a value left by an earlier row cannot satisfy a later one.
    // The host and core name are not compared.
    String type, host, core;
    Guid guid;
    ThreadModes mode(ThreadModes::UNKNOWN);
    EXPECT_EQ(decodeExchangerId(id, type, host, core, guid, mode), row.status) << row.name;
    EXPECT_EQ(text(type), row.type) << row.name;
    EXPECT_EQ(text(guid.toString()), row.guid) << row.name;
    EXPECT_EQ(mode, row.mode) << row.name;
  }
}

// An empty core name drops its whole path segment, leaving "root/sync_exchanger_manager" and not
// an empty part between two slashes.
TEST(ExchangerIds, PeerManagerNamesWithAndWithoutACoreName) {
  EXPECT_EQ(text(getRemoteManagerName(String("10.0.0.2:2525"), String("core"))),
            "10.0.0.2:2525/resources/root/core/sync_exchanger_manager");
  EXPECT_EQ(text(getRemoteManagerName(String("10.0.0.2:2525"), String())),
            "10.0.0.2:2525/resources/root/sync_exchanger_manager");
}

// ---- link-up ----

class SubsystemLink : public ::testing::Test {
 protected:
  // Sets up two managers in one process. The empty name makes mainCore the main one, and the other
  // is reached as "core". Their modes differ on purpose, so a link between them needs the two
  // mixed exchanger types and a mix-up of the sides shows.
  void SetUp() override {
    ASSERT_NE(scope.root(), nullptr);
    ASSERT_EQ(mainCore.initialize(&mainModel, ThreadMode(ThreadModes::NON_UHP), String()), STATUS_SUCCESS);
    ASSERT_EQ(core.initialize(&coreModel, ThreadMode(ThreadModes::UHP), String("core")), STATUS_SUCCESS);
  }
  SyncExchangerManager& mainManager() { return *mainCore.getSyncExchangerManager(); }
  SyncExchangerManager& coreManager() { return *core.getSyncExchangerManager(); }

  // The order of these members matters: they are destroyed in reverse, so both cores go before the
  // models whose addresses they were given, and the scope with the node root goes last.
  ExchangeTest::NodeRootScope scope;
  ExchangeTest::PointModel mainModel;
  ExchangeTest::PointModel coreModel;
  SimCore mainCore;
  SimCore core;
};

TEST_F(SubsystemLink, TheLocalIdOfAMainManagerHasAnEmptyCoreName) {
  const Vorn::ExchangerId id = buildLocalExchangerId(&mainManager(), String("subsystem"));
  ASSERT_EQ(id.getCount(), 3);
  EXPECT_EQ(text(id[0]), "subsystem");
  EXPECT_EQ(text(id[1]), "127.0.0.1:24680");
  EXPECT_EQ(text(id[2]), "");
}

// One call on the main manager builds both ends. The test then checks the types chosen, the id the
// request carried, the client's name and the shared records.
TEST_F(SubsystemLink, TheMasterAsksForTheOtherEndFindsItsClientAndTheRecordsEndUpCrossed) {
  auto* const master = dynamic_cast<LocalMemorySyncExchanger*>(ExchangeTest::linkToCore(mainManager()));
  ASSERT_NE(master, nullptr);
  // This side NON_UHP, the peer UHP (asked, since the configuration's id names no mode).
  EXPECT_NE(dynamic_cast<LocalMemoryExchanger<LocalMemoryExchangerNonUhpToUhp>*>(master), nullptr);
  // Nothing here asked the core's manager for an exchanger; this one exists because the master
  // requested it during its own link-up.
  auto* const slave = dynamic_cast<LocalMemorySyncExchanger*>(ExchangeTest::onlyExchanger(coreManager()));
  ASSERT_NE(slave, nullptr);
  EXPECT_NE(dynamic_cast<LocalMemoryExchanger<LocalMemoryExchangerUhpToNonUhp>*>(slave), nullptr);
  // The five items: this side's type, owner and core name, the client's Guid, this side's mode.
  ASSERT_EQ(slave->id.getCount(), 5);
  EXPECT_EQ(text(slave->id[0]), "subsystem");
  EXPECT_EQ(text(slave->id[1]), "127.0.0.1:24680");
  EXPECT_EQ(text(slave->id[2]), "");
  // The Guid is not known beforehand, so only its form is checked; its text then serves to build
  // the expected client name below.
  EXPECT_TRUE(Guid(slave->id[3]).isWellFormed());
  EXPECT_EQ(text(slave->id[4]), "NON_UHP");
  // The client, published under the core's manager by the Guid, is the master's peer.
  ASSERT_NE(slave->mClient, nullptr);
  const std::string clientName = text(coreManager().name.getFullName()) + "/" + text(slave->id[3]);
  EXPECT_EQ(text(slave->mClient->name.getFullName()), clientName);
  ASSERT_TRUE(static_cast<bool>(master->mRemoteClient));
  // Comparing addresses shows that the master reached the very client object the slave owns,
  // within the process. The next two checks show that a client belongs to the slave end and a
  // remote client to the master end.
  EXPECT_EQ(master->mRemoteClient.ptrInterface->getLocalReference(), slave->mClient);
  EXPECT_EQ(master->mClient, nullptr);
  EXPECT_FALSE(static_cast<bool>(slave->mRemoteClient));
  ASSERT_NE(master->mSyncLocal, nullptr);
  // What is local to one end is remote to the other. The check that the two records differ is
  // needed as well: if both ends used a single record, the two equalities would still hold.
  EXPECT_EQ(master->mSyncLocal, slave->mSyncRemote);
  EXPECT_EQ(master->mSyncRemote, slave->mSyncLocal);
  EXPECT_NE(master->mSyncLocal, master->mSyncRemote);
  EXPECT_EQ(master->getSide(), 0);
  EXPECT_EQ(slave->getSide(), 1);
}

TEST_F(SubsystemLink, APeerThatCannotFindTheMasterFailsTheLinkAndTheMasterIsDeleted) {
  // A manager outside the tree: the peer cannot address it by its (empty) owner name.
  SyncExchangerManager loose;
  // The mode is a known one, so the refusal below cannot come from the mode check that the next
  // test covers.
  loose.initialize(SyncExchangerManager::GetDataPointFcn(), SyncExchangerManager::ConnectionRegistrationFcn(),
                   ThreadMode(ThreadModes::NON_UHP), String());
  Vorn::ExchangerId id = idOf({"subsystem", "127.0.0.1:24680", "core"});
  SyncExchangerAbstractFactory* const factory = SyncExchangerManager::getSyncExchangerFactory(id);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->create(&loose, id), nullptr);
  // The peer made nothing either.
  EXPECT_EQ(coreManager().syncExchangers.getCount(), 0);
}

// Four causes in turn: an id too short to decode, a core name nobody has, a peer whose mode is
// UNKNOWN, and an asking manager whose own mode is UNKNOWN.
TEST_F(SubsystemLink, NoExchangerForAnUnknownPeerOrAnUnknownMode) {
  // The factory is found by the type alone, so one item is enough here, while create() needs an id
  // that decodes, with at least three.
  SyncExchangerAbstractFactory* const factory = SyncExchangerManager::getSyncExchangerFactory(idOf({"subsystem"}));
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->create(&mainManager(), idOf({"subsystem", "127.0.0.1:24680"})), nullptr);
  EXPECT_EQ(factory->create(&mainManager(), idOf({"subsystem", "127.0.0.1:24680", "absent"})), nullptr);
  SimCore unknown;
  // This core exists and can be found by name, which leaves its mode as the only reason for the
  // refusal.
  ASSERT_EQ(unknown.initialize(nullptr, ThreadMode(ThreadModes::UNKNOWN), String("other")), STATUS_SUCCESS);
  EXPECT_EQ(factory->create(&mainManager(), idOf({"subsystem", "127.0.0.1:24680", "other"})), nullptr);
  EXPECT_EQ(factory->create(unknown.getSyncExchangerManager(), idOf({"subsystem", "127.0.0.1:24680", "core"})), nullptr);
  EXPECT_EQ(coreManager().syncExchangers.getCount(), 0);
}

// The count and the mode are right, so only the fourth item can cause the failure. That item
// becomes the last part of the client's node name, so it has to be a real Guid before a client is
// made.
TEST_F(SubsystemLink, ARequestWithAGuidThatIsNoGuidMakesNoClient) {
  EXPECT_EQ(coreManager().requestSyncExchanger(idOf({"subsystem", "127.0.0.1:24680", "", "../x", "NON_UHP"})),
            STATUS_FAILURE);
  EXPECT_EQ(coreManager().syncExchangers.getCount(), 0);
}

// ---- the protocol ----

TEST_F(SubsystemLink, TheClientCallsTakeTheDirectionsOfBothRegistrationsAndTheSlaveConnectsWithACopy) {
  mainModel.values = {{"m_in", 0.0}, {"m_out", 0.0}};
  coreModel.values = {{"s_out", 0.0}, {"s_in", 0.0}};
  const Vorn::SharedPtr<Vorn::DataPoint::ExtraData> extra(new Vorn::DataPoint::ExtraData());
  coreModel.extras["s_out"] = extra;
  auto* const master = dynamic_cast<SubSystemExchanger*>(ExchangeTest::linkToCore(mainManager()));
  ASSERT_NE(master, nullptr);
  auto* const slave = dynamic_cast<SubSystemExchanger*>(ExchangeTest::onlyExchanger(coreManager()));
  ASSERT_NE(slave, nullptr);
  (void)coreModel.takeLookups();

  // An input of the master: the slave's point is asked "getDataPoint" with INPUT, the rest with
  // OUTPUT, its own direction. The extra data comes by pointer.
  const Vorn::DataPoint::QueryResult query = master->getDataPoint(String("s_out"), Vorn::InOrOut::OUTPUT);
  EXPECT_EQ(query.instance.instance, static_cast<void*>(master));
  EXPECT_EQ(query.instance.descriptor, DescriptorHelper<double>::getDescriptor());
  EXPECT_EQ(query.numDataPoint, 1);
  EXPECT_EQ(query.instanceExtraData.get(), extra.get());
  // takeLookups() also empties the log, so each expected list holds just the lookups since the
  // previous call.
  EXPECT_EQ(coreModel.takeLookups(), (std::vector<std::string>{"s_out in", "s_out out"}));
  // The master's input is fed by the slave's output, so one registration adds a connection to the
  // master's input group and one to the slave's output group. The lookups start with the same two
  // as the query above, followed by two more in the slave point's own direction.
  ASSERT_EQ(mainManager().registerConnection(String("m_in"), master->id, String("s_out"), Vorn::InOrOut::INPUT),
            STATUS_SUCCESS);
  EXPECT_EQ(coreModel.takeLookups(), (std::vector<std::string>{"s_out in", "s_out out", "s_out out", "s_out out"}));
  EXPECT_EQ(master->mMainInputGroup.mConnectionsCount, 1);
  EXPECT_EQ(slave->mMainOutputGroup.mConnectionsCount, 1);
  // The mirror case: every direction is swapped, so the slave's point is first asked as an output
  // and then three times as an input.
  ASSERT_EQ(mainManager().registerConnection(String("m_out"), master->id, String("s_in"), Vorn::InOrOut::OUTPUT),
            STATUS_SUCCESS);
  EXPECT_EQ(coreModel.takeLookups(), (std::vector<std::string>{"s_in out", "s_in in", "s_in in", "s_in in"}));
  EXPECT_EQ(master->mMainOutputGroup.mConnectionsCount, 1);
  EXPECT_EQ(slave->mMainInputGroup.mConnectionsCount, 1);
  // Neither registration may land in a default group; a sum of 0 covers both counts.
  EXPECT_EQ(master->mDefaultInputGroup.mConnectionsCount + master->mDefaultOutputGroup.mConnectionsCount, 0);
  // The core's manager holds one connection of each kind, s_in as input and s_out as output,
  // although the test registered them only through the main manager.
  EXPECT_EQ(coreManager().mInputConnections.getCount(), 1);
  EXPECT_EQ(coreManager().mOutputConnections.getCount(), 1);

  // A point the slave does not know: the empty result, nothing made.
  EXPECT_FALSE(master->getDataPoint(String("absent"), Vorn::InOrOut::OUTPUT).hasData());
  EXPECT_EQ(mainManager().registerConnection(String("m_in"), master->id, String("absent"), Vorn::InOrOut::INPUT),
            STATUS_FAILURE);

  // The slave end answers nothing and calls nobody.
  (void)coreModel.takeLookups();
  EXPECT_FALSE(slave->getDataPoint(String("s_out"), Vorn::InOrOut::OUTPUT).hasData());
  double local = 0.0;
  // A complete process point and the query the master answered earlier are passed in, so the null
  // result comes from this being the slave end and not from poor arguments.
  const Vorn::ConnectionPoint process(DataPointInfo(String("x")), ExchangeTest::pointOver(&local, 1));
  const Vorn::Modifiers::None none;
  EXPECT_EQ(slave->executeCreateConnection(process, DataPointInfo(String("s_out")), query, Vorn::InOrOut::INPUT, none),
            nullptr);
  EXPECT_TRUE(coreModel.takeLookups().empty());
}

TEST_F(SubsystemLink, APlainClientRefusesEveryRegistration) {
  coreModel.values = {{"s_in", 0.0}};
  SubSystemExchanger::Client client;
  // linkToCore() returns the end made for the main manager; here it serves only as the exchanger
  // the client is initialized with.
  auto* const slaveSide = dynamic_cast<SubSystemExchanger*>(ExchangeTest::linkToCore(mainManager()));
  ASSERT_NE(slaveSide, nullptr);
  client.initialize(&coreManager(), slaveSide);
  List<String> data;
  // "0" has the form getBufferData() writes for a first buffer, so the refusal is not due to
  // malformed connection data.
  data.pushBackItem(String("0"));
  EXPECT_EQ(client.registerDataPoint(String("s_in"), Vorn::InOrOut::INPUT, data), STATUS_FAILURE);
  // Validation succeeds for the same point and direction, which shows that the point is known and
  // that only registration is refused.
  EXPECT_EQ(client.validateDataPoint(String("s_in"), Vorn::InOrOut::INPUT), STATUS_SUCCESS);
  // A direction that is neither 0 nor 1 is refused.
  EXPECT_EQ(client.validateDataPoint(String("s_in"), 7), STATUS_FAILURE);
}

// An end whose peer is reached by name only: the extra data comes as JSON text.
class TextPeer : public SubSystemExchanger {
 public:
  TextPeer() : SubSystemExchanger(idOf({"subsystem"})) {}
  // The overrides simply fail, since the test uses this class for getRemoteExtraData() alone.
  Status connect(SyncExchangerManager*, const ObjectRef&, const Vorn::ExchangerId&) override { return STATUS_FAILURE; }
  Status activate(SyncExchangerManager*, const Guid&) override { return STATUS_FAILURE; }
  Status getBufferData(const Descriptor*, int, Instance&, List<String>&) override { return STATUS_FAILURE; }
};

class BitsModel : public Sim::Model {
 public:
  Vorn::DataPoint::QueryResult getDataPoint(const String& id, Vorn::InOrOut::Type) override {
    // Four bits starting at bit 3 cover bits 3 to 6, the range the test expects to read back. The
    // width of 16 is that of the U16 word.
    if (text(id) == "bits") return BitArray::getDataPoint(word, 4, 3);
    if (text(id) == "plain") return ExchangeTest::pointOver(&plain, 1);
    return Vorn::DataPoint::QueryResult();
  }
  U16 word = 0;
  double plain = 0.0;
};

TEST(SubsystemExtraData, APeerOutsideTheProcessSendsItsExtraDataAsJsonText) {
  ExchangeTest::NodeRootScope scope;
  BitsModel model;
  SimCore peer;
  ASSERT_EQ(peer.initialize(&model, ThreadMode(ThreadModes::NON_UHP), String("peer")), STATUS_SUCCESS);
  SubSystemExchanger::Client client;
  client.initialize(peer.getSyncExchangerManager(), nullptr);
  TextPeer end;
  Vorn::SharedPtr<Vorn::DataPoint::ExtraData> extra;
  // Without a remote client the call fails. This differs from a peer that answers but has no extra
  // data, which is a success with a null pointer, as the loop below checks.
  EXPECT_EQ(end.getRemoteExtraData(String("bits"), Vorn::InOrOut::OUTPUT, extra), STATUS_FAILURE);
  end.mRemoteClient = ObjectPtr(&client);
  ASSERT_EQ(end.getRemoteExtraData(String("bits"), Vorn::InOrOut::OUTPUT, extra), STATUS_SUCCESS);
  // The object was rebuilt from text, so it is compared by its values. Between two ends in one
  // process the original pointer itself is handed over.
  const auto* const bits = dynamic_cast<const BaseBitArrayExtraData*>(extra.get());
  ASSERT_NE(bits, nullptr);
  int first = 0, last = 0, width = 0;
  bits->getRange(first, last, width);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 6);
  EXPECT_EQ(width, 16);
  // A point without extra data, and one that does not exist: 0, nothing.
  for (const char* id : {"plain", "absent"}) {
    Vorn::SharedPtr<Vorn::DataPoint::ExtraData> none;
    EXPECT_EQ(end.getRemoteExtraData(String(id), Vorn::InOrOut::OUTPUT, none), STATUS_SUCCESS) << id;
    EXPECT_EQ(none.get(), nullptr) << id;
  }
  // The client is a local object of this test, so the link to it is dropped while both are still
  // alive.
  end.mRemoteClient = ObjectPtr();
}

// ---- buffers and handles ----

TEST_F(SubsystemLink, BuffersPackByThePageRuleAndNameThemselvesByIndex) {
  auto* const master = dynamic_cast<BaseLocalMemoryExchanger*>(ExchangeTest::linkToCore(mainManager()));
  ASSERT_NE(master, nullptr);
  auto* const slave = dynamic_cast<BaseLocalMemoryExchanger*>(ExchangeTest::onlyExchanger(coreManager()));
  ASSERT_NE(slave, nullptr);
  // The master hands out buffers under an index, and this client on the slave's side turns the
  // index back into an address. Both must agree for the data to meet.
  auto* const client = dynamic_cast<BaseLocalMemoryExchanger::ExchangerClient*>(slave->mClient);
  ASSERT_NE(client, nullptr);
  const Descriptor* const u8 = DescriptorHelper<U8>::getDescriptor();
  const Descriptor* const f64 = DescriptorHelper<double>::getDescriptor();
  Instance buffer;
  List<String> data;
  data.pushBackItem(String("a"));
  data.pushBackItem(String("b"));
  data.pushBackItem(String("c"));
  // 4096 one-byte items fill the first page exactly. The list goes in with three items and comes
  // out with one, the buffer's index, so old contents are replaced and not appended to.
  ASSERT_EQ(master->getBufferData(u8, 4096, buffer, data), STATUS_SUCCESS);
  ASSERT_EQ(data.getCount(), 1);
  EXPECT_EQ(text(data[0]), "0");
  EXPECT_EQ(client->getExchangedDataPoint(data), buffer.instance);
  EXPECT_EQ(master->mExchangedData.mPages.getCount(), 1);
  // A single byte more no longer fits the full page, so a second page is opened and the buffer
  // lies at its start. The index counts buffers, not pages, though the two are equal here.
  ASSERT_EQ(master->getBufferData(u8, 1, buffer, data), STATUS_SUCCESS);
  EXPECT_EQ(text(data[0]), "1");
  EXPECT_EQ(master->mExchangedData.mPages.getCount(), 2);
  EXPECT_EQ(buffer.instance, master->mExchangedData.mPages[1]);
  // 513 doubles pass a page: refused, the connection data left as it was.
  EXPECT_EQ(master->getBufferData(f64, 513, buffer, data), STATUS_FAILURE);
  EXPECT_EQ(text(data[0]), "1");
  EXPECT_EQ(master->mExchangedData.mPages.getCount(), 2);
  // Only the slave's own buffers, by an index in decimal digits, one item.
  for (const char* bad : {"2", "-1", " 1", "1x", "", "99999999999"}) {
    List<String> one;
    one.pushBackItem(String(bad));
    // "2" is the first index past the two buffers made so far, and "99999999999" does not fit in
    // 32 bits. The others are not plain digits from end to end.
    EXPECT_EQ(client->getExchangedDataPoint(one), nullptr) << bad;
  }
  EXPECT_EQ(client->getExchangedDataPoint(List<String>()), nullptr);
  List<String> two;
  two.pushBackItem(String("0"));
  two.pushBackItem(String("1"));
  // Both indexes are valid on their own; the count of items alone makes this fail.
  EXPECT_EQ(client->getExchangedDataPoint(two), nullptr);
  // A slave reserves nothing.
  EXPECT_EQ(slave->getBufferData(u8, 1, buffer, data), STATUS_FAILURE);
}

TEST(LocalMemoryHandles, LinkTakesOnlyTheTwoRecordsOfItsOwnFreshPairInOrder) {
  LocalMemoryExchangerNonUhpToNonUhp master(idOf({"subsystem"}));
  LocalMemoryExchangerNonUhpToNonUhp other(idOf({"subsystem"}));
  ASSERT_EQ(master.initializeExchanger(), STATUS_SUCCESS);
  ASSERT_EQ(other.initializeExchanger(), STATUS_SUCCESS);
  // The link data are two numbers, one for each record of the pair, and a slave must pass them on
  // in the order they were given.
  List<U32> mine, foreign;
  master.getLinkData(mine);
  other.getLinkData(foreign);
  ASSERT_EQ(mine.getCount(), 2);
  auto listOf = [](std::initializer_list<U32> items) {
    List<U32> list;
    for (U32 item : items) list.pushBackItem(item);
    return list;
  };
  // Kept outside the block below so that the handles outlive the exchanger they came from.
  Integer stalePair = -1;
  U32 stale0 = 0, stale1 = 0;
  {
    LocalMemoryExchangerUhpToUhp gone(idOf({"subsystem"}));
    ASSERT_EQ(gone.initializeExchanger(), STATUS_SUCCESS);
    stalePair = gone.getPairIndex();
    List<U32> goneData;
    gone.getLinkData(goneData);
    stale0 = goneData[0];
    stale1 = goneData[1];
  }
  // Confirms that the exchanger really held a pair, so the "stale" row tests handles that were
  // once good.
  ASSERT_GE(stalePair, 0);
  const struct {
    const char* name;
    List<U32> args;
  } refused[] = {
      {"none", List<U32>()},
      {"one", listOf({mine[0]})},
      {"three", listOf({mine[0], mine[1], mine[1]})},
      {"swapped", listOf({mine[1], mine[0]})},
      {"the master's twice", listOf({mine[0], mine[0]})},
      {"mixed pairs", listOf({mine[0], foreign[1]})},
      {"stale", listOf({stale0, stale1})},
      {"out of range", listOf({0x7FFEu << 0, 0x7FFFu})},
  };
  // One slave goes through all the rows. A refusal must leave it unlinked, with mSyncLocal still
  // null, and able to link afterwards, which the successful call after the loop relies on.
  LocalMemoryExchangerNonUhpToNonUhp slave(idOf({"subsystem"}));
  for (const auto& row : refused) {
    EXPECT_EQ(slave.linkToMaster(row.args), STATUS_FAILURE) << row.name;
    EXPECT_EQ(slave.mSyncLocal, nullptr) << row.name;
  }
  EXPECT_EQ(slave.linkToMaster(mine), STATUS_SUCCESS);
  EXPECT_EQ(slave.mSyncLocal, master.mSyncRemote);
  EXPECT_EQ(slave.mSyncRemote, master.mSyncLocal);
  // A pair takes one slave.
  LocalMemoryExchangerNonUhpToNonUhp second(idOf({"subsystem"}));
  // These are the same handles that worked a moment ago, so the refusal can come only from the
  // pair being taken already.
  EXPECT_EQ(second.linkToMaster(mine), STATUS_FAILURE);
}

}  // namespace
