// What the SCI medium's tests share: a fabric of their own, the stand-in library's settings, one
// subsystem's links in this process, and a clock that moves on every reading (the medium's
// retry and receive loops poll without sleeping long, so a clock that only moves on sleeps
// would never let them run out).
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "links/commrt.h"
#include "links/dolphin/commrt_dolphin.h"
#include "platform/sisci/sisci_fabric.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/status_words.h"
#include "platform/base/vorn_clock.h"
#include "runtime/signals.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/test_support.h"

namespace VornTest {

// Every reading of the time moves it by stride; sleeps move it by what they ask.
class StridingClock {
 public:
  explicit StridingClock(uint64_t strideNs) : mStride(strideNs), mOps{&now, &sleep, this} { VornClock_Set(&mOps); }
  ~StridingClock() { VornClock_Set(nullptr); }
  StridingClock(const StridingClock&) = delete;
  StridingClock& operator=(const StridingClock&) = delete;
  uint64_t nowNs() const { return mNow; }

 private:
  static uint64_t now(void* context) {
    auto* self = static_cast<StridingClock*>(context);
    return self->mNow += self->mStride;
  }
  static void sleep(void* context, uint64_t ns) { static_cast<StridingClock*>(context)->mNow += ns; }
  uint64_t mStride;
  uint64_t mNow = 1'000'000'000'000;
  VornClockOps mOps;
};

// One send and one receive link per peer, each carrying bytes of its own buffer.
struct DolphinLinks {
  struct Pair {
    int peer;
    CommRtLink send = {};
    CommRtLink recv = {};
    std::vector<uint8_t> out;
    std::vector<uint8_t> in;
  };
  std::vector<std::unique_ptr<Pair>> pairs;

  // sending false: the receive link alone (nobody then needs to offer this side a segment).
  void add(int peer, uint32_t bytes, bool sending = true) {
    auto pair = std::make_unique<Pair>();
    pair->peer = peer;
    pair->out.assign(bytes, 0);
    pair->in.assign(bytes, 0);
    CommRtBlkList* blocks = CommRtBlkList_New(1);
    blocks->block[0] = {pair->out.data(), bytes};
    blocks->total = bytes;
    if (sending) CommRtSendInit(&pair->send, peer, blocks);
    blocks->block[0] = {pair->in.data(), bytes};
    CommRtRecvInit(&pair->recv, peer, blocks);
    std::free(blocks);
    pairs.push_back(std::move(pair));
  }
};

// A fixture with the stand-in library found through SCIHOME, a fabric of the test's own and
// this process as logical node 2 with the adapters given to useAdapters.
class DolphinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VornErrorState_Reset();
    VornCommandLine_Reset();
    CommRt_Reset();
    mFabric = "/" + uniqueName("sisci_fabric_");
    mEnv.set("VORN_SISCI_FABRIC", mFabric);
    mEnv.set("SCIHOME", VORN_TEST_SISCI_HOME);
    for (const char* name : {"VORN_SISCI_ADAPTERS", "VORN_SISCI_INIT_ERROR", "VORN_SISCI_DROP_COPY",
                             "VORN_SISCI_TRANSIENT_COPY", "VORN_SISCI_CHECK_SEQUENCE", "DOLPHIN_USE_BOARD_NB",
                             "DOLPHIN_DEBUG_SEND_RECEIVE", "ENABLE_ERROR_CHECK", "DOLPHIN_VERBOSE_INIT",
                             "DOLPHIN_VERBOSE_RECV", "VORN_DEBUG"}) {
      mEnv.unset(name);
    }
    mEnv.set("nODE_mAP_lOG_nAME", "2 hostA 5 hostB 7 hostC");  // the peers are nodes of the model
    global_print_level = VORN_LEVEL_DEBUG_ALL;
    VornLogicalNode = 2;
    calcStep = 0.05;
    VornExecState = VORN_EXEC_PAUSED;
  }
  void TearDown() override {
    CommRt_Reset();
    GBLbuf[0].store(0);
    global_print_level = VORN_LEVEL_ALWAYS;
    shm_unlink(mFabric.c_str());
  }

  void useAdapters(const std::string& adapters) { mEnv.set("VORN_SISCI_ADAPTERS", adapters); }
  // The medium's own set-up over the links registered so far.
  int initDolphin(void** information, CommRtExtraInitFn* extra) {
    return CommRtInitDolphin(pSends, pRecvs, information, extra);
  }
  // The medium set up without its information exchange: its extra function (null on failure).
  CommRtExtraInitFn setUpMedium() {
    void* information = nullptr;
    CommRtExtraInitFn extra = nullptr;
    EXPECT_EQ(initDolphin(&information, &extra), 0);
    std::free(information);
    return extra;
  }
  // The completion with the answer of the exchange; done must come back 0.
  static int complete(CommRtExtraInitFn extra, const std::vector<uint8_t>& answer) {
    int done = 1;
    const int result = extra(answer.data(), static_cast<uint32_t>(answer.size()), &done);
    EXPECT_EQ(done, 0);
    return result;
  }
  // The usual pair: this host's adapter 8 reaches 12, node 5's adapter 12 reaches 8.
  CommRtExtraInitFn setUpLinkToNodeFive(bool sending = true);
  static std::vector<uint8_t> answerOfNodesTwoAndFive();
  std::vector<VornSisci::SegmentView> segmentsOf(int pid) const {
    return VornSisci::Fabric_SegmentsOf(mFabric.c_str(), pid);
  }

  ScopedEnv mEnv;
  std::string mFabric;
  DolphinLinks mLinks;
};

// A log text without the source-file prefix that levels below 4 put in front.
inline std::string withoutSource(const std::string& text) {
  const size_t mark = text.find(": ");
  return text.size() > 22 && mark == 20 ? text.substr(22) : text;
}

// A start-up record as a subsystem publishes it: {u16 4 + 12 N, u16 node, u16 kind, u32 N, items}.
inline std::vector<uint8_t> dolphinRecord(int node, const std::vector<CommRtDolphinItem>& items) {
  const uint16_t length = static_cast<uint16_t>(4 + 12 * items.size());
  std::vector<uint8_t> record(6 + length);
  const uint16_t head[3] = {length, static_cast<uint16_t>(node), 0};
  std::memcpy(record.data(), head, sizeof head);
  const uint32_t count = static_cast<uint32_t>(items.size());
  std::memcpy(record.data() + 6, &count, sizeof count);
  std::memcpy(record.data() + 10, items.data(), items.size() * sizeof(CommRtDolphinItem));
  return record;
}

// The answer of a gathering exchange: {u16 count; records}.
inline std::vector<uint8_t> dolphinAnswer(const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> answer(2);
  const uint16_t count = static_cast<uint16_t>(records.size());
  std::memcpy(answer.data(), &count, sizeof count);
  for (const auto& record : records) answer.insert(answer.end(), record.begin(), record.end());
  return answer;
}

inline CommRtExtraInitFn DolphinTest::setUpLinkToNodeFive(bool sending) {
  useAdapters("0:8=12");
  mLinks.add(5, 24, sending);
  return setUpMedium();
}

inline std::vector<uint8_t> DolphinTest::answerOfNodesTwoAndFive() {
  return dolphinAnswer({dolphinRecord(2, {{2, 8, 12}}), dolphinRecord(5, {{5, 12, 8}})});
}

}  // namespace VornTest
