// The exchange core's element types in lists, sorted maps and hash maps: every relocation keeps
// what an item owns (texts, inner lists, reference counts, back-links, pages) exactly once.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "exchange/ExchangeElementTypes.h"
#include "exchange/exchangers/LoopbackExchanger.h"
#include "platform/base/Stringizer.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/heap_release.h"
#include "tests/support/link_rings.h"

namespace {

using namespace ExchangeElements;

// Takes the length from getCount instead of searching for a terminator, so two texts compare equal
// only if their counted characters agree.
std::string str(const String& text) { return std::string(text.get(), static_cast<size_t>(text.getCount())); }

// Long enough to live on the heap: a relocation that loses or shares it shows under asan.
String textOf(int i) { return String(("exchange element number " + std::to_string(i) + " with a long text").c_str()); }

// Reads the counter inside the object without taking a reference, so the measurement does not
// change the number it reports. The const_cast lets callers ask through a pointer to const;
// nothing is written.
int strongCount(const Vorn::RefCounted* object) {
  return const_cast<Vorn::RefCounted*>(object)->getRefCountedData()->mReferenceCount;
}

using VornTest::ringLength;

// The entries in the ring an entry stands in, the object's anchor included.
int entryRingLength(const ObjectsInternal::ObjectLink& entry) {
  // The count starts at 1 for the entry itself: an entry linked only to itself gives 1, an anchor
  // with one entry gives 2. While walking, each node's successor must point back to it; a broken
  // back-link gives -1, which no expected length matches. The limit of 100000 ends the walk in a
  // damaged ring that never returns to the entry.
  int count = 1;
  for (const ObjectsInternal::ObjectLink* node = entry.getNext(); node != &entry && count < 100000; node = node->getNext()) {
    if (node->getNext()->getPrevious() != node) return -1;
    ++count;
  }
  return count;
}

// The targets items refer to, one per item id, made on demand; the world holds one reference
// to each shared target.
struct World {
  // Tests declare the world before the containers they fill, so the containers are destroyed first
  // and their items can still release targets that exist.
  World() : exchanger(Vorn::ExchangerId(1, String("self"))) {}

  // A distinct address for each id from 0 to 255; after that it wraps, so id 256 gives the address
  // of id 0. The bytes are only a source of pointer values: the samples cast these addresses to
  // unrelated types and compare them, so nothing may dereference them as those types.
  unsigned char* address(int i) { return bytes + i % sizeof(bytes); }
  // Fills every position up to i, so that position and id stay equal: on an empty world object(2)
  // makes target0, target1 and target2. The unique_ptr keeps each Object at its address while the
  // vector grows, which matters because links and raw pointers to it are held by the items.
  Object* object(int i) {
    while (static_cast<int>(objects.size()) <= i) {
      objects.push_back(std::make_unique<Object>(String(("target" + std::to_string(objects.size())).c_str())));
    }
    return objects[static_cast<size_t>(i)].get();
  }
  // Grows like object(): the translators stay at fixed addresses, so links made earlier remain
  // valid when a higher id is asked for.
  Vorn::DataPointTranslator* translator(int i) {
    while (static_cast<int>(translators.size()) <= i) translators.push_back(std::make_unique<Vorn::DataPointTranslator>());
    return translators[static_cast<size_t>(i)].get();
  }
  // Returns a reference into the container, which is why these are deques: push_back on a
  // std::deque leaves references to existing elements valid, while a growing vector would move
  // them. Targets created on the way to i have a count of 1 until an item takes them.
  template <class T>
  static const Vorn::SharedPtr<T>& shared(std::deque<Vorn::SharedPtr<T>>& held, int i) {
    while (static_cast<int>(held.size()) <= i) held.push_back(Vorn::SharedPtr<T>(new T()));
    return held[static_cast<size_t>(i)];
  }
  // Pointer number j is made from object number j, because the current size of the deque is the id
  // of the next object. It is made once and then handed out by reference, so every item for id j
  // shares the same ptrInterface.
  const ObjectPtr& pointer(int i) {
    while (static_cast<int>(pointers.size()) <= i) pointers.push_back(ObjectPtr(object(static_cast<int>(pointers.size()))));
    return pointers[static_cast<size_t>(i)];
  }

