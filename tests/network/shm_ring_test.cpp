// Shared rings and streams between processes: the segment's layout, packets as the stream cuts
// them, a full ring, waits, closes and killed peers (real kill -9 of a ring peer process), and a
// million items through one ring. Every test ends with nothing of its rings left in /dev/shm.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "network/shm/SharedMemoryStream.h"
#include "platform/base/BinaryStream.h"
#include "tests/network/ring_support.h"
#include "tests/support/test_support.h"

namespace {

using Packet = SharedMemoryStream::Packet;
using Queue = SharedMemoryStream::Queue;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::vector<std::string> leftovers(const Guid& guid) { return VornTest::ringLeftovers(guid); }
// The first argument is the peer's mode and the second the Guid of the ring. The caller owns the
// returned process; the tests here put it into a unique_ptr at once.
VornTest::ChildProcess* peer(const std::vector<std::string>& arguments) { return VornTest::startRingPeer(arguments); }

// Reads the amounts of every packet waiting in the ring, releasing them.
std::vector<int> drainAmounts(Queue& queue) {
  std::vector<int> amounts;
  while (queue.canRead()) {
    // canRead() has just said that a packet is waiting, so the result is used without a null
    // check. The amount is copied before the release, after which the writer may fill the slot
    // again.
    amounts.push_back(queue.getNextReadItem(0)->amount);
    queue.releaseReadItem();
  }
  return amounts;
}

// Whether /proc/net/tcp shows a listener on port bound to 127.0.0.1 (and none on another address).
bool listensOnLoopbackOnly(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[16];
  // The table writes addresses as eight hexadecimal digits, a colon and a four-digit port, 13
  // characters in all. Port 8080 gives ":1F90", which is compared with everything from position 8
  // on.
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  bool loopback = false;
  bool other = false;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state != "0A" || local.size() < 13 || local.substr(8) != wanted) continue;  // 0A: listening
    (local.substr(0, 8) == "0100007F" ? loopback : other) = true;
  }
  return loopback && !other;
}

TEST(SharedRing, CreateLaysTheSegmentOutWithItsFirstValues) {
  const Guid guid = Guid::getNew();
  Queue queue;
  ASSERT_EQ(queue.create(guid), STATUS_SUCCESS);
  struct stat status;
  ASSERT_EQ(stat(("/dev/shm/vorn_shm_" + std::string(guid.uuid.get())).c_str(), &status), 0);
  // 10240 slots of 257 bytes, 256 of data and one for the amount, take 2631680 bytes, which is
  // 0x282800. The control values fill the 32 bytes after them.
  EXPECT_EQ(status.st_size, 2631712);
  EXPECT_EQ(status.st_mode & 0007, 0u);  // 0660 less the umask: nothing for others
  // The values are read at fixed offsets and not through the control structure, so a field that
  // moves fails here. Processes that share a segment have to agree on these places.
  const Byte* bytes = reinterpret_cast<const Byte*>(queue.getSharedData());
  int32_t head, tail, port, owners[2];
  std::memcpy(&head, bytes + 0x282800, 4);
  std::memcpy(&tail, bytes + 0x282804, 4);
  std::memcpy(&port, bytes + 0x28280C, 4);
  std::memcpy(&owners[0], bytes + 0x282814, 4);
  std::memcpy(&owners[1], bytes + 0x28281C, 4);
  EXPECT_EQ(head, 0);
  EXPECT_EQ(tail, 0);
  EXPECT_EQ(bytes[0x282808], 1);  // state
  EXPECT_GT(port, 0);
  EXPECT_EQ(bytes[0x282810], 0);  // consumerWaiting
  EXPECT_EQ(bytes[0x282818], 0);  // producerWaiting
  EXPECT_EQ(owners[0], 0);
  EXPECT_EQ(owners[1], 0);
  EXPECT_EQ(leftovers(guid).size(), 3u);  // the segment and its two events
  EXPECT_TRUE(listensOnLoopbackOnly(port));
  queue.close();
  EXPECT_TRUE(leftovers(guid).empty());
}

