// Reference counting: the lazy count block, strong and weak references, destruction, and the
// refusal of new references to an object that is being destroyed.
#include <gtest/gtest.h>

#include <utility>

#include "framework/system/SharedPtr.h"
#include "platform/base/Memory.h"
#include "tests/support/death_support.h"

namespace {

using Vorn::RefCounted;
using Vorn::SharedPtr;
using Vorn::WeakPtr;

U64 blocksMade() { return Memory::getTagStatistics("RefCounted's Data").allocations; }

struct Probe : RefCounted {
  explicit Probe(int* destroyed) : destroyed(destroyed) {}
  ~Probe() override { ++*destroyed; }
  int* destroyed;
  int value = 7;
};

struct Derived : Probe {
  using Probe::Probe;
};

// Tries, while being destroyed, to take a new strong reference to itself.
struct SelfReferencing : RefCounted {
  explicit SelfReferencing(bool* gotNull) : gotNull(gotNull) {}
  ~SelfReferencing() override {
    SharedPtr<SelfReferencing> again(this);
    *gotNull = !again;
  }
  bool* gotNull;
};

int strongCount(RefCounted& object) { return object.getRefCountedData()->mReferenceCount; }

TEST(SharedPtr, FreshObjectHasNoBlockUntilShared) {
  int destroyed = 0;
  const U64 before = blocksMade();
  Probe* object = new Probe(&destroyed);
  EXPECT_EQ(blocksMade(), before);  // objects that are never shared allocate nothing
  {
    SharedPtr<Probe> shared(object);
    EXPECT_EQ(blocksMade(), before + 1);
    ASSERT_TRUE(object->getRefCountedData());
    EXPECT_EQ(strongCount(*object), 1);
    EXPECT_EQ(object->getRefCountedData()->mReference, object);
    EXPECT_EQ(object->getRefCountedData()->mSharedCount.get(), 1);  // only the object's mData
    SharedPtr<Probe> copy = shared;
    EXPECT_EQ(strongCount(*object), 2);
    EXPECT_EQ(blocksMade(), before + 1);
  }
  EXPECT_EQ(destroyed, 1);  // the last strong release deleted it
}

TEST(SharedPtr, UnsharedObjectDeletedByHandLeavesNothing) {
  int destroyed = 0;
  const U64 before = blocksMade();
  delete new Probe(&destroyed);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(blocksMade(), before);
}

TEST(SharedPtr, AssignmentTakesTheNewReferenceFirst) {
  int destroyed = 0;
  SharedPtr<Probe> shared(new Probe(&destroyed));
  SharedPtr<Probe>& alias = shared;
  shared = alias;  // self-assignment
  ASSERT_TRUE(shared);
  EXPECT_EQ(strongCount(*shared), 1);
  shared = shared.get();  // the same object as a raw pointer
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->value, 7);
  EXPECT_EQ(destroyed, 0);

  int otherDestroyed = 0;
  shared = new Probe(&otherDestroyed);  // the old object goes once the new one is held
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(otherDestroyed, 0);
  shared = nullptr;
  EXPECT_EQ(otherDestroyed, 1);
  EXPECT_FALSE(shared);
}

TEST(SharedPtr, MoveAndConversionKeepOneCount) {
  int destroyed = 0;
  SharedPtr<Derived> derived(new Derived(&destroyed));
  SharedPtr<Probe> base = derived;  // derived to base
  EXPECT_EQ(strongCount(*derived), 2);
  EXPECT_TRUE(base == derived);
  SharedPtr<Probe> moved = std::move(base);
  EXPECT_FALSE(base);
  EXPECT_EQ(strongCount(*derived), 2);
  moved = std::move(moved);  // self-move keeps the object
  ASSERT_TRUE(moved);
  derived = nullptr;
  EXPECT_EQ(destroyed, 0);
  moved = SharedPtr<Probe>();
  EXPECT_EQ(destroyed, 1);
}

TEST(SharedPtr, NoNewReferenceToAnObjectBeingDestroyed) {
  bool gotNull = false;
  { SharedPtr<SelfReferencing> shared(new SelfReferencing(&gotNull)); }
  EXPECT_TRUE(gotNull);
}

TEST(SharedPtr, NullPointerCountsNothing) {
  SharedPtr<Probe> empty(static_cast<Probe*>(nullptr));
  EXPECT_FALSE(empty);
  EXPECT_TRUE(!empty);
  SharedPtr<Probe> copy = empty;
  EXPECT_TRUE(copy == nullptr);
}

TEST(WeakPtr, BlockOutlivesTheObjectWhileAWeakPointerHoldsIt) {
  int destroyed = 0;
  SharedPtr<Probe> shared(new Probe(&destroyed));
  WeakPtr<Probe> weak(shared);
  Vorn::RefCountedData* block = shared->getRefCountedData().get();
  EXPECT_EQ(block->mSharedCount.get(), 2);  // the object's mData and the weak pointer
  {
    SharedPtr<Probe> locked = weak.lock();
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked.get(), shared.get());
    EXPECT_EQ(block->mReferenceCount, 2);
  }
  EXPECT_EQ(block->mReferenceCount, 1);

  shared = nullptr;
  EXPECT_EQ(destroyed, 1);
  // The block lives on for the weak pointer, marked destroyed and unlinked.
  EXPECT_EQ(block->mSharedCount.get(), 1);
  EXPECT_TRUE(block->mReferenceDestroyed);
  EXPECT_EQ(block->mReference, nullptr);

  EXPECT_FALSE(weak.lock());
  EXPECT_TRUE(weak.isEmpty());  // it released the block (ASan sees it freed)
  EXPECT_FALSE(weak.lock());
}

TEST(WeakPtr, CopiesCountTheBlock) {
  int destroyed = 0;
  SharedPtr<Probe> shared(new Probe(&destroyed));
  WeakPtr<Probe> first(shared);
  Vorn::RefCountedData* block = shared->getRefCountedData().get();
  {
    WeakPtr<Probe> second = first;
    EXPECT_EQ(block->mSharedCount.get(), 3);
    WeakPtr<Probe> third;
    third = second;
    EXPECT_EQ(block->mSharedCount.get(), 4);
  }
  EXPECT_EQ(block->mSharedCount.get(), 2);
  WeakPtr<Probe> fromEmpty{SharedPtr<Probe>()};
  EXPECT_TRUE(fromEmpty.isEmpty());
  EXPECT_FALSE(fromEmpty.lock());
}

TEST(RefCounted, CopyAndAssignmentShareNoBlock) {
  int destroyed = 0;
  SharedPtr<Probe> shared(new Probe(&destroyed));
  Probe copy(*shared);
  Vorn::RefCountedData* sourceBlock = shared->getRefCountedData().get();
  Vorn::RefCountedData* copyBlock = copy.getRefCountedData().get();
  EXPECT_NE(sourceBlock, copyBlock);
  EXPECT_EQ(copyBlock->mReference, &copy);
  copy = *shared;  // leaves the target's block alone
  EXPECT_EQ(copy.getRefCountedData().get(), copyBlock);
  EXPECT_EQ(strongCount(*shared), 1);
}

void deleteWhileReferenced() {
  int destroyed = 0;
  Probe* object = new Probe(&destroyed);
  SharedPtr<Probe> shared(object);
  delete object;
}

TEST(RefCountedDeath, DeletingAReferencedObjectStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(VornTest::runReportingToStderr(deleteWhileReferenced),
               VornTest::assertionPattern("mData->mReferenceCount == 0") +
                   ".*Vorn::RefCounted::~RefCounted\\(\\).*file Common/System/SharedPtr, line [0-9]+");
}

}  // namespace
