#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <matio.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hostlink/client_server.h"
#include "hostlink/host_request.h"
#include "hostlink/host_send.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "node/hosttool/host_link.h"
#include "node/hosttool/host_messages.h"
#include "rtcore/print.h"
#include "runtime/host_request_handlers.h"
#include "tests/hostlink/shared_fake_clock.h"
#include "tests/support/private_network.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using VornHostTool::Chunk;
using VornHostTool::Message;

// Counters that the send thread changes are read atomically.
int32_t load(int32_t& word) { return std::atomic_ref<int32_t>(word).load(); }

constexpr int kMainLoop = 0;
constexpr int kThread = 1;

// The host's end of the send connection: reads chunks on a thread of its own and acknowledges
// them (unless told not to), keeping every chunk and every reassembled message.
class HostReceiver {
 public:
  ~HostReceiver() { stop(); }
  bool connect(int port) { return mLink.connect("127.0.0.1", port, 3000); }
  void start() {
    mStop = false;
    mThread = std::thread([this] { run(); });
  }
  void stop() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
  }
  void reconnect(int port) {
    stop();
    mLink.close();
    ASSERT_TRUE(connect(port));
    start();
  }
  void withholdAcks(bool withhold) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLink.setWithholdAcks(withhold);
  }
  bool closedByTarget() const { return mClosed.load(); }
  bool acknowledge() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLink.acknowledge();
  }

  std::vector<Chunk> chunks() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mChunks;
  }
  std::vector<Message> messages() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mMessages;
  }
  std::vector<VornHostTool::SystemMessage> system(int command) {
    std::vector<VornHostTool::SystemMessage> found;
    for (const auto& message : messages()) {
      VornHostTool::SystemMessage decoded;
      if (VornHostTool::decodeSystem(message, &decoded) && (command < 0 || decoded.command == command)) {
        found.push_back(decoded);
      }
    }
    return found;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mChunks.clear();
    mMessages.clear();
  }

 private:
  void run() {
    while (!mStop.load()) {
      Chunk chunk;
      bool ok;
      {
        std::lock_guard<std::mutex> lock(mMutex);
        ok = mLink.readChunk(&chunk, 20);
      }
      if (!ok) {
        if (mLink.lastError() == "closed") {
          mClosed = true;
          return;
        }
        std::this_thread::sleep_for(1ms);
        continue;
      }
      std::lock_guard<std::mutex> lock(mMutex);
      mChunks.push_back(chunk);
      Message message;
      if (mReassembler.add(chunk, &message)) mMessages.push_back(message);
    }
  }

  VornHostTool::SendLink mLink;
  VornHostTool::Reassembler mReassembler;
  std::thread mThread;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mClosed{false};
  std::mutex mMutex;
  std::vector<Chunk> mChunks;
  std::vector<Message> mMessages;
};

std::vector<uint8_t> storedMessage(int kind, int command, int total, uint8_t seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(total));
  for (int i = 0; i < total; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i);
  TargetMsgHeader header = {};
  header.headerLength = 39;
  header.kind = static_cast<int16_t>(kind);
  header.command = static_cast<int16_t>(command);
  header.chunkLength = total;
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

// A target's host link in this process: system-control memory, request side (receive thread)
// and target-request side with host sends on the thread or in the main loop; a connected host.
class TargetLinkTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(mOldDirectory, sizeof mOldDirectory), mOldDirectory);
    ASSERT_EQ(chdir(directory.path().c_str()), 0);  // the system log and local files land here
  }

  void TearDown() override {
    VornTargetRequest_Close();
    receiver.stop();
    host.close();
    VornHostRequest_Close();
    VornSystemCtrl_Stop(&memory, &handle);
    global_print_level = VORN_LEVEL_ALWAYS;
    ASSERT_EQ(chdir(mOldDirectory), 0);
  }

  bool mainLoop() const { return GetParam() == kMainLoop; }

  // Both interfaces, with the host connected to the request port only.
  void startRequestSide(int fileLocation = kThread) {
    model = VornTest::uniqueName("link");
    name = "VN_TR_SYS_" + model + "_" + std::to_string(getpid());
    ASSERT_EQ(VornSystemCtrl_Init(name.c_str(), &memory, &handle, 1000), 0);
    HostRequestSettings request = {1, 1, 12, 0, 0, &loopStarted, 1000};
    ASSERT_EQ(VornHostRequest_Init(&request), 0);
    TargetRequestSettings target = {memory, nullptr, &sendPort, nullptr, 1, GetParam(), fileLocation, 11, 0, 0, 1000,
                                    nullptr};
    ASSERT_EQ(VornTargetRequest_Init(&target), 0);
    ASSERT_GT(sendPort, 0);
    EXPECT_EQ(VornGetTargetRequestPort(), sendPort);
    ASSERT_TRUE(host.connect("127.0.0.1", VornGetHostRequestPort(), 3000));
    ASSERT_EQ(VornHostRequest_FinishInit(), 1);
  }

  void start(int fileLocation = kThread) {
    ASSERT_NO_FATAL_FAILURE(startRequestSide(fileLocation));
    ASSERT_TRUE(receiver.connect(sendPort));
    receiver.start();
    ASSERT_EQ(VornTargetRequest_FinishInit(), 1);
  }

  // Runs the target-request handler (as the main loop does at the end of each pass) until the
  // condition holds.
  bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      VornTargetRequest_Handle(-1, nullptr);
      if (condition()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return condition();
  }

  bool gotSystem(int command, size_t count = 1) {
    return pumpUntil([&] { return receiver.system(command).size() >= count; });
  }

  // The greeting (working directory) and the system log's announcement have arrived; what the
  // host receives from here on is the test's.
  void settle() {
    ASSERT_TRUE(gotSystem(29));
    ASSERT_TRUE(gotSystem(30));
    pumpUntil([] { return false; }, 50ms);
    receiver.clear();
  }

  CS_Client registerClient(int kind, int size, int frames) {
    CS_Client client = {};
    client.kind = kind;
    client.dataSize = size;
    client.frameCount = frames;
    EXPECT_EQ(CS_Register(0, 0, &client, 1), 0);
    return client;
  }

  VornTest::TempDir directory;
  VornTest::LogCapture log;
  char mOldDirectory[4096] = "";
  SysCtrlShm* memory = nullptr;
  int handle = -1;
  uint16_t sendPort = 0;
  uint8_t loopStarted = 0;
  std::string model, name;
  VornHostTool::RequestLink host;
  HostReceiver receiver;
};

