// What a connection hands its transmitter for a sink: the last sample, every sample, or min/max
// pairs, with the samples a decimation has not used kept for the next update.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/reflection/Descriptors.h"
#include "infrastructure/acquisition/Connection.h"
#include "infrastructure/acquisition/StreamSource.h"
#include "tests/support/test_support.h"

namespace {

using Vorn::UserSample;

// One delivered sample reduced to plain values, so expected lists can be written as brace literals
// such as {1000, 19}.
struct Delivered {
  unsigned long long time;
  double value;
};

// Values are compared exactly, with no tolerance. NaN never equals itself, so two NaNs are matched
// explicitly; without that the rows expecting NaN could not pass.
bool same(const Delivered& one, const Delivered& other) {
  return one.time == other.time && (one.value == other.value || (std::isnan(one.value) && std::isnan(other.value)));
}

// Keeps every list it is handed, and answers a chosen status.
class RecordingTransmitter : public Vorn::DataAcquisition::Transmitter {
 public:
  // Copies time and value out of the list, so the checks do not depend on the list after the call.
  // The call is recorded before the answer is returned, so a refused delivery shows up in calls
  // too.
  Status transmit(const Vorn::AcquisitionSink& sink, const List<UserSample>& samples) override {
    sinks.push_back(&sink);
    std::vector<Delivered> list;
    for (const UserSample* s = samples.getBegin(); s != samples.getEnd(); ++s) list.push_back({s->time, s->value});
    calls.push_back(list);
    return answer;
  }
  // Grows in step with calls: sinks[i] is the sink given with calls[i]. The pointers are not owned
  // and serve only for an identity check.
  std::vector<const Vorn::AcquisitionSink*> sinks;
  std::vector<std::vector<Delivered>> calls;
  Status answer = STATUS_SUCCESS;
};

// A source whose reader's list the test fills, as its fillUserBuffer would.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection.source = &source;
    connection.sink = &sink;
    connection.transmitter = &transmitter;
  }
  // Replaces what the reader's list held instead of adding to it, so a second update finds only
  // its own samples and anything older must come from the connection's pendingData.
  void take(const std::vector<Delivered>& samples) {
    source.userBuffer.clear();
    for (const Delivered& s : samples) source.userBuffer.pushBackItem(UserSample(s.time, s.value));
  }

  Vorn::StreamSource<double> source;
  Vorn::AcquisitionSink sink{String("sink"), 0, 0};
  RecordingTransmitter transmitter;
  // Declared after the objects it links to, so it is destroyed before them.
  Vorn::DataAcquisition::Connection connection;
};

// Samples at first, first + step, ... with the given values.
std::vector<Delivered> series(unsigned long long first, unsigned long long step, const std::vector<double>& values) {
  std::vector<Delivered> samples;
  for (size_t i = 0; i < values.size(); ++i) samples.push_back({first + step * i, values[i]});
  return samples;
}
// Values 0 to n - 1, so each value is its own index: in a group of ten the min is the first sample
// and the max the last, such as 10 and 19 for the second group.
std::vector<double> counting(int n) {
  std::vector<double> values;
  for (int i = 0; i < n; ++i) values.push_back(i);
  return values;
}

struct Row {
  const char* name;
  int length;
  // The rows fit a factor of timeLength / (length * period), the period being the distance between
  // the first two times: 10000 / (10 * 100) = 10 groups samples by ten, while 1000 / (10 * 50) = 2
  // is below 10 and passes them through.
  double timeLength;
  std::vector<std::vector<Delivered>> updates;  // what each update finds in the reader's list
  // Needs one entry per update, even when nothing is due: an update with nothing to deliver still
  // hands over an empty list.
  std::vector<std::vector<Delivered>> expected;  // what each update delivers
  // Checked once, after the last update of the row.
  int pendingAfter;
};

// Has to stay above kRows, which copies it while being initialized; variables in one file are
// initialized in order of definition.
const double kNaN = std::nan("");

