// ListSet and ListMap: the bisection with complement results, insertion that keeps the present
// entry, operator[], removal, the sorted set(other), copies and swaps, and lookups without
// allocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/system/ListMap.h"
#include "platform/base/String.h"
#include "tests/support/death_support.h"
#include "tests/support/test_support.h"

namespace {

// Checks ListMap and ListSet on small literal key sets, comparing std::vector copies of keys and
// values taken in storage order. makeMap builds its maps through insertItem, so entries written
// out of order also test sorted insertion, and walking from getBegin to getEnd lets one comparison
// cover both content and order. A search gives an index, or the complement of the place where the
// key would go, and the removal test relies on the same convention. The closing tests count
// allocations and let bad positions abort a child process.
typedef ListMap<String, int, LessThan<String>> StringIntMap;

// The keys are copied into std::string, so the result stays usable after the map changes, and a
// duplicate or misplaced key shows up as a plain vector difference.
std::vector<std::string> keysOf(const StringIntMap& map) {
  std::vector<std::string> keys;
  for (const StringIntMap::PairType* p = map.getBegin(); p != map.getEnd(); ++p) keys.push_back(p->index.get());
  return keys;
}

std::vector<int> valuesOf(const StringIntMap& map) {
  std::vector<int> values;
  for (const StringIntMap::PairType* p = map.getBegin(); p != map.getEnd(); ++p) values.push_back(p->value);
  return values;
}

// A key listed twice would keep its first value, because insertItem leaves a present entry alone.
StringIntMap makeMap(std::initializer_list<std::pair<const char*, int>> entries) {
  StringIntMap map;
  for (const auto& e : entries) map.insertItem(String(e.first), e.second);
  return map;
}

// ---- search ----

TEST(ListSetTest, SearchGivesIndexOrComplementOfInsertionPoint) {
  ListSet<String> empty;
  EXPECT_EQ(empty.findIndexOf(String("a")), -1);

  ListSet<String> set;
  for (const char* key : {"c", "a", "b"}) set.insertItem(String(key));
  struct Case {
    const char* key;
    // A miss at insertion place p is reported as ~p, that is -p - 1, which keeps place 0 distinct
    // from a hit at index 0. "aa" sorts between "a" and "b", so its place is 1 and the result -2;
    // "d" belongs at 3 and gives -4.
    Integer expected;
  } const cases[] = {{"a", 0}, {"b", 1}, {"c", 2}, {"0", -1}, {"d", -4}, {"aa", -2}, {"bb", -3}, {"", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(set.findIndexOf(String(c.key)), c.expected);
  }
}

TEST(ListSetTest, SearchAgreesWithLinearScanAtEverySize) {
  // Even keys are present, odd keys absent: every position of every size is probed.
  for (int size = 0; size <= 33; ++size) {
    ListSet<int> set;
    // Descending insertion puts each new item at the front, so the present items have to shift
    // every time.
    for (int i = size - 1; i >= 0; --i) set.insertItem(2 * i);
    ASSERT_EQ(set.getCount(), size);
    // The range reaches one key below the first item and one past the last. With size 3 the items
    // are 0, 2 and 4; key 6 is even but absent, and its place 3 gives ~3 = -4, while key 3 has
    // place 2 and gives -3.
    for (int key = -1; key <= 2 * size; ++key) {
      const Integer found = set.findIndexOf(key);
      if (key >= 0 && key % 2 == 0 && key / 2 < size) {
        EXPECT_EQ(found, key / 2) << "size " << size << " key " << key;
      } else {
        EXPECT_EQ(found, ~((key + 1) / 2)) << "size " << size << " key " << key;
      }
    }
  }
}

TEST(ListMapTest, SearchByKeyAndFindItem) {
  StringIntMap map = makeMap({{"b", 2}, {"a", 1}, {"c", 3}});
  EXPECT_EQ(map.findIndexOf(String("d")), -4);
  EXPECT_EQ(map.findIndexOf(String("b")), 1);
  EXPECT_EQ(map.findIndexOf(String("0")), -1);

  StringIntMap::Iterator found = map.findItem(String("b"));
  ASSERT_NE(found, map.getEnd());
  EXPECT_EQ(found->value, 2);
  EXPECT_EQ(map.findItem(String("x")), map.getEnd());
  // A miss is the end position, not null, so callers must compare with getEnd() before they
  // dereference.
  EXPECT_NE(map.findItem(String("x")), nullptr);
  const StringIntMap& constant = map;
  EXPECT_EQ(constant.findItem(String("0")), constant.getEnd());
  EXPECT_EQ(constant.findItem(String("c"))->value, 3);
}

// ---- insertion ----

TEST(ListMapTest, InsertingAPresentKeyKeepsThePresentEntry) {
  StringIntMap map = makeMap({{"a", 1}, {"b", 2}});
  // The entry's address is kept so that the two insertions below can be shown to return this very
  // entry, not an equal one elsewhere.
  StringIntMap::Iterator present = map.findItem(String("b"));
  EXPECT_EQ(map.insertItem(String("b"), 99), present);
  EXPECT_EQ(map.insertItem(StringIntMap::PairType(String("b"), 77)), present);
  EXPECT_EQ(keysOf(map), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(valuesOf(map), (std::vector<int>{1, 2}));
}

TEST(ListMapTest, InsertionKeepsKeysSortedAndReturnsTheNewEntry) {
  StringIntMap map;
  const char* keys[] = {"m", "c", "x", "a", "n", "b", "z", "y"};
  // The value counts insertions, so the final value list tells which insertion each key came from:
  // "a" was the fourth and carries 3.
  int value = 0;
  for (const char* key : keys) {
    StringIntMap::Iterator entry = map.insertItem(String(key), value);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->index, String(key));
    EXPECT_EQ(entry->value, value);
    ++value;
  }
  EXPECT_EQ(keysOf(map), (std::vector<std::string>{"a", "b", "c", "m", "n", "x", "y", "z"}));
  EXPECT_EQ(valuesOf(map), (std::vector<int>{3, 5, 1, 0, 4, 2, 7, 6}));
}

TEST(ListMapTest, IndexOperatorAddsOneDefaultEntryAtItsPlace) {
  StringIntMap map = makeMap({{"a", 1}, {"c", 3}});
  // The reference points into the map's storage. It is written before anything else is inserted,
  // since a later insertion could move the entry.
  int& fresh = map[String("b")];
  // A new int value is zero, not left indeterminate; the pointer and String maps below show the
  // same for their value types.
  EXPECT_EQ(fresh, 0);
  EXPECT_EQ(keysOf(map), (std::vector<std::string>{"a", "b", "c"}));
  fresh = 5;
  EXPECT_EQ(map[String("b")], 5);
  EXPECT_EQ(map[String("a")], 1);
  EXPECT_EQ(map.getCount(), 3);

  ListMap<String, const char*> pointers;
  EXPECT_EQ(pointers[String("k")], nullptr);
  ListMap<int, String> strings;
  EXPECT_TRUE(strings[4].isEmpty());
  EXPECT_EQ(strings.getCount(), 1);
}

// ---- removal ----

TEST(ListMapTest, RemoveValueTakesOutOneEntryAndKeepsTheOrder) {
  StringIntMap map = makeMap({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
  EXPECT_FALSE(map.removeValue(String("x")));
  EXPECT_EQ(map.getCount(), 4);
  EXPECT_TRUE(map.removeValue(String("b")));
  EXPECT_EQ(keysOf(map), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(valuesOf(map), (std::vector<int>{1, 3, 4}));

  EXPECT_EQ(map.removeValueKey(String("c")), 1);
  // The second attempt finds nothing in {a, d} and returns the complement of place 1, where "c"
  // would go: ~1 = -2.
  EXPECT_EQ(map.removeValueKey(String("c")), -2);
  map.removeItemAt(0);
  EXPECT_EQ(keysOf(map), (std::vector<std::string>{"d"}));
}

TEST(ListMapTest, PositionalAccess) {
  StringIntMap map = makeMap({{"b", 2}, {"a", 1}});
  EXPECT_EQ(map.get(1)->index, String("b"));
  EXPECT_EQ(map.getValueAt(0), 1);
  // Values take no part in the order, so writing through this reference cannot unsort the map.
  map.getValueAt(1) = 20;
  EXPECT_EQ(map[String("b")], 20);
  // Both -1 and the count, 2 here, give the end position; getValueAt and removeItemAt treat such a
  // position as an error instead.
  EXPECT_EQ(map.getIterator(-1), map.getEnd());
  EXPECT_EQ(map.getIterator(2), map.getEnd());
}

// ---- set(other), copies and swap ----

TEST(ListMapTest, SetFromASortedMapCopiesEntriesInOrderAndDropsFormerOnes) {
  const StringIntMap source = makeMap({{"a", 1}, {"b", 2}, {"c", 3}});
  // "x" must vanish and the 8 under "b" must give way to 2: set replaces the contents and does not
  // merge.
  StringIntMap target = makeMap({{"x", 9}, {"b", 8}});
  target.set(source);
  EXPECT_EQ(keysOf(target), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(valuesOf(target), (std::vector<int>{1, 2, 3}));
  EXPECT_GE(target.data.data.getCapacity(), 3);
}

TEST(ListMapTest, SetFromAnUnsortedSourceGivesSortedUniqueEntries) {
  // A plain List keeps repeats and arrival order, so set has both to sort these entries and to
  // drop duplicates.
  List<StringIntMap::PairType> unsorted;
  const std::pair<const char*, int> items[] = {{"q", 1}, {"b", 2}, {"q", 3}, {"a", 4}, {"b", 5}, {"z", 6}};
  for (const auto& item : items) unsorted.pushBackItem(StringIntMap::PairType(String(item.first), item.second));
  StringIntMap target = makeMap({{"m", 0}});
  target.set(unsorted);
  EXPECT_EQ(keysOf(target), (std::vector<std::string>{"a", "b", "q", "z"}));
  // The first of equivalent entries stays.
  EXPECT_EQ(valuesOf(target), (std::vector<int>{4, 2, 1, 6}));

  ListSet<int> set;
  List<int> numbers;
  for (int n : {5, 3, 5, 1, 3}) numbers.pushBackItem(n);
  set.set(numbers);
  EXPECT_EQ(std::vector<int>(set.getBegin(), set.getEnd()), (std::vector<int>{1, 3, 5}));
}

TEST(ListMapTest, AssigningAMapToItselfKeepsItsEntries) {
  StringIntMap map = makeMap({{"a", 1}, {"b", 2}});
  StringIntMap& same = map;
  // Source and target are one object here and in the next two calls, which pass the inner set and
  // the inner list. Emptying the target before reading the source would lose everything.
  map = same;
  map.set(same.data);
  map.set(same.data.data);
  EXPECT_EQ(keysOf(map), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(valuesOf(map), (std::vector<int>{1, 2}));
}

TEST(ListMapTest, CopiesAreIndependent) {
  StringIntMap original = makeMap({{"a", 1}, {"b", 2}});
  StringIntMap copy(original);
  StringIntMap assigned;
  assigned = original;
  original[String("a")] = 100;
  original.removeValue(String("b"));
  EXPECT_EQ(valuesOf(copy), (std::vector<int>{1, 2}));
  EXPECT_EQ(valuesOf(assigned), (std::vector<int>{1, 2}));
  // Different addresses show that the copy has a buffer of its own.
  EXPECT_NE(copy.getBegin(), original.getBegin());
}

TEST(ListMapTest, SwapExchangesEntries) {
  StringIntMap one = makeMap({{"a", 1}});
  StringIntMap other = makeMap({{"x", 7}, {"y", 8}});
  one.swap(other);
  EXPECT_EQ(keysOf(one), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(keysOf(other), (std::vector<std::string>{"a"}));

  // A map on storage lent by its owner keeps that storage: its entries are exchanged by copy.
  StringIntMap lent;
  // Aligned raw bytes with room for four entries, which the map constructs in place.
  alignas(StringIntMap::PairType) unsigned char storage[4 * sizeof(StringIntMap::PairType)];
  {
    Buffer<StringIntMap::PairType>::CodeType code(lent.data.data);
    code.useStorage(storage, 4);
  }
  lent.insertItem(String("s"), 5);
  one.swap(lent);
  EXPECT_EQ(keysOf(lent), (std::vector<std::string>{"x", "y"}));
  // The two entries fit into the lent storage, so they are copied there. Exchanging the pointers
  // instead would leave the other map on memory that belongs to someone else.
  EXPECT_EQ(static_cast<void*>(lent.getBegin()), static_cast<void*>(storage));
  EXPECT_EQ(keysOf(one), (std::vector<std::string>{"s"}));
  EXPECT_NE(static_cast<void*>(one.getBegin()), static_cast<void*>(storage));
}

// ---- cost ----

TEST(ListMapTest, LookupsAllocateNothing) {
  StringIntMap map;
  std::vector<String> keys;
  for (int i = 0; i < 300; ++i) {
    // 7919 shares no factor with 1000, so the 300 remainders all differ while arriving in
    // scattered order: 0, 919, 838 and so on.
    keys.push_back(String(("key" + std::to_string(i * 7919 % 1000)).c_str()));
    map.insertItem(keys.back(), i);
  }
  const String absent("zz-absent");
  // The counter is read after the last String, the absent key included, has been built, so what is
  // measured is the searches alone.
  const uint64_t before = VornTest::allocationCount();
  int hits = 0;
  for (const String& key : keys) hits += map.findItem(key) != map.getEnd() ? 1 : 0;
  hits += map.findIndexOf(absent) >= 0 ? 1 : 0;
  EXPECT_EQ(VornTest::allocationCount(), before);
  EXPECT_EQ(hits, 300);
}

TEST(ListMapTest, PositionsOutsideTheMapStopTheProcess) {
  // This style runs the statement in a freshly started copy of the test program instead of a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 StringIntMap map;
                 // With one entry, position 1 equals the count and is the first one that is out of
                 // range.
                 map.insertItem(String("a"), 1);
                 (void)map.getValueAt(1);
               }),
               VornTest::assertionPattern("(Natural) i < count"));
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 StringIntMap map;
                 map.removeItemAt(0);
               }),
               VornTest::assertionPattern("(Natural) i < count"));
}

}  // namespace