INSTANTIATE_TEST_SUITE_P(HostSends, TargetLinkTest, ::testing::Values(kThread, kMainLoop),
                         [](const auto& info) { return info.param == kThread ? "Thread" : "MainLoop"; });

TEST_P(TargetLinkTest, NewConnectionIsGreetedWithTheWorkingDirectory) {
  start();
  ASSERT_TRUE(gotSystem(29));
  EXPECT_EQ(receiver.system(29)[0].text, directory.path());
  EXPECT_EQ(receiver.system(29)[0].origin, -1);
  EXPECT_TRUE(log.contains("SEND: connection to host established"));
  ASSERT_TRUE(gotSystem(30)) << "the system log is announced";
  const auto opened = receiver.system(30)[0];
  EXPECT_EQ(opened.text, memory->frameControl.path);
  EXPECT_EQ(opened.mode, 'a');
  EXPECT_EQ(opened.argument, 1);
}

TEST_P(TargetLinkTest, ClientMessageGoesOutInChunksOf1400) {
  start();
  settle();
  CS_Client signals = registerClient(4, 5 * 4000, 1);
  auto message = storedMessage(4, 54, 39 + 3000, 7);
  ASSERT_EQ(CS_RequestSendData(message.data(), &signals), 0);
  ASSERT_TRUE(pumpUntil([&] { return receiver.messages().size() == 1; }));

  const auto chunks = receiver.chunks();
  ASSERT_EQ(chunks.size(), 3u);
  const int bodies[] = {1400, 1400, 200};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(chunks[i].header.kind, 4);
    EXPECT_EQ(chunks[i].header.chunkNumber, i);
    EXPECT_EQ(chunks[i].header.lastChunk, i == 2 ? 1 : 0);
    EXPECT_EQ(static_cast<int>(chunks[i].body.size()), bodies[i]);
    EXPECT_EQ(chunks[i].header.chunkLength, 39 + bodies[i]);
    EXPECT_EQ(chunks[i].header.command, 54);
  }
  const Message whole = receiver.messages()[0];
  EXPECT_EQ(std::vector<uint8_t>(message.begin() + 39, message.end()), whole.body);
  EXPECT_EQ(signals.header->queued.load(), 0);
}

TEST_P(TargetLinkTest, EveryChunkWaitsForItsAcknowledgement) {
  start();
  settle();
  receiver.withholdAcks(true);
  CS_Client signals = registerClient(4, 5 * 4000, 1);
  auto message = storedMessage(4, 54, 39 + 3000, 1);
  ASSERT_EQ(CS_RequestSendData(message.data(), &signals), 0);
  // In the main loop the handler itself waits for the acknowledgement: run it elsewhere.
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop.load()) {
      VornTargetRequest_Handle(-1, nullptr);
      std::this_thread::sleep_for(1ms);
    }
  });
  const auto waitChunks = [&](size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (receiver.chunks().size() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return receiver.chunks().size();
  };
  EXPECT_EQ(waitChunks(1), 1u);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(receiver.chunks().size(), 1u) << "the second chunk waits for the first one's ack";
  receiver.withholdAcks(false);  // from the second chunk on
  ASSERT_TRUE(receiver.acknowledge());
  EXPECT_EQ(waitChunks(3), 3u);
  stop = true;
  loop.join();
}

