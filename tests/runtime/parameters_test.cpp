/*
 * Checks the handling of parameter requests: code 49 changes values of the model, code 50 reads
 * them back in pages. Requests are built byte by byte and given to VornParameter_Recv, and the
 * answer is read from the send record at fixed offsets. A change is only stored on reception;
 * VornParameter_Update writes it into the model at a step, and rounds of UpdateStatusGlobal carry
 * the phase forward until the feedback is sent. The last tests cover the parameter service, which
 * is told the end time of the step.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "infrastructure/parameters/ParametersBridge.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/host_request_handlers.h"
#include "runtime/status_merge.h"
#include "tests/hostlink/client_server_fixture.h"
#include "tests/infrastructure/service_fields.h"
#include "tests/runtime/fixture_model.h"
#include "tests/support/test_support.h"

namespace {

// Adds the raw bytes of a value, without padding or change of byte order. T decides the width on
// the wire, so literals need it spelled out: append(bytes, 49) would add four bytes where the code
// has two.
template <typename T>
void append(std::vector<uint8_t>& bytes, T value) {
  const size_t at = bytes.size();
  bytes.resize(at + sizeof value);
  std::memcpy(&bytes[at], &value, sizeof value);
}

// Offset and size count values, not bytes: {10, 3} covers parameters 10, 11 and 12.
struct Change {
  int32_t offset;
  int32_t size;
};

// A code-49 request: subsystems, n, m, then the offsets, the sizes and the values.
std::vector<uint8_t> changeRequest(int32_t subsystems, const std::vector<Change>& changes,
                                   const std::vector<double>& values) {
  std::vector<uint8_t> bytes;
  append<int16_t>(bytes, 49);
  append<int32_t>(bytes, subsystems);
  append<int32_t>(bytes, static_cast<int32_t>(changes.size()));
  // The number of values really sent, not the sum of the sizes, so a test can build a request
  // whose two counts disagree.
  append<int32_t>(bytes, static_cast<int32_t>(values.size()));
  // The fields above take 2 + 4 + 4 + 4 = 14 bytes; zeros fill the header up to 30, where the
  // arrays begin. Two changes with four values make 30 + 8 + 8 + 32 = 78 bytes.
  bytes.resize(30, 0);
  for (const Change& c : changes) append(bytes, c.offset);
  for (const Change& c : changes) append(bytes, c.size);
  for (double v : values) append(bytes, v);
  return bytes;
}

std::vector<uint8_t> readRequest(int32_t requestId, uint32_t page) {
  std::vector<uint8_t> bytes;
  append<int16_t>(bytes, 50);
  append<int32_t>(bytes, requestId);
  // Code and request id end at byte 6. The gap is filled so that the page number lands at byte 14.
  bytes.resize(14, 0);
  append<uint32_t>(bytes, page);
  bytes.resize(30, 0);
  return bytes;
}

int recv(std::vector<uint8_t> bytes) {
  VornTest::drainClientServer();  // the records queued before were sent
  return VornParameter_Recv(pVornRecvParameterData, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Reads one field of the answer. The offsets are often odd, such as 9, 13 or 47, so the bytes are
// copied out instead of being read through a cast pointer.
template <typename T>
T field(size_t at) {
  T value;
  std::memcpy(&value, VornParameter_SendRecord() + at, sizeof value);
  return value;
}

class Parameters : public ::testing::Test {
 protected:
  VornTest::ClientServerMemory clientServer;  // the parameters client registers against it
  void SetUp() override {
    VornErrorState_Reset();
    VornStatus_Init();
    ButtonCommand = 0;
    // With one subsystem, a change request that names 0 or 2 of them has to be refused.
    nbSubSys = 1;
    VornMaster = 1;
    VornLogicalNode = 3;
    statusParam = 0;
  }
  void TearDown() override { VornParameter_Close(); }

  void init(FixtureModel& model) {
    // The page split is set from the size of the model's vector before the initialisation, the
    // order that the tests rely on.
    VornParameter_SetPages(model.params().size());
    ASSERT_EQ(VornParameter_Init(), 0);
  }
};

TEST_F(Parameters, PagesOfAtMost8121Values) {
  // A vector that fits is one page of its own size. A full last page counts as 8121, not 0: 16242
  // is 2 * 8121. 20000 leaves 20000 - 16242 = 3758 for the third page.
  const struct {
    unsigned long values, perPage, pages, lastPage;
  } cases[] = {
      {500, 500, 1, 500},
      {8121, 8121, 1, 8121},
      {8122, 8121, 2, 1},
      {16242, 8121, 2, 8121},
      {20000, 8121, 3, 3758},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    VornParameter_SetPages(c.values);
    EXPECT_EQ(VornNumParamsValues, c.perPage);
    EXPECT_EQ(VornNumParamsPages, c.pages);
    EXPECT_EQ(VornNumParamsLastPageValues, c.lastPage);
  }
}

TEST_F(Parameters, ReadAnswersPagesOfTheDocumentedSizes) {
  FixtureModel model(5e-05, 20000);
  // Each parameter holds its own index, so the values of an answer tell which part of the vector
  // was sent.
  for (size_t i = 0; i < model.params().size(); ++i) model.params()[i] = static_cast<double>(i);
  init(model);
  const struct {
    uint32_t page;
    int16_t values;
    double firstValue;
  } cases[] = {{0, 8121, 0.0}, {1, 8121, 8121.0}, {2, 3758, 16242.0}, {7, 3758, 16242.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    ASSERT_EQ(recv(readRequest(900 + static_cast<int32_t>(c.page), c.page)), 0);
    EXPECT_EQ(field<int16_t>(2), 2);
    EXPECT_EQ(field<int16_t>(9), 50);
    EXPECT_EQ(field<int16_t>(13), 0);
    EXPECT_EQ(field<int16_t>(23), 3);
    EXPECT_EQ(field<int16_t>(25), 900 + static_cast<int16_t>(c.page));
    EXPECT_EQ(field<int32_t>(27), 0);
    // Total length: a 47-byte header and 8 bytes per value. The last page gives 8 * 3758 + 47 =
    // 30111.
    EXPECT_EQ(field<int32_t>(35), 8 * c.values + 47);
    EXPECT_EQ(field<int16_t>(39), c.values);
    EXPECT_EQ(field<int16_t>(41), 3);
    EXPECT_EQ(field<int32_t>(43), 20000);
    EXPECT_EQ(field<double>(47), c.firstValue);
    // The last value of the page; for page 2 it is 16242 + 3758 - 1 = 19999, the end of the
    // vector. Page 7 does not exist and is answered with that same last page.
    EXPECT_EQ(field<double>(47 + 8 * (c.values - 1)), c.firstValue + c.values - 1);
  }
}

TEST_F(Parameters, SmallVectorIsSentWholeWhateverThePage) {
  FixtureModel model(5e-05, 500);
  // Only the last value differs from zero, so finding it at byte 47 + 8 * 499 = 4039 shows that
  // the whole vector was sent, although page 4 was asked for.
  model.params()[499] = 7.5;
  init(model);
  ASSERT_EQ(recv(readRequest(1, 4)), 0);
  EXPECT_EQ(field<int16_t>(39), 500);
  EXPECT_EQ(field<int16_t>(41), 1);
  EXPECT_EQ(field<double>(47 + 8 * 499), 7.5);
}

TEST_F(Parameters, ChangeIsAppliedAtTheChosenStep) {
  FixtureModel model;
  init(model);
  VornTest::LogCapture log;
  ASSERT_EQ(recv(changeRequest(1, {{10, 3}, {40, 1}}, {1.5, 2.5, 3.5, -4.0})), 0);
  EXPECT_EQ(parameterCommand, 1);
  EXPECT_EQ(model.params()[10], 0.0);  // nothing before the step

  double step = 42.0;
  // The step counter is read through this pointer; its 42 appears in the message checked below.
  VornActualStep = &step;
  EXPECT_EQ(VornParameter_Update(model.record()), 3);
  // Parameters 9 and 13 border the changed range and must stay as they were.
  EXPECT_EQ(model.params()[9], 0.0);
  EXPECT_EQ(model.params()[10], 1.5);
  EXPECT_EQ(model.params()[11], 2.5);
  EXPECT_EQ(model.params()[12], 3.5);
  EXPECT_EQ(model.params()[13], 0.0);
  EXPECT_EQ(model.params()[40], -4.0);
  EXPECT_EQ(statusParam, 3);
  // The message counts changes, not values: two changes carried four values.
  EXPECT_TRUE(log.contains(" [42]: 2 parameter(s) updated."));
  VornErrorState_Reset();
}

TEST_F(Parameters, ChangeThatDoesNotFitIsRefusedWithError22) {
  FixtureModel model;  // 100 values
  init(model);
  ASSERT_EQ(recv(changeRequest(1, {{0, 1}}, {9.0})), 0);  // a valid change waits
  // Cleared by hand, so that a refused request that raised the command again would be noticed in
  // the loop.
  parameterCommand = 0;

  std::vector<uint8_t> shortArrays = changeRequest(1, {{5, 1}}, {1.0});
  // Cuts 46 bytes down to 42. The counts still promise one whole value, but half of it is missing.
  shortArrays.resize(shortArrays.size() - 4);
  const struct {
    const char* name;
    std::vector<uint8_t> request;
  } cases[] = {
      {"offset beyond the vector", changeRequest(1, {{100, 1}}, {1.0})},
      {"size reaching beyond the vector", changeRequest(1, {{98, 3}}, {1.0, 2.0, 3.0})},
      {"negative offset", changeRequest(1, {{-1, 1}}, {1.0})},
      {"fewer values than the sizes need", changeRequest(1, {{5, 4}}, {1.0, 2.0})},
      {"arrays beyond the payload", shortArrays},
      {"counts beyond the receive area", changeRequest(1, std::vector<Change>(100, {0, 1}), std::vector<double>(60, 1.0))},
      {"no subsystem", changeRequest(0, {{5, 1}}, {1.0})},
      {"more subsystems than the model has", changeRequest(2, {{5, 1}}, {1.0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VornTest::LogCapture log;
    // A refusal shows in three places: the return value 22, the log, and an answer that repeats
    // code 49 with error 22.
    EXPECT_EQ(recv(c.request), 22);
    EXPECT_EQ(parameterCommand, 0);
    EXPECT_TRUE(log.contains("Parameters: change request refused"));
    EXPECT_EQ(field<int16_t>(9), 49);
    EXPECT_EQ(field<int16_t>(13), 22);
  }
  // The earlier change is still the pending one.
  double step = 1.0;
  VornActualStep = &step;
  VornParameter_Update(model.record());
  EXPECT_EQ(model.params()[0], 9.0);
  // Refused requests must leave no trace: not one of their values may reach the model along with
  // the pending change.
  for (size_t i = 1; i < model.params().size(); ++i) ASSERT_EQ(model.params()[i], 0.0) << i;
  VornErrorState_Reset();
}

TEST_F(Parameters, BadRequestsAreReported) {
  FixtureModel model;
  init(model);
  VornTest::LogCapture log;
  EXPECT_EQ(VornParameter_Recv(pVornRecvParameterData, nullptr, 0), -1);
  EXPECT_TRUE(log.contains("Please report parameter recv error 1"));
  std::vector<uint8_t> unknown = readRequest(1, 0);
  // Changes the low byte of the code in place, 50 to 51, which is neither a change nor a read.
  unknown[0] = 51;
  EXPECT_EQ(recv(unknown), -1);
  EXPECT_TRUE(log.contains("Parameters: received invalid code 51"));
  std::vector<uint8_t> shortRead = readRequest(1, 0);
  // Ten bytes end before the page number at byte 14. The code is known, so the result is 22 and
  // not the -1 of a message that cannot be recognised.
  shortRead.resize(10);
  EXPECT_EQ(recv(shortRead), 22);
}

TEST_F(Parameters, WholeRoadOnALoneSubsystemEndsWithTheFeedback) {
  FixtureModel model;
  init(model);
  double step = 5.0;
  VornActualStep = &step;
  ASSERT_EQ(recv(changeRequest(1, {{3, 1}}, {6.25})), 0);
  // The order is that of a run: the first round brings the phase to 2, the update applies the
  // change, and two more rounds bring it back to idle with the feedback sent.
  UpdateStatusGlobal(&StatusLocal, nullptr);
  ASSERT_EQ(statusParam, 2);
  VornParameter_Update(model.record());
  UpdateStatusGlobal(&StatusLocal, nullptr);
  UpdateStatusGlobal(&StatusLocal, nullptr);
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_PARAM), VORN_PHASE_IDLE);
  EXPECT_EQ(model.params()[3], 6.25);
  EXPECT_EQ(field<int16_t>(9), 49);
  EXPECT_EQ(field<int16_t>(13), 0);
  EXPECT_EQ(field<int16_t>(25), 1);
  const std::string text = "Successfully updated model parameters";
  EXPECT_EQ(field<int32_t>(27), static_cast<int32_t>(text.size() + 1));
  // The text has 37 characters. With its terminator it counts 38, and the 55 bytes before it make
  // 93 in total.
  EXPECT_EQ(field<int32_t>(35), static_cast<int32_t>(text.size() + 1 + 55));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(VornParameter_SendRecord() + 55)), text);
  VornErrorState_Reset();
}

TEST_F(Parameters, SlaveSendsNoFeedback) {
  FixtureModel model;
  init(model);
  VornMaster = 0;
  EXPECT_EQ(VornParameter_Feedback(49, 0, "Successfully updated model parameters"), 0);
  // The call still returns 0; a length of 0 in the send record shows that no answer was built.
  EXPECT_EQ(field<int32_t>(35), 0);
}

TEST_F(Parameters, ServiceGetsTheTimeOfTheNextStepInMicroseconds) {
  FixtureModel model(0.0005);
  model.record()->timing.tBase = 1.25;
  const auto* service = static_cast<const Service*>(getParameterService());
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->getName().getFullName(), String("root/services/Parameters/ParametersService"));
  // Read beforehand and compared relatively, so updates made by other tests do not matter.
  const U64 updatesBefore = VornTest::serviceField(service, "updateCount");
  EXPECT_EQ(VornParameters_Update(getParameterUpdateCallback(), model.record()), 0);
  // 1.25 s is 1250000 us and the step of 0.5 ms adds 500.
  EXPECT_EQ(VornTest::serviceField(service, "lastUpdateTime"), 1250000u + 500u);
  EXPECT_EQ(VornTest::serviceField(service, "updateCount"), updatesBefore + 1u);
  // Without a callback the call succeeds and does nothing: the count stays where the first update
  // put it.
  EXPECT_EQ(VornParameters_Update(nullptr, model.record()), 0);
  EXPECT_EQ(VornTest::serviceField(service, "updateCount"), updatesBefore + 1u);
}

// Binary times lie a shade under many whole microseconds (0.00125 s is 1249.9999... us):
// each term is rounded, never truncated.
TEST_F(Parameters, TheStepEndTimeIsRoundedToTheNearestMicrosecond) {
  const auto* service = static_cast<const Service*>(getParameterService());
  ASSERT_NE(service, nullptr);
  const struct {
    double step;
    double time;
    U64 expected;
  } rows[] = {
      {5e-05, 0.0012499999999999998, 1250u + 50u},  // the sum of 25 steps of 5e-05
      {5e-05, 0.0014499999999999995, 1450u + 50u},
      {0.0005, 1.25, 1250000u + 500u},
      {1e-04, 0.0, 100u},
      {5e-05, 0.00000049, 50u},  // under half a microsecond
  };
  for (const auto& row : rows) {
    FixtureModel model(row.step);
    model.record()->timing.tBase = row.time;
    EXPECT_EQ(VornParameters_Update(getParameterUpdateCallback(), model.record()), 0);
    // Truncating the first row would give 1249 + 50 = 1299 instead of 1300. In the last row 0.49
    // us rounds down to 0, which leaves the 50 of the step.
    EXPECT_EQ(VornTest::serviceField(service, "lastUpdateTime"), row.expected) << row.time;
  }
}

}  // namespace