  unsigned char bytes[256] = {};
  // Members are destroyed in reverse order of declaration, so the pointers go before the objects
  // they were made from. Keep objects ahead of pointers when adding members.
  std::vector<std::unique_ptr<Object>> objects;
  std::vector<std::unique_ptr<Vorn::DataPointTranslator>> translators;
  std::deque<Vorn::SharedPtr<Vorn::Modifiers::Modifier>> modifiers;
  std::deque<Vorn::SharedPtr<SyncExchangerManager::CallbackList>> callbacks;
  std::deque<Vorn::SharedPtr<Vorn::DataPoint::ExtraData>> extras;
  std::deque<ObjectPtr> pointers;
  Vorn::LoopbackExchanger exchanger;
};

// Answers yes or no, not how often. That is enough for the expected counts because the tests give
// each item its own id.
bool present(const std::vector<int>& ids, int id) {
  for (int k : ids) {
    if (k == id) return true;
  }
  return false;
}

// Each item type: how item i is made, what it must still hold, and the counts its targets
// must show while the items of ids exist.
template <class T>
struct Sample;

// For pointer types that the list must treat as bare values. The items are made from
// World::address and only compared, and counts has nothing to verify because no target records who
// points to it.
template <class P>
struct PointerSample {
  static P make(World& w, int i) { return reinterpret_cast<P>(w.address(i)); }
  static void check(World& w, const P& item, int i) { EXPECT_EQ(item, reinterpret_cast<P>(w.address(i))); }
  static void counts(World&, const std::vector<int>&) {}
};
template <>
struct Sample<ArgumentAddress> : PointerSample<ArgumentAddress> {};
template <>
struct Sample<ConnectionPointer> : PointerSample<ConnectionPointer> {};
template <>
struct Sample<SlavePointer> : PointerSample<SlavePointer> {};
template <>
struct Sample<CandidatePointer> : PointerSample<CandidatePointer> {};
template <>
struct Sample<ObjectPointer> {
  static ObjectPointer make(World& w, int i) { return w.object(i); }
  static void check(World& w, ObjectPointer item, int i) {
    ASSERT_EQ(item, w.object(i));
    // A raw pointer must not register itself with the object: the ring of back-links stays empty
    // however often the list relocates the pointer.
    EXPECT_EQ(ringLength(item), 0);
  }
  static void counts(World&, const std::vector<int>&) {}
};

template <>
struct Sample<IndexingData> {
  // The two fields differ for every id, for example 3 and 22 for item 3, so swapped or half-copied
  // fields are noticed.
  static IndexingData make(World&, int i) { return IndexingData{i, 7 * i + 1}; }
  static void check(World&, const IndexingData& item, int i) {
    EXPECT_EQ(item.begin, i);
    EXPECT_EQ(item.end, 7 * i + 1);
  }
  static void counts(World&, const std::vector<int>&) {}
};

// Base for items whose targets keep no count that is checked here. Their ownership shows through
// the content checks and, under asan, through memory freed twice or left behind.
struct NoCounts {
  static void counts(World&, const std::vector<int>&) {}
};

template <>
struct Sample<Guid> : NoCounts {
  static Guid make(World&, int i) {
    Guid guid;
    guid.uuid = textOf(i);
    return guid;
  }
  static void check(World&, const Guid& item, int i) { EXPECT_EQ(str(item.uuid), str(textOf(i))); }
};
template <>
struct Sample<StringEntry> : NoCounts {
  // The offset of 1000 keeps the value's text apart from the index text of any item in these
  // tests, so an entry with key and value exchanged fails the check.
  static StringEntry make(World&, int i) { return StringEntry(textOf(i), textOf(i + 1000)); }
  static void check(World&, const StringEntry& item, int i) {
    EXPECT_EQ(str(item.index), str(textOf(i)));
    EXPECT_EQ(str(item.value), str(textOf(i + 1000)));
  }
};
template <class P>
struct KeyedPointerSample : NoCounts {
  // The pointer type is taken from the entry itself, so one template serves entries with different
  // pointer values.
  typedef decltype(P::value) V;
  static P make(World& w, int i) { return P(textOf(i), reinterpret_cast<V>(w.address(i))); }
  static void check(World& w, const P& item, int i) {
    EXPECT_EQ(str(item.index), str(textOf(i)));
    EXPECT_EQ(item.value, reinterpret_cast<V>(w.address(i)));
  }
};
template <>
struct Sample<FactoryEntry> : KeyedPointerSample<FactoryEntry> {};
template <>
struct Sample<ExchangerEntry> : KeyedPointerSample<ExchangerEntry> {};

template <>
struct Sample<List<int>> : NoCounts {
  // The length runs from 1 to 6 with the id, so neighbouring items own inner buffers of different
  // sizes. Item 7 has 7 % 6 + 1 = 2 elements, 70 and 71.
  static List<int> make(World&, int i) {
    List<int> list;
    for (int k = 0; k <= i % 6; ++k) list.pushBackItem(10 * i + k);
    return list;
  }
  // The count is asserted first, because the loop indexes by the expected length and would run
  // past a shorter list.
  static void check(World&, const List<int>& item, int i) {
    ASSERT_EQ(item.getCount(), i % 6 + 1);
    for (int k = 0; k <= i % 6; ++k) EXPECT_EQ(item[k], 10 * i + k);
  }
};

template <>
struct Sample<DataPointInfo> : NoCounts {
  // Every field depends on the id in its own way. Item 5 covers indices 5 to 8, has two sub points
  // {5, 5} and {6, 7}, is an array item because 5 is odd, and has the MODEL provider because 5 is
  // not divisible by 3.
  static DataPointInfo make(World&, int i) {
    DataPointInfo info;
    info.mId = textOf(i);
    info.mBaseId = textOf(i + 500);
    info.mFirstIndex = i;
    info.mLastIndex = i + 3;
    for (int k = 0; k <= i % 4; ++k) info.mSubPoints.pushBackItem(IndexingData{i + k, i + 2 * k});
    info.isArrayItem = i % 2 == 1;
    info.mPoviderType = i % 3 == 0 ? DataPointInfo::DataPointProviders::DRIVER_INTERFACE
                                   : DataPointInfo::DataPointProviders::MODEL;
    return info;
  }
  static void check(World&, const DataPointInfo& item, int i) {
    EXPECT_EQ(str(item.mId), str(textOf(i)));
    EXPECT_EQ(str(item.mBaseId), str(textOf(i + 500)));
    EXPECT_EQ(item.mFirstIndex, i);
    EXPECT_EQ(item.mLastIndex, i + 3);
    ASSERT_EQ(item.mSubPoints.getCount(), i % 4 + 1);
    for (int k = 0; k <= i % 4; ++k) {
      EXPECT_EQ(item.mSubPoints[k].begin, i + k);
      EXPECT_EQ(item.mSubPoints[k].end, i + 2 * k);
    }
    EXPECT_EQ(item.isArrayItem, i % 2 == 1);
    EXPECT_EQ(item.mPoviderType == DataPointInfo::DataPointProviders::DRIVER_INTERFACE, i % 3 == 0);
  }
};
template <>
struct Sample<DataPointsResolver::DataPointPair> : NoCounts {
  static DataPointsResolver::DataPointPair make(World& w, int i) {
    // The second half is made for id i + 2000, so a relocation that exchanges or duplicates the
    // halves gives texts that do not match.
    return DataPointsResolver::DataPointPair{Sample<DataPointInfo>::make(w, i), Sample<DataPointInfo>::make(w, i + 2000)};
  }
  static void check(World& w, const DataPointsResolver::DataPointPair& item, int i) {
    Sample<DataPointInfo>::check(w, item.masterDataPointInfo, i);
    Sample<DataPointInfo>::check(w, item.slaveDataPointInfo, i + 2000);
  }
};

template <class P>
struct PointerListSample : NoCounts {
  typedef decltype(P::value) L;
  typedef std::remove_reference_t<decltype(std::declval<L&>()[0])> Item;
  // The branch not taken is discarded at compile time, so the deduced return type is String for
  // entries with a text index and unsigned otherwise. Both give different ids different keys; id 4
  // gives 13 in the numeric case.
  static auto keyOf(int i) {
    if constexpr (std::is_same_v<decltype(P::index), String>) {
      return textOf(i);
    } else {
      return static_cast<unsigned>(i * 3 + 1);
    }
  }
  // Item 7 gets 7 % 5 + 1 = 3 pointers, to addresses 7, 8 and 9. The list is never empty, so each
  // entry owns an inner buffer that relocation has to carry along.
  static P make(World& w, int i) {
    L list;
    for (int k = 0; k <= i % 5; ++k) list.pushBackItem(reinterpret_cast<Item>(w.address(i + k)));
    return P(keyOf(i), list);
  }
  static void check(World& w, const P& item, int i) {
    EXPECT_TRUE(item.index == keyOf(i));
    ASSERT_EQ(item.value.getCount(), i % 5 + 1);
    for (int k = 0; k <= i % 5; ++k) EXPECT_EQ(item.value[k], reinterpret_cast<Item>(w.address(i + k)));
  }
};
template <>
struct Sample<ConnectionsEntry> : PointerListSample<ConnectionsEntry> {};
template <>
struct Sample<CandidatesEntry> : PointerListSample<CandidatesEntry> {};
template <>
struct Sample<ExchangerConnectionsEntry> : PointerListSample<ExchangerConnectionsEntry> {};

// Shared targets: the world's reference, plus one per item present.
template <class Target>
void expectSharedCounts(std::deque<Vorn::SharedPtr<Target>>& held, const std::vector<int>& ids) {
  // Covers every target made so far, also those whose items were removed. With three targets and
  // ids 0 and 2 present the counts must be 2, 1, 2. A lost release leaves a number too high, and a
  // release too many leaves it too low.
  for (size_t j = 0; j < held.size(); ++j) {
    EXPECT_EQ(strongCount(held[j].get()), 1 + (present(ids, static_cast<int>(j)) ? 1 : 0)) << "target " << j;
  }
}

template <>
struct Sample<ModifierPointer> {
  // Returning by value copies the world's pointer, and that copy is the one extra reference the
  // item accounts for in counts.
  static ModifierPointer make(World& w, int i) { return World::shared(w.modifiers, i); }
  static void check(World& w, const ModifierPointer& item, int i) { EXPECT_EQ(item.get(), World::shared(w.modifiers, i).get()); }
  static void counts(World& w, const std::vector<int>& ids) { expectSharedCounts(w.modifiers, ids); }
};
template <>
struct Sample<CallbacksEntry> {
  static CallbacksEntry make(World& w, int i) { return CallbacksEntry(textOf(i), World::shared(w.callbacks, i)); }
  static void check(World& w, const CallbacksEntry& item, int i) {
    EXPECT_EQ(str(item.index), str(textOf(i)));
    EXPECT_EQ(item.value.get(), World::shared(w.callbacks, i).get());
  }
  static void counts(World& w, const std::vector<int>& ids) { expectSharedCounts(w.callbacks, ids); }
};
template <>
struct Sample<Vorn::ConnectionPoint> {
  // Mixes borrowed and counted parts: instance and group are plain addresses, while
  // instanceExtraData adds a reference to a world target. The group uses address i + 1 so that it
  // cannot be confused with the instance.
  static Vorn::ConnectionPoint make(World& w, int i) {
    Vorn::ConnectionPoint point;
    point.instance.instance = w.address(i);
    point.group = reinterpret_cast<Vorn::ConnectionGroup*>(w.address(i + 1));
    point.instanceExtraData = World::shared(w.extras, i);
    point.numDataPoint = i + 1;
    return point;
  }
  static void check(World& w, const Vorn::ConnectionPoint& item, int i) {
    EXPECT_EQ(item.instance.instance, w.address(i));
    EXPECT_EQ(item.group, reinterpret_cast<Vorn::ConnectionGroup*>(w.address(i + 1)));
    EXPECT_EQ(item.instanceExtraData.get(), World::shared(w.extras, i).get());
    EXPECT_EQ(item.numDataPoint, i + 1);
  }
  static void counts(World& w, const std::vector<int>& ids) { expectSharedCounts(w.extras, ids); }
};
template <>
struct Sample<PointEntry> {
  static PointEntry make(World& w, int i) { return PointEntry(textOf(i), Sample<Vorn::ConnectionPoint>::make(w, i)); }
  static void check(World& w, const PointEntry& item, int i) {
    EXPECT_EQ(str(item.index), str(textOf(i)));
    Sample<Vorn::ConnectionPoint>::check(w, item.value, i);
  }
  static void counts(World& w, const std::vector<int>& ids) { expectSharedCounts(w.extras, ids); }
};
template <>
struct Sample<ObjectPtr> {
  // The copy shares the ptrInterface of the world's pointer, so check compares identity and counts
  // expects one reference more for each id present.
  static ObjectPtr make(World& w, int i) { return w.pointer(i); }
  static void check(World& w, const ObjectPtr& item, int i) {
    EXPECT_EQ(item.ptrInterface.get(), w.pointer(i).ptrInterface.get());
  }
  static void counts(World& w, const std::vector<int>& ids) {
    for (size_t j = 0; j < w.pointers.size(); ++j) {
      EXPECT_EQ(strongCount(w.pointers[j].ptrInterface.get()), 1 + (present(ids, static_cast<int>(j)) ? 1 : 0));
    }
  }
};

template <>
struct Sample<ObjectsInternal::ObjectLink> {
  // Constructing the entry from the object puts it into that object's ring. The entry's neighbours
  // point at its address, so moving it has to repoint them; a plain byte copy would leave the ring
  // leading to the old place.
  static ObjectsInternal::ObjectLink make(World& w, int i) { return ObjectsInternal::ObjectLink(w.object(i)); }
  static void check(World& w, const ObjectsInternal::ObjectLink& item, int i) {
    EXPECT_EQ(item.get(), w.object(i));
    // The object's anchor and this entry, nothing else.
    EXPECT_EQ(entryRingLength(item), 2);
  }
  static void counts(World&, const std::vector<int>&) {}
};
template <>
struct Sample<TranslatorEntry> {
  static TranslatorEntry make(World& w, int i) {
    return TranslatorEntry(textOf(i), Link<Vorn::DataPointTranslator>(w.translator(i)));
  }
  static void check(World& w, const TranslatorEntry& item, int i) {
    EXPECT_EQ(str(item.index), str(textOf(i)));
    EXPECT_EQ(item.value.get(), w.translator(i));
  }
  // ringLength does not count the anchor, so one link gives 1 here where entryRingLength would
  // give 2. After a removal it must be 0 again.
  static void counts(World& w, const std::vector<int>& ids) {
    for (size_t j = 0; j < w.translators.size(); ++j) {
      EXPECT_EQ(ringLength(w.translators[j].get()), present(ids, static_cast<int>(j)) ? 1 : 0) << "target " << j;
    }
  }
};

// A page's first bytes carry the item's id.
void mark(void* page, int i) { std::memcpy(page, &i, sizeof(i)); }
// Copies through memcpy, so the page needs no particular alignment or type. The start value of -1
// is not an id the tests use.
int markOf(const void* page) {
  int i = -1;
  std::memcpy(&i, page, sizeof(i));
  return i;
}

template <>
struct Sample<DriverEntry> : NoCounts {
  // The output page is marked i + 100, so exchanged input and output pages are noticed. The driver
  // is handed over as an rvalue because its pages have a single owner: the entry takes them and
  // the local driver must not release them when it ends.
  static DriverEntry make(World& w, int i) {
    DriverInterface driver(&w.exchanger);
    mark(driver.mInput.createNewPage(), i);
    mark(driver.mOutput.createNewPage(), i + 100);
    driver.mDataPoints[textOf(i)] = Sample<Vorn::ConnectionPoint>::make(w, i);
    return DriverEntry(textOf(i), static_cast<DriverInterface&&>(driver));
  }
  // The page counts are asserted before the pages are read, since an entry that lost its pages has
  // no element 0 to look at.
  static void check(World& w, const DriverEntry& item, int i) {
    EXPECT_EQ(str(item.index), str(textOf(i)));
    EXPECT_EQ(item.value.mSyncExanger, &w.exchanger);
    ASSERT_EQ(item.value.mInput.mPages.getCount(), 1);
    ASSERT_EQ(item.value.mOutput.mPages.getCount(), 1);
    EXPECT_EQ(markOf(item.value.mInput.mPages[0]), i);
    EXPECT_EQ(markOf(item.value.mOutput.mPages[0]), i + 100);
    ASSERT_EQ(item.value.mDataPoints.getCount(), 1);
    Sample<Vorn::ConnectionPoint>::check(w, item.value.mDataPoints.getBegin()->value, i);
  }
};

// Each page gets a new Guid as its name, so items never meet in one segment. The checks are EXPECT
// because ASSERT cannot be used in a function that returns a value. A failed creation therefore
// continues, and the null test keeps mark from writing through a null pointer.
SharedPage openPage(int i) {
  SharedPage page;
  page.memory.createName(Guid::getNew());
  EXPECT_EQ(page.memory.doCreate(4096), STATUS_SUCCESS);
  if (page.memory.getBuffer() != nullptr) mark(page.memory.getBuffer(), i);
  return page;
}
// A fatal failure here returns from this function only, and the calling test goes on.
void checkPage(const SharedPage& page, int i) {
  ASSERT_NE(page.memory.getBuffer(), nullptr);
  EXPECT_EQ(page.memory.getSize(), 4096u);
  EXPECT_EQ(markOf(page.memory.getBuffer()), i);
  // The segment is still there under its name: no relocation closed it.
  const std::string path = "/dev/shm/" + str(page.memory.getSystemName());
  EXPECT_EQ(access(path.c_str(), F_OK), 0) << path;
}

template <>
struct Sample<SharedPage> : NoCounts {
  static SharedPage make(World&, int i) { return openPage(i); }
  static void check(World&, const SharedPage& item, int i) { checkPage(item, i); }
};
template <>
struct Sample<PageEntry> : NoCounts {
  // The key's text and the mark in the page come from the same id, so check also shows that key
  // and segment stayed together.
  static PageEntry make(World&, int i) {
    Guid key;
    key.uuid = textOf(i);
    return PageEntry(key, openPage(i));
  }
  static void check(World&, const PageEntry& item, int i) {
    EXPECT_EQ(str(item.index.uuid), str(textOf(i)));
    checkPage(item.value, i);
  }
};

// The ids are the model of the list: position k must hold the item made for ids[k]. Every change
// to a list in the test is repeated on ids before this is called. The length is asserted first so
// that neither side is indexed past its end.
template <class T>
void expectItems(World& w, const List<T>& list, const std::vector<int>& ids) {
  ASSERT_EQ(list.getCount(), static_cast<Integer>(ids.size()));
  for (size_t k = 0; k < ids.size(); ++k) Sample<T>::check(w, list[static_cast<int>(k)], ids[k]);
  Sample<T>::counts(w, ids);
}

template <class T>
class ElementRelocation : public ::testing::Test {};

// Each type expands with a comma in front, so the whole list starts with a comma.
#define VORN_ELEMENT_TYPE_OF(TYPE, KIND) , TYPE
template <class... T>
struct TypesOf {
  typedef ::testing::Types<T...> Type;
};
// Takes the void written before that leading comma as Unused. DropFirst<void, A, B> thus yields
// Types<A, B>, with no stray first argument.
template <class Unused, class... T>
struct DropFirst {
  typedef ::testing::Types<T...> Type;
};
typedef DropFirst<void VORN_EXCHANGE_ELEMENT_TYPES(VORN_ELEMENT_TYPE_OF)>::Type ElementTypes;
#undef VORN_ELEMENT_TYPE_OF

TYPED_TEST_SUITE(ElementRelocation, ElementTypes);

TYPED_TEST(ElementRelocation, KeepsEveryItemThroughGrowthInsertionRemovalAndOverlappingMoves) {
  typedef TypeParam T;
  // The sizes put the insertion point n / 2 at 0, 1 and 20: at the very front, inside a short
  // list, and with many items to shift.
  for (const int n : {1, 3, 40}) {
    SCOPED_TRACE(n);
    World w;
    {
      List<T> list;
      std::vector<int> ids;
      int next = 0;
      // Growth from empty: every reallocation relocates what is there.
      for (; next < n; ++next) {
        list.pushBackItem(Sample<T>::make(w, next));
        ids.push_back(next);
      }
      expectItems(w, list, ids);

      // Insertion in the middle with room to spare: the later items move up into a gap that
      // overlaps them.
      ASSERT_TRUE(list.setCapacity(list.getCount() + 2));
      // An unchanged start address after the insertion shows that no reallocation happened, so the
      // items really were shifted within the same buffer.
      const T* const before = list.getBegin();
      list.insertItemAt(n / 2, Sample<T>::make(w, next));
      // next is raised only after both the item and its id have used it, so the two stay in step.
      // With n = 3 the ids become 0, 3, 1, 2.
      ids.insert(ids.begin() + n / 2, next++);
      EXPECT_EQ(list.getBegin(), before);
      expectItems(w, list, ids);

      // Insertion in the middle of a full list: growth and the gap at once.
      while (list.getCount() < list.getCapacity()) {
        // Uses up the remaining capacity, whatever its size, so that the insertion after the loop
        // cannot avoid growing.
        list.pushBackItem(Sample<T>::make(w, next));
        ids.push_back(next++);
      }
      list.insertItemAt(1, Sample<T>::make(w, next));
      ids.insert(ids.begin() + 1, next++);
      expectItems(w, list, ids);

      // Removals: the first item, then one in the middle; the later ones move down.
      list.lessItems(list.getIterator(0), 1);
      ids.erase(ids.begin());
      // Both middle positions are computed after the first removal, so list and ids drop the same
      // item. With four left, that is position 2.
      list.lessItems(list.getIterator(list.getCount() / 2), 1);
      ids.erase(ids.begin() + static_cast<long>(ids.size() / 2));
      expectItems(w, list, ids);

      // The relocation itself: every item one place up (overlapping, last first), then back.
      ASSERT_TRUE(list.setCapacity(list.getCount() + 1));
      // Works on the list's buffer directly. The capacity was raised just before because the shift
      // needs one free slot past the last item, and first and last are read only afterwards since
      // raising it may move the buffer.
      typename Buffer<T>::CodeGeneric code(list);
      T* const first = list.getBegin();
      T* const last = list.getEnd();
      // The third argument is the end of the destination, and the answer is its start. Three items
      // go from slots 0 to 2 into slots 1 to 3, last one first, as otherwise an item would land on
      // one not yet moved. Until the next call moves them back, the first slot no longer holds its
      // item, so the list must not be read or destroyed in between.
      EXPECT_EQ(code.moveBackward(first, last, last + 1), first + 1);
      EXPECT_EQ(code.move(first + 1, last + 1, first), last);
      expectItems(w, list, ids);
      // Empty ranges relocate nothing and answer their destination.
      EXPECT_EQ(code.move(first, first, last), last);
      EXPECT_EQ(code.moveBackward(last, last, first), first);
      expectItems(w, list, ids);
    }
    // The list gone, the targets hold only the world's references.
    Sample<T>::counts(w, {});
  }
}

// Pointer and plain items own nothing: destroying them leaves what they point to alive.
TEST(ElementDestruction, PointerAndPlainItemsLeaveTheirTargetsAlive) {
  World w;
  {
    List<Object*> objects;
    List<Vorn::Connection*> connections;
    List<IndexingData> ranges;
    for (int i = 0; i < 5; ++i) {
      objects.pushBackItem(w.object(i));
      connections.pushBackItem(reinterpret_cast<Vorn::Connection*>(w.address(i)));
      ranges.pushBackItem(IndexingData{i, i});
    }
    // The lists are still in use and will end their items again. That is allowed only because
    // ending a pointer or a plain range does nothing. If the pointees were deleted, the names read
    // below would come from freed objects.
    destructRange<Object*>(objects.getBegin(), objects.getEnd());
    destructRange<Vorn::Connection*>(connections.getBegin(), connections.getEnd());
    destructRange<IndexingData>(ranges.getBegin(), ranges.getEnd());
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(objects[i], w.object(i));
      EXPECT_EQ(std::string(objects[i]->getName().toString().get()), "target" + std::to_string(i));
      EXPECT_EQ(ranges[i].begin, i);
    }
  }
  EXPECT_EQ(w.objects.size(), 5u);
}