// A message's slot is given back only once its last chunk is out: a producer that queues while
// the host is slow meets a full queue instead of overwriting a message that is being sent.
TEST_P(TargetLinkTest, SlotsStayTakenUntilTheirMessageIsSent) {
  start();
  settle();
  receiver.withholdAcks(true);
  CS_Client signals = registerClient(4, 5 * 4000, 1);
  for (int i = 0; i < 5; ++i) {
    auto message = storedMessage(4, 54, 39 + 3000, static_cast<uint8_t>(10 * i));
    ASSERT_EQ(CS_RequestSendData(message.data(), &signals), 0) << i;
  }
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop.load()) {
      VornTargetRequest_Handle(-1, nullptr);
      std::this_thread::sleep_for(1ms);
    }
  });
  std::this_thread::sleep_for(200ms);
  auto extra = storedMessage(4, 54, 39 + 3000, 99);
  EXPECT_EQ(CS_RequestSendData(extra.data(), &signals), -7) << "every slot still holds a message for the host";
  receiver.withholdAcks(false);
  ASSERT_TRUE(receiver.acknowledge());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (receiver.messages().size() < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  stop = true;
  loop.join();
  const auto messages = receiver.messages();
  ASSERT_EQ(messages.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    auto expected = storedMessage(4, 54, 39 + 3000, static_cast<uint8_t>(10 * i));
    EXPECT_EQ(messages[i].body, std::vector<uint8_t>(expected.begin() + 39, expected.end())) << i;
  }
  EXPECT_TRUE(pumpUntil([&] { return signals.header->queued.load() == 0; }));
}

TEST_P(TargetLinkTest, SystemMessagesGoInOnePiece) {
  start();
  settle();
  ASSERT_EQ(VornSystemCtrl_Notify(9, 0, "running now", 1), 0);
  ASSERT_TRUE(gotSystem(9));
  const auto chunks = receiver.chunks();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].header.chunkNumber, 0);
  EXPECT_EQ(chunks[0].header.lastChunk, 1);
  EXPECT_EQ(chunks[0].header.chunkLength, 50 + 12);
  EXPECT_EQ(receiver.system(9)[0].text, "running now");
  EXPECT_TRUE(pumpUntil([&] { return load(memory->frameControl.releasedCount) - load(memory->frameControl.takenCount) ==
                                     VornSystemCtrl_SlotCount(memory); }))
      << "every slot is released once sent";
}

// A producer that saw the host link not yet ready counts its message as backlog; when that
// count lands after the start-up has sent the backlog, the handler still sends the message.
TEST_P(TargetLinkTest, BacklogCountedAfterStartUpIsStillSent) {
  start();
  settle();
  memory->hostLinkReady = 0;  // the producer's view just before the start-up set the flag
  ASSERT_EQ(VornSystemCtrl_Notify(9, 0, "late", 1), 0);
  memory->hostLinkReady = 1;
  ASSERT_EQ(CS_RingPending(&memory->highRing), 0) << "a backlog message has no ring entry";
  ASSERT_TRUE(gotSystem(9));
  EXPECT_EQ(receiver.system(9)[0].text, "late");
  ASSERT_EQ(VornSystemCtrl_Notify(7, 0, "next", 1), 0);
  ASSERT_TRUE(gotSystem(7));
  EXPECT_EQ(receiver.system(7)[0].text, "next") << "later messages are not one behind";
}

