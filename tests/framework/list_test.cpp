// List and Buffer: the count and capacity words, ownership flags, relocation, growth and its
// failure, the insertion and removal forms, and every bound assertion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/List.h"
#include "framework/system/Pair.h"
#include "platform/base/String.h"
#include "platform/base/Memory.h"
#include "tests/support/death_support.h"
#include "tests/support/test_support.h"

namespace {

// An item that records what is done to it, so tests can see copies, destructions and moves.
struct Event {
  char kind;  // 'n' default-constructed, 'v' made from a value, 'c' copy-constructed, 'd' destroyed, 'm' moved
  // The item's id at the moment of the event; a default-constructed item logs -1.
  int id;
  bool operator==(const Event& other) const { return kind == other.kind && id == other.id; }
};
// One log shared by all Tracked items. Tests clear it right before the operation they examine, so
// that setup events do not mix with the expected ones.
std::vector<Event> gEvents;

// Construction and destruction are logged but assignment is not, so code that assigned over a live
// item instead of destroying and constructing would show up as missing events.
struct Tracked {
  int id;
  Tracked() : id(-1) { gEvents.push_back({'n', id}); }
  explicit Tracked(int i) : id(i) { gEvents.push_back({'v', id}); }
  Tracked(const Tracked& other) : id(other.id) { gEvents.push_back({'c', id}); }
  // The source keeps its id, so its later 'd' still names the item it held. An 'm' in a log would
  // reveal a move where the tests expect a copy.
  Tracked(Tracked&& other) noexcept : id(other.id) { gEvents.push_back({'m', id}); }
  Tracked& operator=(const Tracked& other) = default;
  ~Tracked() { gEvents.push_back({'d', id}); }
  // This is the type's sole comparison, so removeValues on a list of Tracked has to manage with
  // it.
  bool operator!=(const Tracked& other) const { return id != other.id; }
};

// Events {'c', 0} and {'d', 0} become "c0 d0 ", and the trailing space is part of the expected
// strings.
std::string describe(const std::vector<Event>& events) {
  std::string text;
  for (const Event& e : events) text += std::string(1, e.kind) + std::to_string(e.id) + " ";
  return text;
}

// Reads the ids through pointers and copies no item, so it adds nothing to gEvents.
template <class T>
std::vector<int> idsOf(const List<T>& list) {
  std::vector<int> ids;
  for (const T* p = list.getBegin(); p != list.getEnd(); ++p) ids.push_back(p->id);
  return ids;
}

std::vector<int> valuesOf(const List<int>& list) { return std::vector<int>(list.getBegin(), list.getEnd()); }

// Puts the caller's buffer under the list, with the first count items taken as already constructed
// and total as the capacity. The list is marked as sharing and will not free the buffer, which
// must stay alive for as long as the list uses it.
template <class T>
void shareBuffer(List<T>& list, T* buffer, Natural count, Natural total) {
  typename Buffer<T>::CodeType code(list);
  code.shareBuffer(reinterpret_cast<Byte*>(buffer), count, total);
}

// Lends storage to a list that starts out empty: unlike shareBuffer there is no count, and items
// are constructed in the storage as they are added. The stack flag records that the memory is not
// the heap's.
template <class T>
void useStorage(List<T>& list, T* buffer, Natural total) {
  typename Buffer<T>::CodeType code(list);
  code.useStorage(reinterpret_cast<Byte*>(buffer), total);
}

// Masks out count and capacity, so a test can compare the four flags on their own.
constexpr U64 kFlags = ListBase<int>::SHARE_BIT | ListBase<int>::STACK_BIT | ListBase<int>::DIRTY_BIT |
                       ListBase<int>::GROWS_BIT;

class ListTest : public ::testing::Test {
 protected:
  // The log is global and would otherwise begin with the events of the previous test.
  void SetUp() override { gEvents.clear(); }
  // Runs even when an ASSERT leaves a test early, so a failing allocator is not carried into the
  // next test.
  void TearDown() override { Memory::setFailureHook(nullptr); }
};

// Returning true makes the allocation fail, whatever its size.
bool failEverything(MemSize) { return true; }

// ---- layout of the two words ----------------------------------------------------------------

TEST_F(ListTest, ThreeWordsWithFlagsInTheTopBits) {
  // One pointer and one 64-bit word: count, capacity and flags are packed together in bits.
  static_assert(sizeof(List<int>) == sizeof(int*) + 8);
  List<int> list;
  EXPECT_EQ(list.data, nullptr);
  EXPECT_EQ(list.bits, 0u);
  // Count 5 lies in the lowest bits, bit 30 is share, capacity 7 starts at bit 32 and bit 63 is
  // grows.
  list.bits = 5u | (1ull << 30) | (7ull << 32) | (1ull << 63);
  EXPECT_EQ(list.words().count, 5u);
  EXPECT_NE(list.words().share, 0);
  EXPECT_EQ(list.words().stack, 0);
  EXPECT_EQ(list.words().total, 7u);
  EXPECT_EQ(list.words().dirty, 0);
  EXPECT_NE(list.words().grows, 0);
  // The remaining two flags are set with no count or capacity, which shows that bit 31 does not
  // leak into the count.
  list.bits = (1ull << 31) | (1ull << 62);
  EXPECT_EQ(list.words().count, 0u);
  EXPECT_EQ(list.words().share, 0);
  EXPECT_NE(list.words().stack, 0);
  EXPECT_NE(list.words().dirty, 0);
  // The values were made up, so they are taken back before the destructor reads them as the state
  // of a real buffer.
  list.bits = 0;
}

// Every count change of the header code replaces bits 0-29 only: a list whose four flags are
// set keeps them through each operation that stays inside its storage.
TEST_F(ListTest, HeaderCodeRewritesOnlyTheCountBits) {
  struct Case {
    const char* name;
    void (*apply)(List<int>&);
    Natural expectedCount;
  };
  // Each case starts from {0, 1, 2, 3} in a storage of eight, and none needs more than eight
  // places. Removing value 2 once therefore leaves 3 items, and lessItems with 2 leaves 2.
  const Case cases[] = {
      {"pushBackItem", [](List<int>& l) { l.pushBackItem(9); }, 5},
      {"insertItemAt end", [](List<int>& l) { l.insertItemAt(-1, 9); }, 5},
      {"insertItemAt front", [](List<int>& l) { l.insertItemAt(0, 9); }, 5},
      {"setCount grow", [](List<int>& l) { l.setCount(7); }, 7},
      {"setCount shrink", [](List<int>& l) { l.setCount(1); }, 1},
      {"lessItems", [](List<int>& l) { l.lessItems(l.getBegin() + 1, 2); }, 2},
      {"removeValues", [](List<int>& l) { l.removeValues(2, 1); }, 3},
      {"setEmpty", [](List<int>& l) { l.setEmpty(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int storage[8] = {0, 1, 2, 3, 0, 0, 0, 0};
    List<int> list;
    // Storage of ours, lent as shared: neither flag lets the list free it.
    shareBuffer(list, storage, 4, 8);
    // Share is already set by shareBuffer; the other three are added by hand so that a lost flag
    // of any kind is noticed.
    list.bits |= ListBase<int>::STACK_BIT | ListBase<int>::DIRTY_BIT | ListBase<int>::GROWS_BIT;
    const U64 flagsBefore = list.bits & kFlags;
    c.apply(list);
    EXPECT_EQ(list.bits & kFlags, flagsBefore);
    EXPECT_EQ(list.words().count, c.expectedCount);
    // Together with the unchanged data pointer, this shows that the operation stayed in place and
    // did not switch buffers, which would have excused a change of flags.
    EXPECT_EQ(list.words().total, 8u);
    EXPECT_EQ(list.data, storage);
  }
}

// ---- ownership ------------------------------------------------------------------------------

TEST_F(ListTest, ClearOnASharedListChangesNothing) {
  // Raw bytes keep the compiler from constructing or destroying the items, so each logged event
  // comes from the test itself or from the list.
  alignas(Tracked) unsigned char storage[3 * sizeof(Tracked)];
  Tracked* items = reinterpret_cast<Tracked*>(storage);
  for (int i = 0; i < 3; ++i) new (items + i) Tracked(i);
  {
    List<Tracked> list;
    shareBuffer(list, items, 3, 3);
    gEvents.clear();
    list.clear();
    EXPECT_TRUE(gEvents.empty()) << describe(gEvents);
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_EQ(list.data, items);
    EXPECT_NE(list.words().share, 0);
  }  // destruction is the same clear
  EXPECT_TRUE(gEvents.empty()) << describe(gEvents);
  // The list left these items alive, so the test that constructed them destroys them.
  for (int i = 0; i < 3; ++i) items[i].~Tracked();
}

TEST_F(ListTest, SetEmptyOnASharedListDestroysItemsAndKeepsTheForeignBuffer) {
  alignas(Tracked) unsigned char storage[4 * sizeof(Tracked)];
  Tracked* items = reinterpret_cast<Tracked*>(storage);
  for (int i = 0; i < 2; ++i) new (items + i) Tracked(i);
  List<Tracked> list;
  shareBuffer(list, items, 2, 4);
  gEvents.clear();
  // Unlike clear, this destroys items even in a shared buffer. The test must therefore not destroy
  // them a second time at its end.
  list.setEmpty();
  EXPECT_EQ(describe(gEvents), "d0 d1 ");
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.data, items);
  EXPECT_EQ(list.words().total, 4u);
  EXPECT_NE(list.words().share, 0);
}

TEST_F(ListTest, GrowingASharedListMovesItIntoABufferOfItsOwn) {
  int storage[2] = {10, 11};
  List<int> list;
  // Count equals capacity, so the next append has to find a larger buffer.
  shareBuffer(list, storage, 2, 2);
  list.pushBackItem(12);
  EXPECT_NE(list.data, storage);
  // The flag must fall with the move: clear leaves a sharing list untouched, so a heap buffer
  // still marked as shared would never be freed.
  EXPECT_EQ(list.words().share, 0);
  EXPECT_EQ(valuesOf(list), (std::vector<int>{10, 11, 12}));
  EXPECT_EQ(storage[0], 10);  // the lent buffer is not freed or rewritten
}

TEST_F(ListTest, OwnerStorageIsUsedUntilFullAndNeverFreed) {
  int storage[4];
  List<int> list;
  useStorage(list, storage, 4);
  for (int i = 0; i < 4; ++i) list.pushBackItem(i);
  EXPECT_EQ(list.data, storage);
  EXPECT_NE(list.words().stack, 0);
  list.pushBackItem(4);  // full: on to the heap; the storage is not handed to the heap
  EXPECT_NE(list.data, storage);
  // Once the items are on the heap the stack flag has to go, or clearing the list would spare a
  // buffer that needs freeing.
  EXPECT_EQ(list.words().stack, 0);
  EXPECT_EQ(valuesOf(list), (std::vector<int>{0, 1, 2, 3, 4}));

  List<int> second;
  // The first list has moved to the heap by now, so no two lists work on this storage at once.
  useStorage(second, storage, 4);
  second.pushBackItem(7);
  second.clear();  // the manager sees the stack flag and leaves the storage alone
  EXPECT_EQ(second.data, nullptr);
  // Here clear resets everything, capacity and stack flag included, whereas on a shared list it
  // does nothing.
  EXPECT_EQ(second.bits, 0u);
}

TEST_F(ListTest, ACopyHasItsOwnBufferAndClearFlags) {
  int storage[4] = {1, 2, 3, 0};
  List<int> source;
  shareBuffer(source, storage, 3, 4);
  // All four flags are on in the source. They describe the source's buffer, so neither the copy
  // nor the assigned list may inherit them.
  source.bits |= ListBase<int>::STACK_BIT | ListBase<int>::DIRTY_BIT | ListBase<int>::GROWS_BIT;
  List<int> copy(source);
  EXPECT_NE(copy.data, source.data);
  EXPECT_EQ(copy.bits & kFlags, 0u);
  EXPECT_EQ(valuesOf(copy), (std::vector<int>{1, 2, 3}));

  List<int> assigned;
  // Gives the target an item of its own, which the assignment has to replace, not extend.
  assigned.pushBackItem(5);
  assigned = source;
  EXPECT_EQ(assigned.bits & kFlags, 0u);
  EXPECT_EQ(valuesOf(assigned), (std::vector<int>{1, 2, 3}));
}

TEST_F(ListTest, CopyConstructsItemsInAscendingOrder) {
  List<Tracked> source;
  source.setCapacity(3);
  for (int i = 0; i < 3; ++i) source.pushBackItem(Tracked(i));
  gEvents.clear();
  {
    List<Tracked> copy(source);
    EXPECT_EQ(describe(gEvents), "c0 c1 c2 ");
    // Cleared inside the block so that the log read after it holds just the destruction of the
    // copy.
    gEvents.clear();
  }
  EXPECT_EQ(describe(gEvents), "d0 d1 d2 ");  // destruction in ascending order too
}

TEST_F(ListTest, LifecycleOfTheBuffer) {
  List<int> list;
  EXPECT_EQ(list.data, nullptr);
  list.pushBackItem(1);
  EXPECT_NE(list.data, nullptr);
  // Remembered to tell the two ways of emptying apart: setEmpty keeps the buffer for reuse, while
  // clear gives it up and zeroes both words.
  int* buffer = list.data;
  list.setEmpty();
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.data, buffer);
  list.clear();
  EXPECT_EQ(list.data, nullptr);
  EXPECT_EQ(list.bits, 0u);
  list.clear();  // a list without buffer may be cleared again
  EXPECT_EQ(list.data, nullptr);
}

// ---- relocation -----------------------------------------------------------------------------

struct Plain {
  int x;
};
enum Colour { RED, GREEN };
void someFunction() {}

TEST_F(ListTest, RelocationClassFollowsTheElementKind) {
  static_assert(std::is_same_v<Buffer<char>::CodeType, Buffer<char>::CodeNative>);
  static_assert(std::is_same_v<Buffer<Byte>::CodeType, Buffer<Byte>::CodeNative>);
  static_assert(std::is_same_v<Buffer<I16>::CodeType, Buffer<I16>::CodeNative>);
  static_assert(std::is_same_v<Buffer<int>::CodeType, Buffer<int>::CodeNative>);
  static_assert(std::is_same_v<Buffer<U64>::CodeType, Buffer<U64>::CodeNative>);
  static_assert(std::is_same_v<Buffer<float>::CodeType, Buffer<float>::CodeNative>);
  static_assert(std::is_same_v<Buffer<double>::CodeType, Buffer<double>::CodeNative>);
  static_assert(std::is_same_v<Buffer<Plain*>::CodeType, Buffer<Plain*>::CodeNative>);
  static_assert(std::is_same_v<Buffer<void (*)()>::CodeType, Buffer<void (*)()>::CodeNative>);
  // From here on the types take the generic class, although bool, enums and pointers to const are
  // as simple in memory as those above. A Plain* is native while a const Plain* is not.
  static_assert(std::is_same_v<Buffer<bool>::CodeType, Buffer<bool>::CodeGeneric>);
  static_assert(std::is_same_v<Buffer<Colour>::CodeType, Buffer<Colour>::CodeGeneric>);
  static_assert(std::is_same_v<Buffer<const Plain*>::CodeType, Buffer<const Plain*>::CodeGeneric>);
  static_assert(std::is_same_v<Buffer<Plain>::CodeType, Buffer<Plain>::CodeGeneric>);
  static_assert(std::is_same_v<Buffer<List<int>>::CodeType, Buffer<List<int>>::CodeGeneric>);
  // Items of a simple type are returned by value, class items by const reference.
  static_assert(std::is_same_v<List<int>::ReturnType, int>);
  static_assert(std::is_same_v<List<Plain>::ReturnType, const Plain&>);
  // How items relocate: bytes, a move, or a copy (for Tracked, which declares nothing).
  static_assert(std::is_same_v<Meta::RelocationTag<Plain>, Meta::NativeTag>);
  // The tag is a choice separate from the code class: Plain uses CodeGeneric and is still
  // relocated as bytes.
  static_assert(std::is_same_v<Meta::RelocationTag<String>, Meta::NativeTag>);
  static_assert(std::is_nothrow_move_constructible_v<String> && std::is_nothrow_move_assignable_v<String>);
  static_assert(std::is_same_v<Meta::RelocationTag<List<String>>, Meta::NativeTag>);
  static_assert(std::is_same_v<Meta::RelocationTag<Pair<String, int>>, Meta::NativeTag>);
  // One Tracked member is enough to lose the byte relocation that Pair<String, int> has; such a
  // pair is moved instead.
  static_assert(std::is_same_v<Meta::RelocationTag<Pair<String, Tracked>>, Meta::MoveConstructibleTag>);
  // The tag is generic even though Tracked has a noexcept move constructor, which is why the
  // relocation logs in these tests show 'c' and not 'm'.
  static_assert(std::is_same_v<Meta::RelocationTag<Tracked>, Meta::GenericTag>);
  List<void (*)()> functions;
  functions.pushBackItem(&someFunction);
  EXPECT_EQ(functions[0], &someFunction);
}

TEST_F(ListTest, GrowthCopiesEachClassItemThenDestroysIt) {
  List<Tracked> list;
  // Exactly three places, so that the append of the fourth item must grow the buffer.
  list.setCapacity(3);
  for (int i = 0; i < 3; ++i) list.pushBackItem(Tracked(i));
  // Built before the log is cleared, so its own 'v' event stays out of the expected text.
  Tracked extra(3);
  gEvents.clear();
  list.pushBackItem(extra);
  // Each old item is destroyed right after its copy is made, and the new item is constructed last,
  // once the others stand in the new buffer.
  EXPECT_EQ(describe(gEvents), "c0 d0 c1 d1 c2 d2 c3 ");
  EXPECT_EQ(idsOf(list), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(ListTest, InsertionInsideTheCapacityRelocatesTheTailDownwards) {
  List<Tracked> list;
  list.setCapacity(4);
  for (int i = 0; i < 3; ++i) list.pushBackItem(Tracked(i));
  Tracked extra(7);
  gEvents.clear();
  Tracked* item = list.insertItemAt(1, extra);
  // Item 2 goes to slot 3 first, which frees slot 2 for item 1, and 7 then fills slot 1. In
  // ascending order item 1 would be constructed over the still living item 2.
  EXPECT_EQ(describe(gEvents), "c2 d2 c1 d1 c7 ");
  EXPECT_EQ(item, list.getBegin() + 1);
  EXPECT_EQ(idsOf(list), (std::vector<int>{0, 7, 1, 2}));
}

TEST_F(ListTest, LessItemsDestroysTheRangeThenRelocatesTheRestUpwards) {
  List<Tracked> list;
  list.setCapacity(5);
  for (int i = 0; i < 5; ++i) list.pushBackItem(Tracked(i));
  gEvents.clear();
  Tracked* at = list.lessItems(list.getBegin() + 1, 2);
  // Items 1 and 2 go first, then 3 moves from slot 3 to slot 1 and 4 from slot 4 to slot 2.
  // Targets lie below their sources here, so ascending order never writes over a living item.
  EXPECT_EQ(describe(gEvents), "d1 d2 c3 d3 c4 d4 ");
  // The result is the place of the removed range, where item 3 now stands, so a loop that removes
  // items can continue from it.
  EXPECT_EQ(at, list.getBegin() + 1);
  EXPECT_EQ(idsOf(list), (std::vector<int>{0, 3, 4}));
}

TEST_F(ListTest, NestedListsAreCopiedIntoNewBuffersWhenTheOuterListGrows) {
  List<List<int>> outer;
  for (int i = 0; i < 20; ++i) {
    // The inner list dies at the end of each pass, so the item kept in the outer list needs a
    // buffer of its own. List i holds i + 1 values, and its last one is i * 100 + i, for example
    // 303 for i = 3.
    List<int> inner;
    for (int k = 0; k <= i; ++k) inner.pushBackItem(i * 100 + k);
    outer.pushBackItem(inner);
  }
  ASSERT_EQ(outer.getCount(), 20);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(outer[i].getCount(), i + 1);
    EXPECT_EQ(outer[i][i], i * 100 + i);
    EXPECT_EQ(outer[i].bits & kFlags, 0u);
  }
}

TEST_F(ListTest, GenericRelocationReturnsTheEdgesOfTheDestination) {
  alignas(Tracked) unsigned char storage[4 * sizeof(Tracked)];
  Tracked* slots = reinterpret_cast<Tracked*>(storage);
  List<Tracked> list;  // only the handle's list; the moves work on the raw slots
  Buffer<Tracked>::CodeGeneric code(list);
  // The third argument is the start of the destination for move but its end for moveBackward; with
  // nothing to move, each call returns it unchanged.
  EXPECT_EQ(code.move(slots, slots, slots + 2), slots + 2);  // empty ranges move nothing
  EXPECT_EQ(code.moveBackward(slots, slots, slots + 3), slots + 3);
  EXPECT_TRUE(gEvents.empty());
  new (slots) Tracked(0);
  new (slots + 1) Tracked(1);
  gEvents.clear();
  // One place up (opening a gap): from the end downwards; the start of the targets comes back.
  EXPECT_EQ(code.moveBackward(slots, slots + 2, slots + 3), slots + 1);
  // Item 1 reaches slot 2 and leaves slot 1 before item 0 is copied there.
  EXPECT_EQ(describe(gEvents), "c1 d1 c0 d0 ");
  gEvents.clear();
  // And back down (closing it): upwards; the end of the targets comes back.
  EXPECT_EQ(code.move(slots + 1, slots + 3, slots), slots + 2);
  // The mirror case: item 0 returns to slot 0 first, so slot 1 is free when item 1 arrives.
  EXPECT_EQ(describe(gEvents), "c0 d0 c1 d1 ");
  EXPECT_EQ(slots[0].id, 0);
  EXPECT_EQ(slots[1].id, 1);
  // The items were built in raw slots that the list never counted, so its destructor will not see
  // them.
  slots[0].~Tracked();
  slots[1].~Tracked();
}

// ---- setCount -------------------------------------------------------------------------------

TEST_F(ListTest, SetCountLeavesNewBytesUninitialised) {
  Byte storage[16];
  // A recognisable pattern, so that any write by setCount, even of zeros, would be noticed.
  std::memset(storage, 0xAB, sizeof storage);
  List<Byte> list;
  useStorage(list, storage, 16);
  list.setCount(8);
  EXPECT_EQ(list.getCount(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(list[i], 0xAB) << i;
}

TEST_F(ListTest, SetCountDefaultConstructsClassItemsAndShrinksWithLessItems) {
  List<Tracked> list;
  list.setCount(3);
  EXPECT_EQ(describe(gEvents), "n-1 n-1 n-1 ");
  gEvents.clear();
  // Setting the present count again constructs and destroys nothing.
  list.setCount(3);
  EXPECT_TRUE(gEvents.empty());
  // Default construction gives every item the id -1; distinct ids let the next log tell which
  // items were destroyed.
  list[0].id = 0;
  list[1].id = 1;
  list[2].id = 2;
  list.setCount(1);
  // The tail is destroyed in ascending order, and item 0 stays where it is without a copy.
  EXPECT_EQ(describe(gEvents), "d1 d2 ");
  EXPECT_EQ(idsOf(list), (std::vector<int>{0}));
}

// ---- appending ------------------------------------------------------------------------------

TEST_F(ListTest, AppendingWithinTheCapacityNeedsNoAllocation) {
  List<int> list;
  ASSERT_TRUE(list.setCapacity(1000));
  // The address is kept because an unchanged pointer after the appends proves that the items were
  // never relocated.
  int* buffer = list.data;
  Memory::setFailureHook(failEverything);  // any call that needed memory would now fail
  const uint64_t before = VornTest::allocationCount();
  for (int i = 0; i < 1000; ++i) list.pushBackItem(i);
  EXPECT_EQ(VornTest::allocationCount(), before);
  EXPECT_EQ(list.data, buffer);
  EXPECT_EQ(list.getCount(), 1000);
  // The list is now exactly full, and the last append did not enlarge it ahead of need.
  EXPECT_EQ(list.getCapacity(), 1000);
  EXPECT_EQ(list[999], 999);
}

TEST_F(ListTest, GrowthFailureConstructsNothingAndKeepsTheList) {
  List<Tracked> list;
  // Both places are filled below, so each growing call after the hook is set has to ask for
  // memory.
  list.setCapacity(2);
  list.pushBackItem(Tracked(0));
  list.pushBackItem(Tracked(1));
  Tracked extra(5);
  Tracked* buffer = list.data;
  Memory::setFailureHook(failEverything);
  gEvents.clear();
  // The failure is returned as null here, whereas pushBackItem stops the process in the same
  // situation, as the assertion table shows.
  EXPECT_EQ(list.insertItemAt(0, extra), nullptr);
  EXPECT_EQ(list.insertItems(list.getEnd(), extra, 3), nullptr);
  // The call hands back nothing to check; its failure is seen in the unchanged count.
  list.setCount(10);
  EXPECT_FALSE(list.setCapacity(10));
  // A copy that gets no memory ends up as an empty list, so comparing counts is the way to detect
  // it.
  List<Tracked> copy(list);
  EXPECT_TRUE(gEvents.empty()) << describe(gEvents);
  EXPECT_EQ(copy.getCount(), 0);
  EXPECT_EQ(list.data, buffer);
  EXPECT_EQ(idsOf(list), (std::vector<int>{0, 1}));
  Memory::setFailureHook(nullptr);
}

TEST_F(ListTest, AppendingAnItemOfTheSameListCopiesItFirst) {
  List<List<int>> lists;
  List<int> inner;
  for (int i = 0; i < 50; ++i) inner.pushBackItem(i);
  // Room for a single item, so the second append must move the buffer that its own argument lies
  // in.
  lists.setCapacity(1);
  lists.pushBackItem(inner);
  // Full: the buffer moves while the value is one of its items.
  lists.pushBackItem(lists[0]);
  // Opening the gap at the front shifts the item being referred to, so its value has to be secured
  // before the shift.
  lists.insertItemAt(0, lists[1]);
  lists.insertItems(lists.getBegin() + 1, lists[2], 3);
  // The source grows while it is being appended. The length must be fixed beforehand: the list
  // holds 1 + 1 + 1 + 3 = 6 items at this point and must end with 12.
  lists.pushBackItems(lists);
  ASSERT_EQ(lists.getCount(), 12);
  for (int i = 0; i < lists.getCount(); ++i) {
    ASSERT_EQ(lists[i].getCount(), 50) << i;
    EXPECT_EQ(lists[i][49], 49);
  }
  List<int> numbers;
  numbers.pushBackItem(1);
  numbers.pushBackItem(2);
  // Source range and insertion place coincide, so the two values must be saved before the gap
  // opens over them.
  numbers.insertRange(numbers.getBegin(), numbers.getBegin(), 2);
  EXPECT_EQ(valuesOf(numbers), (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(ListTest, InsertionForms) {
  List<int> list(3, 7);
  EXPECT_EQ(valuesOf(list), (std::vector<int>{7, 7, 7}));
  const int range[] = {1, 2};
  list.insertRange(list.getBegin() + 1, range, 2);
  EXPECT_EQ(valuesOf(list), (std::vector<int>{7, 1, 2, 7, 7}));
  list.insertItem(list.getEnd(), 9);
  // The value comes before the number: two zeros go in at the front. The constructor takes them
  // the other way round, count first.
  list.insertItems(list.getBegin(), 0, 2);
  EXPECT_EQ(valuesOf(list), (std::vector<int>{0, 0, 7, 1, 2, 7, 7, 9}));
  List<int> tail;
  tail.pushBackItems(4, 2);
  list.pushBackItems(tail);
  EXPECT_EQ(valuesOf(list), (std::vector<int>{0, 0, 7, 1, 2, 7, 7, 9, 4, 4}));
  // Inserting nothing is allowed and returns the given position.
  EXPECT_EQ(list.insertItems(list.getBegin(), 5, 0), list.getBegin());
}

TEST_F(ListTest, GrowthToAMillionItemsKeepsEveryValue) {
  List<int> list;
  for (int i = 0; i < 1000000; ++i) list.pushBackItem(i);
  ASSERT_EQ(list.getCount(), 1000000);
  EXPECT_GE(list.getCapacity(), 1000000);
  // Checks about a hundred positions spread over the whole length; the ASSERT ends the loop at the
  // first wrong one.
  for (int i = 0; i < 1000000; i += 9973) ASSERT_EQ(list[i], i);
}

// ---- access ---------------------------------------------------------------------------------

TEST_F(ListTest, IteratorsAndIndexes) {
  List<int> list;
  for (int i = 0; i < 4; ++i) list.pushBackItem(i * 10);
  // Index -1 stands for the end, just as the count does, which matches insertItemAt(-1, ...)
  // appending.
  EXPECT_EQ(list.getIterator(-1), list.getEnd());
  EXPECT_EQ(list.getIterator(list.getCount()), list.getEnd());
  EXPECT_EQ(list.getIterator(2), list.getBegin() + 2);
  EXPECT_EQ(*list.get(3), 30);
  EXPECT_EQ(list.getItem(1), 10);
  EXPECT_EQ(list.getBackItem(), 30);
  // Turns a pointer back into its index. It accepts pointers to items but not the end pointer,
  // which the assertion table covers.
  EXPECT_EQ(list.getIndex(list.getBegin() + 2), 2);
  const List<int>& constant = list;
  EXPECT_EQ(constant[1], 10);
  EXPECT_EQ(constant.getIterator(-1), constant.getEnd());
}

// ---- removeValues ---------------------------------------------------------------------------

TEST_F(ListTest, RemoveValues) {
  struct Case {
    std::vector<int> items;
    int value;
    int n;
    std::vector<int> remaining;
    // Measured in the shortened list, after the removals.
    int returnedIndex;
  };
  const Case cases[] = {
      {{1, 2, 3}, 2, 0, {1, 2, 3}, 0},               // n 0: data, no scan
      {{1, 2, 3}, 2, 2, {1, 3}, 1},                  // found once: where the second scan began
      {{2, 1, 2, 2}, 2, 1, {1, 2, 2}, 0},            // the first only, returns its position
      {{2, 1, 2, 2}, 2, 2, {1, 2}, 1},               // the n-th removal's position
      {{1, 3}, 2, 1, {1, 3}, 0},                     // absent: where the scan began (data)
      {{2, 2, 2}, 2, 5, {}, 0},                      // all removed, the last scan began at 0
      {{1, 2, 5, 2, 6}, 2, 3, {1, 5, 6}, 2},
  };
  for (const Case& c : cases) {
    List<int> list;
    for (int v : c.items) list.pushBackItem(v);
    // Each scan continues from the place of the last removal. For {1, 2, 5, 2, 6} with n = 3, the
    // first 2 goes at index 1, the next at index 2 of {1, 5, 2, 6}, and the third scan starts at 2
    // and finds nothing, so 2 is returned.
    int* result = list.removeValues(c.value, c.n);
    EXPECT_EQ(valuesOf(list), c.remaining);
    EXPECT_EQ(result - list.getBegin(), c.returnedIndex);
  }
}

TEST_F(ListTest, RemoveValuesByAnItemOfTheListItself) {
  List<Tracked> list;
  for (int i : {4, 5, 4, 4}) list.pushBackItem(Tracked(i));
  // The value is a reference to slot 0, which receives 5 after the first removal. Without a copy
  // taken beforehand, the search would go on for 5 and leave the remaining fours.
  list.removeValues(list[0], 3);
  EXPECT_EQ(idsOf(list), (std::vector<int>{5}));
}

// ---- assertions -----------------------------------------------------------------------------

struct AssertionCase {
  const char* name;
  // Lambdas without captures convert to plain function pointers, so the cases fit in a constant
  // table, but each must create its own list.
  void (*statement)();
  // The text of the asserted condition as the report prints it, so rewording an assertion in List
  // means changing it here too.
  const char* expression;
};

// The cast to Natural turns a negative index into a huge number, so one comparison rejects both -1
// and an index that is too large. getIterator admits -1 and the count as the end, hence its cases
// use -2 and 3 on two items. The value 1 << 30 is the first that no longer fits the 30 count bits.
const AssertionCase kAssertions[] = {
    {"getIterator past the end", [] { List<int> l(2, 0); (void)l.getIterator(3); }, "(Natural) i <= count"},
    {"getIterator -2", [] { List<int> l(2, 0); (void)l.getIterator(-2); }, "(Natural) i <= count"},
    {"operator[] -1", [] { List<int> l(2, 0); (void)l[-1]; }, "(Natural) i < count"},
    {"operator[] count", [] { List<int> l(2, 0); (void)l[2]; }, "(Natural) i < count"},
    {"const operator[]", [] { const List<int> l(2, 0); (void)l[5]; }, "(Natural) i < count"},
    {"getItem", [] { List<int> l(2, 0); (void)l.getItem(2); }, "(Natural) i < count"},
    {"get", [] { List<int> l; (void)l.get(0); }, "(Natural) i < count"},
    {"getBackItem empty", [] { List<int> l; (void)l.getBackItem(); }, "i >= 0"},
    {"getIndex outside", [] { List<int> l(2, 0); int x = 0; (void)l.getIndex(&x); }, "k < count"},
    {"getIndex end", [] { List<int> l(2, 0); (void)l.getIndex(l.getEnd()); }, "k < count"},
    {"setCount -1", [] { List<int> l; l.setCount(-1); }, "n >= 0"},
    {"setCapacity -1", [] { List<int> l; l.setCapacity(-1); }, "n >= 0"},
    {"lessItems 0", [] { List<int> l(2, 0); l.lessItems(l.getBegin(), 0); }, "n > 0"},
    {"lessItems more than count", [] { List<int> l(2, 0); l.lessItems(l.getBegin(), 3); }, "(Natural) n <= count"},
    {"lessItems at end", [] { List<int> l(2, 0); l.lessItems(l.getEnd(), 1); }, "data <= i && i < end"},
    {"lessItems past the end", [] { List<int> l(3, 0); l.lessItems(l.getBegin() + 2, 2); }, "n <= end - i"},
    {"insertItems -1", [] { List<int> l; l.insertItems(l.getEnd(), 0, -1); }, "n >= 0"},
    {"count beyond 2^30-1", [] { List<char> l; l.setCount(1 << 30); }, "needed <= kMaxCount"},
    {"capacity beyond 2^30-1", [] { List<char> l; l.setCapacity(1 << 30); }, "n <= kMaxCount"},
    {"append without memory",
     [] {
       // Set inside the statement, so it takes effect in the child process that is about to die
       // and the parent's allocator keeps working.
       Memory::setFailureHook(failEverything);
       List<int> l;
       l.pushBackItem(1);
     },
     "item != nullptr"},
};

TEST_F(ListTest, BrokenPreconditionsStopTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const AssertionCase& c : kAssertions) {
    SCOPED_TRACE(c.name);
    // Each case runs in a child process of its own, so one abort does not keep the following cases
    // from being tried.
    EXPECT_DEATH(VornTest::runReportingToStderr(c.statement), VornTest::assertionPattern(c.expression));
  }
}

TEST_F(ListTest, AssertionReportNamesSourceFunctionAndLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is written out here as a regular expression, hence the escaped brackets. It checks
  // the function, element type and file as well as the condition, and accepts any line number, so
  // edits to List do not break it.
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 List<int> l;
                 (void)l[0];
               }),
               "Assertion failed: \\(Natural\\) i < count, function .*List<T>::operator\\[\\]\\(int\\).*"
               "T = int.*, file Common/System/List, line [0-9]+");
}

}  // namespace