// ---- sorted maps ------------------------------------------------------------------------------

template <class V>
struct MapValue;
template <>
struct MapValue<String> {
  // The value's text is 300 ids away from the key's, so a map that returns the key as the value is
  // noticed.
  static String make(World&, int i) { return textOf(i + 300); }
  static bool same(World&, const String& value, int i) { return value == textOf(i + 300); }
  static bool isDefault(const String& value) { return value.getCount() == 0; }
};
// Serves all pointer-valued maps. A value created by operator[] must be null, not uninitialised.
template <class P>
struct MapValue<P*> {
  static P* make(World& w, int i) { return reinterpret_cast<P*>(w.address(i)); }
  static bool same(World& w, P* value, int i) { return value == reinterpret_cast<P*>(w.address(i)); }
  static bool isDefault(P* value) { return value == nullptr; }
};
template <>
struct MapValue<List<Vorn::Connection*>> {
  static List<Vorn::Connection*> make(World& w, int i) {
    List<Vorn::Connection*> list;
    for (int k = 0; k <= i % 3; ++k) list.pushBackItem(reinterpret_cast<Vorn::Connection*>(w.address(i + k)));
    return list;
  }
  // Compares the length before indexing, so a shorter list answers false instead of being read
  // past its end.
  static bool same(World& w, const List<Vorn::Connection*>& value, int i) {
    if (value.getCount() != i % 3 + 1) return false;
    for (int k = 0; k <= i % 3; ++k) {
      if (value[k] != reinterpret_cast<Vorn::Connection*>(w.address(i + k))) return false;
    }
    return true;
  }
  static bool isDefault(const List<Vorn::Connection*>& value) { return value.isEmpty(); }
};
template <>
struct MapValue<Vorn::SharedPtr<SyncExchangerManager::CallbackList>> {
  static Vorn::SharedPtr<SyncExchangerManager::CallbackList> make(World& w, int i) { return World::shared(w.callbacks, i); }
  static bool same(World& w, const Vorn::SharedPtr<SyncExchangerManager::CallbackList>& value, int i) {
    return value.get() == World::shared(w.callbacks, i).get();
  }
  static bool isDefault(const Vorn::SharedPtr<SyncExchangerManager::CallbackList>& value) { return value.get() == nullptr; }
};
template <>
struct MapValue<Vorn::ConnectionPoint> {
  static Vorn::ConnectionPoint make(World& w, int i) { return Sample<Vorn::ConnectionPoint>::make(w, i); }
  static bool same(World& w, const Vorn::ConnectionPoint& value, int i) {
    return value.instance.instance == w.address(i) && value.instanceExtraData.get() == World::shared(w.extras, i).get();
  }
  // A default point is recognised by having no data, which a point from make does not satisfy
  // because its instance is set.
  static bool isDefault(const Vorn::ConnectionPoint& value) { return !value.hasData(); }
};