// Slots are reused round-robin by several producers. A producer that has claimed a slot but not
// yet begun to write it leaves the previous round's message there, complete and already sent:
// the sender waits for the new one instead of sending the old one again, and gives a slot whose
// producer never comes up after ten waits.
TEST_P(TargetLinkTest, ClaimedSlotStillHoldingASentMessageIsWaitedFor) {
  start();
  settle();
  // A producer reuses a slot only once the sender has released it, after its last byte went out
  // (with the acquire load that a claim makes, too).
  std::atomic_ref<int32_t> released(memory->frameControl.releasedCount);
  const auto releasedAfter = [&](int32_t before) {
    for (int i = 0; i < 5000 && released.load(std::memory_order_acquire) == before; ++i) {
      std::this_thread::sleep_for(1ms);
    }
    return released.load(std::memory_order_acquire) != before;
  };
  int32_t releasedBefore = released.load(std::memory_order_acquire);
  ASSERT_EQ(VornSystemCtrl_Notify(9, 0, "first", 1), 0);
  ASSERT_TRUE(gotSystem(9));
  ASSERT_TRUE(releasedAfter(releasedBefore)) << "the sender never released the slot";
  const int firstSlot = load(memory->readSlot) - 1;
  // As after a wrap: the next producer's slot is the one "first" was sent from.
  auto wrapToFirstSlot = [&] {
    std::atomic_ref<int32_t>(memory->readSlot).store(firstSlot);
    std::atomic_ref<int32_t>(memory->writeSlot).store(firstSlot);
  };
  wrapToFirstSlot();
  std::atomic_ref<int32_t>(memory->frameControl.takenCount).fetch_add(1);  // claimed, not yet written
  ASSERT_EQ(CS_RingPush(&memory->highRing, 0, 0), 0);                      // another producer's entry
  EXPECT_EQ(VornTargetRequest_Handle(-1, nullptr), 16);
  EXPECT_TRUE(log.contains("______System ctrl: wait 1 before lock"));
  for (int pass = 2; pass <= 5; ++pass) EXPECT_EQ(VornTargetRequest_Handle(-1, nullptr), 16) << pass;
  EXPECT_EQ(log.count("before lock"), 1u) << "one line for the slot, not one per pass";
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(receiver.system(9).size(), 1u) << "the old message is not sent again";

  // The producer writes its slot now (its claim is the one counted above).
  std::atomic_ref<int32_t>(memory->frameControl.takenCount).fetch_sub(1);
  releasedBefore = released.load(std::memory_order_acquire);
  ASSERT_EQ(VornSystemCtrl_Notify(9, 1, "second", 1), 0);
  ASSERT_TRUE(gotSystem(9, 2));
  ASSERT_TRUE(releasedAfter(releasedBefore)) << "the sender never released the slot";
  EXPECT_EQ(receiver.system(9)[1].text, "second");

  // A producer that claims the same slot again (as after a wrap) and never writes it.
  const int secondSlot = load(memory->readSlot) - 1;
  std::atomic_ref<int32_t>(memory->readSlot).store(secondSlot);
  std::atomic_ref<int32_t>(memory->writeSlot).store(secondSlot + 1);
  std::atomic_ref<int32_t>(memory->frameControl.takenCount).fetch_add(1);
  ASSERT_EQ(CS_RingPush(&memory->highRing, 0, 0), 0);
  pumpUntil([] { return false; }, 200ms);
  EXPECT_TRUE(log.contains("______System ctrl: frame locked"));
  EXPECT_EQ(receiver.system(9).size(), 2u);
  ASSERT_EQ(VornSystemCtrl_Notify(7, 0, "third", 1), 0);
  ASSERT_TRUE(gotSystem(7)) << "the messages behind a given-up slot still go out";
  EXPECT_EQ(receiver.system(7)[0].text, "third");
  EXPECT_EQ(receiver.system(9).size(), 2u);
  EXPECT_TRUE(pumpUntil([&] { return load(memory->frameControl.releasedCount) - load(memory->frameControl.takenCount) ==
                                     VornSystemCtrl_SlotCount(memory); }))
      << "the given-up slot is released once";
}

// Another process of the model attaches to the system-control memory and queues a print: the
// owner sends it to the host and writes it to the system log, then gives its slot back.
TEST_P(TargetLinkTest, PrintOfAnAttachedProcessReachesTheHostAndTheLog) {
  start();
  settle();
  VornTest::ChildProcess helper({SYSCTRL_ATTACH_HELPER, name, "from the other process\n"});
  ASSERT_EQ(helper.wait(std::chrono::seconds(10)), 0) << helper.output();
  ASSERT_TRUE(gotSystem(5));
  const auto print = receiver.system(5)[0];
  EXPECT_EQ(print.text, "from the other process\n");
  EXPECT_EQ(print.origin, -1);
  EXPECT_TRUE(pumpUntil([&] { return load(memory->frameControl.releasedCount) - load(memory->frameControl.takenCount) ==
                                     VornSystemCtrl_SlotCount(memory); }))
      << "the slot is released after the log write";
  std::ifstream log(directory.file(memory->frameControl.path), std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("from the other process\n"), std::string::npos) << written;
}

TEST_P(TargetLinkTest, HandleTakesAtMostTenEntries) {
  start();
  settle();
  EXPECT_EQ(VornTargetRequest_Handle(-1, nullptr), 3) << "nothing pending";
  for (int i = 0; i < 12; ++i) ASSERT_EQ(VornSystemCtrl_Notify(7, i, nullptr, 1), 0);
  EXPECT_EQ(VornTargetRequest_Handle(-1, nullptr), 11);
  EXPECT_EQ(CS_RingPending(&memory->highRing), 2);
  EXPECT_EQ(VornTargetRequest_Handle(-1, nullptr), 3);
  EXPECT_EQ(VornTargetRequest_Handle(0, nullptr), 0);
  EXPECT_TRUE(gotSystem(7, 12));
}

TEST(TargetLinkBusy, ABusyQueuePutsTheEntryBack) {
  VornTest::TempDir directory;
  char old[4096];
  ASSERT_EQ(getcwd(old, sizeof old), old);
  ASSERT_EQ(chdir(directory.path().c_str()), 0);
  SysCtrlShm* memory = nullptr;
  int handle = -1;
  const std::string name = "VN_TR_SYS_busy_" + std::to_string(getpid());
  ASSERT_EQ(VornSystemCtrl_Init(name.c_str(), &memory, &handle, 1000), 0);
  uint16_t port = 0;
  TargetRequestSettings settings = {memory, nullptr, &port, nullptr, 2, 1, 1, 11, 1, 0, 1000, nullptr};
  ASSERT_EQ(VornTargetRequest_Init(&settings), 0);
  ASSERT_EQ(VornTargetRequest_FinishInit(), 1);
  // Let the start-up's own messages (the system log's opening) go first.
  SendQueue* queue = VornHostSend_Interface()->records[1]->queues[1];
  for (int i = 0; i < 200; ++i) {
    const bool idle = queue->writtenCount.load() == queue->takenCount.load();
    if (VornTargetRequest_Handle(-1, nullptr) == 3 && idle && CS_RingPending(&memory->highRing) == 0) break;
    std::this_thread::sleep_for(5ms);
  }
  // Occupy the descriptor the next send would take.
  SendDescriptor& next = queue->descriptors[queue->writeIndex.load()];
  next.pending.store(1);
  ASSERT_EQ(VornSystemCtrl_Notify(9, 0, nullptr, 1), 0);
  EXPECT_EQ(VornTargetRequest_Handle(-1, nullptr), 16);
  EXPECT_EQ(CS_RingPending(&memory->highRing), 1) << "the entry is back in its ring";
  next.pending.store(0);
  EXPECT_EQ(VornTargetRequest_Handle(-1, nullptr), 3);
  VornTargetRequest_Close();
  VornSystemCtrl_Stop(&memory, &handle);
  ASSERT_EQ(chdir(old), 0);
}

