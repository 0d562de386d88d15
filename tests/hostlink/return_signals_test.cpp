// Return signals over the fixture model: requests go in through the client-4 handler and the
// answers are read from the kind-4 slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostlink/return_signals.h"
#include "tests/hostlink/host_service_fixture.h"
#include "tests/runtime/fixture_model.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::QueuedMessage;

// The same number selects the memory header, the slots that take() reads and the value found at
// offset 2 of an answer.
constexpr int kSignalsKind = 4;

// Copied into requests as 8 raw bytes, so it must stay two int32 without padding. `first` is the
// signal index, counted from 1 for code 56 and from 0 for 57; for 56, `second` is the acquisition
// group.
struct Pair {
  int32_t first;
  int32_t second;
};

// Codes 56 and 57: u16 code, u16 n at 4, n pairs of i32 from 8.
std::vector<uint8_t> pairsRequest(uint16_t code, const std::vector<Pair>& pairs, size_t cut = 0) {
  std::vector<uint8_t> bytes(8 + 8 * pairs.size(), 0);
  // n is taken before the cut, so a shortened request still claims all its pairs: three pairs cut
  // by 4 give 28 bytes where n asks for 32.
  const uint16_t n = static_cast<uint16_t>(pairs.size());
  std::memcpy(bytes.data(), &code, 2);
  std::memcpy(bytes.data() + 4, &n, 2);
  for (size_t i = 0; i < pairs.size(); ++i) std::memcpy(bytes.data() + 8 + 8 * i, &pairs[i], 8);
  bytes.resize(bytes.size() - cut);
  return bytes;
}

// An entry takes 10 bytes in the request, but alignment can pad this struct to more, so the two
// fields are copied one by one.
struct ControlValue {
  uint16_t index;
  double value;
};

// Code 53: u16 n at 4, u16 length at 6, n entries {u16 index, double} from 8.
std::vector<uint8_t> controlRequest(const std::vector<ControlValue>& values, int lengthField = -1, size_t cut = 0) {
  std::vector<uint8_t> bytes(8 + 10 * values.size(), 0);
  const uint16_t code = 53, n = static_cast<uint16_t>(values.size());
  // A negative lengthField means the matching length, 10 * n + 4, which is 24 for two entries; any
  // other value is sent as given, to provoke a mismatch.
  const uint16_t length = static_cast<uint16_t>(lengthField >= 0 ? lengthField : 10 * n + 4);
  std::memcpy(bytes.data(), &code, 2);
  std::memcpy(bytes.data() + 4, &n, 2);
  std::memcpy(bytes.data() + 6, &length, 2);
  for (size_t i = 0; i < values.size(); ++i) {
    std::memcpy(bytes.data() + 8 + 10 * i, &values[i].index, 2);
    std::memcpy(bytes.data() + 10 + 10 * i, &values[i].value, 8);
  }
  bytes.resize(bytes.size() - cut);
  return bytes;
}

std::vector<uint8_t> codeOnly(uint16_t code) {
  std::vector<uint8_t> bytes(4, 0);
  std::memcpy(bytes.data(), &code, 2);
  return bytes;
}

std::vector<double> valuesOf(const QueuedMessage& answer) {
  // The values follow 41 bytes of header: an answer of 57 bytes holds (57 - 41) / 8 = 2. The
  // answer must have at least 41 bytes, as the subtraction is unsigned.
  std::vector<double> values((answer.bytes.size() - 41) / 8);
  std::memcpy(values.data(), answer.bytes.data() + 41, values.size() * 8);
  return values;
}

class ReturnSignals : public VornTest::LoneSubsystemTest {
 protected:
  void SetUp() override {
    LoneSubsystemTest::SetUp();
    VornSignals_Close();
    // The limit is a global, so it is set again before the allocation and each test starts from
    // the same figure.
    g_signalsMaxValuesCnt = VORN_SIGNALS_MAX_VALUES;
    ASSERT_EQ(VornSignals_Alloc(), 0);
  }
  void TearDown() override {
    VornSignals_Close();
    LoneSubsystemTest::TearDown();
  }
  int send(const std::vector<uint8_t>& request) {
    return VornReturnSignals_Recv(&VornRecvSimulinkData, const_cast<uint8_t*>(request.data()),
                                  static_cast<uint32_t>(request.size()));
  }
  QueuedMessage answer() {
    std::vector<QueuedMessage> got = take(kSignalsKind);
    // ASSERT_EQ needs a function returning void, so this records the failure and goes on; the
    // empty message covers the case of no answer.
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? QueuedMessage{} : got[0];
  }
  // A control-signal block of four values.
  void addControlBlock() {
    VornRecvSimulinkData.controlPresent = 1;
    // The count must match the length of mControl, since requests read and write that array
    // through the pointer.
    VornRecvSimulinkData.controlCount = 4;
    VornRecvSimulinkData.controlValues = mControl;
  }

