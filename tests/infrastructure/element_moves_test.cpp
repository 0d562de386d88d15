// The relocation of the element types of the infrastructure's containers, one typed test over
// the element list: ranges moved forward and backward over themselves (closing and opening a
// gap), empty ranges, a null destination, range destruction, and lists that grow and shrink.
// After each, every link of an item stands exactly once in its target's ring, at the item's
// present address; a link to a placeholder keeps a null cache.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "infrastructure/acquisition/AcquisitionSample.h"
#include "infrastructure/acquisition/AcquisitionSourceCreators.h"
#include "infrastructure/obsolete/Parameter_V1.h"
#include "platform/base/Event.h"
#include "tests/infrastructure/collection_samples.h"

namespace {

using namespace VornTest;

// Item indices run from 0 to kTargets - 1. Code that needs more items wraps with a modulo, so
// index 3 is the one whose link leads to the placeholder.
constexpr int kTargets = 4;  // the last one is a placeholder

// Objects that the items' links point at, per class, made on demand and deleted at the end.
class Pools {
 public:
  template <class X>
  const Object* target(int i) {
    // The class is the key, so links of two classes draw on separate pools even when they use the
    // same index.
    std::vector<std::unique_ptr<Object>>& pool = mPools[std::type_index(typeid(X))];
    if (pool.empty()) {
      // The bound leaves the last place free: k takes 0, 1 and 2, and the placeholder goes in at
      // index 3.
      for (int k = 0; k + 1 < kTargets; ++k) {
        pool.emplace_back(static_cast<X*>(DescriptorHelper<X>::getDescriptor()->createInstance()));
        (void)pool.back()->setName(Name(String::format("target%0", k)));
      }
      pool.emplace_back(new PlaceHolder(String("pending")));
    }
    // There is no range check, so i must lie in 0 to kTargets - 1.
    return pool[static_cast<size_t>(i)].get();
  }
  // The index of a target in its class's pool, or -1.
  int indexOf(const Object* object) const {
    // The search crosses the pools of all classes, and the result doesn't say which class matched:
    // index 1 may be the second target of any of them.
    for (const auto& [type, pool] : mPools) {
      for (size_t k = 0; k < pool.size(); ++k) {
        if (pool[k].get() == object) return static_cast<int>(k);
      }
    }
    return -1;
  }
  // Covers the targets made so far, including those no item links to. That lets expectRings notice
  // a node left behind in a ring that should be empty.
  std::vector<const Object*> all() const {
    std::vector<const Object*> objects;
    for (const auto& [type, pool] : mPools) {
      for (const auto& object : pool) objects.push_back(object.get());
    }
    return objects;
  }