TEST(SharedRing, OpeningAGuidThatWasNeverCreatedFails) {
  Queue queue;
  const Guid guid = Guid::getNew();
  EXPECT_EQ(queue.open(guid), STATUS_FAILURE);
  EXPECT_FALSE(queue.isOpen());
  // A failed open must not leave names of its own behind, such as events made before the segment
  // was found missing.
  EXPECT_TRUE(leftovers(guid).empty());
}

TEST(SharedRing, OpeningALiveRingKeepsWhatItHolds) {
  const Guid guid = Guid::getNew();
  Queue writer;
  ASSERT_EQ(writer.create(guid), STATUS_SUCCESS);
  for (int i = 1; i <= 3; ++i) {
    // The amounts serve as marks. The tail already stands at 3 when the reader opens the ring, so
    // an open that reset the indexes would find nothing to read.
    writer.getNextWriteItem(0)->amount = static_cast<uint8_t>(i);
    writer.postWriteItem();
  }
  Queue reader;
  ASSERT_EQ(reader.open(guid), STATUS_SUCCESS);
  EXPECT_TRUE(reader.isOpen());
  EXPECT_EQ(drainAmounts(reader), (std::vector<int>{1, 2, 3}));
}

TEST(SharedRing, AFullRingBlocksTheWriterUntilThePacketIsReleasedAndTheIndexesWrap) {
  const Guid guid = Guid::getNew();
  Queue writer;
  Queue reader;
  ASSERT_EQ(writer.create(guid), STATUS_SUCCESS);
  ASSERT_EQ(reader.open(guid), STATUS_SUCCESS);
  // Equal head and tail mean an empty ring, so one slot always stays unused: 10240 slots hold at
  // most 10239 packets.
  for (int i = 0; i < SharedMemoryStream::QUEUE_SIZE - 1; ++i) {
    ASSERT_NE(writer.getNextWriteItem(0), nullptr) << i;
    writer.postWriteItem();
  }
  EXPECT_EQ(writer.getNextWriteItem(0), nullptr);  // 10239 packets: full
  Event writing;
  std::atomic<bool> gotSlot{false};
  std::thread blocked([&] {
    // The signal is set just before the blocking call, so the main thread may go on before this
    // one really waits. The check of gotSlot holds either way, because no room exists until the
    // reader releases a packet.
    writing.setSignal();
    gotSlot = writer.getNextWriteItem(-1) != nullptr;
    writer.postWriteItem();
  });
  ASSERT_EQ(writing.waitForSignal(10000), STATUS_SUCCESS);
  EXPECT_FALSE(gotSlot);  // nothing has made room
  ASSERT_NE(reader.getNextReadItem(0), nullptr);
  reader.releaseReadItem();
  blocked.join();
  EXPECT_TRUE(gotSlot);
  EXPECT_EQ(writer.getControl()->tail, 0);  // wrapped from 10239
  EXPECT_EQ(reader.getControl()->head, 1);
  // One packet was released and one posted, so the ring is full again. Reading 10239 packets from
  // head 1 takes the head to 10240, which wraps to 0.
  EXPECT_EQ(drainAmounts(reader).size(), static_cast<size_t>(SharedMemoryStream::QUEUE_SIZE - 1));
  EXPECT_EQ(reader.getControl()->head, 0);  // wrapped too
  for (int i = 0; i < 20; ++i) {
    ASSERT_NE(writer.getNextWriteItem(0), nullptr);
    writer.postWriteItem();
  }
  EXPECT_EQ(drainAmounts(reader).size(), 20u);
  EXPECT_EQ(reader.getControl()->head, 20);
}

