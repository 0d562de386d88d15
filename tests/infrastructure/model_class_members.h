// The member list of the model classes walked in tests: every row, every class, the rows of a
// class and its bases; and a member of each kind set apart in two instances of its class, with
// what a copy from one onto the other, a set from a text, or a read from a file leaves in it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

#include "framework/collections/CollectionDescriptors.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/ModelClassMembers.h"

namespace VornTest::ModelMembers {

using ModelClasses::Kind;

inline std::string text(const String& value) { return std::string(value.get(), static_cast<size_t>(value.getCount())); }

inline int backLinks(const Object& object) {
  int count = 0;
  for (const LinkNode* node = object.links.getNext(); node != &object.links; node = node->getNext()) ++count;
  return count;
}

template <class F>
void forEachMember(F&& each) {
  std::apply([&](const auto&... row) { (each(row), ...); }, ModelClasses::kMembers);
}

template <class F>
void forEachClass(F&& each) {
  std::apply([&](const auto&... tag) { (each(tag), ...); }, ModelClasses::kClasses);
}

// The rows of C's own members and of its bases' members.
template <class C, class F>
void forEachMemberOf(F&& each) {
  forEachMember([&](const auto& row) {
    using Row = std::decay_t<decltype(row)>;
    if constexpr (std::is_base_of_v<typename Row::Class, C>) each(row);
  });
}

// An instance made and deleted by C's descriptor.
template <class C>
struct Made {
  Made() : object(static_cast<C*>(C::getClassDescriptor()->createInstance())) {}
  ~Made() { C::getClassDescriptor()->deleteInstance(object); }
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  Instance instance() const { return Instance(object, C::getClassDescriptor()); }
  C* object;
};

// ---- members by kind ----

// An analyser that does nothing: two runs each given one hold two apart.
class Analyzer : public ResultAnalyzer {
 public:
  Status analyze(const Result*, const Analysis*&) override { return STATUS_SUCCESS; }
};

// The classes of the objects that a member's links point at: First for a link, a list's items
// and a map's keys, Second for a map's values.
template <class M>
struct TargetTypes {
  using First = Object;
  using Second = Object;
  using KeyLink = void;
  using ValueLink = void;
};
template <class T>
struct TargetTypes<Link<T>> : TargetTypes<void> {
  using First = T;
};
template <class T>
struct TargetTypes<List<Link<T>>> : TargetTypes<void> {
  using First = T;
};
template <class K, class V, class Less>
struct TargetTypes<ListMap<Link<K>, Link<V>, Less>> : TargetTypes<void> {
  using First = K;
  using Second = V;
  using KeyLink = Link<K>;
  using ValueLink = Link<V>;
};

// Two members of one kind, set apart: the source's as a copy must leave the destination's, the
// destination's as they were before (links owned by their object, to show that the owner is
// not copied). The objects the links point at live in the case.
template <class Row>
class MemberCase {
 public:
  using M = typename Row::Type;

  MemberCase(M& source, M& destination, Object* sourceOwner, Object* destinationOwner)
      : mSource(source), mDestination(destination), mDestinationOwner(destinationOwner) {
    if constexpr (Row::kind == Kind::Value) {
      if constexpr (std::is_same_v<M, bool>) {
        source = true;
        destination = false;
      } else if constexpr (std::is_same_v<M, String>) {
        source = "from the source";
        destination = "the destination's";
      } else {
        source = static_cast<M>(7);
        destination = static_cast<M>(-3);
      }
    } else if constexpr (Row::kind == Kind::Link) {
      source = &mTargets[0];
      source.setOwner(sourceOwner);
      destination = &mTargets[1];
      destination.setOwner(destinationOwner);
    } else if constexpr (Row::kind == Kind::Links) {
      using Item = std::decay_t<decltype(source.data[0])>;
      for (const int i : {0, 1, 0}) {
        source.pushBackItem(Item(&mTargets[i]));
        source[source.getCount() - 1].setOwner(sourceOwner);
      }
      for (int i = 0; i < 4; ++i) {
        destination.pushBackItem(Item(&mTargets[2]));
        destination[i].setOwner(destinationOwner);
      }
      mCapacity = destination.getCapacity();
    } else if constexpr (Row::kind == Kind::Set) {
      using Item = std::decay_t<decltype(source.data[0])>;
      source.insertItem(Item("b"));
      source.insertItem(Item("a"));
      destination.insertItem(Item("c"));
    } else if constexpr (Row::kind == Kind::Integers) {
      for (const I32 value : {4, -1, 4}) source.pushBackItem(value);
      for (const I32 value : {1, 2, 3, 5}) destination.pushBackItem(value);
    } else if constexpr (Row::kind == Kind::LinkMap) {
      source.insertItem(Key(&mKeys[0]), Value(&mValues[0]));
      source.insertItem(Key(&mKeys[1]), Value(&mValues[1]));
      destination.insertItem(Key(&mKeys[2]), Value(&mValues[1]));
    } else if constexpr (Row::kind == Kind::Own) {
      setApart(source, destination);
      std::memcpy(mBefore, &destination, sizeof(M));
      EXPECT_NE(std::memcmp(&source, &destination, sizeof(M)), 0) << "the two are apart";
    }
  }