// With factor 10 and a period of 100, 25 samples form the groups 0-9 and 10-19. Each gives its min
// and then its max, both stamped with the group's first time (0 and 1000), and samples 20-24 stay
// pending. In the row with two updates, 7 pending samples and 7 new ones make 14: one group goes
// out and 4 remain.
const Row kRows[] = {
    {"length 1 delivers the newest sample alone", 1, 0, {series(0, 10, {1, 2, 3, 4, 5})}, {{{40, 5}}}, 0},
    {"length 1 with nothing taken delivers an empty list", 1, 0, {{}}, {{}}, 0},
    {"length 0 delivers every sample as it is", 0, 0, {series(7, 3, {1, -2, kNaN})}, {series(7, 3, {1, -2, kNaN})}, 0},
    {"length 2 with 2 pending delivers nothing and keeps both", 2, 1e6, {series(0, 1, {1, 2})}, {{}}, 2},
    {"a factor below 10 passes every pending sample through", 10, 1000, {series(0, 50, counting(6))},
     {series(0, 50, counting(6))}, 0},
    {"factor 10: 25 samples give two groups of min/max pairs and keep 5", 10, 10000, {series(0, 100, counting(25))},
     {{{0, 0}, {0, 9}, {1000, 10}, {1000, 19}}}, 5},
    {"a group's min and max, both at its first time", 10, 10000,
     {series(500, 100, {3, 1, 4, 1, 5, 9, 2, 6, 5, 3})}, {{{500, 1}, {500, 9}}}, 0},
    {"equal first times (period 0) pass everything through", 10, 10000,
     {{{5, 1}, {5, 2}, {6, 3}, {7, 4}}}, {{{5, 1}, {5, 2}, {6, 3}, {7, 4}}}, 0},
    {"a NaN inside a group changes neither min nor max", 10, 10000,
     {series(0, 100, {3, kNaN, 4, 1, 5, 9, 2, 6, 5, 3})}, {{{0, 1}, {0, 9}}}, 0},
    {"a NaN first value gives NaN for both", 10, 10000, {series(0, 100, {kNaN, 1, 4, 1, 5, 9, 2, 6, 5, 3})},
     {{{0, kNaN}, {0, kNaN}}}, 0},
    {"fewer than the factor stay pending, and pending samples carry over", 10, 10000,
     {series(0, 100, counting(7)), series(700, 100, {7, 8, 9, 10, 11, 12, 13})},
     {{}, {{0, 0}, {0, 9}}}, 4},
    {"a negative length passes through", -10, 10000, {series(0, 100, counting(4))}, {series(0, 100, counting(4))}, 0},
};

// Each row gets a fresh fixture, so pendingData starts empty and carries over only between the
// updates of one row.
class Deliveries : public ConnectionTest, public ::testing::WithParamInterface<Row> {};

TEST_P(Deliveries, FollowTheSinksLength) {
  const Row& row = GetParam();
  sink.length = row.length;
  sink.timeLength = row.timeLength;
  for (const auto& taken : row.updates) {
    take(taken);
    ASSERT_EQ(connection.update(), STATUS_SUCCESS);
    EXPECT_EQ(source.userBuffer.getCount(), static_cast<Integer>(taken.size())) << "the reader's list is only read";
  }
  // Fatal on a mismatch, because the loop below indexes calls and sinks by the expected positions.
  ASSERT_EQ(transmitter.calls.size(), row.expected.size());
  for (size_t call = 0; call < row.expected.size(); ++call) {
    SCOPED_TRACE("update " + std::to_string(call));
    ASSERT_EQ(transmitter.calls[call].size(), row.expected[call].size());
    for (size_t i = 0; i < row.expected[call].size(); ++i) {
      EXPECT_TRUE(same(transmitter.calls[call][i], row.expected[call][i]))
          << i << ": " << transmitter.calls[call][i].time << " " << transmitter.calls[call][i].value;
    }
    EXPECT_EQ(transmitter.sinks[call], &sink);
  }
  EXPECT_EQ(connection.pendingData.getCount(), row.pendingAfter);
}

// Test names may not contain the spaces and punctuation of the row names, so the index is used.
// Inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Connection, Deliveries, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return "Row" + std::to_string(info.index); });

TEST_F(ConnectionTest, PendingSamplesAreTheOldestNotYetGrouped) {
  sink.length = 10;
  sink.timeLength = 10000;
  take(series(0, 100, counting(13)));
  ASSERT_EQ(connection.update(), STATUS_SUCCESS);
  // Samples 0-9 made the only full group; 10, 11 and 12 wait with times 1000, 1100 and 1200.
  ASSERT_EQ(connection.pendingData.getCount(), 3);
  EXPECT_EQ(connection.pendingData[0].time, 1000u);
  EXPECT_EQ(connection.pendingData[2].value, 12.0);
  // A sink switched to every sample leaves them pending.
  sink.length = 0;
  take(series(1300, 100, {13}));
  ASSERT_EQ(connection.update(), STATUS_SUCCESS);
  // Still 3: the new sample was not queued behind the old ones, nor were they flushed with it.
  EXPECT_EQ(connection.pendingData.getCount(), 3);
}

TEST_F(ConnectionTest, ATransmittersFailureIsReturnedAndItsSamplesAreNotKept) {
  // Differs from the -1 of a failed check, so the result can only be the transmitter's own answer
  // passed on.
  transmitter.answer = -7;
  sink.length = 10;
  sink.timeLength = 1000;  // factor 2: a pass-through
  take(series(0, 50, counting(5)));
  EXPECT_EQ(connection.update(), -7);
  // The samples leave pendingData although the delivery failed, so a later update does not send
  // them again.
  EXPECT_EQ(connection.pendingData.getCount(), 0);
  ASSERT_EQ(transmitter.calls.size(), 1u);
  EXPECT_EQ(transmitter.calls[0].size(), 5u);
}

