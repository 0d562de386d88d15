// HashSet and HashMap: growth to 16 and the documented rebuild points, equal items replacing
// present ones, swap-removal and its single bucket patch, the shrink rule with kept order, the
// removal assertions, alternating insertions and removals that rebuild nothing, each item hashed
// once, and a value taken from the map itself while its insertion grows the map.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "framework/system/HashMap.h"
#include "framework/system/HashSet.h"
#include "platform/base/String.h"
#include "tests/framework/hash_set_check.h"
#include "tests/support/death_support.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::isConsistent;

// Different numbers give different strings, so a test controls duplicates through the number
// alone.
String key(int i) { return String(("item-" + std::to_string(i)).c_str()); }

// Lists the items in list order, which is insertion order until a removal moves something.
std::vector<std::string> itemsOf(const HashSet<String>& set) {
  std::vector<std::string> items;
  for (const String* p = set.getBegin(); p != set.getEnd(); ++p) items.push_back(p->get());
  return items;
}

// Copies the item indices of each bucket, so that the state before an operation can be compared
// with the state after it.
std::vector<std::vector<I32>> bucketsOf(const HashSetBase& set) {
  std::vector<std::vector<I32>> buckets;
  for (Integer b = 0; b < set.getBucketCount(); ++b) {
    std::vector<I32>& entries = buckets.emplace_back();
    for (Integer p = 0; p < set.hash[b].getCount(); ++p) entries.push_back(set.hash[b][p]);
  }
  return buckets;
}

// ---- growth ----

TEST(HashSetTest, BucketCountAfterEachInsertion) {
  // 16 on the first insertion; then 2n + 16 at the insertion that finds n items with fewer than
  // 3n/2 + 8 buckets: 6 items give 28, 14 give 44, 25 give 66.
  struct Step {
    int itemsAfter;
    Integer buckets;
  } const steps[] = {{1, 16}, {6, 16}, {7, 28}, {14, 28}, {15, 44}, {25, 44}, {26, 66}};
  HashSet<String> set;
  EXPECT_EQ(set.getBucketCount(), 0);
  int inserted = 0;
  // The seventh insertion finds 6 items and needs 3 * 6 / 2 + 8 = 17 buckets, more than 16, so it
  // grows to 28. The sixth found 5 items and needed 7 + 8 = 15, so it did not.
  for (const Step& step : steps) {
    while (inserted < step.itemsAfter) set.insertItem(key(inserted++));
    EXPECT_EQ(set.getBucketCount(), step.buckets) << "after " << step.itemsAfter << " items";
    EXPECT_TRUE(isConsistent(set));
  }
}

TEST(HashSetTest, LookupFindsEveryItemAndNothingElse) {
  HashSet<String> set;
  // With no buckets there is nothing to take a remainder by; the lookup must return -1 and leave
  // the set without buckets.
  EXPECT_EQ(set.indexOf(String("x")), -1);
  EXPECT_EQ(set.getBucketCount(), 0);
  for (int i = 0; i < 500; ++i) set.insertItem(key(i));
  for (int i = 0; i < 500; ++i) ASSERT_EQ(set.list[set.indexOf(key(i))], key(i));
  EXPECT_EQ(set.indexOf(key(500)), -1);
  EXPECT_EQ(set.indexOf(String("")), -1);
  const Natural hashValue = HashSetTraits<String>::getHash(key(7));
  const int bucket = static_cast<int>(hashValue % static_cast<Natural>(set.getBucketCount()));
  // The position is a place inside the bucket, not in the item list. The entry stored there is the
  // list index, which has to agree with indexOf.
  const Integer position = set.findBucketItem(bucket, key(7));
  ASSERT_GE(position, 0);
  EXPECT_EQ(set.hash[bucket][position], set.indexOf(key(7)));
  EXPECT_EQ(set.findBucketItem(bucket, key(9999)), -1);
}

// ---- equal items ----

struct Tagged {
  int key;
  int payload;
};

struct TaggedTraits : HashTraits {
  static Natural getHash(const Tagged& item) { return static_cast<Natural>(item.key); }
  // The overload for a bare key must give the same hash as the one for an item; otherwise a lookup
  // by key would search the wrong bucket.
  static Natural getHash(int key) { return static_cast<Natural>(key); }
  static bool isEqual(const Tagged& one, const Tagged& other) { return one.key == other.key; }
  static bool isEqual(const Tagged& item, int key) { return item.key == key; }
};