template <class M>
class SortedMaps : public ::testing::Test {};
typedef ::testing::Types<ListMap<String, String, LessThan<String>>, ListMap<String, Vorn::SyncExchanger*, LessThan<String>>,
                         ListMap<String, List<Vorn::Connection*>, LessThan<String>>,
                         ListMap<String, Vorn::SharedPtr<SyncExchangerManager::CallbackList>, LessThan<String>>,
                         ListMap<String, Vorn::ConnectionPoint, LessThan<String>>,
                         ListMap<String, SyncExchangerAbstractFactory*, LessThan<String>>>
    MapTypes;
TYPED_TEST_SUITE(SortedMaps, MapTypes);

TYPED_TEST(SortedMaps, KeepPresentValuesInsertDefaultsAnswerTheEndAndCopyExactly) {
  typedef TypeParam M;
  typedef MapValue<typename M::ValueType> Value;
  World w;
  {
    // Never had storage: the end is the null data pointer.
    M empty;
    EXPECT_EQ(empty.findItem(textOf(1)), empty.getEnd());
    EXPECT_EQ(empty.findItem(textOf(1)), nullptr);

    M map;
    // Inserted out of order on purpose. The map sorts by text, and all ids here are single digits
    // because then text order equals number order; the text for 10 would come before the one for
    // 2.
    for (const int i : {4, 1, 3}) map.insertItem(textOf(i), Value::make(w, i));
    ASSERT_EQ(map.getCount(), 3);
    // A present key keeps its value and answers its item.
    typename M::Iterator const present = map.findItem(textOf(3));
    // The value made for 9 must be dropped. The returned iterator can be compared with the earlier
    // one because nothing has been inserted since that was taken.
    EXPECT_EQ(map.insertItem(textOf(3), Value::make(w, 9)), present);
    EXPECT_TRUE(Value::same(w, present->value, 3));
    EXPECT_EQ(map.getCount(), 3);
    // A missing key through operator[] gets the default value, in its sorted place.
    const Integer countBefore = map.getCount();
    typename M::ValueType& inserted = map[textOf(2)];
    EXPECT_TRUE(Value::isDefault(inserted));
    EXPECT_EQ(map.getCount(), countBefore + 1);
    // The same address shows that operator[] returned the stored value itself and not a copy, so
    // writing through the reference changes the map.
    EXPECT_EQ(&map.findItem(textOf(2))->value, &inserted);
    EXPECT_EQ(map.findItem(textOf(7)), map.getEnd());
    // Strictly increasing keys show both the order and the absence of duplicates. The loop
    // compares p + 1 with the end and therefore needs a map that is not empty; this one has four
    // items.
    for (auto p = map.getBegin(); p + 1 != map.getEnd(); ++p) EXPECT_TRUE(p->index < (p + 1)->index);

    // set onto a map with other items leaves exactly the source's.
    M target;
    for (const int i : {8, 6}) target.insertItem(textOf(i), Value::make(w, i));
    M source;
    for (const int i : {5, 1}) source.insertItem(textOf(i), Value::make(w, i));
    target.set(source);
    ASSERT_EQ(target.getCount(), 2);
    EXPECT_TRUE(target.getBegin()[0].index == textOf(1));
    EXPECT_TRUE(target.getBegin()[1].index == textOf(5));
    EXPECT_TRUE(Value::same(w, target.getBegin()[0].value, 1));
    EXPECT_TRUE(Value::same(w, target.getBegin()[1].value, 5));
    if constexpr (std::is_same_v<typename M::ValueType, Vorn::SharedPtr<SyncExchangerManager::CallbackList>>) {
      // The world, map, source and target hold list 1; list 8 only the world now.
      EXPECT_EQ(strongCount(World::shared(w.callbacks, 1).get()), 4);
      // Key 5 was never put into map, so only the world, source and target hold its list.
      EXPECT_EQ(strongCount(World::shared(w.callbacks, 5).get()), 3);
      EXPECT_EQ(strongCount(World::shared(w.callbacks, 8).get()), 1);
    }
  }
  // The maps are gone here, so only the world's references may remain. For the other value types
  // no callback list was made and the loop has nothing to visit.
  for (auto& held : w.callbacks) EXPECT_EQ(strongCount(held.get()), 1);
}