  // After a copy from an instance.
  void expectCopied() const {
    const M& source = mSource;
    const M& destination = mDestination;
    if constexpr (Row::kind == Kind::Value) {
      EXPECT_TRUE(destination == source);
    } else if constexpr (Row::kind == Kind::Link) {
      EXPECT_EQ(destination.get(), &mTargets[0]);
      EXPECT_EQ(destination.getOwner(), mDestinationOwner) << "the owner is kept";
      EXPECT_EQ(backLinks(mTargets[0]), 2);
      EXPECT_EQ(backLinks(mTargets[1]), 0) << "the old target lost its back-link";
    } else if constexpr (Row::kind == Kind::Links) {
      ASSERT_EQ(destination.getCount(), 3);
      for (Integer i = 0; i < 3; ++i) {
        EXPECT_EQ(destination[i].get(), source[i].get()) << i;
        EXPECT_EQ(destination[i].getOwner(), nullptr) << i;
      }
      EXPECT_EQ(backLinks(mTargets[0]), 4) << "duplicates kept";
      EXPECT_EQ(backLinks(mTargets[2]), 0) << "the old links released";
      EXPECT_GE(destination.getCapacity(), mCapacity) << "the storage never shrinks";
    } else if constexpr (Row::kind == Kind::Set) {
      ASSERT_EQ(destination.getCount(), 2);
      EXPECT_EQ(text(destination.data[0]), text(source.data[0]));
      EXPECT_EQ(text(destination.data[1]), text(source.data[1]));
      EXPECT_EQ(text(destination.data[0]), "a");
    } else if constexpr (Row::kind == Kind::Integers) {
      ASSERT_EQ(destination.getCount(), 3);
      for (Integer i = 0; i < 3; ++i) EXPECT_EQ(destination[i], source[i]) << i;
    } else if constexpr (Row::kind == Kind::LinkMap) {
      ASSERT_EQ(destination.getCount(), 2);
      for (Integer i = 0; i < 2; ++i) {
        EXPECT_EQ(destination.get(i)->index.get(), source.get(i)->index.get()) << i;
        EXPECT_EQ(destination.getValueAt(i).get(), source.getValueAt(i).get()) << i;
      }
      EXPECT_EQ(backLinks(mKeys[2]), 0) << "the old pair released";
      EXPECT_EQ(backLinks(mValues[1]), 2);
    } else if constexpr (Row::kind == Kind::Own) {
      expectKept();
    }
  }

  // After a set from a text, for a member that no text carries.
  void expectKept() const {
    const M& destination = mDestination;
    if constexpr (Row::kind == Kind::Value) {
      if constexpr (std::is_same_v<M, String>) {
        EXPECT_EQ(text(destination), "the destination's");
      } else if constexpr (std::is_same_v<M, bool>) {
        EXPECT_FALSE(destination);
      } else {
        EXPECT_EQ(destination, static_cast<M>(-3));
      }
    } else if constexpr (Row::kind == Kind::Link) {
      EXPECT_EQ(destination.get(), &mTargets[1]);
      EXPECT_EQ(destination.getOwner(), mDestinationOwner);
    } else if constexpr (Row::kind == Kind::Links) {
      ASSERT_EQ(destination.getCount(), 4);
      EXPECT_EQ(destination[3].get(), &mTargets[2]);
      EXPECT_EQ(destination[3].getOwner(), mDestinationOwner);
    } else if constexpr (Row::kind == Kind::LinkMap) {
      ASSERT_EQ(destination.getCount(), 1);
      EXPECT_EQ(destination.get(0)->index.get(), &mKeys[2]);
    } else if constexpr (Row::kind == Kind::Own) {
      EXPECT_EQ(std::memcmp(mBefore, &destination, sizeof(M)), 0) << "left as it was";
    }
  }

 private:
  using Key = typename TargetTypes<M>::KeyLink;
  using Value = typename TargetTypes<M>::ValueLink;

  // The source's resource made to differ from the destination's.
  static void setApart(Atomic& source, Atomic& destination) { source = destination.get() + 5; }
  static void setApart(Lock& source, Lock&) {
    if (source.acquire(0) != STATUS_SUCCESS) source.release();
  }
  static void setApart(std::unique_ptr<ResultAnalyzer>& source, std::unique_ptr<ResultAnalyzer>& destination) {
    source = std::make_unique<Analyzer>();
    destination = std::make_unique<Analyzer>();
  }

  // The objects the members' links point at. A case lives inside the scope of its instances, so
  // these go first: each empties the links that still point at it.
  typename TargetTypes<M>::First mTargets[3];
  typename TargetTypes<M>::Second mValues[3];
  typename TargetTypes<M>::First* const mKeys = mTargets;
  M& mSource;
  M& mDestination;
  Object* mDestinationOwner;
  Integer mCapacity = 0;
  unsigned char mBefore[sizeof(M)] = {};
};

// A member read back from a text or a file holds what it holds in a new instance, for a member
// that no text carries.
template <class Row>
void expectAsNew(const typename Row::Type& read, const typename Row::Type& fresh) {
  using M = typename Row::Type;
  if constexpr (Row::kind == Kind::Value) {
    EXPECT_TRUE(read == fresh);
  } else if constexpr (Row::kind == Kind::Link) {
    EXPECT_TRUE(read.isEmpty() && fresh.isEmpty());
  } else if constexpr (Row::kind == Kind::Own) {
    EXPECT_EQ(std::memcmp(&read, &fresh, sizeof(M)), 0);
  } else if constexpr (Row::kind != Kind::Scratch) {
    EXPECT_EQ(read.getCount(), fresh.getCount());
    EXPECT_EQ(read.getCount(), 0);
  }
}

}  // namespace VornTest::ModelMembers
