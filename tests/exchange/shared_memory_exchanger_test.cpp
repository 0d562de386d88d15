// The shared-memory exchangers in one process: the flag words and named events at link-up and
// after each handshake step, the packing of items into pages and the slave's page cache, the
// refusal of malformed or hostile link and connection data, the selector's choice of variant,
// and the names left in /dev/shm.
#include <gtest/gtest.h>

#include <cstring>

#include "exchange/exchangers/subsystem/SubSystemExchangerFactory.h"
#include "platform/base/Memory.h"
#include "tests/exchange/elsewhere_manager.h"
#include "tests/exchange/shm_pair.h"
#include "tests/support/death_support.h"
#include "tests/support/test_support.h"

namespace {

using ShmTest::anId;
using ShmTest::DirectPair;
using ShmTest::guids;
using ShmTest::SegmentView;
using ShmTest::texts;
using ShmTest::typeOf;

typedef std::vector<int> Words;

std::string str(const String& s) { return ExchangeTest::text(s); }

// ---- segment and events ----

template <class Master, class Slave>
void checkSegmentStates(const char* name) {
  // Everything below runs in one thread, so each wait must find its flag already set by an earlier
  // call. Moving a wait ahead of the matching ready call would leave nobody to set the flag.
  SCOPED_TRACE(name);
  DirectPair<Master, Slave> pair;
  ASSERT_TRUE(pair.linked);
  ASSERT_EQ(pair.linkData.getCount(), 1);
  // This variant links with a single Guid, because one segment carries the flags of both
  // directions. The view opens that segment by its Guid and so reads the words without going
  // through either exchanger.
  SegmentView segment(pair.linkData[0]);
  ASSERT_TRUE(segment.open());
  // Master ready, master available, slave ready, slave available: the slave wrote nothing.
  EXPECT_EQ(segment.words(), (Words{0, 1, 0, 1}));
  EXPECT_TRUE(segment.paddingClear());
  // One step of the master's direction, state by state.
  pair.master.waitUntilSendDone(nullptr);
  // The wait does more than look: it claims the slot by clearing the available word. While the
  // master writes, neither flag of its direction is set, so neither side can start on the slot a
  // second time.
  EXPECT_EQ(segment.words(), (Words{0, 0, 0, 1})) << "writing";
  pair.master.readyToSend(nullptr);
  EXPECT_EQ(segment.words(), (Words{1, 0, 0, 1})) << "ready";
  pair.end.slave.waitUntilReceiveDone(nullptr);
  // The receiver's wait clears the ready word in the same way, so one send can be received only
  // once. The available word stays 0 until the slave is done reading.
  EXPECT_EQ(segment.words(), (Words{0, 0, 0, 1})) << "reading";
  pair.end.slave.readyToReceive(nullptr);
  EXPECT_EQ(segment.words(), (Words{0, 1, 0, 1})) << "free again";
  // And of the slave's.
  pair.end.slave.waitUntilSendDone(nullptr);
  pair.end.slave.readyToSend(nullptr);
  // Words 2 and 3 go through the same cycle with the roles swapped. Words 0 and 1 keep their free
  // state, which shows that the directions do not depend on each other.
  EXPECT_EQ(segment.words(), (Words{0, 1, 1, 0}));
  pair.master.waitUntilReceiveDone(nullptr);
  pair.master.readyToReceive(nullptr);
  EXPECT_EQ(segment.words(), (Words{0, 1, 0, 1}));
  // A receiver that hands the slot back before the sender asks: the send is free at once.
  EXPECT_TRUE(segment.paddingClear());
}

TEST(SharedMemorySegment, FlagWordsFollowTheStatesOfEachDirection) {
  // The arguments are master first, then slave, and the two must mirror each other: a UhpToNonUhp
  // master needs a NonUhpToUhp slave. These are the pairs with at least one UHP side; two non-UHP
  // sides use named events and are tested below.
  checkSegmentStates<SharedMemoryExchangerUhpToUhp, SharedMemoryExchangerUhpToUhp>("UhpToUhp");
  checkSegmentStates<SharedMemoryExchangerUhpToNonUhp, SharedMemoryExchangerNonUhpToUhp>("UhpToNonUhp");
  checkSegmentStates<SharedMemoryExchangerNonUhpToUhp, SharedMemoryExchangerUhpToNonUhp>("NonUhpToUhp");
}

// Whether the named event holds a signal (taken and given back).
bool signalled(const String& name) {
  // False covers two cases: an event that cannot be opened and one that holds no signal.
  NamedEventPosix event(name, false);
  if (!event.isValid()) return false;
  // A timeout of 0 polls instead of blocking. Success takes the signal, so it must be set again or
  // the check itself would change the state under test. The event is briefly empty in between, so
  // no other thread may be waiting on it.
  if (event.waitForSignal(0) != STATUS_SUCCESS) return false;
  event.setSignal();
  return true;
}

TEST(SharedMemoryEvents, TheMasterSignalsBothAvailableEventsAndTheSlaveCrossesTheIds) {
  typedef SharedMemoryExchangerNonUhpToNonUhp V;
  DirectPair<V, V> pair;
  ASSERT_TRUE(pair.linked);
  // Events need two Guids, one for each direction, and each Guid yields a ready and an available
  // name by suffix.
  ASSERT_EQ(pair.linkData.getCount(), 2);
  const Guid a = pair.linkData[0];
  const Guid b = pair.linkData[1];
  EXPECT_NE(a, b);
  EXPECT_EQ(pair.master.mSyncLocal.id, a);
  EXPECT_EQ(pair.master.mSyncRemote.id, b);
  EXPECT_EQ(str(V::dataReadyName(a)), str(a.toString()) + "__dataReady");
  EXPECT_EQ(str(V::dataAvailableName(b)), str(b.toString()) + "__dataAvailable");
  EXPECT_TRUE(signalled(V::dataAvailableName(a)));
  // Both available events start signalled, so the first send in either direction finds its slot
  // free. Both ready events start empty, since nothing has been sent.
  EXPECT_TRUE(signalled(V::dataAvailableName(b)));
  EXPECT_FALSE(signalled(V::dataReadyName(a)));
  EXPECT_FALSE(signalled(V::dataReadyName(b)));
  // The slave sends in the master's receiving direction.
  EXPECT_EQ(pair.end.slave.mSyncLocal.id, b);
  // Each side sends on its local id and receives on its remote one. The slave therefore takes the
  // master's pair in reverse; without the swap both would send on a and listen on b.
  EXPECT_EQ(pair.end.slave.mSyncRemote.id, a);
  pair.end.slave.waitUntilSendDone(nullptr);
  pair.end.slave.readyToSend(nullptr);
  EXPECT_TRUE(signalled(V::dataReadyName(b)));
  EXPECT_FALSE(signalled(V::dataReadyName(a)));
  pair.master.waitUntilReceiveDone(nullptr);
  EXPECT_FALSE(signalled(V::dataReadyName(b))) << "the wait took the signal";
  pair.master.readyToReceive(nullptr);
  // A direction that carried nothing keeps its link-up signals.
  EXPECT_TRUE(signalled(V::dataAvailableName(a)));
  // The available event of b was taken by the slave's wait before sending and is back only because
  // the master called readyToReceive.
  EXPECT_TRUE(signalled(V::dataAvailableName(b)));
}

TEST(SharedMemoryEventsDeath, AHandshakeBeforeTheLinkUpStopsTheProcess) {
  // The threadsafe style runs the test binary again for the child instead of continuing from a
  // bare fork, so threads already running in this process cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exchanger is built but never linked, so its sync ids are still null. Sending checks the
  // local id, and receiving, in the next case, the remote one.
  EXPECT_DEATH(VornTest::runReportingToStderr(
                   [] { SharedMemoryExchanger<SharedMemoryExchangerNonUhpToNonUhp>(anId()).readyToSend(nullptr); }),
               VornTest::assertionPattern("mSyncLocal.id"));
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 SharedMemoryExchanger<SharedMemoryExchangerNonUhpToNonUhp>(anId()).waitUntilReceiveDone(nullptr);
               }),
               VornTest::assertionPattern("mSyncRemote.id"));
}