 private:
  std::map<std::type_index, std::vector<std::unique_ptr<Object>>> mPools;
};

// Pointer values that are never followed: addresses inside one aligned block.
alignas(64) unsigned char gAddresses[64 * kTargets];
// Steps of 64 bytes keep the addresses distinct, non-null and aligned for P up to 64 bytes. Index
// 3, for example, is the block's start plus 192.
template <class P>
P* address(int i) {
  return reinterpret_cast<P*>(gAddresses + 64 * i);
}
template <class P>
int indexOfAddress(const P* pointer) {
  for (int i = 0; i < kTargets; ++i) {
    if (pointer == address<P>(i)) return i;
  }
  return -1;
}

// Per element type: item i, which item an item is (-1 when none, -2 when its members disagree),
// and the links it holds.
template <class T>
struct Element;

template <class P>
struct Element<const P*> {
  static const P* make(Pools&, int i) { return address<const P>(i); }
  static int read(Pools&, const P* item) { return indexOfAddress(item); }
  static void links(const P*, std::vector<const LinkBase*>&) {}
};

// Both members encode i, so a partly moved item shows: the waiter of item 2 beside a waitIndex of
// 1 reads as -2.
template <>
struct Element<MultiplePosixEventsInfo> {
  static MultiplePosixEventsInfo make(Pools&, int i) { return {address<MultiplePosixEvents>(i), i}; }
  static int read(Pools&, const MultiplePosixEventsInfo& item) {
    const int i = indexOfAddress(item.waiter);
    return i == item.waitIndex ? i : -2;
  }
  static void links(const MultiplePosixEventsInfo&, std::vector<const LinkBase*>&) {}
};

template <>
struct Element<Pair<const Descriptor*, AcquisitionSourceCreatorBase*>> {
  typedef Pair<const Descriptor*, AcquisitionSourceCreatorBase*> T;
  static T make(Pools&, int i) { return T(address<const Descriptor>(i), address<AcquisitionSourceCreatorBase>(i)); }
  static int read(Pools&, const T& item) {
    const int i = indexOfAddress(item.index);
    return i == indexOfAddress(item.value) ? i : -2;
  }
  static void links(const T&, std::vector<const LinkBase*>&) {}
};

// Item 2 has time 1002 and value 2.25. A quarter is exact in binary, so comparing with == is
// reliable here.
template <>
struct Element<Vorn::AcquisitionSample<double>> {
  typedef Vorn::AcquisitionSample<double> T;
  static T make(Pools&, int i) { return T(1000u + static_cast<U64>(i), i + 0.25); }
  static int read(Pools&, const T& item) {
    const int i = static_cast<int>(item.time) - 1000;
    return item.value == i + 0.25 ? i : -2;
  }
  static void links(const T&, std::vector<const LinkBase*>&) {}
};

template <class X>
struct Element<Link<X>> {
  static Link<X> make(Pools& pools, int i) {
    Link<X> link;
    link.assign(pools.target<X>(i));
    return link;
  }
  // Reads the hook and not the cached data, because a link to the placeholder has a null cache and
  // could not be told apart by it.
  static int read(Pools& pools, const Link<X>& item) { return pools.indexOf(item.hook); }
  static void links(const Link<X>& item, std::vector<const LinkBase*>& found) { found.push_back(&item); }
};

// The second link goes to the target after the first, wrapping at the end: item 3 holds targets 3
// and 0. Swapped or half-moved links therefore read as -2, and the placeholder occurs in both
// positions, in item 3 as index and in item 2 as value.
template <class A, class B>
struct Element<Pair<Link<A>, Link<B>>> {
  typedef Pair<Link<A>, Link<B>> T;
  static T make(Pools& pools, int i) {
    return T(Element<Link<A>>::make(pools, i), Element<Link<B>>::make(pools, (i + 1) % kTargets));
  }
  static int read(Pools& pools, const T& item) {
    const int i = pools.indexOf(item.index.hook);
    return pools.indexOf(item.value.hook) == (i + 1) % kTargets ? i : -2;
  }
  static void links(const T& item, std::vector<const LinkBase*>& found) {
    found.push_back(&item.index);
    found.push_back(&item.value);
  }
};

// Keys long enough to own their characters.
String keyText(int i) { return String::format("entry number %0 of the map, with a text of its own", i); }

template <class X>
struct Element<Pair<String, Link<X>>> {
  typedef Pair<String, Link<X>> T;
  static T make(Pools& pools, int i) { return T(keyText(i), Element<Link<X>>::make(pools, i)); }
  // The link gives the number and the key must be the text for that number, so a key that ended up
  // beside another item's link reads as -2.
  static int read(Pools& pools, const T& item) {
    const int i = pools.indexOf(item.value.hook);
    return item.index == keyText(i) ? i : -2;
  }
  static void links(const T& item, std::vector<const LinkBase*>& found) { found.push_back(&item.value); }
};

template <>
struct Element<Path> {
  static Path make(Pools&, int i) { return Path(String::format("/var/bench/results/run%0/signals.mat", i)); }
  // A path has no second member to check against, so each candidate is built again and compared. A
  // damaged path matches none and gives -1.
  static int read(Pools& pools, const Path& item) {
    for (int i = 0; i < kTargets; ++i) {
      if (item == make(pools, i)) return i;
    }
    return -1;
  }
  static void links(const Path&, std::vector<const LinkBase*>&) {}
};

// All ten members follow from i.
template <>
struct Element<ServiceInfo> {
  static ServiceInfo make(Pools& pools, int i) {
    ServiceInfo info(String::format("service%0", i));
    info.category = String::format("category%0", i);
    info.description = String::format("the description of service number %0", i);
    // The flags vary with different periods so that neighbouring items differ: item 1 has autorun
    // and activated set, item 3 has autorun and firstGet.
    info.visible = i % 2 == 0;
    info.autorun = i % 2 == 1;
    info.firstGet = i % 3 == 0;
    info.className = String::format("ServiceClass%0", i);
    info.instance.assign(pools.target<Service>(i));
    info.activated = i % 3 == 1;
    info.plugin = address<Plugin>(i);
    return info;
  }
  static int read(Pools& pools, const ServiceInfo& item) {
    const int i = indexOfAddress(item.plugin);
    if (i < 0) return -1;
    // The expected item holds a link of its own and so joins the target's ring for a while. It
    // leaves on return, which is why items must be read before or after rings are counted, not
    // during it.
    const ServiceInfo expected = make(pools, i);
    const bool same = item.service == expected.service && item.category == expected.category &&
                      item.description == expected.description && item.visible == expected.visible &&
                      item.autorun == expected.autorun && item.firstGet == expected.firstGet &&
                      item.className == expected.className && item.instance.hook == expected.instance.hook &&
                      item.instance.data == expected.instance.data && item.activated == expected.activated;
    return same ? i : -2;
  }
  static void links(const ServiceInfo& item, std::vector<const LinkBase*>& found) { found.push_back(&item.instance); }
};

// Room for n items of T, built and destroyed by hand.
template <class T>
class Slots {
 public:
  // The extra alignof(T) bytes let std::align move the start up to a proper boundary and still fit
  // n items, so it does not return null.
  explicit Slots(int n) : mBytes(new unsigned char[sizeof(T) * static_cast<size_t>(n) + alignof(T)]) {
    void* start = mBytes.get();
    size_t room = sizeof(T) * static_cast<size_t>(n) + alignof(T);
    mFirst = static_cast<T*>(std::align(alignof(T), sizeof(T) * static_cast<size_t>(n), start, room));
  }
  // k may equal the number of slots, which gives the end pointer of a range. Such a pointer must
  // not be read or built on.
  T* at(int k) const { return mFirst + k; }
  // The slot must be raw: building over a live item would skip its destructor and leave its links'
  // nodes in their rings.
  void build(int k, const T& item) const { new (at(k)) T(item); }
  void destroy(int k) const { at(k)->~T(); }

