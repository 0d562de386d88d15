// In-place enumerators: building, refilling and destroying the held enumerable.
#include <gtest/gtest.h>

#include "framework/system/Enumerable.h"
#include "framework/system/Interface.h"
#include "platform/base/Thread.h"

namespace {

// Yields first to last, both included, so 1 and 3 give 1, 2, 3 with the sum 6. The counter it
// points to must outlive it.
struct Counting : Enumerable<int> {
  Counting(int first, int last, int* destroyed) : next(first), last(last), destroyed(destroyed) {}
  // Counting here makes destruction visible even though the object lives inside the enumerator's
  // own storage.
  ~Counting() override { ++*destroyed; }
  bool getNext(int& item) override {
    if (next > last) return false;
    item = next++;
    return true;
  }
  int next;
  int last;
  int* destroyed;
};

// Yields nothing and takes more room than Counting, so the storage is refilled with a type of
// another size. It has no counter, so its own destruction does not show.
struct Large : Enumerable<int> {
  bool getNext(int&) override { return false; }
  char room[40];
};

TEST(StoredEnumerator, ForwardsToTheHeldEnumerable) {
  int destroyed = 0;
  StoredEnumerator<int> enumerator;
  int item = -1;
  EXPECT_EQ(enumerator.flag, 0);
  EXPECT_FALSE(enumerator.getNext(item));  // nothing held
  EXPECT_EQ(item, -1);

  enumerator.create<Counting>(1, 3, &destroyed);
  EXPECT_EQ(enumerator.flag, 1);
  int sum = 0;
  while (enumerator.getNext(item)) sum += item;
  EXPECT_EQ(sum, 6);
  EXPECT_EQ(destroyed, 0);
}

TEST(StoredEnumerator, RefillAndDestructionDestroyTheHeldOne) {
  int destroyed = 0;
  {
    Enumerator<int> enumerator;
    enumerator.create<Counting>(1, 1, &destroyed);
    enumerator.create<Counting>(5, 6, &destroyed);  // the first is destroyed before
    EXPECT_EQ(destroyed, 1);
    int item = 0;
    ASSERT_TRUE(enumerator.getNext(item));
    EXPECT_EQ(item, 5);
    enumerator.create<Large>();
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(enumerator.getNext(item));
    enumerator.clear();
    EXPECT_EQ(enumerator.flag, 0);
    // Left in place so that the end of the scope destroys it, which brings the count from 2 to 3;
    // clear only removed the uncounted Large.
    enumerator.create<Counting>(0, 0, &destroyed);
  }
  EXPECT_EQ(destroyed, 3);
}

struct Sink : Interface {
  explicit Sink(bool* gone) : gone(gone) {}
  ~Sink() override { *gone = true; }
  bool* gone;
};

TEST(Interface, DeletesThroughTheBase) {
  bool gone = false;
  Interface* object = new Sink(&gone);
  delete object;
  EXPECT_TRUE(gone);
}

struct AskingThread : Thread {
  int body() override {
    answer = Thread::getCurrentThread()->getAsCircularProcessor();
    return 0;
  }
  // Starts as a non-null pointer so that the null checked later can only come from body having
  // run.
  BaseCircularProcessor* answer = reinterpret_cast<BaseCircularProcessor*>(this);
};

TEST(Thread, APlainThreadIsNoCircularProcessor) {
  AskingThread thread;
  ASSERT_EQ(thread.start(), STATUS_SUCCESS);
  // body writes answer on the other thread, so the join has to come before the read.
  ASSERT_EQ(thread.join(), STATUS_SUCCESS);
  EXPECT_EQ(thread.answer, nullptr);
}

}  // namespace
