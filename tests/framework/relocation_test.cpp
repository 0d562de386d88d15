// Relocation of list items by kind: bytes for trivial and relocatable items, a real move for
// move-constructible ones, copy and destruction for links, whose rings must follow the item to
// its new address. And what that costs in allocations beside the standard containers.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/objects/Object.h"
#include "platform/base/List.h"
#include "framework/system/ListMap.h"
#include "platform/base/String.h"
#include "tests/support/alloc_counter.h"

namespace {

struct Plain {
  int value;
};

// Cannot be copied: a list of it compiles and keeps its values only if relocation moves.
struct MoveOnly {
  std::unique_ptr<int> value;
  MoveOnly() = default;
  explicit MoveOnly(int v) : value(new int(v)) {}
  MoveOnly(MoveOnly&&) noexcept = default;
  MoveOnly& operator=(MoveOnly&&) noexcept = default;
};

}  // namespace

template <>
struct TypeTraits<MoveOnly> : GenericTypeTraits<MoveOnly> {
  static constexpr bool hasMoveConstructor = true;
};

namespace {

static_assert(std::is_same_v<Meta::RelocationTag<Plain>, Meta::NativeTag>);
static_assert(std::is_same_v<Meta::RelocationTag<String>, Meta::NativeTag>);
static_assert(std::is_same_v<Meta::RelocationTag<MoveOnly>, Meta::MoveConstructibleTag>);
static_assert(std::is_same_v<Meta::RelocationTag<Link<Object>>, Meta::GenericTag>);
static_assert(std::is_same_v<Meta::RelocationTag<ObjectsInternal::ObjectLink>, Meta::GenericTag>);
static_assert(std::is_same_v<Meta::RelocationTag<Pair<String, Link<Object>>>, Meta::MoveConstructibleTag>);

// The targets of the link items: the item made from i refers to target(i).
Object* target(int i) {
  static std::vector<std::unique_ptr<Object>> targets = [] {
    std::vector<std::unique_ptr<Object>> made;
    for (int k = 0; k < 64; ++k) made.push_back(std::make_unique<Object>());
    return made;
  }();
  return targets[static_cast<size_t>(i)].get();
}

// Per kind: how an item is made from a number and read back.
template <class T>
struct Kind;
template <>
struct Kind<Plain> {
  static Plain make(int i) { return Plain{i}; }
  static int read(const Plain& item) { return item.value; }
};
template <>
struct Kind<String> {
  static String make(int i) { return String(("a text long enough for its own buffer #" + std::to_string(i)).c_str()); }
  static int read(const String& item) {
    const std::string text(item.get());
    return std::stoi(text.substr(text.find('#') + 1));
  }
};
template <>
struct Kind<MoveOnly> {
  static MoveOnly make(int i) { return MoveOnly(i); }
  static int read(const MoveOnly& item) { return item.value != nullptr ? *item.value : -1; }
};
template <>
struct Kind<Link<Object>> {
  static Link<Object> make(int i) { return Link<Object>(target(i)); }
  static int read(const Link<Object>& item) {
    for (int k = 0; k < 64; ++k) {
      if (item.get() == target(k)) return k;
    }
    return -1;
  }
};

// Each link of the list is the one node of its target's ring, at the link's present address.
void expectRingsFollow(const List<Link<Object>>& list) {
  for (const Link<Object>* link = list.getBegin(); link != list.getEnd(); ++link) {
    const Object* object = link->get();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(link->hook, object);
    EXPECT_EQ(object->links.getNext(), link);
    EXPECT_EQ(object->links.getBack(), link);
    EXPECT_EQ(link->getNext(), &object->links);
    EXPECT_EQ(link->getBack(), &object->links);
  }
}
template <class T>
void expectRingsFollow(const List<T>&) {}

template <class T>
std::vector<int> valuesOf(const List<T>& list) {
  std::vector<int> values;
  for (const T* p = list.getBegin(); p != list.getEnd(); ++p) values.push_back(Kind<T>::read(*p));
  return values;
}

template <class T>
class RelocationTest : public ::testing::Test {};
typedef ::testing::Types<Plain, String, MoveOnly, Link<Object>> RelocationKinds;
TYPED_TEST_SUITE(RelocationTest, RelocationKinds);

TYPED_TEST(RelocationTest, ItemsKeepTheirValuesThroughGrowthInsertionAndRemoval) {
  typedef TypeParam T;
  List<T> list;
  std::vector<int> expected;
  // Growth from an empty list: the buffer moves several times.
  for (int i = 0; i < 20; ++i) {
    list.pushBackItem(Kind<T>::make(i));
    expected.push_back(i);
  }
  EXPECT_EQ(valuesOf(list), expected);
  expectRingsFollow(list);

  // In the middle, inside the capacity and then past it.
  for (int i = 20; list.getCount() < list.getCapacity() - 1; ++i) {
    list.pushBackItem(Kind<T>::make(i));
    expected.push_back(i);
  }
  list.insertItemAt(7, Kind<T>::make(40));
  expected.insert(expected.begin() + 7, 40);
  EXPECT_EQ(valuesOf(list), expected);
  expectRingsFollow(list);
  ASSERT_EQ(list.getCount(), list.getCapacity());
  list.insertItemAt(1, Kind<T>::make(41));
  expected.insert(expected.begin() + 1, 41);
  EXPECT_EQ(valuesOf(list), expected);
  expectRingsFollow(list);

  // Removal moves the tail down.
  list.lessItems(list.getBegin() + 3, 4);
  expected.erase(expected.begin() + 3, expected.begin() + 7);
  EXPECT_EQ(valuesOf(list), expected);
  expectRingsFollow(list);
  list.setCount(5);
  expected.resize(5);
  EXPECT_EQ(valuesOf(list), expected);
  expectRingsFollow(list);

  // The list itself moves by handing over its buffer.
  const T* buffer = list.getBegin();
  List<T> moved(static_cast<List<T>&&>(list));
  EXPECT_EQ(moved.getBegin(), buffer);
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(valuesOf(moved), expected);
  expectRingsFollow(moved);
}

TEST(MapRelocation, LinksFollowTheirEntriesThroughInsertionsAtTheFront) {
  ListMap<String, Link<Object>> map;
  for (int i = 40; i >= 0; --i) map.insertItem(Kind<String>::make(i + 100), Link<Object>(target(i)));
  ASSERT_EQ(map.getCount(), 41);
  for (int i = 0; i <= 40; ++i) {
    const Link<Object>& link = map.getValueAt(i);
    EXPECT_EQ(link.get(), target(i));
    EXPECT_EQ(target(i)->links.getNext(), &link);
    EXPECT_EQ(link.getNext(), &target(i)->links);
  }
}

TEST(StringMove, TakesTheCharactersAndCopiesLentOnes) {
  String source("a text long enough for its own buffer");
  const char* characters = source.get();
  String moved(static_cast<String&&>(source));
  EXPECT_EQ(moved.get(), characters);
  EXPECT_TRUE(source.isEmpty());
  EXPECT_STREQ(source.get(), "");
  String assigned("other");
  assigned = static_cast<String&&>(moved);
  EXPECT_EQ(assigned.get(), characters);
  EXPECT_TRUE(moved.isEmpty());

  // Characters the string does not own stay with their owner; the new string gets a copy.
  char lent[] = "lent";
  String borrowing;
  {
    Buffer<char>::CodeType code(const_cast<List<char>&>(borrowing.getList()));
    code.shareBuffer(reinterpret_cast<Byte*>(lent), 4, 5);
  }
  String copy(static_cast<String&&>(borrowing));
  EXPECT_STREQ(copy.get(), "lent");
  EXPECT_NE(copy.get(), lent);
  EXPECT_EQ(borrowing.get(), lent);
  String target("x");
  target = static_cast<String&&>(borrowing);
  EXPECT_STREQ(target.get(), "lent");
  EXPECT_NE(target.get(), lent);
}

std::string longText(int i) { return "Root/Services/Acquisition/Item" + std::to_string(100000 + i); }

TEST(RelocationCost, AppendingStringsAllocatesAsOftenAsTheStandardVector) {
  std::vector<String> texts;
  std::vector<std::string> stdTexts;
  for (int i = 0; i < 1000; ++i) {
    stdTexts.push_back(longText(i));
    texts.push_back(String(stdTexts.back().c_str()));
  }
  const uint64_t beforeStd = VornTest::allocationCount();
  {
    std::vector<std::string> vector;
    for (const std::string& text : stdTexts) vector.push_back(text);
  }
  const uint64_t stdAllocations = VornTest::allocationCount() - beforeStd;
  const uint64_t before = VornTest::allocationCount();
  {
    List<String> list;
    for (const String& text : texts) list.pushBackItem(text);
    EXPECT_EQ(list.getCount(), 1000);
    EXPECT_EQ(list[999], String(longText(999).c_str()));
  }
  const uint64_t allocations = VornTest::allocationCount() - before;
  EXPECT_GE(stdAllocations, 1000u);
  EXPECT_LE(allocations * 10, stdAllocations * 11) << allocations << " against " << stdAllocations;
}

TEST(RelocationCost, DescendingMapInsertionsAllocateOncePerKey) {
  std::vector<String> keys;
  for (int i = 0; i < 1000; ++i) keys.push_back(String(longText(i).c_str()));
  const uint64_t before = VornTest::allocationCount();
  {
    ListMap<String, int> map;
    for (int i = 999; i >= 0; --i) map.insertItem(keys[static_cast<size_t>(i)], i);
    ASSERT_EQ(map.getCount(), 1000);
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(map.get(i)->index, keys[static_cast<size_t>(i)]);
      ASSERT_EQ(map.getValueAt(i), i);
    }
  }
  EXPECT_LE(VornTest::allocationCount() - before, 1100u);
}

}  // namespace