struct CutCase {
  const char* name;
  int bytes;
  // Without a flush only a filled page of 4096 bytes goes out, as 4096 / 256 = 16 packets; a
  // shorter rest stays in the write page.
  bool flush;
  // The expected amount of each packet, in order. An amount is a single byte, so a full packet of
  // 256 reads as 0: 300 bytes are cut into 256 and 44, which gives {0, 44}.
  std::vector<int> amounts;
};

TEST(SharedStream, PagesAreCutIntoPacketsOfAtMost256Bytes) {
  const std::vector<CutCase> cases = {
      {"a full page written", 4096, false, std::vector<int>(16, 0)},
      {"300 bytes flushed", 300, true, {0, 44}},
      {"nothing flushed", 0, true, {}},
      {"one byte", 1, true, {1}},
      {"one packet exactly", 256, true, {0}},
      {"one byte over", 257, true, {0, 1}},
      {"a page and a bit", 4096 + 10, true, [] {
         std::vector<int> a(16, 0);
         a.push_back(10);
         return a;
       }()},
  };
  for (const CutCase& c : cases) {
    const Guid guid = Guid::getNew();
    SharedMemoryStream out;
    Queue in;
    ASSERT_EQ(out.create(guid), STATUS_SUCCESS);
    ASSERT_EQ(in.open(guid), STATUS_SUCCESS);
    // The extra byte keeps the vector from being empty in the case that writes 0 bytes, so data()
    // points at real storage there as well.
    std::vector<Byte> bytes(static_cast<size_t>(c.bytes) + 1, 7);
    EXPECT_EQ(out.write(bytes.data(), c.bytes), c.bytes) << c.name;
    if (c.flush) {
      EXPECT_EQ(out.flush(), STATUS_SUCCESS) << c.name;
    }
    EXPECT_EQ(drainAmounts(in), c.amounts) << c.name;
  }
}

TEST(SharedStream, TheWritePageIsOneBufferAndAReadPageIsThePacketItself) {
  const Guid guid = Guid::getNew();
  SharedMemoryStream out;
  SharedMemoryStream in;
  ASSERT_EQ(out.create(guid), STATUS_SUCCESS);
  ASSERT_EQ(in.open(guid), STATUS_SUCCESS);
  Byte *page1, *begin1, *end1, *page2, *begin2, *end2;
  ASSERT_EQ(out.requestPage(0, page1, begin1, end1, false), STATUS_SUCCESS);
  // The first page has not been returned yet, so a second request gives the same buffer again and
  // not a new one.
  ASSERT_EQ(out.requestPage(0, page2, begin2, end2, false), STATUS_SUCCESS);
  EXPECT_EQ(page1, page2);
  EXPECT_EQ(end1 - begin1, 4096);
  EXPECT_EQ(end2, end1);
  std::memset(begin1, 'x', 44);
  ASSERT_EQ(out.returnPartialPage(page1, begin1 + 44, true), STATUS_SUCCESS);
  Byte *page, *begin, *end;
  ASSERT_EQ(in.requestPage(0, page, begin, end, true), STATUS_SUCCESS);
  // This is the ring's first packet, so its page has the very address where the slots begin: the
  // reader gets the bytes in place. The slot stays taken until returnPage() releases it.
  EXPECT_EQ(reinterpret_cast<Byte*>(in.getQueue().getSharedData()->data), page);  // in shared memory
  EXPECT_EQ(end - begin, 44);
  EXPECT_TRUE(in.waitData(0));  // a packet is being read: answered at once
  EXPECT_EQ(in.returnPage(page, false), STATUS_SUCCESS);
  EXPECT_FALSE(in.hasData());
  EXPECT_FALSE(out.canSeek());
  EXPECT_EQ(out.getSize(), -1);
}

