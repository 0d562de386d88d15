// The UDP medium: this test process is logical node 1 on "hostA" (127.0.0.1); node 2 on
// "hostB" (127.0.0.2) is played by a raw socket of the test, which sends what it likes.
#include "links/commrt_udp.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "links/commrt.h"
#include "rtcore/command_line.h"
#include "rtcore/control_messages.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/status_words.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm.h"
#include "runtime/signals.h"
#include "tests/links/link_pattern.h"
#include "tests/links/scripted_peer.h"
#include "tests/links/udp_peer.h"
#include "tests/os/fake_clock.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using VornTest::LogCapture;
using VornTest::ControlAnswers;
using VornTest::RawPeer;
using VornTest::headerOf;
using VornTest::nodeTable;

class UdpLink : public ::testing::Test {
 protected:
  void SetUp() override {
    VornErrorState_Reset();
    VornCommandLine_Reset();
    VornSignals_Reset();
    CommRt_Reset();
    CommRtUdp_SetSendFunction(nullptr);
    VornLogicalNode = 1;
    VornAutoRunMode = 0;
    VornExecState = VORN_EXEC_PAUSED;
    global_print_level = VORN_LEVEL_DEBUG_ALL;
    mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB");
    mEnv.set("nODE_mAP_nAME_iPaDDR", "hostA 127.0.0.1 hostB 127.0.0.2");
    mEnv.unset("COMMRT_UDP_VERBOSE");
  }
  void TearDown() override {
    CommRt_Reset();
    CommRtUdp_SetSendFunction(nullptr);
    global_print_level = VORN_LEVEL_ALWAYS;
  }

  // Links of the given sizes to node 2 (0: no link of that direction), set up through the
  // layer, with the raw peer's port in the node table.
  int setUp(uint32_t sendBytes, uint32_t recvBytes) {
    mOut.assign(sendBytes, 0);
    mIn.assign(recvBytes, 0);
    CommRtBlkList* blocks = CommRtBlkList_New(1);
    if (sendBytes != 0) {
      blocks->block[0] = {mOut.data(), sendBytes};
      blocks->total = sendBytes;
      CommRtSendInit(&mSend, 2, blocks);
    }
    if (recvBytes != 0) {
      blocks->block[0] = {mIn.data(), recvBytes};
      blocks->total = recvBytes;
      CommRtRecvInit(&mRecv, 2, blocks);
    }
    std::free(blocks);
    int result = 0;
    {
      ControlAnswers control;
      result = CommRtInit(COMMRT_MEDIUM_UDP, &mPort);
    }
    if (result == 0) {
      const std::vector<uint8_t> table = nodeTable(mPort, mPeer.port());
      CommRtSetNodeAddresses(table.data());
      mPeer.target(mPort);
    }
    return result;
  }

  ScopedEnv mEnv;
  RawPeer mPeer;
  std::vector<uint8_t> mOut;
  std::vector<uint8_t> mIn;
  CommRtLink mSend = {};
  CommRtLink mRecv = {};
  uint16_t mPort = 0;
};