// ---- pages ----

struct Reserved {
  // On success data holds two strings, the page's Guid and the byte offset in decimal, which is
  // what the slave needs to find the item. The address is the master's own view of the same bytes.
  Status status;
  List<String> data;
  void* address = nullptr;
};

template <class V>
Reserved reserve(SharedMemoryExchanger<V>& master, const Descriptor* type, int count) {
  Reserved r;
  Instance buffer;
  r.status = master.getBufferData(type, count, buffer, r.data);
  r.address = buffer.instance;
  return r;
}

TEST(SharedMemoryPages, ItemsPackBackToBackAndNeverCrossAPage) {
  typedef SharedMemoryExchangerUhpToUhp V;
  SharedMemoryExchanger<V> master(anId());
  // This step makes the first page; without it every reservation fails, as the end of the test
  // shows.
  ASSERT_TRUE(ShmTest::setUpMaster(master));
  // Without any item the first page is there.
  ASSERT_EQ(master.mExchangedData.mPages.size(), 1u);
  const std::string page1 = str(master.mExchangedData.mPages[0]->memory.mId.toString());
  const char* const base = static_cast<const char*>(master.mExchangedData.mPages[0]->memory.mBuffer);

  const Reserved a = reserve(master, typeOf<double>(), 1);
  const Reserved b = reserve(master, typeOf<float>(), 1);
  const Reserved c = reserve(master, typeOf<double>(), 1);
  for (const Reserved* r : {&a, &b, &c}) {
    ASSERT_EQ(r->status, STATUS_SUCCESS);
    ASSERT_EQ(r->data.getCount(), 2);
    EXPECT_EQ(str(r->data[0]), page1);
  }
  EXPECT_EQ(str(a.data[1]), "0");
  EXPECT_EQ(str(b.data[1]), "8");
  // Items are packed without alignment padding: 8 bytes of double and 4 of float put the second
  // double at 12, not at 16. Code that reads an item cannot assume natural alignment.
  EXPECT_EQ(str(c.data[1]), "12");
  EXPECT_EQ(a.address, base);
  EXPECT_EQ(c.address, base + 12);

  // 4076 bytes more end exactly at 4096: still the first page.
  const Reserved fill = reserve(master, typeOf<unsigned char>(), 4096 - 20);
  ASSERT_EQ(fill.status, STATUS_SUCCESS);
  EXPECT_EQ(str(fill.data[0]), page1);
  EXPECT_EQ(str(fill.data[1]), "20");
  // A page that is exactly full does not bring the next one into being; that waits for the next
  // reservation.
  EXPECT_EQ(master.mExchangedData.mPages.size(), 1u);
  // The next byte opens a new page.
  const Reserved next = reserve(master, typeOf<unsigned char>(), 1);
  ASSERT_EQ(next.status, STATUS_SUCCESS);
  ASSERT_EQ(master.mExchangedData.mPages.size(), 2u);
  const std::string page2 = str(master.mExchangedData.mPages[1]->memory.mId.toString());
  EXPECT_NE(page2, page1);
  EXPECT_EQ(str(next.data[0]), page2);
  EXPECT_EQ(str(next.data[1]), "0");
  // A whole page after it takes a page of its own; the rest of the left one is never used.
  const Reserved whole = reserve(master, typeOf<double>(), 512);
  ASSERT_EQ(whole.status, STATUS_SUCCESS);
  EXPECT_EQ(master.mExchangedData.mPages.size(), 3u);
  EXPECT_EQ(str(whole.data[1]), "0");
  // The single byte left the index at 1, and 1 + 512 * 8 = 4097 does not fit, so page three was
  // opened. The index counts within the newest page only, and 4096 means that page is full.
  EXPECT_EQ(master.mExchangedData.mCurrentIndex, 4096);

  // Refused sizes: nothing reserved, no page made, the connection data left alone.
  struct Refusal {
    const char* name;
    const Descriptor* type;
    int count;
  };
  // 513 doubles take 4104 bytes, more than any page holds, so opening a new page could not help.
  // The other rows have no positive size to reserve.
  for (const Refusal& row : {Refusal{"513 doubles", typeOf<double>(), 513}, Refusal{"no values", typeOf<double>(), 0},
                             Refusal{"a negative count", typeOf<double>(), -1}, Refusal{"no type", nullptr, 1}}) {
    List<String> kept = texts({"kept"});
    // The address 0x1 is only a marker and is never dereferenced. Finding it unchanged proves that
    // a refusal does not touch the caller's buffer.
    Instance buffer(reinterpret_cast<void*>(0x1), typeOf<int>());
    EXPECT_EQ(master.getBufferData(row.type, row.count, buffer, kept), STATUS_FAILURE) << row.name;
    EXPECT_EQ(kept.getCount(), 1) << row.name;
    EXPECT_EQ(buffer.instance, reinterpret_cast<void*>(0x1)) << row.name;
    EXPECT_EQ(master.mExchangedData.mPages.size(), 3u) << row.name;
  }
  // A side whose pages were never made reserves nothing.
  SharedMemoryExchanger<V> slave(anId());
  EXPECT_EQ(reserve(slave, typeOf<double>(), 1).status, STATUS_FAILURE);
}