TEST(SharedStream, AnItemSplitAcrossTwoPacketsReadsBackWhole) {
  const Guid guid = Guid::getNew();
  SharedMemoryStream out;
  SharedMemoryStream in;
  ASSERT_EQ(out.create(guid), STATUS_SUCCESS);
  ASSERT_EQ(in.open(guid), STATUS_SUCCESS);
  Writer writer(&out);
  // 251 bytes leave room for five more in the first packet of 256. The eight-byte value that
  // follows puts five bytes there and three into the next packet, so the reader has to join them.
  std::vector<Byte> filler(251, 1);
  EXPECT_EQ(writer.writeItems(filler.data(), 251), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeItem(0x0123456789ABCDEFull), STATUS_SUCCESS);  // bytes 251 to 258: across the first packet's end
  EXPECT_EQ(writer.writeItem(String("after the seam")), STATUS_SUCCESS);
  ASSERT_EQ(writer.flushBuffer(), STATUS_SUCCESS);
  Reader reader(&in);
  std::vector<Byte> back(251);
  U64 value = 0;
  String text;
  ASSERT_EQ(reader.readItems(back.data(), 251), STATUS_SUCCESS);
  ASSERT_EQ(reader.readItem(value), STATUS_SUCCESS);
  ASSERT_EQ(reader.readItem(text), STATUS_SUCCESS);
  EXPECT_EQ(back, filler);
  EXPECT_EQ(value, 0x0123456789ABCDEFull);
  EXPECT_EQ(text, "after the seam");
}