  FixtureModel mModel{5e-05, 10, 16};
  double mControl[4] = {};
};

TEST_F(ReturnSignals, TheClientHoldsFiveAnswersOfTheLargestSize) {
  EXPECT_EQ(mMemory.memory()->headers[kSignalsKind].dataSize, (8 * 8121 + 561) * 5);
  // The largest answer takes 41 + 8 * 8121 = 65009 bytes, and one of the five slots has 8 * 8121 +
  // 561 = 65529.
  std::vector<Pair> all(8121, Pair{1, 0});
  ASSERT_EQ(send(pairsRequest(57, all)), 0);
  EXPECT_EQ(answer().at<int32_t>(35), 41 + 8 * 8121) << "the largest answer fits its slot";
}

TEST_F(ReturnSignals, ControlSignalCountAndValues) {
  ASSERT_EQ(send(codeOnly(55)), 0);
  QueuedMessage count = answer();
  EXPECT_EQ(count.at<int16_t>(2), kSignalsKind);
  EXPECT_EQ(count.at<int32_t>(9), 55);
  EXPECT_EQ(count.at<uint16_t>(23), 3) << "logical node";
  EXPECT_EQ(count.at<uint16_t>(25), 1);
  EXPECT_EQ(count.at<int32_t>(35), 49) << "no values: one zero double";
  EXPECT_EQ(count.at<uint16_t>(39), 0);

  addControlBlock();
  mControl[2] = 6.25;
  ASSERT_EQ(send(codeOnly(55)), 0);
  EXPECT_EQ(answer().at<uint16_t>(39), 4);
  ASSERT_EQ(send(codeOnly(54)), 0);
  QueuedMessage values = answer();
  EXPECT_EQ(values.at<uint16_t>(39), 4);
  EXPECT_EQ(valuesOf(values), (std::vector<double>{0.0, 0.0, 6.25, 0.0}));
}

TEST_F(ReturnSignals, AcquisitionValuesComeFromTheSendBlocksInputs) {
  VornTest::LogCapture log;
  ASSERT_EQ(send(pairsRequest(56, {{1, 0}, {2, 0}})), 0);
  QueuedMessage none = answer();
  EXPECT_EQ(none.at<uint16_t>(39), 0) << "no send block: a count of 0";
  EXPECT_EQ(none.at<int32_t>(35), 41 + 16) << "and the requested length";

  double a = 1.5, b = -2.5, c = 7.0, d = 11.0;
  const double* groupOne[3] = {&a, &b, &c};
  const double* groupTwo[1] = {&d};
  // The arguments are the number of signals, their addresses and the acquisition group.
  ASSERT_EQ(VornSignals_AddSendBlock(3, groupOne, 0), 0);
  ASSERT_EQ(VornSignals_AddSendBlock(1, groupTwo, 4), 0);
  // Indexes count from 1 within a group. Group 0 has three signals, so 1 and 3 give a and c while
  // 0 and 4 fall outside and give 0.0. {1, 4} gives d, and {1, 9} names a group without a block. A
  // bad entry keeps its place in the answer, so the values still line up with the request.
  ASSERT_EQ(send(pairsRequest(56, {{1, 0}, {3, 0}, {0, 0}, {4, 0}, {1, 4}, {1, 9}})), 0);
  QueuedMessage got = answer();
  EXPECT_EQ(got.at<int32_t>(9), 56);
  EXPECT_EQ(got.at<uint16_t>(39), 6);
  EXPECT_EQ(valuesOf(got), (std::vector<double>{1.5, 7.0, 0.0, 0.0, 11.0, 0.0}));
  EXPECT_TRUE(log.contains("VornSignals_ReqAcqValues, invalid signal, index 0, acq grp 0, isInit 1"));
  EXPECT_TRUE(log.contains("VornSignals_ReqAcqValues, invalid signal, index 4, acq grp 0, isInit 1"));
  EXPECT_FALSE(log.contains("acq grp 9")) << "a group no block serves answers 0.0 without a message";

  // b changes after its block was added, which tells a read at request time from a copy made on
  // adding.
  b = 99.0;
  ASSERT_EQ(send(pairsRequest(56, {{2, 0}})), 0);
  EXPECT_EQ(valuesOf(answer()), std::vector<double>{99.0}) << "the value at the time of the request";
}

TEST_F(ReturnSignals, ATwentySixthSendBlockFindsTheTableFull) {
  double value = 0.0;
  const double* signal[1] = {&value};
  for (int i = 0; i < 25; ++i) ASSERT_EQ(VornSignals_AddSendBlock(1, signal, i), 0);
  VornTest::LogCapture log;
  // Group 0 was accepted in the loop, so the refusal comes from the full table and not from the
  // arguments.
  EXPECT_EQ(VornSignals_AddSendBlock(1, signal, 0), -1);
  EXPECT_EQ(VornRecvSimulinkData.count, 25);
  EXPECT_TRUE(log.contains("table full"));
}