TEST(SharedMemoryPages, TheSlaveMapsEachPageOnceAndSeesTheMastersBytes) {
  typedef SharedMemoryExchangerNonUhpToNonUhp V;
  DirectPair<V, V> pair;
  ASSERT_TRUE(pair.linked);
  const Reserved a = reserve(pair.master, typeOf<double>(), 1);
  const Reserved b = reserve(pair.master, typeOf<int>(), 1);
  // The double and the int fill bytes 0 to 11 of the first page, so 4096 bytes can only go on a
  // second one.
  const Reserved big = reserve(pair.master, typeOf<unsigned char>(), 4096);
  ASSERT_EQ(big.status, STATUS_SUCCESS);
  ASSERT_NE(str(a.data[0]), str(big.data[0]));

  void* const slaveA = pair.end.client.getExchangedDataPointFor(a.data, sizeof(double));
  void* const slaveB = pair.end.client.getExchangedDataPointFor(b.data, sizeof(int));
  ASSERT_NE(slaveA, nullptr);
  ASSERT_NE(slaveB, nullptr);
  EXPECT_EQ(pair.end.client.mPages.size(), 1u) << "two items of one page open it once";
  // Both results point into one mapping, so their distance equals the difference of the offsets, 8
  // - 0.
  EXPECT_EQ(static_cast<char*>(slaveB) - static_cast<char*>(slaveA), 8);
  void* const slaveBig = pair.end.client.getExchangedDataPointFor(big.data, 4096);
  ASSERT_NE(slaveBig, nullptr);
  EXPECT_EQ(pair.end.client.mPages.size(), 2u);
  // Separate mappings of the same bytes: what one side writes the other reads.
  EXPECT_NE(slaveA, a.address);
  const double value = 2.5;
  std::memcpy(a.address, &value, sizeof value);
  double seen = 0;
  std::memcpy(&seen, slaveA, sizeof seen);
  EXPECT_EQ(seen, value);
  // Index 4095 is the last byte of either page, and the first item starts at offset 0, so the last
  // check below stays inside page one. Had the slave resolved the second item to the wrong page,
  // the mark would show up there.
  static_cast<unsigned char*>(slaveBig)[4095] = 0x5A;
  EXPECT_EQ(static_cast<unsigned char*>(big.address)[4095], 0x5A);
  EXPECT_EQ(static_cast<unsigned char*>(a.address)[4095], 0) << "never an address in the wrong page";
}

