// The blob service of a lone master: requests go in through the client-5 handler, writes and
// reads wait for the blobs phase of the merge, and the answers are read from the kind-5 slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hostlink/blobs.h"
#include "tests/hostlink/host_service_fixture.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::QueuedMessage;

constexpr int kBlobKind = 5;

// What the test callback saw and what it hands back.
struct BlobStore {
  std::vector<int> modes;
  std::vector<uint8_t> written;
  std::vector<uint8_t> toRead;
  bool returnNothing = false;
};

void storeCallback(int mode, void** data, uint32_t* size, void* userData) {
  auto* store = static_cast<BlobStore*>(userData);
  store->modes.push_back(mode);
  if (mode == 0) {
    const auto* bytes = static_cast<const uint8_t*>(*data);
    store->written.assign(bytes, bytes + *size);
    return;
  }
  if (store->returnNothing) return;
  *data = store->toRead.data();
  *size = static_cast<uint32_t>(store->toRead.size());
}

std::vector<uint8_t> blobRequest(int16_t command, int32_t requestId, const std::string& id,
                                 const std::vector<uint8_t>& data = {}, uint8_t masterOnly = 0) {
  VornBlobRequest head{};
  head.command = command;
  head.requestId = requestId;
  head.masterSyncOnly = masterOnly;
  std::memcpy(head.id, id.c_str(), std::min(id.size(), sizeof head.id));
  head.dataLength = static_cast<uint32_t>(data.size());
  std::vector<uint8_t> bytes(VORN_BLOB_REQUEST_HEAD + data.size());
  std::memcpy(bytes.data(), &head, VORN_BLOB_REQUEST_HEAD);
  if (!data.empty()) std::memcpy(bytes.data() + VORN_BLOB_REQUEST_HEAD, data.data(), data.size());
  return bytes;
}

std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

class BlobService : public VornTest::LoneSubsystemTest {
 protected:
  void SetUp() override {
    LoneSubsystemTest::SetUp();
    VornBlobs_Reset();
    ASSERT_EQ(VornBlobs_Initialize(), 0);
  }
  void TearDown() override {
    VornBlobs_Close();
    LoneSubsystemTest::TearDown();
  }
  void registerStore(const char* id = "store") {
    ASSERT_EQ(VornBlobs_RegisterCallback(id, storeCallback, &mStore), 0);
    ASSERT_EQ(VornBlobs_MemInit(), 0);
  }
  int send(const std::vector<uint8_t>& request) {
    return VornBlobs_Recv(pVornRecvBlobsData, const_cast<uint8_t*>(request.data()), static_cast<uint32_t>(request.size()));
  }
  // The passes of the loop until the blobs phase has come back to idle, carrying out what it
  // allows on the way, as the execution loop does.
  void runPhase() {
    for (int pass = 0; pass < 6; ++pass) {
      merge();
      if (statusBlobs == 2) VornBlobs_Hanlde();
    }
  }
  std::vector<QueuedMessage> answers() { return take(kBlobKind); }

  BlobStore mStore;
};

TEST_F(BlobService, TheClientIsSizedForTheIdsRegisteredThen) {
  struct Case {
    int ids;
    int dataSize;
  };
  for (const Case& c : {Case{300, 77355}, Case{10, 66092}, Case{0, 66092}}) {
    VornBlobs_Reset();
    for (int i = 0; i < c.ids; ++i) {
      ASSERT_EQ(VornBlobs_RegisterCallback(("id" + std::to_string(i)).c_str(), storeCallback, &mStore), 0);
    }
    ASSERT_EQ(VornBlobs_MemInit(), 0);
    EXPECT_EQ(mMemory.memory()->headers[kBlobKind].dataSize, c.dataSize) << c.ids << " ids";
    EXPECT_EQ(g_registeredIdCnt, c.ids);
  }
}

