#include <cstring>
#include <gtest/gtest.h>

#include "hostlink/blobs.h"

namespace {

void callbackA(int, void**, uint32_t*, void*) {}
void callbackB(int, void**, uint32_t*, void*) {}

class BlobsRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { VornBlobs_Reset(); }
  void TearDown() override { VornBlobs_Reset(); }
};

TEST_F(BlobsRegistryTest, RegistersInOrderAndRefusesDuplicates) {
  int user = 0;
  EXPECT_EQ(VornBlobs_RegisterCallback("first", callbackA, &user), 0);
  EXPECT_EQ(VornBlobs_RegisterCallback("second", callbackB, nullptr), 0);
  EXPECT_EQ(VornBlobs_RegisterCallback("first", callbackB, nullptr), 22);
  EXPECT_EQ(VornBlobs_RegisterCallback("third", nullptr, nullptr), 22) << "an entry without callback hides later ones";
  EXPECT_EQ(VornBlobs_GetRegisteredIdCount(), 2);

  char list[2 * VORN_BLOB_ID_SIZE];
  EXPECT_EQ(VornBlobs_GetRegisteredIdList(list, 1), 0);
  EXPECT_EQ(VornBlobs_GetRegisteredIdList(nullptr, 2), 0);
  ASSERT_EQ(VornBlobs_GetRegisteredIdList(list, 2), 2);
  EXPECT_STREQ(list, "first");
  EXPECT_STREQ(list + VORN_BLOB_ID_SIZE, "second");

  VornBlobCallback found = nullptr;
  void* data = nullptr;
  VornBlobs_GetCallbackFromId("first", &found, &data);
  EXPECT_EQ(found, &callbackA);
  EXPECT_EQ(data, &user);
  EXPECT_TRUE(VornBlobs_IsCallbackRegistered(callbackB));
  EXPECT_FALSE(VornBlobs_IdHasCallbackRegistered("third"));
}

TEST_F(BlobsRegistryTest, ResetEmptiesTheRegistry) {
  ASSERT_EQ(VornBlobs_RegisterCallback("x", callbackA, nullptr), 0);
  VornBlobs_Reset();
  EXPECT_EQ(VornBlobs_GetRegisteredIdCount(), 0);
  EXPECT_FALSE(VornBlobs_IsCallbackRegistered(callbackA));
}

}  // namespace