TEST(HashSetTest, AnEqualItemReplacesThePresentOne) {
  HashSet<Tagged, TaggedTraits> set;
  Tagged* first = set.insertItem(Tagged{3, 1});
  set.insertItem(Tagged{4, 1});
  Tagged* again = set.insertItem(Tagged{3, 2});
  // The same address comes back because the item is overwritten in its slot. The count stays at 2
  // and the payload changes from 1 to 2.
  EXPECT_EQ(again, first);
  EXPECT_EQ(set.getCount(), 2);
  EXPECT_EQ(set.list[set.indexOf(3)].payload, 2);
  EXPECT_TRUE(isConsistent(set));

  HashMap<String, int> map;
  map.insertItem(String("a"), 1);
  map.insertItem(String("b"), 2);
  HashMap<String, int>::Iterator replaced = map.insertItem(String("a"), 10);
  EXPECT_EQ(map.getCount(), 2);
  EXPECT_EQ(replaced->index, String("a"));
  EXPECT_EQ(replaced.getValue(), 10);
  int sum = 0;
  int entries = 0;
  for (HashMap<String, int>::Iterator it = map.getBegin(); it != map.getEnd(); ++it, ++entries) sum += it.getValue();
  EXPECT_EQ(entries, 2);
  // 10 + 2, since the first value of "a" is gone. An added entry would have given three entries
  // and a sum of 13.
  EXPECT_EQ(sum, 12);
  EXPECT_TRUE(isConsistent(map.data));
}

// ---- removal ----

TEST(HashSetTest, RemovingFromTheMiddleMovesTheLastItemIntoTheHole) {
  HashSet<String> set;
  for (int i = 0; i < 5; ++i) set.insertItem(key(i));
  // The argument must point into the set's own list. item-4 moves from index 4 to 1, so its bucket
  // entry has to change as well, which the lookup below checks.
  set.removeItem(&set.list[1]);
  EXPECT_EQ(itemsOf(set), (std::vector<std::string>{"item-0", "item-4", "item-2", "item-3"}));
  EXPECT_EQ(set.indexOf(key(4)), 1);
  EXPECT_EQ(set.indexOf(key(1)), -1);
  EXPECT_TRUE(isConsistent(set));
}

TEST(HashSetTest, RecyclingTheLastItemChangesNoOtherBucketEntry) {
  HashSet<String> set;
  for (int i = 0; i < 12; ++i) set.insertItem(key(i));
  std::vector<std::vector<I32>> before = bucketsOf(set);
  const Integer last = set.getCount() - 1;
  const Natural hashValue = HashSetTraits<String>::getHash(set.list[last]);
  const int bucket = static_cast<int>(hashValue % static_cast<Natural>(set.getBucketCount()));
  const int position = set.findBucketItem(bucket, set.list[last]);
  set.recycleItem(bucket, position);
  // The last item leaves no hole, so no other index changes. Erasing its one entry from the saved
  // copy must give exactly the buckets the set now has.
  before[static_cast<size_t>(bucket)].erase(before[static_cast<size_t>(bucket)].begin() + position);
  EXPECT_EQ(bucketsOf(set), before);
  EXPECT_EQ(set.getCount(), 11);
  EXPECT_TRUE(isConsistent(set));
}

TEST(HashSetTest, ShrinkingRebuildsWithFewerBucketsAndKeepsTheOrder) {
  HashSet<String> set;
  for (int i = 0; i < 26; ++i) set.insertItem(key(i));
  ASSERT_EQ(set.getBucketCount(), 66);
  // 26 and 25 items: 66 is not above 2n + 16, the hole is filled from the end.
  set.removeItem(&set.list[0]);
  // The first removal put item-25 at index 0, so this one removes item-25 and brings item-24
  // there. The expected order is therefore read from the set, not assumed.
  set.removeItem(&set.list[0]);
  EXPECT_EQ(set.getBucketCount(), 66);
  ASSERT_EQ(set.getCount(), 24);
  std::vector<std::string> expected = itemsOf(set);
  // 24 items: 66 > 64, so 3 * 24 / 2 + 8 = 44 buckets and the items behind move down in order.
  set.removeItem(&set.list[3]);
  expected.erase(expected.begin() + 3);
  EXPECT_EQ(set.getBucketCount(), 44);
  EXPECT_EQ(itemsOf(set), expected);
  EXPECT_TRUE(isConsistent(set));
}