TEST_F(BlobService, CountAndListAreAnsweredInThePassThatReceivesThem) {
  ASSERT_EQ(VornBlobs_RegisterCallback("alpha", storeCallback, &mStore), 0);
  registerStore("beta");

  ASSERT_EQ(send(blobRequest(VORN_BLOB_ID_COUNT, 9, "")), 0);
  std::vector<QueuedMessage> got = answers();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].at<int16_t>(2), kBlobKind);
  EXPECT_EQ(got[0].at<int16_t>(9), VORN_BLOB_ID_COUNT);
  EXPECT_EQ(got[0].at<int16_t>(25), 1);
  EXPECT_EQ(got[0].at<int32_t>(35), 299);
  EXPECT_EQ(got[0].at<int32_t>(39), 2);

  ASSERT_EQ(send(blobRequest(VORN_BLOB_ID_LIST, 10, "")), 0);
  got = answers();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].at<int16_t>(9), VORN_BLOB_ID_LIST);
  ASSERT_EQ(got[0].at<int32_t>(35), 43 + 2 * 256);
  EXPECT_EQ(got[0].at<int32_t>(39), 2);
  EXPECT_EQ(got[0].text(43), "alpha");
  EXPECT_EQ(got[0].text(43 + 256), "beta");

  EXPECT_EQ(blobsCommand, 0) << "no status exchange";
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_BLOBS), 0u);
}

TEST_F(BlobService, ReadAnswersTheBlobOrSaysWhyNot) {
  registerStore();
  struct Case {
    const char* id;
    size_t size;
    bool nothing;
    int error;
    const char* text;
  };
  const Case cases[] = {
      {"store", 65536, false, 0, nullptr},
      {"store", 1, false, 0, nullptr},
      {"store", 65537, false, 7, "Requested blob is too big (65537 bytes). Maximum size is 65536"},
      {"store", 0, false, 2, "The registered callback function did not return any blob."},
      {"store", 0, true, 2, "The registered callback function did not return any blob."},
      {"nobody", 10, false, 2, "No function registered for this blob id."},
  };
  int32_t requestId = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.size));
    mStore.toRead = pattern(c.size);
    mStore.returnNothing = c.nothing;
    ASSERT_EQ(send(blobRequest(VORN_BLOB_READ, ++requestId, c.id)), 0);
    EXPECT_TRUE(answers().empty()) << "a read waits for the blobs phase";
    runPhase();
    std::vector<QueuedMessage> got = answers();
    ASSERT_EQ(got.size(), 1u);
    const QueuedMessage& answer = got[0];
    EXPECT_EQ(answer.at<int16_t>(9), VORN_BLOB_READ);
    EXPECT_EQ(answer.at<int16_t>(13), c.error);
    EXPECT_EQ(answer.at<int16_t>(25), requestId);
    if (c.text == nullptr) {
      EXPECT_EQ(answer.at<int16_t>(23), 3) << "logical node";
      EXPECT_EQ(answer.at<uint32_t>(39), c.size);
      ASSERT_EQ(answer.bytes.size(), c.size + 43);
      EXPECT_TRUE(std::equal(mStore.toRead.begin(), mStore.toRead.end(), answer.bytes.begin() + 43));
    } else {
      EXPECT_EQ(answer.text(40), c.text);
      EXPECT_EQ(answer.at<int32_t>(27), static_cast<int32_t>(std::strlen(c.text) + 1));
      EXPECT_EQ(answer.bytes.size(), std::strlen(c.text) + 1 + 40);
    }
    EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_BLOBS), 0u) << "the phase came back to idle";
    EXPECT_EQ(statusBlobs, 0);
  }
}

