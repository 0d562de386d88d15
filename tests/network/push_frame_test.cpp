// The push-frame writer: the exact bytes of a frame, and that a value failing half-way through a
// frame writes nothing of it while the frames after it are whole again.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Descriptors.h"
#include "network/remote/PushFrame.h"
#include "tests/network/push_test_types.h"

namespace {

std::vector<Byte> bytesOf(const MemoryStream& stream) {
  return std::vector<Byte>(stream.getData(), stream.getData() + stream.getSize());
}

std::vector<Byte> expectedFrame(uint32_t id, const std::vector<double>& values) {
  std::vector<Byte> bytes(8 + values.size() * sizeof(double));
  const uint32_t count = static_cast<uint32_t>(values.size());
  // Little endian, as the stream carries it.
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<size_t>(i)] = static_cast<Byte>(id >> (8 * i));
    bytes[static_cast<size_t>(4 + i)] = static_cast<Byte>(count >> (8 * i));
  }
  if (!values.empty()) std::memcpy(bytes.data() + 8, values.data(), values.size() * sizeof(double));
  return bytes;
}

TEST(PushFrame, AFrameIsTheIdTheCountAndTheValuesAndNothingElse) {
  std::vector<double> values{1.5, -2.25, 1e300};
  MemoryStream stream;
  Writer out(&stream);
  PushFrame frame;
  const InstanceList list(values.data(), sizeof(double), 3, DescriptorHelper<F64>::getDescriptor());
  ASSERT_EQ(frame.write(out, 7, list, DescriptorHelper<F64>::getDescriptor()), STATUS_SUCCESS);
  EXPECT_EQ(bytesOf(stream), expectedFrame(7, values));

  // The next frame follows it, the scratch buffer reused; an empty list writes nothing.
  std::vector<double> more{4.0};
  ASSERT_EQ(frame.write(out, 0x01020304, InstanceList(more.data(), sizeof(double), 1, nullptr),
                        DescriptorHelper<F64>::getDescriptor()),
            STATUS_SUCCESS);
  ASSERT_EQ(frame.write(out, 9, InstanceList(), DescriptorHelper<F64>::getDescriptor()), STATUS_SUCCESS);
  std::vector<Byte> both = expectedFrame(7, values);
  const std::vector<Byte> second = expectedFrame(0x01020304, more);
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(bytesOf(stream), both);
}

TEST(PushFrame, AValueThatFailsHalfWayWritesNothingOfItsFrame) {
  const Descriptor* flaky = VornPushTest::flakyF64();
  std::vector<double> values{1.0, 2.0, -1.0, 4.0};  // the third writes half of itself, then fails
  MemoryStream stream;
  Writer out(&stream);
  PushFrame frame;
  EXPECT_EQ(frame.write(out, 3, InstanceList(values.data(), sizeof(double), 4, flaky), flaky), STATUS_FAILURE);
  EXPECT_EQ(stream.getSize(), 0);
  EXPECT_EQ(frame.getSize(), 0);
  EXPECT_EQ(out.getStatus(), STATUS_SUCCESS);

  // The frame after it is whole.
  values[2] = 3.0;
  ASSERT_EQ(frame.write(out, 3, InstanceList(values.data(), sizeof(double), 4, flaky), flaky), STATUS_SUCCESS);
  EXPECT_EQ(bytesOf(stream), expectedFrame(3, values));
  EXPECT_EQ(frame.write(out, 3, InstanceList(values.data(), sizeof(double), 4, nullptr), nullptr), STATUS_FAILURE);
}

TEST(PushFrame, ValuesOfAnotherTypeThanTheConnectionsAreRefusedUnwritten) {
  // Read as F64 they would be taken 8 bytes at a time, past the end of the list.
  std::vector<float> values{1.0f, 2.0f, 3.0f};
  MemoryStream stream;
  Writer out(&stream);
  PushFrame frame;
  const InstanceList list(values.data(), sizeof(float), 3, DescriptorHelper<F32>::getDescriptor());
  EXPECT_EQ(frame.write(out, 7, list, DescriptorHelper<F64>::getDescriptor()), STATUS_FAILURE);
  EXPECT_EQ(stream.getSize(), 0);
  EXPECT_EQ(frame.getSize(), 0);
}

TEST(PushFrame, AFailingStreamIsReported) {
  // A stream that takes nothing.
  class Refusing : public StreamProvider {
   public:
    int read(void*, int) override { return -1; }
    int write(const void*, int) override { return -1; }
  } refusing;
  Writer out(&refusing);
  PushFrame frame;
  double value = 1.0;
  EXPECT_EQ(frame.write(out, 1, InstanceList(&value, sizeof(double), 1, nullptr), DescriptorHelper<F64>::getDescriptor()),
            STATUS_FAILURE);
}

}  // namespace