// ---- what comes from the other process ----

TEST(SharedMemoryChecks, MalformedOrHostileDataAreRefused) {
  typedef SharedMemoryExchangerUhpToUhp A;
  typedef SharedMemoryExchangerNonUhpToNonUhp E;
  // Both masters outlive all the cases, so every row meets real, linkable objects and a refusal
  // comes from the row's data alone.
  SharedMemoryExchanger<A> atomicMaster(anId());
  SharedMemoryExchanger<E> eventMaster(anId());
  ASSERT_TRUE(ShmTest::setUpMaster(atomicMaster));
  ASSERT_TRUE(ShmTest::setUpMaster(eventMaster));
  List<Guid> atomicLink;
  List<Guid> eventLink;
  atomicMaster.getLinkData(atomicLink);
  eventMaster.getLinkData(eventLink);
  const std::string segment = str(atomicLink[0].toString());
  const std::string e0 = str(eventLink[0].toString());
  const std::string e1 = str(eventLink[1].toString());
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  // Well formed but belonging to no object, so it passes parsing and can fail only when something
  // is opened by that name.
  const std::string unknown = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

  struct LinkCase {
    const char* name;
    bool events;
    List<Guid> args;
  };
  const LinkCase links[] = {
      {"no Guid", false, guids({})},
      {"two Guids for the segment", false, guids({segment, segment})},
      {"the nil Guid", false, guids({nil})},
      {"not a Guid", false, guids({"../../etc/passwd"})},
      {"a segment that does not exist", false, guids({unknown})},
      {"one Guid for the events", true, guids({e0})},
      {"three Guids", true, guids({e0, e1, e0})},
      {"the same Guid twice", true, guids({e0, e0})},
      {"events that do not exist", true, guids({unknown, e1})},
      {"a nil Guid among them", true, guids({e0, nil})},
  };
  for (const LinkCase& row : links) {
    if (row.events) {
      // Each row gets a fresh slave, because a slave that has linked once refuses any further
      // link.
      ShmTest::DirectSlave<E> end;
      EXPECT_EQ(end.client.link(row.args), STATUS_FAILURE) << row.name;
      // Linking is all or nothing. With {unknown, e1} the slave's local direction would be e1,
      // which exists, yet it must not be kept when the other half fails.
      EXPECT_TRUE(end.slave.mSyncLocal.id.isNull()) << row.name;
      EXPECT_EQ(end.slave.mSyncLocal.dataReady, nullptr) << row.name;
      // Refused, the slave still takes the right data.
      EXPECT_EQ(end.client.link(eventLink), STATUS_SUCCESS) << row.name;
    } else {
      ShmTest::DirectSlave<A> end;
      EXPECT_EQ(end.client.link(row.args), STATUS_FAILURE) << row.name;
      EXPECT_EQ(end.slave.mSyncLocal, nullptr) << row.name;
      EXPECT_EQ(end.client.link(atomicLink), STATUS_SUCCESS) << row.name;
    }
  }
  {
    // A second link is refused.
    ShmTest::DirectSlave<A> end;
    ASSERT_EQ(end.client.link(atomicLink), STATUS_SUCCESS);
    // The data is the same that was just accepted, so the refusal comes from the slave's state.
    EXPECT_EQ(end.client.link(atomicLink), STATUS_FAILURE);
  }

  const Reserved item = reserve(atomicMaster, typeOf<double>(), 1);
  ASSERT_EQ(item.status, STATUS_SUCCESS);
  const std::string page = str(item.data[0]);
  struct DataCase {
    const char* name;
    List<String> data;
    MemSize size;
  };
  // Offsets must be plain decimal digits: a sign, a leading blank or trailing text is refused,
  // though common C parsing functions would let them through. The range check covers offset plus
  // size: 4089 + 8 = 4097 is one byte too far. The huge offset exceeds 64 bits and must not wrap
  // around to a small one.
  const DataCase data[] = {
      {"no item", texts({}), 8},
      {"one item", texts({page}), 8},
      {"three items", texts({page, "0", "0"}), 8},
      {"a page Guid that does not parse", texts({"page", "0"}), 8},
      {"the nil page", texts({nil, "0"}), 8},
      {"a page that does not exist", texts({unknown, "0"}), 8},
      {"a negative offset", texts({page, "-8"}), 8},
      {"a sign", texts({page, "+8"}), 8},
      {"blanks", texts({page, " 8"}), 8},
      {"trailing text", texts({page, "8x"}), 8},
      {"an empty offset", texts({page, ""}), 8},
      {"an offset past the page", texts({page, "4096"}), 1},
      {"a huge offset", texts({page, "99999999999999999999"}), 1},
      {"an item reaching past the page", texts({page, "4089"}), 8},
      {"an empty item", texts({page, "0"}), 0},
      {"an item larger than a page", texts({page, "0"}), 4097},
  };
  // The slave is never linked: looking up a page needs only the item's data, not the handshake
  // objects.
  ShmTest::DirectSlave<A> end;
  for (const DataCase& row : data) {
    EXPECT_EQ(end.client.getExchangedDataPointFor(row.data, row.size), nullptr) << row.name;
  }
  EXPECT_TRUE(end.client.mPages.empty()) << "no page kept that failed to open";
  // At the edge: an item that ends exactly at the page's end.
  EXPECT_NE(end.client.getExchangedDataPointFor(texts({page, "4088"}), 8), nullptr);
  // Without a size only the start can be checked, so 4095 is the last offset accepted. How far the
  // item reaches is then up to the caller.
  EXPECT_NE(end.client.getExchangedDataPoint(texts({page, "4095"})), nullptr);
  EXPECT_EQ(end.client.getExchangedDataPoint(texts({page, "4096"})), nullptr);
}

