// The UDP medium's two threads at work together: the execution-loop thread sends and receives
// while the receive thread stores packets and answers retry requests, against a peer that
// loses and reorders packets. Built for the thread sanitizer.
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <vector>

#include "links/commrt.h"
#include "links/commrt_udp.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/status_words.h"
#include "runtime/signals.h"
#include "tests/links/link_pattern.h"
#include "tests/links/udp_peer.h"
#include "tests/runtime/scoped_env.h"

namespace {

using namespace std::chrono_literals;

TEST(UdpConcurrency, EchoesThroughLossAndReorderArriveInOrder) {
  VornErrorState_Reset();
  VornCommandLine_Reset();
  VornSignals_Reset();
  CommRt_Reset();
  VornLogicalNode = 1;
  VornAutoRunMode = 0;
  VornExecState = VORN_EXEC_PAUSED;
  ScopedEnv env;
  env.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB");
  env.set("nODE_mAP_nAME_iPaDDR", "hostA 127.0.0.1 hostB 127.0.0.2");

  std::vector<uint8_t> out(24);
  std::vector<uint8_t> in(24);
  CommRtLink send = {};
  CommRtLink recv = {};
  CommRtBlkList* blocks = CommRtBlkList_New(1);
  blocks->block[0] = {out.data(), 24};
  blocks->total = 24;
  CommRtSendInit(&send, 2, blocks);
  blocks->block[0] = {in.data(), 24};
  CommRtRecvInit(&recv, 2, blocks);
  std::free(blocks);
  VornTest::RawPeer peer;
  uint16_t port = 0;
  {
    VornTest::ControlAnswers control;
    ASSERT_EQ(CommRtInit(COMMRT_MEDIUM_UDP, &port), 0);
  }
  const std::vector<uint8_t> table = VornTest::nodeTable(port, peer.port());
  CommRtSetNodeAddresses(table.data());
  peer.target(port);

  // Node 2 echoes every record; the first copy of every 7th echo is lost, every 5th is held
  // back behind the next; retry requests, from either side, are answered.
  constexpr uint32_t kSteps = 1500;
  std::atomic<bool> stop{false};
  std::thread node2([&] {
    std::map<uint32_t, bool> lostOnce;
    std::vector<uint8_t> held;
    uint32_t echoed = 0;
    while (!stop.load()) {
      const std::vector<uint8_t> datagram = peer.receive(20ms);
      if (datagram.size() < 16) continue;
      const CommRtUdpHeader header = VornTest::headerOf(datagram);
      uint32_t number = 0;
      if (header.code == COMMRT_UDP_DATA) {
        number = header.number;
        if (number > echoed) echoed = number;
      } else if (header.code == COMMRT_UDP_RETRY) {
        number = header.number;
        if (number > echoed) continue;  // not sent yet
        peer.sendData(number);
        continue;
      } else {
        continue;
      }
      if (number % 7 == 0 && !lostOnce[number]) {
        lostOnce[number] = true;
        continue;
      }
      if (number % 5 == 0 && held.empty()) {
        held = VornTest::RawPeer::packet(2, COMMRT_UDP_DATA, number, 24, 24);
        continue;
      }
      peer.sendData(number);
      if (!held.empty()) {
        peer.sendRaw(held);
        held.clear();
      }
    }
  });
  bool intact = true;
  for (uint32_t step = 1; step <= kSteps && intact; ++step) {
    LinkPattern_Fill(out.data(), 24, step, 1);
    ASSERT_EQ(CommRtSend(&send), 0) << step;
    ASSERT_EQ(CommRtRecv(&recv), 0) << step;
    intact = LinkPattern_Check(in.data(), 24, step, 2);
  }
  stop.store(true);
  node2.join();
  EXPECT_TRUE(intact);
  CommRt_Reset();
  EXPECT_EQ(VornErrorStatus, 0);
}

}  // namespace
