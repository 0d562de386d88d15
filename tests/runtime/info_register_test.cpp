/*
 * Tests the register of information records, an image made of a two-byte record count, low byte
 * first, and 171-byte records in the order of registration. VornInfoRegister appends a record,
 * while the blob callback hands the image out when its first argument is 1 and takes a host's
 * image when it is 0. Each test starts from a zeroed image, and blobLength, 2 + 171 * count,
 * serves to tell whether a call changed the register.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "hostlink/blobs.h"
#include "runtime/info_register.h"
#include "tests/support/test_support.h"

namespace {

// snprintf cuts and terminates each text, so a test that needs a field without a terminator
// overwrites it afterwards with memset.
VornInfoRecord makeRecord(const std::string& name) {
  VornInfoRecord record = {};
  std::snprintf(record.name, sizeof record.name, "%s", name.c_str());
  std::snprintf(record.product, sizeof record.product, "Product");
  std::snprintf(record.version, sizeof record.version, "1.2");
  std::snprintf(record.build, sizeof record.build, "77");
  return record;
}

class InfoRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VornBlobs_Reset();
    ASSERT_EQ(VornInitInfoRegister(3), 0);
    // Has to follow the init, which provides the image; the tests rely on a record count of 0
    // here.
    std::memset(pInfoRegisterBlobStruct, 0, VORN_INFO_REGISTER_IMAGE_SIZE);
  }
  void TearDown() override {
    VornFreeInfoRegister();
    VornBlobs_Reset();
  }
  uint32_t blobLength() {
    void* data = nullptr;
    uint32_t length = 0;
    VornInfoRegister_cb_fct(1, &data, &length, pInfoRegisterBlobStruct);
    EXPECT_EQ(data, pInfoRegisterBlobStruct);
    return length;
  }
};

TEST_F(InfoRegisterTest, RegistersBothBlobs) {
  EXPECT_TRUE(VornBlobs_IdHasCallbackRegistered("VN_INFO_REGISTER_GET_INFO"));
  EXPECT_TRUE(VornBlobs_IdHasCallbackRegistered("VN_INFO_REGISTER_SET_INFO_3"));
}

TEST_F(InfoRegisterTest, EmptyRegisterReadsTwoZeroBytes) {
  EXPECT_EQ(blobLength(), 2u);
  EXPECT_EQ(pInfoRegisterBlobStruct[0], 0);
  EXPECT_EQ(pInfoRegisterBlobStruct[1], 0);
}

TEST_F(InfoRegisterTest, RecordsGoToTheirSlotsInOrder) {
  VornInfoRecord* first = nullptr;
  VornInfoRecord* second = nullptr;
  ASSERT_EQ(VornInfoRegister(makeRecord("alpha"), &first), 0);
  ASSERT_EQ(VornInfoRegister(makeRecord("beta"), &second), 0);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(first), pInfoRegisterBlobStruct + 2);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(second), pInfoRegisterBlobStruct + 2 + 171);
  EXPECT_STREQ(second->name, "beta");
  EXPECT_EQ(pInfoRegisterBlobStruct[0], 2);
  EXPECT_EQ(blobLength(), 2u + 2 * 171);
}

TEST_F(InfoRegisterTest, DuplicateNameIsRefusedAndChangesNothing) {
  VornInfoRecord* out = nullptr;
  ASSERT_EQ(VornInfoRegister(makeRecord("same"), &out), 0);
  EXPECT_EQ(VornInfoRegister(makeRecord("same"), &out), 11);
  // Still one record, 2 + 171 = 173 bytes.
  EXPECT_EQ(blobLength(), 2u + 171);
}

TEST_F(InfoRegisterTest, NameLimits) {
  VornInfoRecord* out = nullptr;
  EXPECT_EQ(VornInfoRegister(makeRecord(""), &out), 22);
  // 31 characters is the longest name taken. Other fields are checked as well, so a good name does
  // not save a record whose product fills its field without a terminator.
  EXPECT_EQ(VornInfoRegister(makeRecord(std::string(31, 'n')), &out), 0);
  EXPECT_EQ(VornInfoRegister(makeRecord(std::string(32, 'm')), &out), 22);
  VornInfoRecord unterminated = makeRecord("product");
  std::memset(unterminated.product, 'p', sizeof unterminated.product);
  EXPECT_EQ(VornInfoRegister(unterminated, &out), 22);
  VornInfoRecord longReserved = makeRecord("reserved");
  std::memset(longReserved.reserved, 'r', 32);
  EXPECT_EQ(VornInfoRegister(longReserved, &out), 22);
}

TEST_F(InfoRegisterTest, FullAfter256Records) {
  VornInfoRecord* out = nullptr;
  // 256 records fill the image, 2 + 256 * 171 = 43778 bytes, and the count then needs its second
  // byte.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(VornInfoRegister(makeRecord("r" + std::to_string(i)), &out), 0);
  EXPECT_EQ(VornInfoRegister(makeRecord("one too many"), &out), 13);
  EXPECT_EQ(blobLength(), VORN_INFO_REGISTER_IMAGE_SIZE);
}

TEST_F(InfoRegisterTest, HostWriteReplacesTheImage) {
  VornInfoRecord* out = nullptr;
  ASSERT_EQ(VornInfoRegister(makeRecord("old"), &out), 0);
  uint8_t image[2 + 171] = {1, 0};
  VornInfoRecord replaced = makeRecord("new");
  std::memcpy(image + 2, &replaced, sizeof replaced);
  void* data = image;
  uint32_t length = sizeof image;
  VornInfoRegister_cb_fct(0, &data, &length, pInfoRegisterBlobStruct);
  // out still points at the first slot, so it shows the host's record without registering again.
  EXPECT_STREQ(out->name, "new");
}

TEST_F(InfoRegisterTest, OversizedHostWriteIsRefused) {
  VornTest::LogCapture log;
  // One byte more than the image can hold; the second write is short enough, but its count exceeds
  // the 256 slots.
  std::string big(VORN_INFO_REGISTER_IMAGE_SIZE + 1, '\x01');
  void* data = big.data();
  uint32_t length = static_cast<uint32_t>(big.size());
  VornInfoRegister_cb_fct(0, &data, &length, pInfoRegisterBlobStruct);
  EXPECT_EQ(blobLength(), 2u);
  uint8_t claimsTooMany[2] = {0x01, 0x02};  // 513 records
  data = claimsTooMany;
  length = 2;
  VornInfoRegister_cb_fct(0, &data, &length, pInfoRegisterBlobStruct);
  EXPECT_EQ(blobLength(), 2u);
  EXPECT_EQ(log.count("refused a write"), 2u);
}

TEST_F(InfoRegisterTest, PrintsEveryRecord) {
  VornTest::LogCapture log;
  VornInfoRecord* out = nullptr;
  ASSERT_EQ(VornInfoRegister(makeRecord("drv"), &out), 0);
  VornPrintInfoRegister(nullptr);
  auto texts = log.texts();
  // One heading and one product line; registering logged nothing itself, since the capture began
  // before it.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "INFORMATION: 'drv' has registered the following information:");
  EXPECT_EQ(texts[1], "\t\tProduct : Product (version = 1.2, build = 77)");
}

}  // namespace
