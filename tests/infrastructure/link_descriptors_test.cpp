// The link descriptors of the infrastructure's linked classes: one table over the link types
// (names, child, kind, text form, adoption of a descriptor registered earlier, the fields that
// use them), then every link operation over one class with a derived class, a placeholder and
// an unrelated class.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "framework/collections/ListMapDescriptor.h"
#include "framework/collections/PairDescriptor.h"
#include "infrastructure/SessionRoot.h"
#include "infrastructure/StartupRegistration.h"
#include "tests/infrastructure/collection_samples.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

// A process started with this variable registers a bare descriptor under every link type name
// before anything else is registered (the infrastructure registers its classes, and with them
// their link types, while the program loads).
constexpr const char* kEarlyLinks = "VORN_TEST_EARLY_LINK_DESCRIPTORS";

const Descriptor* gEarly[std::size(kLinkRows)] = {};

struct EarlyLinks {
  EarlyLinks() {
    if (std::getenv(kEarlyLinks) == nullptr) return;
    for (size_t i = 0; i < std::size(kLinkRows); ++i) gEarly[i] = new Descriptor(String(kLinkRows[i].name));
  }
};
__attribute__((init_priority(101))) EarlyLinks gEarlyLinks;

#define REQUIRE(condition)                                                   \
  do {                                                                       \
    if (!(condition)) {                                                      \
      std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition);   \
      return false;                                                          \
    }                                                                        \
  } while (0)

bool everyAccessorAdoptsTheEarlierDescriptor() {
  const Integer entries = Descriptors::getItems().getCount();
  for (size_t i = 0; i < std::size(kLinkRows); ++i) {
    const LinkRow& row = kLinkRows[i];
    REQUIRE(gEarly[i] != nullptr);
    REQUIRE(row.descriptor() == gEarly[i]);
    REQUIRE(row.accessor() == gEarly[i]);
    REQUIRE(row.descriptor() == gEarly[i]);
    // Adopted as it is: a bare descriptor, not rebuilt as a link.
    REQUIRE(!gEarly[i]->isLink());
    REQUIRE(gEarly[i]->getChildTypes().getCount() == 0);
  }
  REQUIRE(Descriptors::getItems().getCount() == entries);
  // The classes registered their link fields with the adopted descriptors.
  REQUIRE(SessionRoot::getClassDescriptor()->getField("nodeSession")->type.get() == gEarly[0]);
  return true;
}

TEST(LinkDescriptors, EveryLinkTypeAdoptsADescriptorRegisteredEarlierUnderItsName) {
  ASSERT_EQ(::setenv(kEarlyLinks, "1", 1), 0);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(everyAccessorAdoptsTheEarlierDescriptor() ? 0 : 1), ::testing::ExitedWithCode(0), ".*");
  ::unsetenv(kEarlyLinks);
}

TEST(LinkDescriptors, EachLinkTypeIsNamedAfterItsClassAndRefersToIt) {
  for (const LinkRow& row : kLinkRows) {
    SCOPED_TRACE(row.name);
    const Descriptor* const type = row.descriptor();
    ASSERT_NE(type, nullptr);
    const Descriptor* const target = row.target();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(str(type->getClassName()), row.name);
    EXPECT_EQ(str(type->getClassName()), "Link<" + str(target->getClassName()) + ">");
    EXPECT_EQ(std::string(row.name).find(' '), std::string::npos);
    EXPECT_EQ(Descriptors::get(row.name), type);
    // The accessor's cache answers whatever name it is given.
    EXPECT_EQ(row.accessor(), type);

    ASSERT_TRUE(type->isLink());
    EXPECT_EQ(static_cast<const ReferencedItemBaseDescriptor*>(type)->child, target);
    ASSERT_EQ(type->getChildTypes().getCount(), 1);
    EXPECT_EQ(type->getChildTypes().findItem("link")->value.get(), target);
    EXPECT_EQ(type->getSuperclass(), nullptr);
    EXPECT_EQ(type->getFields().getCount(), 0);
    EXPECT_EQ(type->getMethods().getCount(), 0);
    EXPECT_FALSE(type->isArray() || type->isMapArray() || type->isGenericDescriptor() || type->isNative() ||
                 type->isPolymorphicItem() || type->isPointer() || type->canBinarize());
    EXPECT_EQ(type->getTypeSize(), 0u);

    // The text of a link, empty or not, is its bracketed type name, appended.
    const std::string bracketed = std::string("[") + row.name + "]";
    for (bool withTarget : {false, true}) {
      String text("before ");
      EXPECT_EQ(row.text(text, withTarget), static_cast<Integer>(bracketed.size()));
      EXPECT_EQ(str(text), "before " + bracketed);
    }
  }
}

