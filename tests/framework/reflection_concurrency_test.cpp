// Registry writers from several threads at once (modules registering their types while the
// process starts): every registration lands, the entries stay sorted and unique. Classes,
// enumerations and containers described first on several threads at once are described once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Object.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/GenericEnumDescriptor.h"
#include "tests/framework/reflection_support.h"

namespace {

TEST(DescriptorsConcurrencyTest, ConcurrentRegistrationsAllLandInOrder) {
  Descriptors::get("");  // the registry itself is made on one thread
  // Counted from what the process registered before.
  const size_t before = VornTest::registeredNames().size() + (VornTest::isRegistered("Shared") ? 0 : 1);
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        new Descriptor(String::format("T%0::Type%1", t, i));
        // A name every thread registers, and aliases.
        Descriptors::add("Shared", new Descriptor());
        Descriptors::addAliasTemplate(String::format("Alias%0_%1", t, i), "Shared");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> names = VornTest::registeredNames();
  EXPECT_EQ(names.size(), before + static_cast<size_t>(2 * kThreads * kEach));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      ASSERT_NE(Descriptors::get(String::format("T%0::Type%1", t, i)), nullptr);
      ASSERT_NE(Descriptors::get(String::format("Alias%0_%1", t, i)), nullptr);
    }
  }
}

// A type described for the first time on one thread (a command on the deferred thread) while
// a connection thread looks types up by name (a decode): the lookups must not read the entries
// while the registration moves them.
TEST(DescriptorsConcurrencyTest, LookupsByNameWhileAnotherThreadRegisters) {
  Descriptor* const known = new Descriptor("LookupWhileRegistering::Known");
  constexpr int kRegistrations = 3000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < kRegistrations; ++i) new Descriptor(String::format("LookupWhileRegistering::Type%0", i));
    done.store(true, std::memory_order_release);
  });
  long long misses = 0;
  long long lookups = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
    if (Descriptors::get("LookupWhileRegistering::Known") != known) ++misses;
    ++lookups;
  }
  writer.join();
  EXPECT_GT(lookups, 0);
  EXPECT_EQ(misses, 0) << "a registered type went missing while others were added";
  EXPECT_NE(Descriptors::get(String::format("LookupWhileRegistering::Type%0", kRegistrations - 1)), nullptr);
}

}  // namespace

// ---- first use of a class's descriptor on several threads at once ----

namespace {

// One reflected class per N, so that every round meets a class nobody described yet; the
// superclass is a fresh class too, described while its subclass is.
template <int N>
class RaceBase : public Object {
 public:
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<RaceBase>::get(String::format("RaceBase%0", N).get(), &Object::getClassDescriptor,
                                          [](Descriptor& d) { d.addField("count", VORN_FIELD_PLACE(RaceBase, count)); });
  }
  I32 count = 0;
};

template <int N>
class Racer : public RaceBase<N> {
 public:
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Racer>::get(String::format("Racer%0", N).get(), &RaceBase<N>::getClassDescriptor,
                                       [](Descriptor& d) {
                                         d.addField("number", VORN_FIELD_PLACE(Racer, number));
                                         d.addField("label", VORN_FIELD_PLACE(Racer, label));
                                         d.addField("values", VORN_FIELD_PLACE(Racer, values));
                                         // Describing a member may ask for the class itself.
                                         d.addField("peers", VORN_FIELD_PLACE(Racer, peers));
                                       });
  }
  F64 number = 0;
  String label;
  List<I32> values;
  List<Link<Racer>> peers;
};

template <int N>
class RaceMode {
 public:
  enum Type : I32 { IDLE, BUSY };
  static const char* getDeclaration() { return "IDLE, BUSY,"; }
  static const Descriptor* getClassDescriptor() {
    return enumClassDescriptor<RaceMode>(String::format("RaceMode%0", N).get());
  }
  Type data = IDLE;
};

struct Seen {
  const Descriptor* racer;
  const Descriptor* base;
  const Descriptor* mode;
  const Descriptor* list;
};

template <int N>
Seen describeRound() {
  return {Racer<N>::getClassDescriptor(), RaceBase<N>::getClassDescriptor(), RaceMode<N>::getClassDescriptor(),
          DescriptorHelper<List<RaceMode<N>>>::getDescriptor()};
}

template <int... N>
constexpr auto roundsOf(std::integer_sequence<int, N...>) {
  return std::array<Seen (*)(), sizeof...(N)>{&describeRound<N>...};
}

TEST(DescriptorsConcurrencyTest, AClassDescribedFirstOnSeveralThreadsAtOnceIsDescribedOnceAndWhole) {
  Descriptors::registerBaseTypes();
  Object::getClassDescriptor();  // what every class stands on, made on one thread
  constexpr int kThreads = 6;
  constexpr auto kAll = roundsOf(std::make_integer_sequence<int, 24>{});
  for (size_t round = 0; round < kAll.size(); ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<Seen> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        // All threads start the first lookup together (bounded: the main thread sets go at once).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!go.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
        }
        seen[static_cast<size_t>(t)] = kAll[round]();
      });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ready.load() < kThreads && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads) thread.join();

    const Seen& first = seen[0];
    ASSERT_NE(first.racer, nullptr);
    ASSERT_NE(first.base, nullptr);
    ASSERT_NE(first.mode, nullptr);
    ASSERT_NE(first.list, nullptr);
    for (const Seen& other : seen) {
      EXPECT_EQ(other.racer, first.racer);
      EXPECT_EQ(other.base, first.base);
      EXPECT_EQ(other.mode, first.mode);
      EXPECT_EQ(other.list, first.list);
    }
    // The one registered under each name, described whole and once.
    EXPECT_EQ(Descriptors::get(first.racer->getClassName()), first.racer);
    EXPECT_EQ(Descriptors::get(first.base->getClassName()), first.base);
    EXPECT_EQ(Descriptors::get(first.mode->getClassName()), first.mode);
    EXPECT_EQ(first.racer->getSuperclass(), first.base);
    EXPECT_EQ(first.base->getSuperclass(), Object::getClassDescriptor());
    EXPECT_EQ(first.racer->getFields().getCount(), 4);
    EXPECT_EQ(first.base->getFields().getCount(), 1);
    for (const char* field : {"number", "label", "values", "peers"}) {
      EXPECT_NE(first.racer->getFields().findItem(field), first.racer->getFields().getEnd()) << field;
    }
  }
}

}  // namespace