TEST_F(UdpLink, AStatusRecordTravelsInFortyThreeByteNumberedDatagrams) {
  ASSERT_EQ(setUp(24, 24), 0);
  EXPECT_EQ(mSend.medium, COMMRT_MEDIUM_UDP);
  EXPECT_NE(mPort, 0);
  for (uint32_t number = 1; number <= 3; ++number) {
    LinkPattern_Fill(mOut.data(), 24, number, 1);
    ASSERT_EQ(CommRtSend(&mSend), 0);
    const std::vector<uint8_t> datagram = mPeer.receive();
    ASSERT_EQ(datagram.size(), 43u);
    const CommRtUdpHeader header = headerOf(datagram);
    EXPECT_EQ(header.zero, 0);
    EXPECT_EQ(header.node, 1);
    EXPECT_EQ(header.code, COMMRT_UDP_DATA);
    EXPECT_EQ(header.length, 24u);
    EXPECT_EQ(header.number, number);
    EXPECT_TRUE(LinkPattern_Check(datagram.data() + 16, 24, number, 1));
    // From the published port at the node-map address.
    EXPECT_EQ(ntohs(mPeer.lastFrom().sin_port), mPort);
    EXPECT_EQ(mPeer.lastFrom().sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  }
}

TEST_F(UdpLink, ALinkCarriesAtMost1459Bytes) {
  {
    LogCapture log;
    EXPECT_EQ(setUp(1459, 1459), 0);
  }
  CommRt_Reset();
  VornErrorState_Reset();
  struct Case {
    uint32_t send;
    uint32_t recv;
    const char* message;
  };
  for (const Case& c : {Case{1460, 0,
                             "CommRtInitUdp: size of packet sent to logical node 2 (1460 bytes) is bigger than max size "
                             "allowed by UDP (1459 bytes).\n\tReduce number of signals or use another communication medium.\n"},
                        Case{0, 1460,
                             "CommRtInitUdp: size of packet received from logical node 2 (1460 bytes) is bigger than max "
                             "size allowed by UDP (1459 bytes).\n\tReduce number of signals or use another communication "
                             "medium.\n"}}) {
    CommRt_Reset();
    VornErrorState_Reset();
    mSend = {};
    mRecv = {};
    LogCapture log;
    EXPECT_EQ(setUp(c.send, c.recv), 5);
    EXPECT_TRUE(log.contains(c.message)) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(VornErrorStatus, 10);
  }
}

TEST_F(UdpLink, PacketsOutOfOrderAreDeliveredInOrderWithoutAsking) {
  ASSERT_EQ(setUp(24, 24), 0);
  for (uint32_t number = 1; number <= 4; ++number) {
    mPeer.sendData(number);
    ASSERT_EQ(CommRtRecv(&mRecv), 0);
    ASSERT_TRUE(LinkPattern_Check(mIn.data(), 24, number, 2));
  }
  LogCapture log;
  for (uint32_t number : {5u, 7u, 6u}) mPeer.sendData(number);
  std::this_thread::sleep_for(100ms);  // all three stored
  for (uint32_t number = 5; number <= 7; ++number) {
    ASSERT_EQ(CommRtRecv(&mRecv), 0);
    EXPECT_TRUE(LinkPattern_Check(mIn.data(), 24, number, 2)) << number;
  }
  EXPECT_TRUE(mPeer.receive(100ms).empty()) << "no retry request";
  EXPECT_TRUE(log.contains("CommRtRecvUdpThread: out of sequence packet, expecting 6, got 7 from logical node 2"));
}

// Plays node 2 on its own thread: sends the given numbers, then answers every retry request
// with the packet asked for, except the numbers it is told never to send.
class Resender {
 public:
  Resender(RawPeer& peer, std::vector<uint32_t> numbers, std::vector<uint32_t> neverSend = {})
      : mPeer(peer), mNever(std::move(neverSend)) {
    mThread = std::thread([this, numbers] {
      for (uint32_t number : numbers) mPeer.sendData(number);
      while (!mStop.load()) {
        const std::vector<uint8_t> request = mPeer.receive(50ms);
        if (request.empty()) continue;
        const CommRtUdpHeader header = headerOf(request);
        std::lock_guard<std::mutex> lock(mMutex);
        mRequests.push_back({request.size(), header.code, header.number});
        if (header.code != COMMRT_UDP_RETRY) continue;
        if (std::find(mNever.begin(), mNever.end(), header.number) != mNever.end()) continue;
        mPeer.sendData(header.number);
      }
    });
  }
  ~Resender() {
    mStop.store(true);
    mThread.join();
  }
  struct Request {
    size_t size;
    uint16_t code;
    uint32_t number;
  };
  // The first request for packet number. A receive that waited in vain for an earlier packet
  // (a loaded machine delays the datagram) may have asked for it before this peer started.
  std::optional<Request> requestFor(uint32_t number) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const Request& request : mRequests) {
      if (request.number == number) return request;
    }
    return std::nullopt;
  }

 private:
  RawPeer& mPeer;
  std::vector<uint32_t> mNever;
  std::thread mThread;
  std::atomic<bool> mStop{false};
  std::mutex mMutex;
  std::vector<Request> mRequests;
};