// ---- hash maps --------------------------------------------------------------------------------

TEST(HashMaps, APresentTranslatorKeyIsRepointedInPlaceWithoutARebuild) {
  World w;
  {
    HashMap<String, Link<Vorn::DataPointTranslator>> map;
    // A lookup before the first insertion has no buckets to choose from. It must answer -1, and
    // the next check shows that it did not create a table either.
    EXPECT_EQ(map.data.indexOf(textOf(0)), -1);
    EXPECT_EQ(map.data.hash.getCount(), 0);
    // Growth: 16 buckets at the first key, 28 at the 7th, 44 at the 15th.
    std::vector<Integer> buckets;
    // buckets[i] is the table size after i + 1 keys, so index 6 belongs to the 7th key and index
    // 14 to the 15th.
    for (int i = 0; i < 15; ++i) {
      map.insertItem(textOf(i), Link<Vorn::DataPointTranslator>(w.translator(i)));
      buckets.push_back(map.data.hash.getCount());
    }
    EXPECT_EQ(buckets[0], 16);
    EXPECT_EQ(buckets[5], 16);
    EXPECT_EQ(buckets[6], 28);
    EXPECT_EQ(buckets[13], 28);
    EXPECT_EQ(buckets[14], 44);

    const Integer position = map.data.indexOf(textOf(4));
    // The address stays usable for the checks below only if replacing the value neither rebuilds
    // the table nor moves the list.
    const auto* const item = &map.data.list[position];
    EXPECT_EQ(map.insertItem(textOf(4), Link<Vorn::DataPointTranslator>(w.translator(20))).item, item);
    EXPECT_EQ(map.data.indexOf(textOf(4)), position);
    EXPECT_EQ(map.data.hash.getCount(), 44);
    EXPECT_EQ(map.getCount(), 15);
    EXPECT_EQ(item->value.get(), w.translator(20));
    // Repointing has to take the link out of the old translator's ring. The new one must show
    // exactly 1: the link in the map, with the temporary argument already gone from the ring.
    EXPECT_EQ(ringLength(w.translator(4)), 0);
    EXPECT_EQ(ringLength(w.translator(20)), 1);
    for (int i = 0; i < 15; ++i) {
      if (i != 4) {
        EXPECT_EQ(ringLength(w.translator(i)), 1) << i;
      }
    }
  }
  for (auto& translator : w.translators) EXPECT_EQ(ringLength(translator.get()), 0);
}