// The look before a blocking wait: bytes written while it looks are found, an empty ring gives
// up after the look, and a closed ring answers at once.
TEST(SharedStream, PollDataFindsBytesWrittenMeanwhileAndGivesUpAfterItsTime) {
  const Guid guid = Guid::getNew();
  SharedMemoryStream out;
  SharedMemoryStream in;
  ASSERT_EQ(out.create(guid), STATUS_SUCCESS);
  ASSERT_EQ(in.open(guid), STATUS_SUCCESS);
  auto start = Clock::now();
  // The time is given in nanoseconds, unlike the milliseconds of waitData().
  EXPECT_FALSE(in.pollData(2000000));  // 2 ms on an empty ring
  EXPECT_GE(Clock::now() - start, 2ms);
  std::thread writer([&] {
    std::this_thread::sleep_for(1ms);
    const Byte byte = 7;
    // A single byte stays in the write page until the flush, and only then can the other end find
    // it.
    out.write(&byte, 1);
    (void)out.flush();
  });
  EXPECT_TRUE(in.pollData(5000000000LL));  // found long before its 5 s
  writer.join();
  Byte back = 0;
  EXPECT_EQ(in.read(&back, 1), 1);
  EXPECT_EQ(back, 7);
  out.close();
  start = Clock::now();
  // The look is allowed 5 s but must end within 1 s, so one that ran its full time on the closed
  // ring would fail the next check.
  EXPECT_FALSE(in.pollData(5000000000LL));
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST(SharedStream, WaitDataTimesOutOnAnEmptyRingAndEndsAtOnceWhenThePeerCloses) {
  const Guid guid = Guid::getNew();
  SharedMemoryStream out;
  SharedMemoryStream in;
  ASSERT_EQ(out.create(guid), STATUS_SUCCESS);
  ASSERT_EQ(in.open(guid), STATUS_SUCCESS);
  const auto start = Clock::now();
  EXPECT_FALSE(in.waitData(100));
  EXPECT_GE(Clock::now() - start, 100ms);
  // Two packets are waiting when the writer closes: they are no longer handed out.
  Byte bytes[300] = {};
  out.write(bytes, 300);
  EXPECT_EQ(out.flush(), STATUS_SUCCESS);
  Event waiting;
  std::atomic<bool> answer{true};
  // The wait needs a ring of its own: on the first one, waitData() would be answered at once by
  // the two packets that lie there.
  SharedMemoryStream empty;
  const Guid other = Guid::getNew();
  SharedMemoryStream otherOut;
  ASSERT_EQ(otherOut.create(other), STATUS_SUCCESS);
  ASSERT_EQ(empty.open(other), STATUS_SUCCESS);
  std::thread waiter([&] {
    waiting.setSignal();
    answer = empty.waitData(30000);
  });
  ASSERT_EQ(waiting.waitForSignal(10000), STATUS_SUCCESS);
  const auto closing = Clock::now();
  // The waiter may not have begun to wait yet, but its answer is false in either order. The 5 s
  // allowed are far below its 30 s timeout, so only the close can end it in time.
  otherOut.close();
  waiter.join();
  EXPECT_FALSE(answer);
  EXPECT_LT(Clock::now() - closing, 5s);
  out.close();
  Byte *page, *begin, *end;
  // A closed ring answers 1, neither success nor failure, with null pointers, although the 300
  // bytes were never read.
  EXPECT_EQ(in.requestPage(0, page, begin, end, true), 1);
  EXPECT_EQ(page, nullptr);
  EXPECT_EQ(end, nullptr);
  EXPECT_FALSE(in.isOpen());
  Byte one = 0;
  EXPECT_EQ(out.write(&one, 1), -1);
  in.close();
  empty.close();
  EXPECT_TRUE(leftovers(guid).empty());
  EXPECT_TRUE(leftovers(other).empty());
}

TEST(SharedStream, AWriteIntoARingThePeerClosedMakesTheFlushFail) {
  const Guid guid = Guid::getNew();
  SharedMemoryStream out;
  SharedMemoryStream in;
  ASSERT_EQ(out.create(guid), STATUS_SUCCESS);
  ASSERT_EQ(in.open(guid), STATUS_SUCCESS);
  in.close();
  // The close reaches this side through the monitor; the flush sees it in any case.
  Byte bytes[10] = {};
  // This only fills the write page, so the result says nothing about the peer. The flush is the
  // call that has to report the failure.
  out.write(bytes, 10);
  // Waits up to 500 times 10 ms for the monitor to mark the ring closed. Running out of rounds is
  // no failure by itself, since the flush is checked either way.
  for (int i = 0; i < 500 && out.getQueue().isOpen(); ++i) out.getQueue().waitForData(10);
  EXPECT_EQ(out.flush(), STATUS_FAILURE);
}

TEST(SharedRing, AHeadOutsideTheRingClosesItWithAnError) {
  const Guid guid = Guid::getNew();
  Queue writer;
  Queue reader;
  ASSERT_EQ(writer.create(guid), STATUS_SUCCESS);
  ASSERT_EQ(reader.open(guid), STATUS_SUCCESS);
  VornTest::LogCapture log;
  // The tail lies in memory that the other process writes, so the reader has to check it before
  // using it as an index. Valid values run from 0 to 10239.
  reader.getControl()->tail = 20000;  // a broken writer
  EXPECT_EQ(reader.getNextReadItem(0), nullptr);
  EXPECT_FALSE(reader.isOpen());
  EXPECT_TRUE(log.contains("tail 20000 is outside the ring"));
}

TEST(SharedRing, CloseClearsTheFlagOfADeadWaiterAndWaitsForALiveOneAtMostTwoSeconds) {
  // A child that has ended and been reaped gives a process id that no longer names a process.
  // Without the waitpid it would remain a zombie, whose id still counts as existing. _exit keeps
  // the child from running the test program's exit handlers.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  struct FlagCase {
    const char* name;
    int32_t owner;
    bool waits;
  };
  const std::vector<FlagCase> cases = {{"a dead process's flag", static_cast<int32_t>(gone), false},
                                       {"a live process's flag", static_cast<int32_t>(getppid()), true}};
  for (const FlagCase& c : cases) {
    const Guid guid = Guid::getNew();
    Queue queue;
    ASSERT_EQ(queue.create(guid), STATUS_SUCCESS);
    // Nobody is really waiting, so no one else will take this flag back. With a live owner,
    // close() has to run through its whole time limit; with a dead one it can clear the flag
    // itself.
    queue.getControl()->producerWaitingOwner = c.owner;
    queue.getControl()->producerWaiting = 1;
    VornTest::LogCapture log;
    const auto start = Clock::now();
    queue.close();
    const auto took = Clock::now() - start;
    // One comparison covers both cases: the live owner must hold the close for about two seconds,
    // with 100 ms of slack, and the dead one must not.
    EXPECT_EQ(took >= 1900ms, c.waits) << c.name;
    EXPECT_LT(took, 4s) << c.name;
    EXPECT_EQ(log.contains("has not left"), c.waits) << c.name;
    EXPECT_TRUE(leftovers(guid).empty()) << c.name;
  }
}