// Frame 0 of kind 3 holds a file image (target command 4): open, chunks, close, release.
TEST_P(TargetLinkTest, LocalFileIsWrittenAndAnnounced) {
  start();
  settle();
  CS_Client snapshots = registerClient(3, 10000, 2);
  CS_FrameRecord& frame = snapshots.header->frames[0];
  frame.targetCommand = 4;
  frame.frameLength = 3500;
  auto* block = reinterpret_cast<FrameControlBlock*>(frame.start);
  const std::string path = directory.file("image.snap");
  std::snprintf(block->path, sizeof block->path, "%s", path.c_str());
  block->fileKind = 3;
  for (int i = 0; i < 3500; ++i) frame.start[CS_FRAME_CONTROL_SIZE + i] = static_cast<uint8_t>(i * 13);
  const int32_t releasedBefore = load(block->releasedCount);
  ASSERT_EQ(CS_PushRequest(snapshots.mainMem->lowRing, 3, 0), 0);
  ASSERT_TRUE(gotSystem(33));

  EXPECT_EQ(load(block->releasedCount), releasedBefore + 1);
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(content.size(), 3500u);
  EXPECT_EQ(std::memcmp(content.data(), frame.start + CS_FRAME_CONTROL_SIZE, 3500), 0);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0644u & ~mask);
  const auto opened = receiver.system(30);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].text, path);
  EXPECT_EQ(opened[0].mode, 'b');
  EXPECT_EQ(opened[0].argument, 3);
  EXPECT_EQ(receiver.system(33)[0].text, path);
  EXPECT_EQ(load(block->fileHandle), 0);
}

TEST_P(TargetLinkTest, FileWritesFromTheMainLoopAreCarriedOutAtOnce) {
  start(kMainLoop);
  settle();
  CS_Client snapshots = registerClient(3, 4000, 2);
  CS_FrameRecord& frame = snapshots.header->frames[0];
  frame.targetCommand = 4;
  frame.frameLength = 2000;
  auto* block = reinterpret_cast<FrameControlBlock*>(frame.start);
  const std::string path = directory.file("direct.snap");
  std::snprintf(block->path, sizeof block->path, "%s", path.c_str());
  std::memset(frame.start + CS_FRAME_CONTROL_SIZE, 0x5a, 2000);
  ASSERT_EQ(CS_PushRequest(snapshots.mainMem->lowRing, 3, 0), 0);
  // Open, two chunks and the close, one entry per call: each is done when the call returns.
  SendQueue* queue = VornHostSend_Interface()->records[0]->queues[1];
  EXPECT_EQ(queue->capacity, 1) << "one descriptor per queue";
  for (int call = 0; call < 50 && receiver.system(33).empty(); ++call) {
    VornTargetRequest_Handle(1, nullptr);
    EXPECT_EQ(queue->descriptors[0].pending.load(), 0) << call;
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(gotSystem(33));
  EXPECT_EQ(load(block->fileHandle), 0);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 2000);
}