// The link types that the fields of the described classes hold: as the field's type, as the
// items of a list or a set, or as the key or value of a map's entries.
template <class Owners>
std::set<std::string> linkTypesOfFields(const Owners& owners) {
  std::set<std::string> names;
  auto note = [&](const Descriptor* type) {
    if (type != nullptr && type->isLink()) names.insert(str(type->getClassName()));
  };
  for (const Descriptor* owner : owners) {
    if (owner == nullptr) continue;
    const Descriptor::FieldMap& fields = owner->getFields();
    for (Integer f = 0; f < fields.getCount(); ++f) {
      const Descriptor* const type = fields.getValueAt(f).type.get();
      if (type == nullptr) continue;
      note(type);
      if (!type->isArray()) continue;
      const Descriptor* const item = static_cast<const ListBasedDescriptor*>(type)->child;
      note(item);
      if (type->isMapArray() && item != nullptr) {
        note(static_cast<const PairBaseDescriptor*>(item)->key_descriptor);
        note(static_cast<const PairBaseDescriptor*>(item)->value_descriptor);
      }
    }
  }
  return names;
}

std::vector<const Descriptor*> registeredDescriptors() {
  std::vector<const Descriptor*> all;
  const Descriptors::ItemMap& items = Descriptors::getItems();
  for (Integer i = 0; i < items.getCount(); ++i) all.push_back(items.getValueAt(i));
  return all;
}

TEST(LinkDescriptors, TheTableHoldsEveryLinkTypeOfTheInfrastructuresFieldsAndEachHasOneDescriptor) {
  std::set<std::string> rows;
  for (const LinkRow& row : kLinkRows) rows.insert(row.name);
  // Every row is a link type that some registered field holds...
  const std::set<std::string> used = linkTypesOfFields(registeredDescriptors());
  for (const std::string& row : rows) EXPECT_EQ(used.count(row), 1u) << row;
  // ...and every link type of an infrastructure class's fields is a row.
  std::vector<const Descriptor*> infrastructure;
  for (const InfrastructureStartup::RegisteredClass& each : InfrastructureStartup::getRegisteredClasses()) {
    infrastructure.push_back(each.describe());
  }
  ASSERT_FALSE(infrastructure.empty());
  for (const std::string& type : linkTypesOfFields(infrastructure)) EXPECT_EQ(rows.count(type), 1u) << type;
  // One descriptor per type name: every link type a field holds is the one registered under
  // its name.
  for (const Descriptor* owner : registeredDescriptors()) {
    if (owner == nullptr) continue;
    for (Integer f = 0; f < owner->getFields().getCount(); ++f) {
      const Descriptor* const type = owner->getFields().getValueAt(f).type.get();
      if (type != nullptr && type->isLink()) {
        EXPECT_EQ(Descriptors::get(type->getClassName()), type) << str(owner->getClassName());
      }
    }
  }
}

// ---- the operations, over one class ----

// Links to services: a service, a service of a derived class, a placeholder and an object of an
// unrelated class.
class LinkOperations : public ::testing::Test {
 protected:
  LinkOperations() {
    (void)service.setName(Name("service"));
    (void)other.setName(Name("other"));
    (void)main.setName(Name("main"));
    (void)unrelated.setName(Name("session"));
  }

  const ReferencedItemBaseDescriptor* type =
      static_cast<const ReferencedItemBaseDescriptor*>(DescriptorHelper<Link<Service>>::getDescriptor());
  Instance of(Link<Service>& link) const { return Instance(&link, type); }

  Service service;
  Service other;
  Vorn::MainExecution main;
  PlaceHolder placeholder{String("pending")};
  NodeSession unrelated;
  Object owner;
};

TEST_F(LinkOperations, GetIntoALinkRepointsItAtTheTargetAndKeepsItsOwner) {
  Link<Service> source(&service);
  Link<Service> destination(&other);
  destination.setOwner(&owner);
  ASSERT_EQ(type->get(of(source), of(destination)), STATUS_SUCCESS);
  EXPECT_EQ(destination.get(), &service);
  EXPECT_EQ(destination.getOwner(), &owner);
  EXPECT_EQ(ringSize(other), 0);
  ASSERT_EQ(ringSize(service), 2);
  EXPECT_EQ(service.links.getBack(), &destination);  // joined at the end of the ring

  // Into itself: nothing moves.
  ASSERT_EQ(type->get(of(source), of(source)), STATUS_SUCCESS);
  EXPECT_EQ(service.links.getNext(), &source);
  EXPECT_EQ(source.get(), &service);

  // From an empty link: the destination leaves its target's ring.
  Link<Service> empty;
  ASSERT_EQ(type->get(of(empty), of(destination)), STATUS_SUCCESS);
  EXPECT_TRUE(destination.isEmpty());
  EXPECT_EQ(destination.get(), nullptr);
  EXPECT_EQ(destination.getOwner(), &owner);
  EXPECT_EQ(ringSize(service), 1);

  // From a link to a placeholder: in its ring, nothing cached.
  Link<Service> pending;
  pending.assign(&placeholder);
  ASSERT_EQ(type->get(of(pending), of(destination)), STATUS_SUCCESS);
  EXPECT_EQ(destination.hook, &placeholder);
  EXPECT_EQ(destination.get(), nullptr);
  EXPECT_EQ(ringSize(placeholder), 2);
}