// ---- the selector ----

using ExchangeTest::ElsewhereManager;

TEST(SharedMemorySelector, EachModePairGetsItsVariant) {
  const ObjectPtr peer(new ElsewhereManager());
  SubSystemExchangerFactory factory;
  struct Row {
    const char* name;
    ThreadModes::Type local;
    ThreadModes::Type remote;
    // Captureless lambdas convert to this plain function pointer, which lets each row carry its
    // own dynamic_cast target.
    bool (*is)(SubSystemExchanger*);
  };
  const Row rows[] = {
      {"UHP, UHP", ThreadModes::UHP, ThreadModes::UHP,
       [](SubSystemExchanger* e) { return dynamic_cast<SharedMemoryExchanger<SharedMemoryExchangerUhpToUhp>*>(e) != nullptr; }},
      {"UHP, NON_UHP", ThreadModes::UHP, ThreadModes::NON_UHP,
       [](SubSystemExchanger* e) {
         return dynamic_cast<SharedMemoryExchanger<SharedMemoryExchangerUhpToNonUhp>*>(e) != nullptr;
       }},
      {"NON_UHP, UHP", ThreadModes::NON_UHP, ThreadModes::UHP,
       [](SubSystemExchanger* e) {
         return dynamic_cast<SharedMemoryExchanger<SharedMemoryExchangerNonUhpToUhp>*>(e) != nullptr;
       }},
      {"NON_UHP, NON_UHP", ThreadModes::NON_UHP, ThreadModes::NON_UHP,
       [](SubSystemExchanger* e) {
         return dynamic_cast<SharedMemoryExchanger<SharedMemoryExchangerNonUhpToNonUhp>*>(e) != nullptr;
       }},
  };
  // The counter may already include allocations from earlier tests in this process, so only the
  // difference is compared.
  const U64 before = Memory::getTagStatistics("Shared Memory Exchanger").allocations;
  for (const Row& row : rows) {
    SubSystemExchanger* const made = factory.createExchangerBaseOnCommunicationInterface(
        anId(), peer, ThreadModes(row.local), ThreadModes(row.remote));
    ASSERT_NE(made, nullptr) << row.name;
    EXPECT_TRUE(row.is(made)) << row.name;
    EXPECT_EQ(made->id[0], String("subsystem")) << row.name;
    // The factory hands over ownership, so the caller deletes. The allocation count does not fall
    // with it, which is why four is still expected after the loop.
    delete made;
  }
  EXPECT_EQ(Memory::getTagStatistics("Shared Memory Exchanger").allocations - before, 4u);
  // UNKNOWN on either side yields null, not some default variant, so callers must check the
  // result.
  for (ThreadModes::Type other : {ThreadModes::UHP, ThreadModes::NON_UHP}) {
    EXPECT_EQ(factory.createExchangerBaseOnCommunicationInterface(anId(), peer, ThreadModes(ThreadModes::UNKNOWN),
                                                                  ThreadModes(other)),
              nullptr);
    EXPECT_EQ(factory.createExchangerBaseOnCommunicationInterface(anId(), peer, ThreadModes(other),
                                                                  ThreadModes(ThreadModes::UNKNOWN)),
              nullptr);
  }
}