// A MAT file of 1000 samples of 5 values, written by the acquisition's file slot of kind 6:
// open, ten chunks of 100 samples, close.
TEST_P(TargetLinkTest, MatFileHasTheLevel4LayoutAndReadsBack) {
  start();
  settle();
  constexpr int kRows = 5, kSamples = 100, kChunk = 8 * kRows * kSamples;
  const int fileArea = 2 * kChunk;
  CS_Client group = registerClient(6, VORN_ACQ_FRAME_OFFSET + fileArea + 8 + 11, 1);
  CS_ClientHeader* header = group.header;
  CS_FrameRecord& frame = header->frames[0];
  frame.fileArea = fileArea;
  frame.frameLength = kChunk;
  header->producer[1] = kRows;
  std::snprintf(CS_HeaderName(header), CS_HEADER_NAME_SIZE, "%s", "signals");
  auto* block = reinterpret_cast<FrameControlBlock*>(frame.start);
  const std::string path = directory.file("group.mat");
  std::snprintf(block->path, sizeof block->path, "%s", path.c_str());
  block->fileKind = 2;
  uint8_t* fileSlot = frame.start + VORN_ACQ_FRAME_OFFSET;
  uint8_t* chunkTable = fileSlot + fileArea;  // one u32 per chunk (not aligned: 4462 is the frame's offset)

  frame.targetCommand = 1;
  ASSERT_EQ(CS_PushRequest(group.mainMem->lowRing, 6, 0), 0);
  ASSERT_TRUE(gotSystem(30));
  frame.targetCommand = 2;
  for (int chunk = 0; chunk < 10; ++chunk) {
    uint8_t* at = fileSlot + (chunk % 2) * kChunk;
    // The chunk is a ring of samples whose oldest one is sample 30: it is written unrolled.
    const int oldest = 30;
    for (int s = 0; s < kSamples; ++s) {
      const int sample = chunk * kSamples + s;
      const int slot = (oldest + s) % kSamples;
      for (int r = 0; r < kRows; ++r) {
        const double value = r == 0 ? sample * 0.001 : sample * 10.0 + r;
        std::memcpy(at + 8 * (slot * kRows + r), &value, 8);
      }
    }
    const uint32_t oldestAt = 8 * kRows * oldest;
    std::memcpy(chunkTable + 4 * (chunk % 2), &oldestAt, 4);
    const int32_t released = load(block->releasedCount);
    ASSERT_EQ(CS_PushRequest(group.mainMem->lowRing, 6, 0), 0);
    ASSERT_TRUE(pumpUntil([&] { return load(block->releasedCount) == released + 1; })) << chunk;
  }
  frame.targetCommand = 3;
  ASSERT_EQ(CS_PushRequest(group.mainMem->lowRing, 6, 0), 0);
  ASSERT_TRUE(gotSystem(33));
  EXPECT_EQ(header->producer[0], 1000);

  std::ifstream file(path, std::ios::binary);
  int32_t fields[5];
  file.read(reinterpret_cast<char*>(fields), sizeof fields);
  EXPECT_EQ(std::vector<int32_t>(fields, fields + 5), (std::vector<int32_t>{0, 5, 1000, 0, 8}));

  mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  ASSERT_NE(mat, nullptr);
  matvar_t* variable = Mat_VarReadNext(mat);
  ASSERT_NE(variable, nullptr);
  EXPECT_STREQ(variable->name, "signals");
  ASSERT_EQ(variable->rank, 2);
  EXPECT_EQ(variable->dims[0], 5u);
  EXPECT_EQ(variable->dims[1], 1000u);
  ASSERT_EQ(variable->data_type, MAT_T_DOUBLE);
  const auto* values = static_cast<const double*>(variable->data);
  for (int sample : {0, 1, 99, 100, 555, 999}) {
    EXPECT_DOUBLE_EQ(values[sample * 5], sample * 0.001) << sample;
    EXPECT_DOUBLE_EQ(values[sample * 5 + 3], sample * 10.0 + 3) << sample;
  }
  Mat_VarFree(variable);
  Mat_Close(mat);
}