TEST(HashMaps, AReplacedDriverInterfaceReleasesItsOldPagesOnceAndKeepsTheNewOnes) {
  World w;
  // Declared after the world because the drivers refer to its exchanger and extra data; the map is
  // thus destroyed first.
  HashMap<String, DriverInterface> map;
  EXPECT_EQ(map.data.indexOf(textOf(0)), -1);
  for (int i = 0; i < 3; ++i) map.insertItem(textOf(i), static_cast<DriverInterface&&>(Sample<DriverEntry>::make(w, i).value));
  const Integer position = map.data.indexOf(textOf(1));
  const Integer buckets = map.data.hash.getCount();
  // These addresses are noted before the replacement and are only asked about afterwards, never
  // read, as their pages will be gone.
  const void* const oldInput = map.data.list[position].value.mInput.mPages[0];
  const void* const oldOutput = map.data.list[position].value.mOutput.mPages[0];
  DriverEntry replacement = Sample<DriverEntry>::make(w, 7);
  void* const page = replacement.value.mInput.mPages[0];
  map.insertItem(textOf(1), static_cast<DriverInterface&&>(replacement.value));
  EXPECT_EQ(map.data.indexOf(textOf(1)), position);
  EXPECT_EQ(map.getCount(), 3);
  EXPECT_EQ(map.data.hash.getCount(), buckets);
  // The old pages went at the assignment, the new ones live on in the map.
  EXPECT_TRUE(VornTest::released(oldInput));
  EXPECT_TRUE(VornTest::released(oldOutput));
  EXPECT_TRUE(VornTest::live(page));
  // The pages have one owner: the map's item.
  EXPECT_EQ(replacement.value.mInput.mPages.getCount(), 0);
  const DriverInterface& present = map.data.list[position].value;
  EXPECT_EQ(present.mInput.mPages[0], page);
  ASSERT_EQ(present.mInput.mPages.getCount(), 1);
  // The marks 7 and 7 + 100 show that both pages came from the replacement and kept their roles.
  EXPECT_EQ(markOf(present.mInput.mPages[0]), 7);
  EXPECT_EQ(markOf(present.mOutput.mPages[0]), 107);
  EXPECT_TRUE(MapValue<Vorn::ConnectionPoint>::same(w, present.mDataPoints.getBegin()->value, 7));
  Sample<DriverEntry>::check(w, map.data.list[map.data.indexOf(textOf(2))], 2);
  // The others go with the map: asan sees a page released twice or left behind.
}