TEST_F(UdpLink, ALostPacketIsAskedForAgainAndDelivered) {
  ASSERT_EQ(setUp(24, 24), 0);
  for (uint32_t number = 1; number <= 7; ++number) {
    mPeer.sendData(number);
    ASSERT_EQ(CommRtRecv(&mRecv), 0);
  }
  LogCapture log;
  {
    Resender peer(mPeer, {9, 10, 11});  // 8 is lost
    for (uint32_t number = 8; number <= 11; ++number) {
      ASSERT_EQ(CommRtRecv(&mRecv), 0) << number;
      EXPECT_TRUE(LinkPattern_Check(mIn.data(), 24, number, 2)) << number;
    }
    const std::optional<Resender::Request> request = peer.requestFor(8);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->size, 19u);
    EXPECT_EQ(request->code, COMMRT_UDP_RETRY);
  }
  EXPECT_TRUE(log.contains("CommRtRecvUdp: timeout waiting for packet 8 from logical node 2, sending retry request to "
                           "127.0.0.2:" + std::to_string(mPeer.port())));
  EXPECT_EQ(VornErrorStatus, 0);
}

TEST_F(UdpLink, ALostLastPacketIsRecoveredByTime) {
  ASSERT_EQ(setUp(24, 24), 0);
  mPeer.sendData(1);
  ASSERT_EQ(CommRtRecv(&mRecv), 0);
  // Packet 2 is lost and nothing follows it: the receive asks after its retry interval.
  Resender peer(mPeer, {});
  ASSERT_EQ(CommRtRecv(&mRecv), 0);
  EXPECT_TRUE(LinkPattern_Check(mIn.data(), 24, 2, 2));
}

TEST_F(UdpLink, MoreThanTenUnansweredRetriesStopTheRun) {
  ASSERT_EQ(setUp(24, 24), 0);
  mPeer.sendData(1);
  ASSERT_EQ(CommRtRecv(&mRecv), 0);
  LogCapture log;
  std::thread later([this] {
    for (uint32_t number = 3; number < 40; ++number) {
      mPeer.sendData(number);
      std::this_thread::sleep_for(3ms);
    }
  });
  EXPECT_EQ(CommRtRecv(&mRecv), 11);
  later.join();
  EXPECT_TRUE(log.contains("CommRtRecvUdp: timeout waiting for packet from logical node 2 expired, Stopping."));
  EXPECT_EQ(VornErrorStatus, 31);
  EXPECT_EQ(std::string(VornSourceError), "CommRtRecvUdp");
}

// The system clock, moved ahead by a jump that another thread may make.
struct JumpingClock {
  JumpingClock() { VornClock_Set(&ops); }
  ~JumpingClock() { VornClock_Set(nullptr); }
  std::atomic<uint64_t> jumpNs{0};
  VornClockOps ops = {[](void* self) { return VornClock_SystemNowNs() + static_cast<JumpingClock*>(self)->jumpNs.load(); },
                      [](void*, uint64_t ns) { VornClock_SystemSleepNs(ns); }, this};
};