TEST_F(ReturnSignals, BlockOutputValuesAtTheGivenIndexes) {
  // Each output holds 100 plus its index, so a value in the answer shows which output it was read
  // from.
  for (size_t i = 0; i < mModel.outputs().size(); ++i) mModel.outputs()[i] = 100.0 + static_cast<double>(i);
  VornTest::LogCapture log;
  ASSERT_EQ(send(pairsRequest(57, {{2, 0}, {0, 0}, {15, 0}, {16, 0}, {-1, 0}})), 0);
  QueuedMessage got = answer();
  EXPECT_EQ(got.at<int32_t>(9), 57);
  EXPECT_EQ(got.at<uint16_t>(39), 5);
  EXPECT_EQ(valuesOf(got), (std::vector<double>{102.0, 100.0, 115.0, 0.0, 0.0}));
  EXPECT_TRUE(log.contains("invalid signal, index 16"));
  EXPECT_TRUE(log.contains("invalid signal, index -1"));
}

TEST_F(ReturnSignals, SettingControlValues) {
  VornTest::LogCapture log;
  // No control-signal block is present yet, so there is nothing to set and the request is refused.
  EXPECT_EQ(send(controlRequest({{0, 1.0}})), -1);
  EXPECT_TRUE(log.contains("RECV_Param icon parameters invalid"));

  addControlBlock();
  // Positions run from 0 to 3. The entry for 4 is dropped with a message, the other two are set
  // and the result is still 0.
  EXPECT_EQ(send(controlRequest({{0, 1.5}, {3, -2.0}, {4, 9.0}})), 0);
  EXPECT_EQ(mControl[0], 1.5);
  EXPECT_EQ(mControl[3], -2.0);
  EXPECT_TRUE(log.contains("Ignoring received signal (9.000000) at position 4. Does not exist."));
  EXPECT_TRUE(take(kSignalsKind).empty()) << "a set is not answered";

  // The length field says 22 where two entries need 24. The request is refused before any value is
  // written, so mControl[1] stays 0.
  EXPECT_EQ(send(controlRequest({{1, 5.0}, {2, 6.0}}, 10 * 2 + 2)), -1);
  EXPECT_TRUE(log.contains("RECV_Param DATA FORMAT ERROR"));
  EXPECT_EQ(mControl[1], 0.0);

  EXPECT_EQ(send(codeOnly(99)), -1);
  EXPECT_TRUE(log.contains("Signals: received invalid code 99"));
}

TEST_F(ReturnSignals, HostileRequestsAreRefusedAndTheNextOneIsServed) {
  addControlBlock();
  std::vector<uint8_t> tooMany = pairsRequest(57, {});
  const uint16_t n = 8122;
  std::memcpy(tooMany.data() + 4, &n, 2);
  // The request carries all 8122 pairs it claims, so only the limit on n can refuse it, not a
  // missing payload.
  tooMany.resize(8 + 8 * 8122);
  struct Case {
    const char* what;
    std::vector<uint8_t> request;
  };
  const Case cases[] = {
      {"n above 8121", tooMany},
      {"56 shorter than its n", pairsRequest(56, {{1, 0}, {2, 0}, {3, 0}}, 4)},
      {"57 shorter than its n", pairsRequest(57, {{1, 0}, {2, 0}}, 8)},
      {"57 without its count", codeOnly(57)},
      {"53 shorter than its n", controlRequest({{0, 1.0}, {1, 2.0}}, -1, 3)},
      {"a lone code byte", std::vector<uint8_t>{56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t>& request = c.request;
    EXPECT_EQ(send(request), -1);
    EXPECT_TRUE(take(kSignalsKind).empty());
    // A refused request must leave no answer behind and must not block the handler; the count
    // request shows both in each round.
    ASSERT_EQ(send(codeOnly(55)), 0);
    EXPECT_EQ(answer().at<uint16_t>(39), 4) << "the next request is served";
  }
  // The shortened 53 held a complete first entry of 1.0 for position 0. It was not written, so the
  // length is checked before any entry is applied.
  EXPECT_EQ(mControl[0], 0.0);
}

TEST(ReturnSignalsRegister, RefusesANegativeSize) {
  VornTest::LogCapture log;
  EXPECT_EQ(VornSignals_Register(0), 0);
  EXPECT_EQ(VornSignals_Register(-3), -1);
  EXPECT_TRUE(log.contains("VornSignals_Register: error, received -3 as number of bytes of data."));
}

}  // namespace