// ---- names ----

TEST(SharedMemoryNames, NothingOfAPairIsLeftOnceBothSidesAreGone) {
  // Declared outside the block so that the names survive the exchangers they were read from.
  std::vector<std::string> names;
  {
    DirectPair<SharedMemoryExchangerUhpToUhp, SharedMemoryExchangerUhpToUhp> atomicPair;
    DirectPair<SharedMemoryExchangerNonUhpToNonUhp, SharedMemoryExchangerNonUhpToNonUhp> eventPair;
    ASSERT_TRUE(atomicPair.linked);
    ASSERT_TRUE(eventPair.linked);
    // An item on a second page, opened by the slave.
    const Reserved item = reserve(atomicPair.master, typeOf<double>(), 512);
    ASSERT_EQ(item.status, STATUS_SUCCESS);
    ASSERT_NE(atomicPair.end.client.getExchangedDataPointFor(item.data, 4096), nullptr);
    names.push_back(str(atomicPair.linkData[0].toString()));
    names.push_back(str(item.data[0]));
    names.push_back(str(atomicPair.master.mExchangedData.mPages[0]->memory.mId.toString()));
    names.push_back(str(eventPair.linkData[0].toString()));
    names.push_back(str(eventPair.linkData[1].toString()));
    names.push_back(str(eventPair.master.mExchangedData.mPages[0]->memory.mId.toString()));
    // Checked while the pairs are alive: without this, a misspelt name would pass the final check
    // without proving anything. Matching by substring also finds the event names, which add a
    // suffix to the Guid.
    for (const std::string& name : names) EXPECT_FALSE(VornTest::shmNamesContaining(name).empty()) << name;
  }
  // The closing brace above has destroyed both sides of both pairs, so their destructors alone
  // must have removed the names.
  for (const std::string& name : names) EXPECT_TRUE(VornTest::shmNamesContaining(name).empty()) << name;
}

}  // namespace