// Packet 1 is lost for good while later ones come faster than the receive's retry interval; the
// clock jumps 61 s (past the transfer time-out) at packet 20. True when the receive ended with
// 11 before the later packets stopped (a 10 s cap).
bool receiveEndsWhileLaterPacketsArrive(RawPeer& peer, CommRtLink* link) {
  JumpingClock clock;
  std::atomic<bool> received{false};
  std::atomic<bool> cappedOut{false};
  std::thread later([&] {
    const auto cap = std::chrono::steady_clock::now() + 10s;
    for (uint32_t number = 2; !received.load(); ++number) {
      if (number == 20) clock.jumpNs.store(61'000'000'000u);
      if (std::chrono::steady_clock::now() >= cap) {
        cappedOut = true;
        return;
      }
      peer.sendData(number);
      std::this_thread::sleep_for(5ms);
    }
  });
  const int result = CommRtRecv(link);
  received = true;
  later.join();
  return result == 11 && !cappedOut.load();
}

TEST_F(UdpLink, AFirstPacketThatNeverComesEndsTheReceiveWhileLaterOnesKeepArriving) {
  ASSERT_EQ(setUp(24, 24), 0);
  LogCapture log;
  EXPECT_TRUE(receiveEndsWhileLaterPacketsArrive(mPeer, &mRecv)) << "the receive ended only once the packets stopped";
  EXPECT_TRUE(log.contains("CommRtRecvUdp: timeout waiting for packet from logical node 2 expired, Stopping."));
  EXPECT_EQ(VornErrorStatus, 31);
}

// The receive takes its time-out from the set-up: it never reads the environment on its path (a
// VORN_DEBUG set later lengthens nothing).
TEST_F(UdpLink, TheTransferTimeOutIsTheOneOfTheSetUp) {
  mEnv.unset("VORN_DEBUG");
  ASSERT_EQ(setUp(24, 24), 0);
  mEnv.set("VORN_DEBUG", "ON");
  EXPECT_TRUE(receiveEndsWhileLaterPacketsArrive(mPeer, &mRecv)) << "the receive waited for the debug time-out";
  EXPECT_EQ(VornErrorStatus, 31);
}

TEST_F(UdpLink, PacketsFromStrangersOrOfTheWrongSizeAreDropped) {
  ASSERT_EQ(setUp(24, 24), 0);
  RawPeer elsewhere("127.0.0.3");
  elsewhere.target(mPort);
  RawPeer otherPort("127.0.0.2");
  otherPort.target(mPort);
  LogCapture log;
  // Warnings of one kind come at most once a second: the second of each pair waits for that.
  const auto nextSecond = [] { std::this_thread::sleep_for(1050ms); };
  mPeer.sendData(1, 24, 7);                                              // an unknown node
  elsewhere.sendData(1);                                                 // node 2 from another address
  nextSecond();
  otherPort.sendData(1);                                                 // node 2 from another port
  mPeer.sendRaw(RawPeer::packet(2, COMMRT_UDP_DATA, 1, 30, 30));         // longer than the link (cut at 44)
  nextSecond();
  mPeer.sendRaw(RawPeer::packet(2, COMMRT_UDP_DATA, 1, 24, 10));         // shorter than it says
  mPeer.sendRaw({1, 2, 3});                                              // no header at all
  mPeer.sendRaw(RawPeer::packet(2, 9, 1, 0, 0));                         // an unknown code
  mPeer.sendData(1);                                                     // the good one
  ASSERT_EQ(CommRtRecv(&mRecv), 0);
  EXPECT_TRUE(LinkPattern_Check(mIn.data(), 24, 1, 2));
  std::this_thread::sleep_for(50ms);
  const std::string peer = "127.0.0.2:" + std::to_string(mPeer.port()) + ")";
  EXPECT_TRUE(log.contains("CommRtRecvUdpThread: received packet from unknown logical node 7 (sent from " + peer));
  EXPECT_TRUE(log.contains("CommRtRecvUdpThread: packet claims logical node 2, dropped (sent from 127.0.0.3:" +
                           std::to_string(elsewhere.port()) + ")"));
  EXPECT_TRUE(log.contains("CommRtRecvUdpThread: packet claims logical node 2, dropped (sent from 127.0.0.2:" +
                           std::to_string(otherPort.port()) + ")"));
  EXPECT_TRUE(log.contains("carries 30 data bytes in 44 received, the link has 24; dropped (sent from " + peer));
  EXPECT_TRUE(log.contains("carries 24 data bytes in 29 received, the link has 24; dropped (sent from " + peer));
  EXPECT_TRUE(log.contains("CommRtRecvUdpThread: datagram of 3 bytes is too short, dropped (sent from " + peer));
  EXPECT_TRUE(log.contains("CommRtRecvUdpThread: unknown packet code received from logical node 2 (sent from " + peer));
}

// A flood of one kind of bad packet gives one line a second, with the count of those held back.
TEST_F(UdpLink, WarningsAboutBadPacketsComeOnceASecondWithACount) {
  ASSERT_EQ(setUp(24, 24), 0);
  LogCapture log;
  for (int i = 0; i < 50; ++i) mPeer.sendRaw({1, 2, 3});
  mPeer.sendData(1);
  ASSERT_EQ(CommRtRecv(&mRecv), 0);  // all came before the good one
  EXPECT_EQ(log.count("datagram of 3 bytes is too short"), 1u);
  std::this_thread::sleep_for(1050ms);
  mPeer.sendRaw({1, 2, 3});
  mPeer.sendData(2);
  ASSERT_EQ(CommRtRecv(&mRecv), 0);
  EXPECT_EQ(log.count("datagram of 3 bytes is too short"), 2u);
  EXPECT_TRUE(log.contains("; 49 more like it in the last second)"));
}

TEST_F(UdpLink, RandomDatagramsNeverBreakTheReceiveSide) {
  global_print_level = VORN_LEVEL_ALWAYS;  // before the receive thread starts, which reads it
  ASSERT_EQ(setUp(24, 24), 0);
  LogCapture log;
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> size(0, 1600);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> datagram(static_cast<size_t>(size(random)));
    for (uint8_t& value : datagram) value = static_cast<uint8_t>(byte(random));
    if (datagram.size() >= 16 && i % 2 == 0) {
      const uint16_t node = 2;
      std::memcpy(datagram.data() + 2, &node, 2);  // claims the right node: deeper into the checks
      const uint16_t code = static_cast<uint16_t>(i % 3);
      std::memcpy(datagram.data() + 4, &code, 2);
      if (i % 4 == 0) {
        const uint32_t length = 24;
        std::memcpy(datagram.data() + 8, &length, 4);
        const uint32_t number = static_cast<uint32_t>(1000 + i);  // futures and pasts, never 1
        std::memcpy(datagram.data() + 12, &number, 4);
      }
    }
    mPeer.sendRaw(datagram);
    if (i % 100 == 0) std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(200ms);
  // Whatever the slots hold, packet 1 still arrives.
  Resender peer(mPeer, {1});
  EXPECT_EQ(CommRtRecv(&mRecv), 0);
  EXPECT_TRUE(LinkPattern_Check(mIn.data(), 24, 1, 2));
}

TEST_F(UdpLink, TheSenderAnswersRetryRequestsFromItsLastThreeCopies) {
  ASSERT_EQ(setUp(24, 24), 0);
  for (uint32_t number = 1; number <= 5; ++number) {
    LinkPattern_Fill(mOut.data(), 24, number, 1);
    ASSERT_EQ(CommRtSend(&mSend), 0);
    ASSERT_EQ(mPeer.receive().size(), 43u);
  }
  LogCapture log;
  mPeer.sendRaw(RawPeer::packet(2, COMMRT_UDP_RETRY, 4, 0, 0));
  const std::vector<uint8_t> resent = mPeer.receive();
  ASSERT_EQ(resent.size(), 43u);
  EXPECT_EQ(headerOf(resent).number, 4u);
  EXPECT_TRUE(LinkPattern_Check(resent.data() + 16, 24, 4, 1));
  mPeer.sendRaw(RawPeer::packet(2, COMMRT_UDP_RETRY, 1, 0, 0));
  EXPECT_TRUE(mPeer.receive(200ms).empty());
  EXPECT_TRUE(log.contains("CommRtRecvUdpThread: repeated transmission 4 to logical node 2 as requested"));
  EXPECT_TRUE(log.contains("CommRtRecvUdpThread: repeat requested but data not available (requested = 1, stored = 4, 5)"));
}

// The last packet of a run is lost: the peer asks for it while the sender is already closing.
TEST_F(UdpLink, AClosingSenderStillRepeatsItsLastPacketToAPeerThatLostIt) {
  ASSERT_EQ(setUp(24, 24), 0);
  LinkPattern_Fill(mOut.data(), 24, 1, 1);
  ASSERT_EQ(CommRtSend(&mSend), 0);
  ASSERT_EQ(mPeer.receive().size(), 43u);  // and lost on its way
  std::thread closer([] { CommRtClose(); });
  std::vector<uint8_t> resent;
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (resent.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(COMMRT_UDP_RETRY_INTERVAL_MS));  // as a receive asks
    mPeer.sendRaw(RawPeer::packet(2, COMMRT_UDP_RETRY, 1, 0, 0));
    resent = mPeer.receive(std::chrono::milliseconds(COMMRT_UDP_RETRY_INTERVAL_MS));
  }
  closer.join();
  ASSERT_EQ(resent.size(), 43u);
  EXPECT_EQ(headerOf(resent).number, 1u);
  EXPECT_TRUE(LinkPattern_Check(resent.data() + 16, 24, 1, 1));
  EXPECT_FALSE(CommRtUdp_ThreadRunning());
}