TEST_F(BlobService, AWriteIsCarriedOutOnlyWhenThePhaseSaysApply) {
  registerStore();
  const std::vector<uint8_t> blob = pattern(1000);
  ASSERT_EQ(send(blobRequest(VORN_BLOB_WRITE, 77, "store", blob)), 0);
  EXPECT_EQ(blobsCommand, 1);

  // Queries in between are answered at once and do not disturb the waiting write.
  ASSERT_EQ(send(blobRequest(VORN_BLOB_ID_COUNT, 78, "")), 0);
  EXPECT_EQ(answers().size(), 1u);
  ASSERT_EQ(send(blobRequest(VORN_BLOB_ID_LIST, 79, "")), 0);
  EXPECT_EQ(answers().size(), 1u);
  EXPECT_TRUE(mStore.modes.empty());

  merge();
  ASSERT_EQ(statusBlobs, 2) << "a lone subsystem reaches apply at its first merge";
  EXPECT_TRUE(mStore.modes.empty()) << "nothing before the loop carries it out";
  EXPECT_EQ(VornBlobs_Hanlde(), 0);
  ASSERT_EQ(mStore.modes, std::vector<int>{0});
  EXPECT_EQ(mStore.written, blob);
  std::vector<QueuedMessage> got = answers();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].at<int16_t>(9), VORN_BLOB_WRITE);
  EXPECT_EQ(got[0].at<int16_t>(25), 77);
  EXPECT_EQ(got[0].at<int16_t>(13), 0);
  EXPECT_EQ(got[0].at<int32_t>(35), 40);

  runPhase();
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_BLOBS), 0u);
  EXPECT_EQ(statusBlobs, 0);
  EXPECT_EQ(mStore.modes.size(), 1u) << "carried out once";
}

TEST_F(BlobService, ASecondWriteBeforeTheFirstIsCarriedOutReplacesItWithAWarning) {
  registerStore();
  VornTest::LogCapture log;
  ASSERT_EQ(send(blobRequest(VORN_BLOB_WRITE, 1, "store", pattern(10))), 0);
  ASSERT_EQ(send(blobRequest(VORN_BLOB_WRITE, 2, "store", pattern(20))), 0);
  EXPECT_TRUE(log.contains("replaces cmd 58")) << "replaced with a warning";
  runPhase();
  runPhase();
  EXPECT_EQ(mStore.modes.size(), 1u);
  EXPECT_EQ(mStore.written, pattern(20));
  std::vector<QueuedMessage> got = answers();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].at<int16_t>(25), 2);
}

TEST_F(BlobService, MasterSyncOnlyIsCarriedOutByALoneSubsystemButNotByTheMasterOfSeveral) {
  registerStore();
  ASSERT_EQ(send(blobRequest(VORN_BLOB_WRITE, 5, "store", pattern(4), 1)), 0);
  runPhase();
  EXPECT_EQ(mStore.modes.size(), 1u) << "alone, the host still gets its answer";
  EXPECT_EQ(answers().size(), 1u);

  // The master of two only completes the phase; the slaves carry the request out.
  nbSubSys = 2;
  ASSERT_EQ(send(blobRequest(VORN_BLOB_WRITE, 6, "store", pattern(4), 1)), 0);
  statusBlobs = 2;
  EXPECT_EQ(VornBlobs_Hanlde(), 0);
  EXPECT_EQ(statusBlobs, 3);
  EXPECT_EQ(mStore.modes.size(), 1u);
  EXPECT_TRUE(answers().empty());
}

TEST_F(BlobService, HostileRequestsAreRefusedAndTheNextOneIsServed) {
  registerStore();
  // A 255-character id without its zero still names the callback registered under it.
  const std::string longId(255, 'x');
  BlobStore longStore;
  ASSERT_EQ(VornBlobs_RegisterCallback(longId.c_str(), storeCallback, &longStore), 0);
  ASSERT_EQ(VornBlobs_MemInit(), 0);

  struct Case {
    const char* what;
    std::vector<uint8_t> request;
    int result;
    int error;  // of the feedback, -1 none
  };
  std::vector<uint8_t> pastPayload = blobRequest(VORN_BLOB_WRITE, 11, "store", pattern(50));
  const uint32_t claimed = 100;
  std::memcpy(pastPayload.data() + 263, &claimed, sizeof claimed);
  std::vector<uint8_t> tooLong = blobRequest(VORN_BLOB_WRITE, 12, "store", pattern(10));
  const uint32_t huge = 70000;
  std::memcpy(tooLong.data() + 263, &huge, sizeof huge);
  std::vector<uint8_t> unterminated = blobRequest(VORN_BLOB_WRITE, 13, "", pattern(8));
  std::memset(unterminated.data() + 7, 'x', 256);
  const Case cases[] = {
      {"data length beyond the payload", pastPayload, -1, 7},
      {"data length above 65536", tooLong, -1, 7},
      {"shorter than the head", std::vector<uint8_t>(100, 0), -1, -1},
      {"unterminated id", unterminated, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mStore.modes.clear();
    EXPECT_EQ(send(c.request), c.result);
    runPhase();
    std::vector<QueuedMessage> got = answers();
    if (c.error < 0) {
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].at<int16_t>(13), c.error);
    }
    if (c.error == 7) {
      EXPECT_NE(got[0].text(40).find("Requested blob is too big"), std::string::npos);
      EXPECT_TRUE(mStore.modes.empty());
    }
    ASSERT_EQ(send(blobRequest(VORN_BLOB_ID_COUNT, 99, "")), 0);
    got = answers();
    ASSERT_EQ(got.size(), 1u) << "the next request is served";
    EXPECT_EQ(got[0].at<int32_t>(39), 2);
  }
  EXPECT_EQ(longStore.written, pattern(8)) << "the unterminated id names the 255-character one";
}