// ---- lists of connection pointers ----------------------------------------------------------------

TEST(ConnectionLists, MoreItemsAtTheEndWithinTheCapacityRaisesTheCountOnly) {
  World w;
  List<Vorn::Connection*> list;
  ASSERT_TRUE(list.setCapacity(8));
  for (int i = 0; i < 3; ++i) list.pushBackItem(reinterpret_cast<Vorn::Connection*>(w.address(i)));
  Vorn::Connection* const* const data = list.getBegin();
  // Asks for 4 items behind the 3 present; 7 still fits the capacity of 8, so the buffer stays and
  // the returned position is that of the first added item.
  Vorn::Connection* const* const at = list.insertItems(list.getEnd(), reinterpret_cast<Vorn::Connection*>(w.address(9)), 4);
  EXPECT_EQ(at, data + 3);
  EXPECT_EQ(list.getBegin(), data);
  EXPECT_EQ(list.getCount(), 7);
  EXPECT_EQ(list.getCapacity(), 8);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list[i], reinterpret_cast<Vorn::Connection*>(w.address(i)));
}

// A list that does not own its buffer: clear changes nothing, and the items with their texts
// stay their owner's (here the test's), under asan destroyed exactly once.
TEST(ConnectionLists, ClearOfAListThatDoesNotOwnItsBufferLeavesItsItemsAndTheirTexts) {
  // Raw, aligned memory in which the test builds the entries itself by placement new. The array
  // has no destructor for them, so the test must also end each one by hand.
  alignas(StringEntry) unsigned char storage[2 * sizeof(StringEntry)];
  StringEntry* const items = reinterpret_cast<StringEntry*>(storage);
  for (int i = 0; i < 2; ++i) new (items + i) StringEntry(textOf(i), textOf(i + 10));
  {
    List<StringEntry> list;
    {
      Buffer<StringEntry>::CodeType code(list);
      code.shareBuffer(storage, 2, 2);
    }
    list.clear();
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_EQ(list.getBegin(), items);
    EXPECT_TRUE(list.isShared());
  }
  // Runs after the list has ended, so it also shows that the list's destructor left the borrowed
  // entries alone.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(str(items[i].index), str(textOf(i)));
    EXPECT_EQ(str(items[i].value), str(textOf(i + 10)));
    items[i].~StringEntry();
  }
}