TEST_F(UdpLink, AReceiveOnlySubsystemStillAsksTheSender) {
  ASSERT_EQ(setUp(0, 24), 0);
  mPeer.sendData(1);
  ASSERT_EQ(CommRtRecv(&mRecv), 0);
  Resender peer(mPeer, {});
  ASSERT_EQ(CommRtRecv(&mRecv), 0);  // packet 2 only comes when asked for
  const std::optional<Resender::Request> request = peer.requestFor(2);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->code, COMMRT_UDP_RETRY);
}

// Waits until a thread of this process blocks in recvfrom. The receive thread is then past its
// stop test, so at close only the stop packet can end it.
bool waitForBlockedReceive(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
      std::ifstream file(task.path() / "syscall");
      long number = -1;
      if (file >> number && number == SYS_recvfrom) return true;
    }
    std::this_thread::sleep_for(1ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

TEST_F(UdpLink, CloseEndsTheThreadWithItsStopPacketAndASecondSetUpWorks) {
  ASSERT_EQ(setUp(24, 24), 0);
  EXPECT_TRUE(CommRtUdp_ThreadRunning());
  ASSERT_TRUE(waitForBlockedReceive(5s));
  {
    LogCapture log;
    CommRtClose();
    EXPECT_TRUE(log.contains("CommRtRecvUdpThread: done"));
    EXPECT_TRUE(log.contains("CommRtRecvUdpThread : exit (normal)") || log.contains("CommRtRecvUdpThread: done"));
  }
  EXPECT_FALSE(CommRtUdp_ThreadRunning());
  CommRt_Reset();
  mSend = {};
  mRecv = {};
  ASSERT_EQ(setUp(24, 24), 0);
  mPeer.sendData(1);
  ASSERT_EQ(CommRtRecv(&mRecv), 0);
  EXPECT_TRUE(LinkPattern_Check(mIn.data(), 24, 1, 2));
}

// A node-map address that the resolver reads ("127.3" is 127.0.0.3) binds the socket there; the
// stop packet at close must go to that address, not to the loopback one.
TEST_F(UdpLink, TheStopPacketReachesASocketBoundAtAResolvedAddress) {
  mEnv.set("nODE_mAP_nAME_iPaDDR", "hostA 127.3 hostB 127.0.0.2");
  ASSERT_EQ(setUp(24, 24), 0);
  ASSERT_TRUE(waitForBlockedReceive(5s));
  LogCapture log;
  CommRtClose();
  EXPECT_TRUE(log.contains("CommRtRecvUdpThread: done")) << ::testing::PrintToString(log.texts());
  EXPECT_FALSE(CommRtUdp_ThreadRunning());
}

TEST_F(UdpLink, AStopRequestEndsAWaitingReceive) {
  ASSERT_EQ(setUp(24, 24), 0);
  LogCapture log;
  std::thread stopper([] {
    std::this_thread::sleep_for(200ms);
    GBLbuf[0].store(1);
  });
  EXPECT_EQ(CommRtRecv(&mRecv), 4);
  stopper.join();
  EXPECT_TRUE(log.contains("CommRtRecvUdp returns EINTR"));
  GBLbuf[0].store(0);
}

// Without the right to real-time policies the receive thread runs with the default one and the
// set-up says so once. Root drops that right by becoming "nobody" in a child process.
TEST_F(UdpLink, ARefusedRealTimePolicyLeavesTheThreadOnTheDefaultOne) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    LogCapture log;
    const int result = setUp(24, 24);
    const bool warned = log.count("SCHED_RR priority 1 refused; CommRtRecvUdpThread runs with the default policy") == 1;
    mPeer.sendData(1);
    const bool delivered = CommRtRecv(&mRecv) == 0;
    CommRt_Reset();
    _exit(result == 0 && warned && delivered && VornErrorStatus == 0 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Waits for a forked child for at most the given time, killing it when it does not end: its exit
// status, or -1 when it had to be killed.
int waitBounded(pid_t child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The receive thread runs one real-time priority above the loop. A retry request that arrives
// while the loop holds the link's copy lock preempts the loop on its processor; the thread must
// then wait for the lock in a way that lets the loop run and release it.
TEST_F(UdpLink, ARetryRequestWaitsForTheCopyLockOfAPreemptedLoop) {
  const pid_t child = fork();
  if (child == 0) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_param loop = {};
    loop.sched_priority = 1;
    if (sched_setaffinity(0, sizeof one, &one) != 0 || sched_setscheduler(0, SCHED_RR, &loop) != 0) _exit(77);
    if (setUp(24, 24) != 0) _exit(2);
    LinkPattern_Fill(mOut.data(), 24, 1, 1);
    if (CommRtSend(&mSend) != 0 || mPeer.receive().size() != 43) _exit(3);
    auto* record = const_cast<CommRtUdpLink*>(&CommRtUdp_SendTable()->record[0]);
    if (VornSemTryWait(&record->copyLock) != 0) _exit(4);  // as a send in progress holds it
    mPeer.sendRaw(RawPeer::packet(2, COMMRT_UDP_RETRY, 1, 0, 0));
    std::this_thread::sleep_for(20ms);
    VornSemPost(&record->copyLock);
    const std::vector<uint8_t> resent = mPeer.receive();
    CommRt_Reset();
    _exit(resent.size() == 43 && headerOf(resent).number == 1 ? 0 : 1);
  }
  const int status = waitBounded(child, 10s);
  if (status == 77) GTEST_SKIP() << "real-time policies are not available";
  EXPECT_EQ(status, 0) << "-1: the loop never got its processor back to release the lock";
}

// sendto that fails with ENOSPC a given number of times, then works.
std::atomic<int> gFailuresLeft{0};
std::atomic<int> gAttempts{0};
ssize_t failingSend(int socket, const void* data, size_t length, const sockaddr_in* to) {
  ++gAttempts;
  if (gFailuresLeft.fetch_sub(1) > 0) {
    errno = ENOSPC;
    return -1;
  }
  return sendto(socket, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(to), sizeof *to);
}

TEST_F(UdpLink, AFullSendQueueIsRetriedThenGivenUp) {
  ASSERT_EQ(setUp(24, 0), 0);
  CommRtUdp_SetSendFunction(failingSend);
  FakeClock clock;
  {
    LogCapture log;
    gFailuresLeft = 51;
    gAttempts = 0;
    EXPECT_EQ(CommRtSend(&mSend), 0);
    EXPECT_EQ(gAttempts.load(), 52);
    EXPECT_EQ(log.count("Over 50 tries sending message to logical node 2"), 1u);
    EXPECT_TRUE(log.contains("CommRtSendUdp: took 51 tries to send to logical node 2"));
    EXPECT_EQ(clock.sleeps().size(), 1u);  // one millisecond before the 52nd attempt
  }
  LogCapture log;
  gFailuresLeft = 100000;
  gAttempts = 0;
  EXPECT_EQ(CommRtSend(&mSend), 5);
  EXPECT_EQ(gAttempts.load(), 2500);
  EXPECT_TRUE(log.contains("Couldn't send message to logical node 2\nData length = 43"));
  EXPECT_EQ(VornErrorStatus, 22);
  EXPECT_EQ(std::string(VornSourceError), "CommRtSendUdp");
}

}  // namespace