TEST_F(ConnectionTest, WithoutATransmitterASourceOrASinkNothingIsDeliveredAndTheCheckLogged) {
  struct Case {
    const char* name;
    bool transmitter, source, sink;
  };
  const Case cases[] = {{"no transmitter", false, true, true}, {"no source", true, false, true}, {"no sink", true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorn::DataAcquisition::Connection broken;
    if (c.transmitter) broken.transmitter = &transmitter;
    if (c.source) broken.source = &source;
    if (c.sink) broken.sink = &sink;
    // One sample already waits, so a count of 1 afterwards shows that update() neither took the
    // three new samples nor dropped the old one.
    broken.pendingData.pushBackItem(UserSample(1, 1.0));
    take(series(0, 1, {1, 2, 3}));
    VornTest::LogCapture log;
    EXPECT_EQ(broken.update(), STATUS_FAILURE);
    // The expected text stops before the file's extension, but it does contain the signature of
    // update(), so changing that signature means changing this string.
    EXPECT_EQ(log.count("Check failed (status -1): t, function Status Vorn::DataAcquisition::Connection::update(), "
                        "file Common/Infrastructure/Acquisition/Connection"),
              1u);
    EXPECT_EQ(broken.pendingData.getCount(), 1);
    // The transmitter is shared by all the cases, so a delivery in an earlier one would show here
    // too.
    EXPECT_TRUE(transmitter.calls.empty());
  }
}

TEST_F(ConnectionTest, ADestroyedTransmitterEmptiesItsLink) {
  // On the heap, so that it can be destroyed while the connection still links to it. The update
  // must then fail like one whose transmitter was never set, not call through a dangling pointer.
  auto* gone = new RecordingTransmitter();
  connection.transmitter = gone;
  delete gone;
  VornTest::LogCapture log;
  EXPECT_EQ(connection.update(), STATUS_FAILURE);
  EXPECT_EQ(log.count("Check failed"), 1u);
}

TEST_F(ConnectionTest, AssignmentRelinksTheTargetsAndCopiesThePendingSamples) {
  connection.pendingData.pushBackItem(UserSample(3, 4.0));
  Vorn::DataAcquisition::Connection copy;
  // Assigns to an existing object on purpose, so the assignment operator is exercised and not the
  // copy constructor.
  copy = connection;
  EXPECT_EQ(copy.source.get(), &source);
  EXPECT_EQ(copy.sink.get(), &sink);
  EXPECT_EQ(copy.transmitter.get(), &transmitter);
  ASSERT_EQ(copy.pendingData.getCount(), 1);
  EXPECT_EQ(copy.pendingData[0].value, 4.0);
  copy.pendingData.clear();
  EXPECT_EQ(connection.pendingData.getCount(), 1) << "copies own their samples";
}

TEST(AcquisitionSinkDescription, FieldsAndLinkTypes) {
  struct Expected {
    const char* className;
    std::vector<std::pair<const char*, const char*>> fields;
  };
  // Connection describes just its source and sink; transmitter and pendingData are members without
  // a described field.
  const Expected table[] = {
      {"Vorn::AcquisitionSink", {{"id", "String"}, {"index", "I32"}, {"length", "I32"}, {"timeLength", "F64"}}},
      {"Vorn::DataAcquisition::Connection",
       {{"source", "Link<Vorn::AcquisitionSource>"}, {"sink", "Link<Vorn::AcquisitionSink>"}}},
      {"Vorn::DataAcquisition::Transmitter", {}},
  };
  for (const Expected& expected : table) {
    SCOPED_TRACE(expected.className);
    const Descriptor* descriptor = Descriptors::get(String(expected.className));
    ASSERT_NE(descriptor, nullptr);
    EXPECT_TRUE(descriptor->structureType);
    ASSERT_NE(descriptor->getSuperclass(), nullptr);
    EXPECT_EQ(std::string(descriptor->getSuperclass()->getClassName().get()), "Object");
    // Fields are looked up by name below, so their order is free, but this count makes an extra
    // described field fail.
    ASSERT_EQ(descriptor->getFields().getCount(), static_cast<Integer>(expected.fields.size()));
    for (const auto& [name, type] : expected.fields) {
      const Field* field = descriptor->getField(String(name));
      ASSERT_NE(field, nullptr) << name;
      EXPECT_EQ(std::string(field->getType()->getClassName().get()), type);
    }
  }
  Vorn::AcquisitionSink sink(String("s"), 3, 100);
  // The constructor takes no time length, so it starts at 0.
  EXPECT_EQ(sink.timeLength, 0.0);
  Vorn::AcquisitionSink copy;
  // Set to something other than the default before assigning, so a copy that skipped the field
  // would be noticed.
  sink.timeLength = 2.5;
  copy = sink;
  EXPECT_EQ(std::string(copy.id.get()), "s");
  EXPECT_EQ(copy.index, 3);
  EXPECT_EQ(copy.length, 100);
  EXPECT_EQ(copy.timeLength, 2.5);
}

}  // namespace