 private:
  // Frees the bytes without running item destructors. A test has to destroy or move away what it
  // built first, or rings would keep nodes in freed memory.
  std::unique_ptr<unsigned char[]> mBytes;
  T* mFirst;
};

template <class T>
class ElementMoves : public ::testing::Test {
 protected:
  typedef Element<T> E;
  typedef typename Buffer<T>::CodeGeneric Code;

  T make(int i) { return E::make(pools, i); }
  int read(const T& item) { return E::read(pools, item); }

  // The items of the slots that hold one, in order.
  std::vector<int> readSlots(const Slots<T>& slots, std::initializer_list<int> live) {
    // The caller names the live slots, since reading a slot that was destroyed or moved from is
    // undefined.
    std::vector<int> values;
    for (int k : live) values.push_back(read(*slots.at(k)));
    return values;
  }

  // Every link of the given items is in its target's ring once, with the target cached unless it
  // is a placeholder, and no target has a node besides them.
  void expectRings(const std::vector<const T*>& items) {
    // Counts the links expected per target. Two items 0 of a plain link type, for example, make 2
    // for target 0.
    std::map<const Object*, int> expected;
    for (const T* item : items) {
      std::vector<const LinkBase*> links;
      E::links(*item, links);
      for (const LinkBase* link : links) {
        ASSERT_NE(link->hook, nullptr);
        // Looks for the link by its present address, so a node still standing for the place the
        // item came from counts as 0.
        EXPECT_EQ(timesInRing(*link->hook, link), 1);
        EXPECT_EQ(link->data, link->hook->placeholder != 0 ? nullptr : link->hook);
        EXPECT_EQ(link->owner, nullptr);
        ++expected[link->hook];
      }
    }
    // A target without links gets the map's default of 0, so its ring must be empty. Called with
    // no items, this checks that all links have been released.
    for (const Object* target : pools.all()) EXPECT_EQ(ringSize(*target), expected[target]);
  }
  std::vector<const T*> itemsOf(const Slots<T>& slots, std::initializer_list<int> live) {
    std::vector<const T*> items;
    for (int k : live) items.push_back(slots.at(k));
    return items;
  }