TEST(HashSetTest, BucketCountNeverFallsBelowEight) {
  HashSet<String> set;
  for (int i = 0; i < 40; ++i) set.insertItem(key(i));
  while (set.getCount() > 0) {
    set.removeItem(&set.list[set.getCount() / 2]);
    ASSERT_TRUE(isConsistent(set));
    // The shrink size is 3n/2 + 8 with n counted before the removal, so even n = 1 gives 9.
    ASSERT_GE(set.getBucketCount(), 8);
  }
  set.insertItem(key(1));
  EXPECT_EQ(set.indexOf(key(1)), 0);
}

TEST(HashSetTest, RemovingWhatIsNotThereStopsTheProcess) {
  // In this style the child process runs the test binary anew up to the death statement, instead
  // of continuing from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 HashSet<String> set;
                 String outside("x");
                 set.removeItem(&outside);
               }),
               VornTest::assertionPattern("i != -1") + ".*Common/System/HashSet");
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 HashSet<String> set;
                 set.insertItem(String("x"));
                 String outside("x");
                 // The set holds an equal string, but the pointer leads to one outside its list.
                 // Equality is not enough for removal, and a different assertion stops this case
                 // than the empty set.
                 set.removeItem(&outside);
               }),
               VornTest::assertionPattern("j != -1") + ".*Common/System/HashSet");
}

// ---- hashing and growth ----

// Counts the hashes taken of items (lookups by a bare key are not counted).
struct CountedTraits : HashTraits {
  static inline int itemHashes = 0;
  static Natural getHash(const Tagged& item) {
    // Counts in the overload for whole items, so a rebuild that hashed its items again would show
    // up in the total.
    ++itemHashes;
    return static_cast<Natural>(item.key) * 2654435761u;
  }
  static Natural getHash(int key) { return static_cast<Natural>(key) * 2654435761u; }
  static bool isEqual(const Tagged& one, const Tagged& other) { return one.key == other.key; }
  static bool isEqual(const Tagged& item, int key) { return item.key == key; }
};

TEST(HashSetTest, EachItemIsHashedOnceHoweverOftenTheBucketsAreRebuilt) {
  HashSet<Tagged, CountedTraits> set;
  CountedTraits::itemHashes = 0;
  for (int i = 0; i < 2000; ++i) set.insertItem(Tagged{i, i});
  EXPECT_EQ(CountedTraits::itemHashes, 2000);
  // The last insertion finds 1999 items and needs at least 3 * 1999 / 2 + 8 = 3006 buckets.
  EXPECT_GT(set.getBucketCount(), 3000);
  set.rehashItems(101);
  // Forcing 2000 items into 101 buckets must work from the hashes already taken. This check has to
  // stand before isConsistent, which hashes the items itself and would raise the count.
  EXPECT_EQ(CountedTraits::itemHashes, 2000);
  EXPECT_TRUE(isConsistent(set));
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(set.indexOf(i), i);
}

TEST(HashSetTest, AValueTakenFromTheMapItselfSurvivesTheGrowthItCauses) {
  HashMap<String, String> map;
  map.insertItem(String("first"), key(0));
  // Every insertion copies the value of an item whose buffer the growth may move.
  for (int i = 1; i < 200; ++i) {
    map.insertItem(key(i), map.data.list[i - 1].value);
    // Here the value is moved out of the map's own first item. The next line puts it back, so that
    // each round has a full value to move.
    map.insertItem(key(1000 + i), static_cast<String&&>(map.data.list[0].value));
    map.data.list[0].value = key(0);
  }
  ASSERT_EQ(map.getCount(), 399);
  for (int i = 1; i < 200; ++i) {
    ASSERT_EQ(map.data.list[map.data.indexOf(key(i))].value, key(0)) << i;
    ASSERT_EQ(map.data.list[map.data.indexOf(key(1000 + i))].value, key(0)) << i;
  }
  EXPECT_TRUE(isConsistent(map.data));
}

// ---- stability ----

TEST(HashSetTest, AlternatingInsertAndRemoveAroundOneSizeNeverRebuilds) {
  // Growth happens below 3n/2 + 8 buckets and shrinking above 2n + 16. The gap between the two
  // limits is what keeps a set that gains and loses one item from rebuilding each time.
  for (int size = 0; size <= 120; ++size) {
    HashSet<String> set;
    for (int i = 0; i < size; ++i) set.insertItem(key(i));
    // One round first: the insertion that reaches a size may itself be the one that grows.
    set.insertItem(key(100000));
    set.removeItem(&set.list[set.indexOf(key(100000))]);
    const Integer buckets = set.getBucketCount();
    for (int round = 0; round < 20; ++round) {
      set.insertItem(key(200000 + round));
      ASSERT_EQ(set.getBucketCount(), buckets) << "size " << size;
      // The position varies with the round, so original items get removed too; the size is kept,
      // not the content. The count is at least 1 here, so the remainder is defined even for size
      // 0.
      set.removeItem(&set.list[round % set.getCount()]);
      ASSERT_EQ(set.getBucketCount(), buckets) << "size " << size;
    }
    ASSERT_EQ(set.getCount(), size);
    ASSERT_TRUE(isConsistent(set));
  }
}