// ---- with another process ----

TEST(SharedRingProcesses, AnOrderlyCloseOfTheWriterEndsTheReaderAfterItsPackets) {
  const Guid guid = Guid::getNew();
  Queue queue;
  ASSERT_EQ(queue.create(guid), STATUS_SUCCESS);
  std::unique_ptr<VornTest::ChildProcess> child(peer({"open-write", guid.uuid.get(), "100"}));
  ASSERT_TRUE(child->waitForOutput("written\n", 10s)) << child->output();
  // The child has exited, so it has done all its closing, but the monitor on this side may notice
  // a little later; hence the loop below. Up to 100 packets may still lie in the ring, and a
  // closed ring hands out none of them.
  EXPECT_EQ(child->wait(10s), 0);
  // The writer closed after its packets: the ring reads as closed, whatever is left in it.
  for (int i = 0; i < 500 && queue.isOpen(); ++i) queue.waitForData(10);
  EXPECT_FALSE(queue.isOpen());
  EXPECT_EQ(queue.getNextReadItem(0), nullptr);
  queue.close();
  EXPECT_TRUE(leftovers(guid).empty());
}

TEST(SharedRingProcesses, AMillionItemsOfRandomSizesArriveIntactAndInOrder) {
  constexpr long kItems = 1000000;
  const Guid guid = Guid::getNew();
  SharedMemoryStream in;
  ASSERT_EQ(in.create(guid), STATUS_SUCCESS);
  std::unique_ptr<VornTest::ChildProcess> child(
      peer({"stream-write", guid.uuid.get(), std::to_string(kItems), "1234"}));
  ASSERT_TRUE(child->waitForOutput("opened\n", 10s)) << child->output();
  // The child is given the same seed, so both sides draw the same numbers and the expected bytes
  // need not be sent. The draws must keep one order: a size, then one number for each byte of that
  // item.
  std::mt19937 random(1234);
  Reader reader(&in);
  unsigned char item[256];
  long bad = 0;
  for (long i = 0; i < kItems; ++i) {
    // Sizes run from 0 to 199, so they fit the one byte sent ahead of each item and the buffer of
    // 256. A size of 0 is an item without bytes.
    const unsigned char expected = static_cast<unsigned char>(random() % 200);
    unsigned char size = 0;
    ASSERT_EQ(reader.readItem(size), STATUS_SUCCESS) << i;
    // A wrong size ends the test at once, because every later read would start at the wrong byte.
    ASSERT_EQ(size, expected) << i;
    ASSERT_EQ(reader.readItems(item, size), STATUS_SUCCESS) << i;
    for (unsigned j = 0; j < size; ++j) {
      // A number is drawn for each byte whether or not it matches, so one bad byte is counted once
      // and does not shift the expected values after it.
      if (item[j] != static_cast<unsigned char>(random())) ++bad;
    }
  }
  EXPECT_EQ(bad, 0);
  // This side closes only after the child reports that it is done. A ring closed earlier could
  // make the child's last calls fail, and its exit status is checked below.
  ASSERT_TRUE(child->waitForOutput("streamed\n", 10s));
  in.close();
  EXPECT_EQ(child->wait(10s), 0);
  EXPECT_TRUE(leftovers(guid).empty());
}

}  // namespace