TEST_F(LinkOperations, GetIntoAnObjectSlotGivesTheTargetWhenItIsOfTheSlotsClass) {
  const Descriptor* const services = Service::getClassDescriptor();
  const Descriptor* const mains = Vorn::MainExecution::getClassDescriptor();
  Link<Service> toService(&service);
  Link<Service> toMain(&main);
  Link<Service> empty;
  Link<Service> pending;
  pending.assign(&placeholder);
  Service* const stale = &other;
  struct Case {
    const char* what;
    Link<Service>* link;
    const Descriptor* slot;
    const void* expected;
  } const cases[] = {
      {"a service into a service slot", &toService, services, &service},
      {"a derived service into a service slot", &toMain, services, static_cast<Service*>(&main)},
      {"a derived service into its own class's slot", &toMain, mains, &main},
      {"a plain service into a derived class's slot", &toService, mains, nullptr},
      {"an empty link", &empty, services, nullptr},
      {"a link to a placeholder", &pending, services, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const void* slot = stale;
    ASSERT_EQ(type->get(of(*c.link), Instance(&slot, c.slot)), STATUS_SUCCESS);
    EXPECT_EQ(slot, c.expected);
  }
  // A slot of an unrelated class, and a String, are not written.
  const void* slot = stale;
  EXPECT_EQ(type->get(of(toService), Instance(&slot, NodeSession::getClassDescriptor())), STATUS_FAILURE);
  EXPECT_EQ(slot, stale);
  String text("kept");
  EXPECT_EQ(type->get(of(toService), textInstance(text)), STATUS_FAILURE);
  EXPECT_EQ(str(text), "kept");
}

TEST_F(LinkOperations, SetTakesAnObjectOfTheClassOrADerivedOneAndNothingElse) {
  Link<Service> link(&other);
  link.setOwner(&owner);
  ASSERT_EQ(type->set(of(link), Instance(&main)), STATUS_SUCCESS);
  EXPECT_EQ(link.get(), &main);
  EXPECT_EQ(link.getOwner(), &owner);
  EXPECT_EQ(ringSize(other), 0);
  EXPECT_EQ(ringSize(main), 1);
  ASSERT_EQ(type->set(of(link), Instance(&service)), STATUS_SUCCESS);
  EXPECT_EQ(link.get(), &service);

  Link<Service> source(&other);
  const String name("other");
  struct Refused {
    const char* what;
    Instance source;
  } const refused[] = {
      {"another link", of(source)},
      {"a name", textInstance(name)},
      {"an unrelated object", Instance(&unrelated)},
      {"a placeholder", Instance(&placeholder)},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(type->set(of(link), r.source), STATUS_FAILURE);
    EXPECT_EQ(link.get(), &service);
    EXPECT_EQ(ringSize(service), 1);
  }
}

TEST_F(LinkOperations, SetInstancePointsAtAnyObjectAndAPlaceholderIsFollowedWhenTheObjectArrives) {
  Link<Service> link(&service);
  EXPECT_EQ(type->setInstance(&link, nullptr), nullptr);
  EXPECT_TRUE(link.isEmpty());
  EXPECT_EQ(ringSize(service), 0);

  EXPECT_EQ(type->setInstance(&link, &placeholder), &placeholder);
  EXPECT_EQ(link.hook, &placeholder);
  EXPECT_EQ(link.get(), nullptr);
  EXPECT_EQ(timesInRing(placeholder, &link), 1);
  const Instance none = type->getReferencedItem(&link);
  EXPECT_EQ(none.instance, nullptr);
  EXPECT_EQ(none.descriptor, nullptr);

  // The object that the placeholder stood for arrives.
  service.links.replacePlaceHolder(&placeholder);
  EXPECT_EQ(link.get(), &service);
  EXPECT_EQ(timesInRing(service, &link), 1);
  EXPECT_EQ(ringSize(placeholder), 0);
}

TEST_F(LinkOperations, TheReferencedItemCarriesTheTargetsOwnClass) {
  Link<Service> link(&main);
  const Instance item = type->getReferencedItem(&link);
  EXPECT_EQ(item.instance, static_cast<Object*>(&main));
  EXPECT_EQ(item.descriptor, Vorn::MainExecution::getClassDescriptor());
  Link<Service> empty;
  EXPECT_EQ(type->getReferencedItem(&empty).descriptor, nullptr);
}

TEST_F(LinkOperations, MadeLinksAreEmptyAndDeletingOneTakesItOutOfItsRing) {
  auto* made = static_cast<Link<Service>*>(type->createInstance());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->isEmpty());
  EXPECT_EQ(made->getOwner(), nullptr);
  EXPECT_EQ(made->get(), nullptr);
  EXPECT_EQ(made->getNext(), made);
  ASSERT_EQ(type->set(of(*made), Instance(&service)), STATUS_SUCCESS);
  Link<Service> kept(&service);
  ASSERT_EQ(ringSize(service), 2);
  type->deleteInstance(made);
  EXPECT_EQ(ringSize(service), 1);
  EXPECT_EQ(service.links.getNext(), &kept);
  type->deleteInstance(nullptr);
}

}  // namespace