TEST(HashSetTest, RandomOperationsMatchAReferenceSet) {
  // The fixed seed repeats the same sequence on each run, so a failing step can be reached again.
  // With 300 values over 4000 steps, both repeated insertions and successful removals occur often.
  std::mt19937 random(12345);
  HashSet<String> set;
  std::set<std::string> reference;
  for (int step = 0; step < 4000; ++step) {
    const int value = static_cast<int>(random() % 300);
    const String item = key(value);
    if (random() % 3 != 0) {
      set.insertItem(item);
      reference.insert(item.get());
    } else {
      const Integer index = set.indexOf(item);
      ASSERT_EQ(index >= 0, reference.count(item.get()) == 1);
      if (index >= 0) {
        set.removeItem(&set.list[index]);
        reference.erase(item.get());
      }
    }
    ASSERT_EQ(set.getCount(), static_cast<Integer>(reference.size()));
    ASSERT_TRUE(isConsistent(set)) << "step " << step;
  }
  const std::vector<std::string> items = itemsOf(set);
  // The list order depends on the removals, so the contents are compared as sets. The equal counts
  // checked in the loop rule out duplicates in the list.
  EXPECT_EQ(std::set<std::string>(items.begin(), items.end()), reference);
}

// ---- traits ----

TEST(HashSetTest, PointersAreHashedAndComparedByAddress) {
  // All values are zero, so the 64 entries can differ by address alone. For the same reason the
  // separate zero below must not be found.
  int values[64] = {};
  HashSet<const int*> set;
  for (int& v : values) set.insertItem(&v);
  EXPECT_EQ(set.getCount(), 64);
  set.insertItem(&values[5]);
  EXPECT_EQ(set.getCount(), 64);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(set.list[set.indexOf(&values[i])], &values[i]);
  const int other = 0;
  EXPECT_EQ(set.indexOf(&other), -1);
  EXPECT_EQ(HashSetTraits<const int*>::getHash(&values[3]),
            Hashing::computeSimpleKeyFrom(static_cast<int>(reinterpret_cast<std::uintptr_t>(&values[3]))));
  EXPECT_TRUE(isConsistent(set));
}

TEST(HashSetTest, StringsHashTheirCharacters) {
  const String text("abc/def");
  EXPECT_EQ(HashSetTraits<String>::getHash(text), Hashing::computeSimpleKeyOver("abc/def", 7));
  // The pair's value takes no part in the hash, so an entry can be found by its key alone.
  EXPECT_EQ((HashMapTraits<String, int>::getHash(Pair<String, int>(text, 4))),
            HashSetTraits<String>::getHash(text));
}

TEST(HashSetTest, LookupsAllocateNothing) {
  HashSet<String> set;
  std::vector<String> keys;
  for (int i = 0; i < 1000; ++i) {
    keys.push_back(key(i));
    set.insertItem(keys.back());
  }
  const String absent("absent");
  // Read after the keys and the absent string are built, so their allocations are not counted. The
  // hit total afterwards confirms that the lookups did their work.
  const uint64_t before = VornTest::allocationCount();
  int hits = 0;
  for (const String& k : keys) hits += set.indexOf(k) >= 0 ? 1 : 0;
  hits += set.indexOf(absent) >= 0 ? 1 : 0;
  EXPECT_EQ(VornTest::allocationCount(), before);
  EXPECT_EQ(hits, 1000);
}

TEST(HashSetTest, CopiesAreIndependent) {
  HashSet<String> set;
  for (int i = 0; i < 10; ++i) set.insertItem(key(i));
  HashSet<String> copy(set);
  // Changes the original after copying. The copy must keep its ten items, including the removed
  // one, and have consistent buckets of its own.
  set.removeItem(&set.list[0]);
  EXPECT_EQ(copy.getCount(), 10);
  EXPECT_GE(copy.indexOf(key(0)), 0);
  EXPECT_TRUE(isConsistent(copy));
}

}  // namespace