  // Members are destroyed in reverse order, so the targets outlive the list below. The list in
  // turn precedes the code object, which is constructed from it.
  Pools pools;
  List<T> unused;
  Code code{unused};
};

// Takes variable arguments because a type such as a pair has commas of its own. Each element
// expands to a comma and the type, so the whole list starts with a comma.
#define VORN_ELEMENT_TYPE(...) , __VA_ARGS__
template <class First, class... Rest>
struct DropFirst {
  typedef ::testing::Types<Rest...> Types;
};
// The void stands before that leading comma and is then dropped: void, A, B becomes Types<A, B>.
typedef DropFirst<void VORN_INFRASTRUCTURE_ELEMENTS(VORN_ELEMENT_TYPE)>::Types ElementTypes;
#undef VORN_ELEMENT_TYPE
TYPED_TEST_SUITE(ElementMoves, ElementTypes);

TYPED_TEST(ElementMoves, AForwardMoveClosesAGapWithEveryItemAtItsNewPlace) {
  const Slots<TypeParam> slots(5);
  for (int k = 0; k < 4; ++k) slots.build(k, this->make(k));
  // A second item 0 puts two links of different items into one ring, so the move has to keep both
  // nodes apart.
  slots.build(4, this->make(0));
  // Items 1 and 2 removed; the two after them come down over their places.
  slots.destroy(1);
  slots.destroy(2);
  // The destination places 1 and 2 are raw by now. The move fills them from slots 3 and 4,
  // destroys those sources and returns the end of the new range, slot 3.
  EXPECT_EQ(this->code.move(slots.at(3), slots.at(5), slots.at(1)), slots.at(3));
  EXPECT_EQ(this->readSlots(slots, {0, 1, 2}), (std::vector<int>{0, 3, 0}));
  this->expectRings(this->itemsOf(slots, {0, 1, 2}));
  // One place further down again: the ranges overlap.
  slots.destroy(0);
  // Slot 1 is both a source and a destination, so the first item must be moved before the second
  // takes its place.
  EXPECT_EQ(this->code.move(slots.at(1), slots.at(3), slots.at(0)), slots.at(2));
  EXPECT_EQ(this->readSlots(slots, {0, 1}), (std::vector<int>{3, 0}));
  this->expectRings(this->itemsOf(slots, {0, 1}));
  // The remaining items must go before the slots release their bytes.
  destructRange<TypeParam>(slots.at(0), slots.at(2));
  this->expectRings({});
}

TYPED_TEST(ElementMoves, ABackwardMoveOpensAGapWithEveryItemAtItsNewPlace) {
  const Slots<TypeParam> slots(6);
  for (int k = 0; k < 4; ++k) slots.build(k, this->make(k));
  // A gap of two opened after the first item.
  EXPECT_EQ(this->code.moveBackward(slots.at(1), slots.at(4), slots.at(6)), slots.at(3));
  // The third argument of moveBackward is the end of the destination: three items ending at slot 6
  // start at slot 3, which is returned. Slot 3 was also the last source, so the last item has to
  // move first. Slots 1 and 2 are now raw.
  EXPECT_EQ(this->readSlots(slots, {0, 3, 4, 5}), (std::vector<int>{0, 1, 2, 3}));
  this->expectRings(this->itemsOf(slots, {0, 3, 4, 5}));
  // And one more before the first, over the gap.
  EXPECT_EQ(this->code.moveBackward(slots.at(0), slots.at(1), slots.at(2)), slots.at(1));
  EXPECT_EQ(this->readSlots(slots, {1, 3, 4, 5}), (std::vector<int>{0, 1, 2, 3}));
  this->expectRings(this->itemsOf(slots, {1, 3, 4, 5}));
  // Slot 2 is still a hole, so the live items are destroyed in two parts, skipping it.
  slots.destroy(1);
  destructRange<TypeParam>(slots.at(3), slots.at(6));
  this->expectRings({});
}

TYPED_TEST(ElementMoves, AnEmptyRangeReturnsItsDestinationAndTouchesNothing) {
  const Slots<TypeParam> slots(3);
  for (int k = 0; k < 3; ++k) slots.build(k, this->make(k));
  // Slot 2 holds a live item, as does slot 0 in the next call, so a stray write or destruction
  // would show in the values or rings checked below.
  EXPECT_EQ(this->code.move(slots.at(1), slots.at(1), slots.at(2)), slots.at(2));
  EXPECT_EQ(this->code.moveBackward(slots.at(1), slots.at(1), slots.at(0)), slots.at(0));
  EXPECT_EQ(this->code.move(slots.at(1), slots.at(1), nullptr), nullptr);
  EXPECT_EQ(this->readSlots(slots, {0, 1, 2}), (std::vector<int>{0, 1, 2}));
  this->expectRings(this->itemsOf(slots, {0, 1, 2}));
  destructRange<TypeParam>(slots.at(0), slots.at(3));
}

TYPED_TEST(ElementMoves, ANullDestinationDestroysTheSourcesAndBuildsNothing) {
  const Slots<TypeParam> slots(3);
  for (int k = 0; k < 3; ++k) slots.build(k, this->make(k));
  EXPECT_EQ(this->code.move(slots.at(0), slots.at(2), nullptr), nullptr);
  // Slots 0 and 1 have been released and only item 2 still has links. The backward call then
  // destroys it too, so nothing is left to clean up.
  this->expectRings(this->itemsOf(slots, {2}));
  EXPECT_EQ(this->code.moveBackward(slots.at(2), slots.at(3), nullptr), nullptr);
  this->expectRings({});
}

TYPED_TEST(ElementMoves, DestroyingARangeReleasesEachItemAndLeavesPlainItemsAlone) {
  const Slots<TypeParam> slots(4);
  for (int k = 0; k < 4; ++k) slots.build(k, this->make(k));
  // The snapshot serves the types with a trivial destructor, whose bytes must be unchanged
  // afterwards. Other destructors may write to their items, so for them only the rings are
  // compared.
  std::vector<unsigned char> before(sizeof(TypeParam) * 4);
  std::memcpy(before.data(), static_cast<const void*>(slots.at(0)), before.size());
  destructRange<TypeParam>(slots.at(0), slots.at(4));
  this->expectRings({});
  if constexpr (std::is_trivially_destructible_v<TypeParam>) {
    EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(slots.at(0)), before.size()), 0);
  }
}