// A console frame of group 2 (kind 7) built as the acquisition lays it out: 26-byte header,
// one signal-id pair, then a ring of 1000 samples of 2 signals whose oldest sample is 300. It
// goes out in two low-water requests; chunk numbers run on across them, the last flag ends it.
TEST_P(TargetLinkTest, AcquisitionFrameIsUnrolledFromItsOldestValue) {
  start();
  settle();
  constexpr int kColumns = 2, kSamples = 1000, kIds = 1;
  constexpr int kHeader = 26 + 8 * kIds;
  constexpr int kValues = 8 * kColumns * kSamples;
  constexpr int kLength = kHeader + kValues;
  CS_Client group = registerClient(7, 2 * (VORN_ACQ_FRAME_OFFSET + kLength), 2);
  CS_ClientHeader* header = group.header;
  header->triggerMode = 1;
  CS_FrameRecord& frame = header->frames[1];
  frame.frameLength = kLength;
  uint8_t* bytes = frame.start + VORN_ACQ_FRAME_OFFSET;
  const uint32_t decimation = 4;
  const uint16_t fixedSignals = 2, dynamicSignals = 0, ids = kIds;
  const double stamp = 1200.0;
  const uint64_t idPair = 0x0000000300000007ull;
  std::memcpy(bytes, &decimation, 4);
  std::memcpy(bytes + 4, &fixedSignals, 2);
  std::memcpy(bytes + 6, &dynamicSignals, 2);
  std::memcpy(bytes + 8, &ids, 2);
  std::memcpy(bytes + 10, &stamp, 8);
  std::memcpy(bytes + 26, &idPair, 8);
  constexpr int kOldest = 300;
  for (int s = 0; s < kSamples; ++s) {
    const int slot = (kOldest + s) % kSamples;
    for (int c = 0; c < kColumns; ++c) {
      const double value = s + c * 0.5;
      std::memcpy(bytes + kHeader + 8 * (slot * kColumns + c), &value, 8);
    }
  }
  frame.startOffset = 8 * kColumns * kOldest;
  auto* block = reinterpret_cast<FrameControlBlock*>(frame.start);
  const int32_t released = load(block->releasedCount);
  frame.valueLength = kValues / 2;
  ASSERT_EQ(CS_PushRequest(group.mainMem->lowRing, 7, 1), 0);
  ASSERT_EQ(CS_PushRequest(group.mainMem->lowRing, 7, 1), 0);
  ASSERT_TRUE(pumpUntil([&] { return receiver.messages().size() == 1; }));

  const auto chunks = receiver.chunks();
  // Each request ends with a chunk of its own: the first carries the header material too.
  const int expectedChunks = (7 + kHeader + kValues / 2 + 1399) / 1400 + (kValues / 2 + 1399) / 1400;
  ASSERT_EQ(static_cast<int>(chunks.size()), expectedChunks);
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].header.chunkNumber, static_cast<int>(i));
    EXPECT_EQ(chunks[i].header.lastChunk, i + 1 == chunks.size() ? 1 : 0) << i;
    EXPECT_EQ(chunks[i].header.command, 62);
    EXPECT_LE(chunks[i].body.size(), 1400u);
  }
  VornHostTool::AcqFrame decoded;
  ASSERT_TRUE(VornHostTool::decodeAcqFrame(receiver.messages()[0], &decoded));
  EXPECT_EQ(decoded.frameIndex, 1);
  EXPECT_EQ(decoded.dataSize, kLength);
  EXPECT_EQ(decoded.triggerMode, 1);
  EXPECT_EQ(decoded.decimation, 4u);
  EXPECT_EQ(decoded.fixedSignals, 2);
  EXPECT_EQ(decoded.firstStamp, 1200.0);
  ASSERT_EQ(decoded.ids.size(), 1u);
  EXPECT_EQ(decoded.ids[0], idPair);
  ASSERT_EQ(decoded.values.size(), static_cast<size_t>(kColumns * kSamples));
  for (int s : {0, 1, 699, 700, 999}) {
    EXPECT_EQ(decoded.values[2 * s], s) << s;
    EXPECT_EQ(decoded.values[2 * s + 1], s + 0.5) << s;
  }
  EXPECT_TRUE(pumpUntil([&] { return load(block->releasedCount) == released + 1; })) << "the frame slot is released";
}

// At shutdown the process is already stopping: what is still being sent goes out, and a close
// that got it out reports no time-out.
TEST_P(TargetLinkTest, ACloseWhileTheProcessStopsSendsTheRestQuietly) {
  start();
  settle();
  struct Stopping {
    Stopping() { VornOs_SetStopTest([] { return 1; }); }
    ~Stopping() { VornOs_SetStopTest(nullptr); }
  } stopping;
  // On the thread the last message still waits for its acknowledgement when the close begins.
  if (!mainLoop()) receiver.withholdAcks(true);
  ASSERT_EQ(VornSystemCtrl_Notify(9, 0, "last", 1), 0);
  ASSERT_TRUE(gotSystem(9));
  std::thread slowHost([&] {
    std::this_thread::sleep_for(300ms);
    receiver.withholdAcks(false);
    if (!mainLoop()) {
      EXPECT_TRUE(receiver.acknowledge());
    }
  });
  VornTargetRequest_Close();
  slowHost.join();
  EXPECT_FALSE(log.contains("Timed out waiting for send to finish."));
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (receiver.system(22).empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(receiver.system(22).size(), 1u) << "reset done reaches the host before the link closes";
}

// A peer that may not connect comes first on the send port: it is closed and logged, and the
// send side goes on waiting for the host, which then gets its link.
TEST_P(TargetLinkTest, ARefusedPeerOnTheSendPortDoesNotKeepTheHostOut) {
  if (!VornTest::enterPrivateNetwork("10.77.0.5")) GTEST_SKIP() << "no private network (needs root)";
  ASSERT_NO_FATAL_FAILURE(startRequestSide());
  const int stranger = VornTest::connectFrom("10.77.0.5", sendPort);
  ASSERT_GE(stranger, 0);
  std::thread late([&] {
    std::this_thread::sleep_for(300ms);  // the stranger is refused first
    EXPECT_TRUE(receiver.connect(sendPort));
    receiver.start();
  });
  EXPECT_EQ(VornTargetRequest_FinishInit(), 1);
  late.join();
  EXPECT_TRUE(log.contains("SEND: connection from 10.77.0.5 refused: peer not allowed"));
  EXPECT_TRUE(gotSystem(29)) << "the host gets its greeting";
  char byte = 0;
  EXPECT_EQ(::recv(stranger, &byte, 1, 0), 0) << "the stranger was closed";
  close(stranger);
}

// A host whose request side reconnects again and again while its send link is still down: every
// wake-up of the send thread finds its work (no "internal error 1"), and the send link comes.
TEST_P(TargetLinkTest, QuickReconnectsWhileTheSendLinkIsDownWakeTheSendThreadOnlyForWork) {
  ASSERT_NO_FATAL_FAILURE(startRequestSide());
  const int requestPort = VornGetHostRequestPort();
  std::atomic_ref<uint8_t>(loopStarted).store(1);
  std::thread storm([&] {
    for (int i = 0; i < 30; ++i) {
      host.close();
      EXPECT_TRUE(host.connect("127.0.0.1", requestPort, 3000));
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(receiver.connect(sendPort));
    receiver.start();
  });
  const int connected = VornTargetRequest_FinishInit();
  storm.join();
  EXPECT_EQ(connected, 1);
  EXPECT_TRUE(gotSystem(29)) << "the host gets its send link";
  pumpUntil([] { return false; }, 300ms);
  EXPECT_FALSE(log.contains("internal error 1"));
}

// An unknown system command is answered with an error and changes nothing: code 15 is not a
// shutdown, so no flood of reset-in-progress messages follows.
TEST_P(TargetLinkTest, AnUnknownSystemCommandGetsAnErrorAndStartsNoResetState) {
  start();
  settle();
  uint8_t payload[7] = {0, 0, 0, 0, 15, 9, 0};
  EXPECT_EQ(VornSystemCtrl_Recv(nullptr, payload, sizeof payload), 0);
  ASSERT_TRUE(gotSystem(15));
  pumpUntil([] { return false; }, 300ms);
  const auto answers = receiver.system(15);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].origin, 0);
  EXPECT_EQ(answers[0].value, 22);
  EXPECT_EQ(answers[0].marker, 9);
  EXPECT_TRUE(receiver.system(21).empty()) << "no reset is under way";
}

