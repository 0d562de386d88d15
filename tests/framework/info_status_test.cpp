// Statuses with a shared list of messages.
#include <gtest/gtest.h>

#include "framework/system/InfoStatus.h"

namespace {

TEST(InfoStatus, CopiesShareOneMessageList) {
  InfoStatus status;
  EXPECT_FALSE(status.isFailed());
  EXPECT_TRUE(status.editMessages().isEmpty());
  InfoStatus copy = status;
  copy.editMessages().pushBackItem(String("range exceeded"));
  ASSERT_EQ(status.editMessages().getCount(), 1);
  EXPECT_STREQ(status.editMessages()[0].get(), "range exceeded");
  EXPECT_EQ(copy.messages.get(), status.messages.get());
}

TEST(InfoStatus, AppendStatusMergesFailureAndMessages) {
  InfoStatus result;
  InfoStatus fine(STATUS_SUCCESS, String("checked gain"));
  InfoStatus bad(STATUS_FAILURE, String("offset below 0"));
  result.appendStatus(fine);
  EXPECT_FALSE(result.isFailed());
  result.appendStatus(bad);
  EXPECT_TRUE(result.isFailed());
  EXPECT_EQ(static_cast<Integer>(static_cast<Status>(result)), STATUS_FAILURE);
  result.appendStatus(fine);  // a later success does not undo the failure
  EXPECT_TRUE(result.isFailed());
  const List<String>& messages = result.getMessages();
  ASSERT_EQ(messages.getCount(), 3);
  EXPECT_STREQ(messages[0].get(), "checked gain");
  EXPECT_STREQ(messages[1].get(), "offset below 0");
  EXPECT_EQ(bad.getMessages().getCount(), 1);  // the source keeps its own

  InfoStatus shared = result;
  result.appendStatus(shared);  // the same list: nothing doubled
  EXPECT_EQ(result.getMessages().getCount(), 3);
}

TEST(InfoStatus, MessagesLiveWhileAnyStatusHoldsThem) {
  Vorn::WeakPtr<StatusMessages> watch;
  {
    InfoStatus outer;
    {
      InfoStatus inner(STATUS_FAILURE, String("lost link"));
      watch = inner.messages;
      outer = inner;
    }
    Vorn::SharedPtr<StatusMessages> alive = watch.lock();
    ASSERT_TRUE(alive);
    EXPECT_EQ(alive->messages.getCount(), 1);
  }
  EXPECT_FALSE(watch.lock());
}

}  // namespace