TYPED_TEST(ElementMoves, AListGrowsAndShrinksWithEveryItemInPlace) {
  std::vector<int> expected;
  {
    // The inner scope ends the list's life before the last check, which then proves that its
    // destructor released the remaining links.
    List<TypeParam> list;
    for (int i = 0; i < 40; ++i) {
      list.pushBackItem(this->make(i % kTargets));
      expected.push_back(i % kTargets);
    }
    // The vector repeats each change of the list as the reference. The count goes from 40 to 41
    // and 42 with the insertions, then to 33 and 32 with the removals.
    list.insertItemAt(0, this->make(3));
    expected.insert(expected.begin(), 3);
    list.insertItemAt(17, this->make(1));
    expected.insert(expected.begin() + 17, 1);
    list.lessItems(list.getIterator(5), 9);
    // Nine items from index 5 are those at 5 to 13, hence the exclusive end of 14.
    expected.erase(expected.begin() + 5, expected.begin() + 14);
    list.lessItems(list.getIterator(0), 1);
    expected.erase(expected.begin());
    std::vector<int> values;
    std::vector<const TypeParam*> items;
    for (const TypeParam* item = list.getBegin(); item != list.getEnd(); ++item) {
      values.push_back(this->read(*item));
      // Addresses are taken after the last change, because insertions and removals may relocate
      // items and the rings are checked by address.
      items.push_back(item);
    }
    EXPECT_EQ(values, expected);
    this->expectRings(items);
  }
  this->expectRings({});
}

}  // namespace