// ---- value stringizers ------------------------------------------------------------------------

TEST(ValueStringizers, WriteUnsignedAndNegativeValuesIntoSmallBuffersWithoutAllocating) {
  const unsigned int largest = UINT_MAX;
  // Written as a difference because 2147483648 does not fit an int, so the smallest int cannot be
  // written as a negated int literal.
  const int negative = -2147483647 - 1;
  const int small = -7;
  char wide[16];
  // Exactly the 10 digits of the largest value plus the terminator. The next buffer holds three
  // digits and the terminator, which gives the cut text 429.
  char exact[11];
  char tiny[4];
  const uint64_t before = VornTest::threadAllocationCount();
  const int written = ValueStringizer<unsigned int>(largest).rtappend(wide, sizeof(wide));
  const int fits = ValueStringizer<unsigned int>(largest).rtappend(exact, sizeof(exact));
  const int cut = ValueStringizer<unsigned int>(largest).rtappend(tiny, sizeof(tiny));
  char signedWide[16];
  char signedSmall[4];
  const int negativeWritten = ValueStringizer<int>(negative).rtappend(signedWide, sizeof(signedWide));
  const int smallWritten = ValueStringizer<int>(small).rtappend(signedSmall, sizeof(signedSmall));
  // Compared before any std::string is built, since those may allocate and would change the count.
  // The results are kept in plain ints until then.
  EXPECT_EQ(VornTest::threadAllocationCount(), before);
  EXPECT_EQ(std::string(wide), "4294967295");
  EXPECT_EQ(written, 10);
  EXPECT_EQ(std::string(exact), "4294967295");
  EXPECT_EQ(fits, 10);
  EXPECT_EQ(std::string(tiny), "429");
  EXPECT_LE(cut, 3);
  EXPECT_EQ(std::string(signedWide), "-2147483648");
  // One sign and ten digits; the terminator is not counted.
  EXPECT_EQ(negativeWritten, 11);
  EXPECT_EQ(std::string(signedSmall), "-7");
  EXPECT_EQ(smallWritten, 2);
}

}  // namespace