TEST_P(TargetLinkTest, ResetReportsProgressAndDone) {
  start();
  global_print_level = VORN_LEVEL_DEBUG_RUN;  // after the start-up, which reads the level
  settle();
  gLastSysCmd = {13, 0, 4};
  gSysFeedbackSent = 0;
  ASSERT_EQ(VornSystemCtrl_Feedback(nullptr), 0);
  ASSERT_TRUE(gotSystem(13));
  EXPECT_TRUE(gotSystem(21)) << "reset in progress";
  VornTargetRequest_Close();
  EXPECT_TRUE(log.contains("Purging target requests priority 1 ..."));
  EXPECT_TRUE(log.contains("Done purging target requests priority 0."));
  EXPECT_TRUE(log.contains("Reset done"));
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (receiver.system(22).empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(receiver.system(22).size(), 1u) << "reset done reaches the host before the link closes";
}

// At shutdown every file opened during the run is announced to the host again, one per pass
// with nothing pending, however busy the send side still is with the messages before it.
TEST_P(TargetLinkTest, ShutdownAnnouncesEveryOpenedFileAgain) {
  start();
  settle();
  std::vector<std::string> paths = {memory->frameControl.path};
  CS_Client snapshots = registerClient(3, 10000, 2);
  for (int file = 0; file < 3; ++file) {
    CS_FrameRecord& frame = snapshots.header->frames[0];
    frame.targetCommand = 4;
    frame.frameLength = 100;
    auto* block = reinterpret_cast<FrameControlBlock*>(frame.start);
    paths.push_back(directory.file("image" + std::to_string(file) + ".snap"));
    std::snprintf(block->path, sizeof block->path, "%s", paths.back().c_str());
    ASSERT_EQ(CS_PushRequest(snapshots.mainMem->lowRing, 3, 0), 0);
    ASSERT_TRUE(gotSystem(33, static_cast<size_t>(file) + 1));
  }
  pumpUntil([] { return false; }, 50ms);
  receiver.clear();
  VornTargetRequest_Close();
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (receiver.system(30).size() < paths.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  const auto announced = receiver.system(30);
  ASSERT_EQ(announced.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(announced[i].text, paths[i]) << i;
  EXPECT_EQ(announced[0].mode, 'a');
  EXPECT_EQ(announced[1].mode, 'b');
}

TEST_P(TargetLinkTest, HostThatWithholdsAcksIsDroppedAndALaterOneResumes) {
  SharedFakeClock clock;
  start();
  settle();
  receiver.withholdAcks(true);
  ASSERT_EQ(VornSystemCtrl_Notify(9, 0, "one", 1), 0);
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop.load()) {
      VornTargetRequest_Handle(-1, nullptr);
      std::this_thread::sleep_for(1ms);
    }
  });
  const auto until = [&](const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return condition();
  };
  ASSERT_TRUE(until([&] { return !receiver.system(9).empty(); }));
  clock.advance(6'000'000'000);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(receiver.closedByTarget()) << "still within the bound";
  clock.advance(1'500'000'000);
  EXPECT_TRUE(until([&] { return receiver.closedByTarget(); }));
  EXPECT_TRUE(until([&] { return log.contains("SEND: no acknowledgement from host within 7000 ms"); }));

  receiver.withholdAcks(false);
  receiver.reconnect(sendPort);
  ASSERT_EQ(VornSystemCtrl_Notify(7, 0, "two", 1), 0);
  EXPECT_TRUE(until([&] { return !receiver.system(7).empty(); })) << "a later connection resumes";
  EXPECT_TRUE(until([&] { return !receiver.system(29).empty(); })) << "and is greeted";
  stop = true;
  loop.join();
}

}  // namespace