// A slave waits for the master's apply with its write received; a request refused on
// reception in that wait must not end the phase, or the slave never carries the write out.
TEST_F(BlobService, ARefusalOnASlaveLeavesItsWaitingWriteInThePhase) {
  registerStore();
  nbSubSys = 2;
  VornMaster = 0;
  StatusWords received[VORN_MAX_LOGICAL_NODES] = {};
  const int32_t list[VORN_MAX_LOGICAL_NODES] = {1, 1};
  auto fromMaster = [&](uint32_t masterBlobs) {
    received[1] = StatusWords{};
    VornStatus_Set(received[1], VORN_STATUS_STATE, VORN_STATE_PAUSE);
    VornStatus_Set(received[1], VORN_STATUS_BLOBS, masterBlobs);
    UpdateStatusGlobal(received, list);
    if (statusBlobs == 2) VornBlobs_Hanlde();
  };

  const std::vector<uint8_t> blob = pattern(16);
  ASSERT_EQ(send(blobRequest(VORN_BLOB_WRITE, 21, "store", blob)), 0);
  fromMaster(VORN_PHASE_IDLE);
  ASSERT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_BLOBS), VORN_PHASE_RECEIVED);

  std::vector<uint8_t> tooLong = blobRequest(VORN_BLOB_WRITE, 22, "store", pattern(4));
  const uint32_t huge = 70000;
  std::memcpy(tooLong.data() + 263, &huge, sizeof huge);
  EXPECT_EQ(send(tooLong), -1);
  fromMaster(VORN_PHASE_IDLE);
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_BLOBS), VORN_PHASE_RECEIVED) << "still waiting for the master";

  fromMaster(VORN_PHASE_APPLY);
  EXPECT_EQ(mStore.modes, std::vector<int>{0}) << "the waiting write is carried out";
  EXPECT_EQ(mStore.written, blob);
}

TEST_F(BlobService, AnswersWithoutTheirClientRegisterIt) {
  ASSERT_EQ(VornBlobs_RegisterCallback("store", storeCallback, &mStore), 0);
  EXPECT_EQ(VornBlobs_ReplyToReqIdNum(), 0) << "registers the client on the way";
  EXPECT_EQ(answers().size(), 1u);
}

TEST_F(BlobService, WithoutTheReceiveRecordRequestsAreRefused) {
  VornBlobs_Close();
  VornTest::LogCapture log;
  const std::vector<uint8_t> request = blobRequest(VORN_BLOB_ID_COUNT, 1, "");
  EXPECT_EQ(VornBlobs_Recv(nullptr, const_cast<uint8_t*>(request.data()), static_cast<uint32_t>(request.size())), -1);
  EXPECT_TRUE(log.contains("Blob request reception: not initialized yet."));
  EXPECT_EQ(VornBlobs_Recv(nullptr, nullptr, 0), -1);
  EXPECT_TRUE(log.contains("Blob request reception: invalid data pointer"));
}

}  // namespace
