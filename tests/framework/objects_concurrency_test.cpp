// One container used by four threads at once: each names objects below a parent of its own (so
// registering them in the shared root), looks its own and the others' up, and destroys them in
// an order of its own. Every lookup of a live object finds it, and the root ends as it began.
// Links to one descriptor come and go on several threads at once and leave its ring whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/objects/Objects.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "tests/support/link_rings.h"

namespace {

TEST(ObjectsConcurrencyTest, FourThreadsAddFindAndDestroyObjectsOfOneRoot) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  constexpr int kEach = 50;
  Objects root(String("root"));
  std::vector<std::unique_ptr<Object>> parents;
  for (int t = 0; t < kThreads; ++t) {
    parents.push_back(std::make_unique<Object>());
    parents.back()->parent = &root;
    EXPECT_EQ(parents.back()->setName(Name(String::format("t%0", t))), STATUS_SUCCESS);
  }
  std::atomic<int> misses{0};
  std::atomic<int> seen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t + 1));
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<Object>> mine;
        for (int i = 0; i < kEach; ++i) {
          mine.push_back(std::make_unique<Object>());
          mine.back()->parent = parents[static_cast<size_t>(t)].get();
          // Half by name, half numbered by the shared counter.
          if (i % 2 == 0) {
            EXPECT_EQ(mine.back()->setName(Name(String::format("o%0", i))), STATUS_SUCCESS);
          } else if (mine.back()->setName() != STATUS_SUCCESS) {
            ++misses;
          }
        }
        for (const auto& object : mine) {
          if (root.getObject(object->getName()) != object.get()) ++misses;
        }
        // The other threads' names, looked up while they change (the answers are not kept: the
        // objects may be gone the moment after).
        for (int other = 0; other < kThreads; ++other) {
          if (root.getObject(Name(String::format("root/t%0/o%1", other, round % kEach))) != nullptr) ++seen;
        }
        std::shuffle(mine.begin(), mine.end(), random);
        mine.clear();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(root.getItems().getCount(), 1 + kThreads);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(root.getObject(Name(String::format("root/t%0", t))), parents[static_cast<size_t>(t)].get());
  }
}

// Names read on one thread (as the HTTP "&name" read copies them) while another renames the
// objects: the root itself, whose entry is in its own item set, and an object below it. Each
// copy is the name it was found by, and each renamed object is found under its new name.
TEST(ObjectsConcurrencyTest, ANameCopiedOnAnotherThreadIsNeverCaughtInARename) {
  Objects root(String("root"));
  Object child;
  child.parent = &root;
  EXPECT_EQ(child.setName(Name("a")), STATUS_SUCCESS);
  const Name names[] = {Name("root"), Name("other"), Name("root/a"), Name("root/b"), Name("other/a")};
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop.load()) {
      for (const Name& wanted : names) {
        Name copy;
        if (root.copyObjectName(wanted, copy) && !(copy == wanted)) ++torn;
      }
    }
  });
  int lost = 0;
  for (int round = 0; round < 500; ++round) {
    const bool odd = round % 2 == 1;
    EXPECT_EQ(root.setName(Name(odd ? "root" : "other")), STATUS_SUCCESS);
    if (root.getObject(root.getName()) != &root) ++lost;
    EXPECT_EQ(child.setName(Name(odd ? "a" : "b")), STATUS_SUCCESS);
    if (root.getObject(child.getName()) != &child) ++lost;
  }
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(root.getItems().getCount(), 2);
}

// A transport registering its search while other threads resolve names (the HTTP server does so
// on its own thread): every search sees a whole map. The search hands out copies of one pointer
// (handles are shared across threads; the object's ring of links is the tree thread's).
struct Found {
  bool search(const Name&, ObjectPtr& pointer) {
    pointer = shared;
    return true;
  }
  ObjectPtr shared;
};

TEST(ObjectsConcurrencyTest, SearchesRunWhileCallbacksAreRegistered) {
  const Object target(String("root/a"));
  Found found{ObjectPtr(&target)};
  ObjectPtrsManager::clearCallbacks();
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        if (ObjectPtrsManager::getPointer(Name("root/a"), ObjectPtrsManager::Protocol::ALL)) ++seen;
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    ObjectPtrsManager::registerSearchCallback({&found, &Found::search}, ObjectPtrsManager::Protocol::REMOTE);
    ObjectPtrsManager::clearCallbacks();
  }
  ObjectPtrsManager::registerSearchCallback({&found, &Found::search}, ObjectPtrsManager::Protocol::MEMORY);
  while (seen.load() == 0) std::this_thread::yield();
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_TRUE(ObjectPtrsManager::getPointer(Name("root/a"), ObjectPtrsManager::Protocol::MEMORY));
  ObjectPtrsManager::clearCallbacks();
}

}  // namespace

namespace {

Object* copyVersion(const Object* source, const Name& name) {
  Object* copy = new Object(*source);
  EXPECT_EQ(copy->setName(name), STATUS_SUCCESS);
  return copy;
}

class VersionedRoot : public Objects {
 public:
  VersionedRoot() : Objects(String("root")) {}
  ~VersionedRoot() override { deleteAllObjects(); }
};

// A name without version stands for the latest version (its history's): the copy of that name
// on another thread meets the versions that edits and commits make meanwhile.
TEST(ObjectsConcurrencyTest, TheLatestVersionsNameIsCopiedWhileNewVersionsAreMade) {
  Object::installCloner(&copyVersion);
  VersionedRoot root;
  Object* first = new Object();
  first->parent = &root;
  EXPECT_EQ(first->setName(Name("a;1")), STATUS_SUCCESS);
  first->versioned = true;
  first->copyOnWrite = true;
  std::atomic<bool> stop{false};
  std::atomic<int> strays{0};
  std::thread reader([&] {
    while (!stop.load()) {
      Name copy;
      if (root.copyObjectName(Name("root/a"), copy) && !(copy.getBaseName() == "root/a")) ++strays;
    }
  });
  Object* latest = first;
  for (int round = 0; round < 100 && latest != nullptr; ++round) {
    root.commitAll(String("next"));
    latest = latest->edit();
  }
  stop = true;
  reader.join();
  Object::installCloner(nullptr);
  ASSERT_NE(latest, nullptr);
  EXPECT_EQ(strays.load(), 0);
  Name now;
  ASSERT_TRUE(root.copyObjectName(Name("root/a"), now));
  EXPECT_EQ(now, latest->getName());
}

using VornTest::ringLength;

// Threads open push connections of one type, look fields up and convert values at once: each
// makes, copies, re-points and drops links to the same few descriptors.
TEST(ObjectsConcurrencyTest, LinksToOneDescriptorComeAndGoOnSeveralThreadsAtOnce) {
  const Descriptor* const f64 = DescriptorHelper<F64>::getDescriptor();
  const Descriptor* const i32 = DescriptorHelper<I32>::getDescriptor();
  const int f64Links = ringLength(f64);
  const int i32Links = ringLength(i32);
  ASSERT_GE(f64Links, 0);
  ASSERT_GE(i32Links, 0);
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      std::vector<Link<Descriptor>> held;
      for (int round = 0; round < kRounds; ++round) {
        Link<Descriptor> link(f64);
        Link<Descriptor> copy(link);
        copy = i32;
        if (round % 64 == 0) held.push_back(copy);  // moved as the vector grows
        link = copy;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ringLength(f64), f64Links);
  EXPECT_EQ(ringLength(i32), i32Links);
}

}  // namespace
