// The member list of the simulation-model, parameter, processing, user-interface, category,
// measurement, preset and solver classes against their descriptors: every reflected member is
// a field of its class at the member's place and of the member's type, every unreflected one is
// in no descriptor and no text; and a copy through the descriptor of each class takes each of
// its members, its bases' included, as the member's kind says.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/collections/ListBasedDescriptor.h"
#include "framework/reflection/Field.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/ModelClassMembers.h"
#include "tests/infrastructure/model_class_samples.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;
using ModelClasses::Kind;

std::string text(const String& value) { return std::string(value.get(), static_cast<size_t>(value.getCount())); }

int backLinks(const Object& object) {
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

// ---- the fields ----

TEST(ModelClassMembers, EachReflectedMemberIsAFieldOfItsClassAtItsPlaceOfItsType) {
  forEachMember([](const auto& row) {
    using Row = std::decay_t<decltype(row)>;
    using T = typename Row::Class;
    using M = typename Row::Type;
    const Descriptor* const type = T::getClassDescriptor();
    SCOPED_TRACE(text(type->getClassName()) + "." + row.name);
    const Field* const field = type->getField(String(row.name));
    if constexpr (!Row::reflected) {
      EXPECT_TRUE(field == nullptr) << "not a field of the class nor of a base";
    } else {
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->getParent(), type) << "the class's own field";
      EXPECT_EQ(static_cast<std::size_t>(field->getOffset()), row.offset);
      // The field reaches the member itself.
      Made<T> made;
      EXPECT_EQ(field->getMemberInstance(made.instance()).instance, &(made.object->*row.pointer));
      const Descriptor* const fieldType = field->getType();
      ASSERT_NE(fieldType, nullptr);
      EXPECT_EQ(fieldType, DescriptorHelper<M>::getDescriptor());
      const auto* const container = dynamic_cast<const ListBasedDescriptor*>(fieldType);
      switch (Row::kind) {
        case Kind::Value:
          EXPECT_FALSE(fieldType->isArray() || fieldType->isLink());
          break;
        case Kind::Link:
          EXPECT_TRUE(fieldType->isLink());
          break;
        case Kind::Links:
          ASSERT_NE(container, nullptr);
          EXPECT_FALSE(container->isMapArray() || container->isKeyBased());
          ASSERT_NE(container->child, nullptr);
          EXPECT_TRUE(container->child->isLink());
          break;
        case Kind::Set:
          ASSERT_NE(container, nullptr);
          EXPECT_TRUE(container->isKeyBased());
          EXPECT_FALSE(container->isMapArray());
          ASSERT_NE(container->child, nullptr);
          EXPECT_FALSE(container->child->isLink());
          break;
        case Kind::Integers:
          ASSERT_NE(container, nullptr);
          EXPECT_FALSE(container->isMapArray() || container->isKeyBased());
          EXPECT_EQ(container->child, DescriptorHelper<I32>::getDescriptor());
          break;
        case Kind::LinkMap:
          EXPECT_TRUE(fieldType->isMapArray());
          break;
        case Kind::Own:
        case Kind::Scratch:
          ADD_FAILURE() << "an own resource or scratch room is reflected";
          break;
      }
    }
  });
}

// The other way round: a field of a class's own is a reflected member of the list.
TEST(ModelClassMembers, EveryOwnFieldOfAClassIsAReflectedMemberOfTheList) {
  forEachClass([](const auto& tag) {
    using C = typename std::decay_t<decltype(tag)>::Type;
    SCOPED_TRACE(tag.name);
    std::vector<std::string> listed;
    forEachMember([&](const auto& row) {
      using Row = std::decay_t<decltype(row)>;
      if constexpr (std::is_same_v<typename Row::Class, C> && Row::reflected) listed.emplace_back(row.name);
    });
    const Descriptor::FieldMap& fields = C::getClassDescriptor()->getFields();
    EXPECT_EQ(static_cast<size_t>(fields.getCount()), listed.size());
    for (Integer i = 0; i < fields.getCount(); ++i) {
      const std::string name = text(fields.getValueAt(i).getName());
      EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
    }
  });
}

// ---- members by kind ----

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

  // Declared before the member references are used and deleted after the instances' links to
  // them are gone (the case lives inside the instances' scope, its targets leave the rings).
  typename TargetTypes<M>::First mTargets[3];
  typename TargetTypes<M>::Second mValues[3];
  typename TargetTypes<M>::First* const mKeys = mTargets;
  M& mSource;
  M& mDestination;
  Object* mDestinationOwner;
  Integer mCapacity = 0;
  unsigned char mBefore[sizeof(M)] = {};
};

TEST(ModelClassMembers, ACopyThroughEachClassesDescriptorTakesEachMemberByItsKind) {
  forEachClass([](const auto& tag) {
    using C = typename std::decay_t<decltype(tag)>::Type;
    forEachMemberOf<C>([&](const auto& row) {
      using Row = std::decay_t<decltype(row)>;
      using T = typename Row::Class;
      SCOPED_TRACE(std::string(tag.name) + " copies " + text(T::getClassDescriptor()->getClassName()) + "." + row.name);
      Made<C> source;
      Made<C> destination;
      T& from = *source.object;
      T& to = *destination.object;
      MemberCase<Row> member(from.*row.pointer, to.*row.pointer, source.object, destination.object);
      LogCapture log;
      ASSERT_EQ(C::getClassDescriptor()->set(destination.instance(), source.instance()), STATUS_SUCCESS);
      EXPECT_TRUE(log.texts().empty()) << "the copy runs no setter";
      member.expectCopied();
    });
  });
}

// The text forms leave out the unreflected members: a class's text holds no key of their names,
// and a set from it keeps them (but for the one a field's setter stores into).
TEST(ModelClassMembers, NoTextCarriesAnUnreflectedMember) {
  forEachClass([](const auto& tag) {
    using C = typename std::decay_t<decltype(tag)>::Type;
    ModelTargets targets;
    const ModelClass* const sampleRow = modelClass(tag.name);
    ASSERT_NE(sampleRow, nullptr);
    MadeModel sample(*sampleRow);
    sample.fill(targets);
    forEachMemberOf<C>([&](const auto& row) {
      using Row = std::decay_t<decltype(row)>;
      using T = typename Row::Class;
      if constexpr (!Row::reflected && Row::kind != Kind::Scratch) {
        SCOPED_TRACE(std::string(tag.name) + " keeps " + text(T::getClassDescriptor()->getClassName()) + "." + row.name);
        EXPECT_EQ(C::getClassDescriptor()->getField(String(row.name)), nullptr);
        Made<C> source;
        Made<C> destination;
        T& from = *source.object;
        T& to = *destination.object;
        MemberCase<Row> member(from.*row.pointer, to.*row.pointer, source.object, destination.object);
        // The sample's text, and the text of an instance whose member is set.
        for (const std::string& json : {sample.json(), modelJsonOf(source.instance())}) {
          const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
          ASSERT_TRUE(document.is_array() && document.size() >= 2 && document[1].contains(tag.name)) << json;
          EXPECT_FALSE(document[1][tag.name].contains(row.name)) << json;
          LogCapture log;  // a run read from text runs its command fields' setters
          const String value(json.c_str());
          ASSERT_EQ(C::getClassDescriptor()->set(destination.instance(),
                                                 Instance(&value, DescriptorHelper<String>::getDescriptor())),
                    STATUS_SUCCESS);
          if constexpr (!Row::readFromText) member.expectKept();
        }
      }
    });
  });
}

}  // namespace
