// Mementos: their records, the two matching rules, equality of records and of trees, children
// made, added, removed and copied below a memento in a root, which children a destroyed memento
// deletes, assignment through the class descriptor, the printed tree and the reflected class.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "framework/objects/Memento.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/Field.h"
#include "platform/base/Log.h"
#include "tests/support/test_support.h"

namespace {

using Vorn::Memento;
using Vorn::MementoData;
using Vorn::operator==;
using Vorn::operator!=;
using VornTest::LogCapture;

// A vector rather than a map, so a test table can state the insertion order itself and the tests
// can show that it does not matter.
typedef std::vector<std::pair<const char*, const char*>> Pairs;

MementoData dataOf(const Pairs& pairs) {
  MementoData data;
  for (const auto& pair : pairs) data.insertItem(String(pair.first), String(pair.second));
  return data;
}

// The length comes from getCount(), so the comparison covers the whole string and does not stop at
// a terminator.
std::string text(const String& s) { return std::string(s.get(), static_cast<size_t>(s.getCount())); }
// A null object gives "(none)", so a failed lookup shows up as a readable mismatch instead of a
// null dereference.
std::string nameOf(const Object* object) { return object != nullptr ? text(object->getName().toString()) : "(none)"; }

// Walks the map in its own order, so comparing with a literal vector checks the key order as well
// as the pairs: b=3 and a=2 come out as {"a=2", "b=3"}.
std::vector<std::string> entriesOf(const MementoData& data) {
  std::vector<std::string> entries;
  for (MementoData::Accessor it = data.getBegin(); it != data.getEnd(); ++it) {
    entries.push_back(text(it->index) + "=" + text(it->value));
  }
  return entries;
}

// "k" = "v", with "a" ("x" = "1", with "deep" ("d" = "4") below it) and an empty "b" below it.
void addSampleTree(Memento& top) {
  // put() returns the memento it was called on, while createChild() returns the new child. In the
  // chained statement below, "deep" therefore hangs under "a" and not under top, and the last
  // put() writes into "deep".
  top.put(String("k"), String("v"));
  top.createChild(Name("a"))->put(String("x"), String("1")).createChild(Name("deep"))->put(String("d"), String("4"));
  top.createChild(Name("b"));
}

// Deletes whatever is still registered when the fixture goes away, so the tests may leave mementos
// behind unless they check deletion themselves.
class TestRoot : public Objects {
 public:
  explicit TestRoot(const String& rootName) : Objects(rootName) {}
  ~TestRoot() override { deleteAllObjects(); }
};

// A memento "root/m" in a root that deletes what is left at the end.
class Mementos : public ::testing::Test {
 protected:
  // root is declared before top, so it is already constructed when makeInRoot() links the new
  // memento to it.
  Mementos() : root(String("root")) { top = makeInRoot("m"); }

  // The parent has to be set before the name: setName() then places "m" below the root, where it
  // is found as "root/m". The check is an EXPECT because ASSERT macros cannot be used in a
  // function that returns a value.
  Memento* makeInRoot(const char* name) {
    Memento* memento = new Memento();
    memento->parent = &root;
    EXPECT_EQ(memento->setName(Name(name)), STATUS_SUCCESS);
    return memento;
  }
  // Takes the full name, root included, such as "root/m/a"; a deleted memento is no longer found
  // under it.
  bool registered(const std::string& name) const { return root.getObject(Name(name.c_str())) != nullptr; }

  TestRoot root;
  Memento* top = nullptr;
};

// Upper-case hexadecimal in groups of 8-4-4-4-12. Used with regex_match, which accepts no text
// before or after the GUID.
const std::regex kGuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

// ---- records ----

TEST(MementoRecords, PutReplacesAPresentKeyAndKeepsOneEntryPerKeyInKeyOrder) {
  Memento memento;
  // "b" is put twice: the second put overwrites 1 with 3, and the count stays at 2. The returned
  // reference must be the memento itself for the chain to fill a single map.
  Memento& chained = memento.put(String("b"), String("1")).put(String("a"), String("2")).put(String("b"), String("3"));
  EXPECT_EQ(&chained, &memento);
  EXPECT_EQ(entriesOf(memento.getData()), (std::vector<std::string>{"a=2", "b=3"}));
  EXPECT_EQ(text(memento.get(String("b"))), "3");
  EXPECT_TRUE(memento.get(String("absent")).isEmpty());
  EXPECT_EQ(memento.getData().getCount(), 2);
}

TEST(MementoRecords, SetDataCopiesTheMapAndClearDropsRecordsAndChildrenWithoutDeletingThem) {
  Memento memento(dataOf({{"k", "v"}}));
  // The argument is a reference to the very map being replaced, so clearing the target before
  // reading the source would lose k=v.
  memento.setData(memento.getData());  // its own map: unchanged
  EXPECT_EQ(entriesOf(memento.getData()), (std::vector<std::string>{"k=v"}));
  MementoData other = dataOf({{"x", "1"}});
  memento.setData(other);
  // Changing the source after setData() shows that the memento holds a copy: y=2 must not appear
  // in it.
  other.insertItem(String("y"), String("2"));
  EXPECT_EQ(entriesOf(memento.getData()), (std::vector<std::string>{"x=1"}));

  Memento* child = memento.createChild(Name("c"));
  // A link turns null when its object is deleted, so it can tell after clear() whether the child
  // still exists without touching freed memory.
  Link<Memento> watch(child);
  memento.clear();
  EXPECT_EQ(memento.getData().getCount(), 0);
  EXPECT_EQ(memento.getChildren().getCount(), 0);
  EXPECT_EQ(watch.get(), child);  // still alive
  // clear() removed the memento's link, so its destructor will not reach this child; the test has
  // to delete it.
  delete child;
}

// The rows include maps where one is a subset of the other, and a key with an empty value against
// no key at all. The last matters because get() returns an empty string for an absent key, so
// comparing through get() alone would call those two equal.
TEST(MementoRecords, MapsAreEqualWhenTheyHoldTheSamePairsWhateverTheInsertionOrder) {
  const struct {
    Pairs one;
    Pairs other;
    bool equal;
  } rows[] = {
      {{}, {}, true},
      {{{"a", "1"}, {"b", "2"}, {"c", "3"}}, {{"c", "3"}, {"a", "1"}, {"b", "2"}}, true},
      {{{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "x"}}, false},
      {{{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"c", "2"}}, false},
      {{{"a", "1"}}, {{"a", "1"}, {"b", "2"}}, false},
      {{{"a", ""}}, {}, false},
  };
  for (const auto& row : rows) {
    const MementoData one = dataOf(row.one);
    const MementoData other = dataOf(row.other);
    // Compared in both directions: looking up the pairs of {a=1} in {a=1, b=2} succeeds, and just
    // the reverse lookup or the count reveals the extra b.
    EXPECT_EQ(one == other, row.equal) << ::testing::PrintToString(entriesOf(one));
    EXPECT_EQ(other == one, row.equal);
    EXPECT_EQ(one != other, !row.equal);
  }
}

// A condition holds when the key is present with the same value. For kind=signal with rate=2, the
// first pair matches and the second does not, so matchAll is false and matchAny true. An empty
// condition value is no wildcard: name="" does not match name=x.
TEST(MementoRecords, MatchAllNeedsEveryConditionAndMatchAnyOneAndBothHoldWithoutConditions) {
  const Pairs subject = {{"kind", "signal"}, {"name", "x"}, {"rate", "1"}};
  const struct {
    Pairs conditions;
    bool all;
    bool any;
  } rows[] = {
      {{}, true, true},
      {{{"kind", "signal"}}, true, true},
      {{{"kind", "signal"}, {"rate", "1"}}, true, true},
      {{{"kind", "signal"}, {"rate", "2"}}, false, true},
      {{{"kind", "signal"}, {"unit", "V"}}, false, true},
      // Every key present, every value another.
      {{{"kind", "port"}, {"name", "y"}, {"rate", "2"}}, false, false},
      {{{"unit", "V"}}, false, false},
      {{{"name", ""}}, false, false},
  };
  const MementoData data = dataOf(subject);
  for (const auto& row : rows) {
    const MementoData conditions = dataOf(row.conditions);
    EXPECT_EQ(Memento::matchAll(conditions, data), row.all) << ::testing::PrintToString(entriesOf(conditions));
    EXPECT_EQ(Memento::matchAny(conditions, data), row.any) << ::testing::PrintToString(entriesOf(conditions));
  }
  // An empty condition map matches even empty data, while one condition against empty data already
  // fails matchAny.
  EXPECT_TRUE(Memento::matchAll(MementoData(), MementoData()));
  EXPECT_TRUE(Memento::matchAny(MementoData(), MementoData()));
  EXPECT_FALSE(Memento::matchAny(dataOf({{"a", "1"}}), MementoData()));
}

// ---- trees ----

TEST_F(Mementos, TreesAreEqualWithEqualRecordsAndEqualChildrenPositionByPosition) {
  Memento* other = makeInRoot("other");
  addSampleTree(*top);
  addSampleTree(*other);
  EXPECT_TRUE(*top == *other);  // different children, equal trees
  // The change is made in "deep", two levels down, so the comparison has to recurse to notice it;
  // putting 4 back makes the trees equal again.
  other->children[0]->children[0]->put(String("d"), String("5"));
  EXPECT_TRUE(*top != *other);
  other->children[0]->children[0]->put(String("d"), String("4"));
  EXPECT_TRUE(*top == *other);
  // The same children in another order differ.
  std::swap(other->children[0], other->children[1]);
  EXPECT_FALSE(*top == *other);
  // Restores the order, so that the next inequality can come from nothing but the added third
  // child.
  std::swap(other->children[0], other->children[1]);
  other->createChild(Name("c"));
  EXPECT_FALSE(*top == *other);
  // A missing child matches only a missing one.
  delete other->children[2].get();
  // Deleting the child leaves a null link in the list: other still has three positions against two
  // in top. Appending an empty link to top evens this out.
  EXPECT_FALSE(*top == *other);
  top->children.pushBackItem(Link<Memento>());
  EXPECT_TRUE(*top == *other);
}

TEST_F(Mementos, ChildrenAreNamedBelowTheMementoAndRegisteredInItsRoot) {
  Memento* named = top->createChild(Name("named"));
  Memento* automatic = top->createChild();
  ASSERT_EQ(top->getChildren().getCount(), 2);
  EXPECT_EQ(top->children[0].get(), named);
  EXPECT_EQ(top->children[1].get(), automatic);
  EXPECT_EQ(nameOf(named), "root/m/named");
  EXPECT_EQ(named->getParent(), top);
  // Without a given name the child gets a number as its short name, still below the memento's own
  // name.
  EXPECT_TRUE(std::regex_match(nameOf(automatic), std::regex("root/m/[0-9]+")));
  EXPECT_EQ(root.getObject(named->getName()), named);
  EXPECT_EQ(root.getObject(automatic->getName()), automatic);
  // getChildObject() takes the name relative to the memento, unlike root.getObject(), which takes
  // the full one.
  EXPECT_EQ(top->getChildObject(Name("named")), named);
}

TEST_F(Mementos, AddChildNamesACopyByAGuidBelowTheMementoLinkingTheSameChildren) {
  Memento* source = makeInRoot("source");
  source->put(String("k"), String("v"));
  Memento* grandchild = source->createChild(Name("g"));
  source->versioned = true;  // version state stays with the source
  // addChild() works on a copy: source keeps its name and registration, while the copy gets a new
  // name and links to the same grandchild instead of duplicating it.
  Memento* added = top->addChild(*source);
  ASSERT_NE(added, nullptr);
  ASSERT_EQ(top->getChildren().getCount(), 1);
  EXPECT_EQ(top->children[0].get(), added);
  const std::string name = nameOf(added);
  ASSERT_EQ(name.rfind("root/m/", 0), 0u) << name;
  // "root/m/" is seven characters long, so substr(7) leaves the short name alone.
  EXPECT_TRUE(std::regex_match(name.substr(7), kGuid)) << name;
  EXPECT_EQ(added->getParent(), top);
  EXPECT_EQ(root.getObject(added->getName()), added);
  EXPECT_EQ(root.getObject(Name("root/source")), source);
  EXPECT_FALSE(added->versioned);
  EXPECT_TRUE(added->getData() == source->getData());
  ASSERT_EQ(added->getChildren().getCount(), 1);
  EXPECT_EQ(added->children[0].get(), grandchild);
  // Adding the same source again must give another GUID, otherwise the two copies would compete
  // for one name.
  EXPECT_NE(top->addChild(*source)->getName(), added->getName());
}

TEST_F(Mementos, RemoveChildDropsTheFirstLinkToTheSameMementoAndDeletesNothing) {
  Memento* a = top->createChild(Name("a"));
  Memento* b = top->createChild(Name("b"));
  // The list is now a, b, a. Removing a once leaves b, a, which shows that the first match goes
  // and the rest keep their order; a second removal leaves b, and a third finds nothing.
  top->children.pushBackItem(Link<Memento>(a));  // listed twice
  // Never listed as a child, so removing it must return false and leave the list alone, as must
  // removing an empty link.
  Memento stranger;
  EXPECT_FALSE(top->removeChild(Link<Memento>(&stranger)));
  EXPECT_FALSE(top->removeChild(Link<Memento>()));
  EXPECT_TRUE(top->removeChild(Link<Memento>(a)));
  ASSERT_EQ(top->getChildren().getCount(), 2);
  EXPECT_EQ(top->children[0].get(), b);
  EXPECT_EQ(top->children[1].get(), a);
  EXPECT_TRUE(top->removeChild(Link<Memento>(a)));
  EXPECT_FALSE(top->removeChild(Link<Memento>(a)));
  EXPECT_EQ(root.getObject(Name("root/m/a")), a);  // alive and registered
}

// Records and children are treated differently: the target's records are replaced, so "old"
// disappears, but its children stay in front. One own child plus two copies gives three.
TEST_F(Mementos, CopyAppendsCopiesOfTheChildrenAfterTheTargetsOwnUnderTheirShortNames) {
  addSampleTree(*top);
  Memento* target = makeInRoot("target");
  target->put(String("old"), String("gone"));
  Memento* own = target->createChild(Name("own"));
  top->copy(*target);

  EXPECT_EQ(entriesOf(target->getData()), (std::vector<std::string>{"k=v"}));
  ASSERT_EQ(target->getChildren().getCount(), 3);
  EXPECT_EQ(target->children[0].get(), own);
  EXPECT_EQ(nameOf(target->children[1].get()), "root/target/a");
  EXPECT_EQ(nameOf(target->children[2].get()), "root/target/b");
  const Memento* deep = target->children[1]->children[0].get();
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(nameOf(deep), "root/target/a/deep");
  EXPECT_EQ(text(deep->get(String("d"))), "4");
  // Copies, not the source's children.
  EXPECT_NE(target->children[1].get(), top->children[0].get());
  // Both trees are registered side by side, so the copied "deep" has not taken over the source's
  // name.
  EXPECT_EQ(root.getObject(Name("root/target/a/deep")), deep);
  EXPECT_EQ(root.getObject(Name("root/m/a/deep")), top->children[0]->children[0].get());
}

TEST_F(Mementos, CopyIntoItselfChangesNothing) {
  top->put(String("k"), String("v"));
  Memento* child = top->createChild(Name("a"));
  top->copy(*top);
  EXPECT_EQ(entriesOf(top->getData()), (std::vector<std::string>{"k=v"}));
  ASSERT_EQ(top->getChildren().getCount(), 1);
  EXPECT_EQ(top->children[0].get(), child);
}

// The target is itself part of what is being copied. If the copy read the source while appending
// to the target, it would meet its own additions, so the result is compared with a copy made
// beforehand.
TEST_F(Mementos, CopyIntoAMementoOfItsOwnTreeCopiesTheTreeAsItStood) {
  const char* const targets[] = {"a", "a/deep"};
  for (const char* where : targets) {
    SCOPED_TRACE(where);
    // Character 1 is the terminator in "a" and a slash in "a/deep". Each round needs its own names
    // because the trees of the first round are still registered in the root.
    const std::string name = std::string("src-") + (where[1] == 0 ? "child" : "grandchild");
    Memento* source = makeInRoot(name.c_str());
    addSampleTree(*source);
    Memento* before = makeInRoot((name + "-before").c_str());
    source->copy(*before);
    Memento* target = static_cast<Memento*>(root.editObject(Name(("root/" + name + "/" + where).c_str())));
    ASSERT_NE(target, nullptr);
    // "a" already has the child "deep", so three children are expected there; "a/deep" has none,
    // so two are expected.
    const Integer own = target->getChildren().getCount();
    source->copy(*target);
    EXPECT_EQ(entriesOf(target->getData()), (std::vector<std::string>{"k=v"}));
    ASSERT_EQ(target->getChildren().getCount(), own + 2);
    // Compared with the earlier copy rather than with source, whose own child "a" now contains the
    // target and has changed.
    EXPECT_TRUE(*target->children[own] == *before->children[0]);
    EXPECT_TRUE(*target->children[own + 1] == *before->children[1]);
  }
}

TEST_F(Mementos, AnUnnamedChildIsCopiedUnderANewNameNotUnderTheTargetsOwn) {
  Memento loose;  // no root: its children stay unnamed
  loose.createChild()->put(String("x"), String("1"));
  ASSERT_TRUE(loose.children[0]->getName().isEmpty());
  // Installed before the copy so that a name conflict reported during it is captured.
  LogCapture log;
  loose.copy(*top);
  ASSERT_EQ(top->getChildren().getCount(), 1);
  const Memento* made = top->children[0].get();
  // An empty short name joined to the target's name would give the target's own name, "root/m";
  // the copy must be registered elsewhere and top must remain the object found there.
  EXPECT_NE(made->getName(), top->getName());
  EXPECT_EQ(root.getObject(made->getName()), made);
  EXPECT_EQ(root.getObject(Name("root/m")), top);
  EXPECT_EQ(text(made->get(String("x"))), "1");
  EXPECT_FALSE(log.contains("another object holds its name"));
}

// ---- destruction ----

TEST_F(Mementos, ADestroyedMementoDeletesTheChildrenThatOnlyItReaches) {
  Memento* a = top->createChild(Name("a"));
  a->createChild(Name("deep"));
  Memento* kept = top->createChild(Name("kept"));
  Link<Memento> watch(kept);  // another link: kept survives
  ASSERT_TRUE(registered("root/m/a/deep"));
  // The deletion cascades: "a" has no link but the one in top, and "deep" none but the one in "a".
  // kept is also held by watch, so it survives but loses its parent.
  delete top;
  EXPECT_FALSE(registered("root/m/a"));
  EXPECT_FALSE(registered("root/m/a/deep"));
  EXPECT_EQ(watch.get(), kept);
  EXPECT_EQ(kept->getParent(), nullptr);
  delete kept;
}

TEST_F(Mementos, DestroyingOneOfTwoCopiesLeavesTheOthersChildrenAlive) {
  Memento* a = top->createChild(Name("a"));
  Memento* b = top->createChild(Name("b"));
  // The copy constructor links the same children, so a and b now have two holders each, and
  // deleting either holder alone must not delete them.
  Memento* copy = new Memento(*top);  // unregistered, links to the same children
  ASSERT_EQ(copy->getChildren().getCount(), 2);
  delete top;
  ASSERT_EQ(copy->children[0].get(), a);
  ASSERT_EQ(copy->children[1].get(), b);
  EXPECT_TRUE(registered("root/m/a"));
  // Writes to the child after the first holder is gone, so the test uses the object itself and not
  // just its address.
  a->put(String("still"), String("here"));
  delete copy;  // the last holder deletes them
  EXPECT_FALSE(registered("root/m/a"));
  EXPECT_FALSE(registered("root/m/b"));
}

TEST_F(Mementos, SetThroughTheDescriptorCopiesTheRecordsAndLinksTheSameChildren) {
  top->put(String("k"), String("v"));
  Memento* a = top->createChild(Name("a"));
  const Descriptor* type = Memento::getClassDescriptor();
  Memento* target = new Memento();
  target->put(String("old"), String("x"));
  // Assignment replaces the records, so "old" is gone, and links the child instead of cloning it;
  // this makes a shared by top and target.
  ASSERT_EQ(type->set(Instance(target, type), Instance(top, type)), STATUS_SUCCESS);
  EXPECT_TRUE(target->getData() == top->getData());
  ASSERT_EQ(target->getChildren().getCount(), 1);
  EXPECT_EQ(target->children[0].get(), a);
  EXPECT_TRUE(*target == *top);
  // A plain Object gives no memento part.
  Object plain;
  EXPECT_EQ(type->set(Instance(target, type), Instance(&plain, Object::getClassDescriptor())), STATUS_FAILURE);

  // Same sharing rule as for a copied memento: a outlives top because target still links to it,
  // and goes when target, the last holder, is deleted.
  delete top;
  EXPECT_EQ(target->children[0].get(), a);
  EXPECT_TRUE(registered("root/m/a"));
  delete target;
  EXPECT_FALSE(registered("root/m/a"));
}

// ---- printing ----

class DeveloperLog {
 public:
  // The switch is global to the process. The previous value is put back in the destructor, so a
  // test that returns early on a failed ASSERT does not change the logging of later tests.
  DeveloperLog() : mWas(Log::isDeveloperLogEnabled()) { Log::setDeveloperLogEnabled(true); }
  ~DeveloperLog() { Log::setDeveloperLogEnabled(mWas); }

 private:
  bool mWas;
};

// Each level puts another "|   " in front of a line. The last entry is marked with a backquote and
// the others with a bar. The title key is left out unless it is the last entry, so "name" is
// printed for top but not for the kid, whose last key is "x".
TEST(MementoPrint, TheTreeIsLoggedTitleFirstThenEntriesThenEachChildOneLevelDeeper) {
  DeveloperLog developer;
  Memento top(dataOf({{"a", "1"}, {"name", "top"}}));  // the title key comes last: printed
  Memento* first = top.createChild();
  first->setData(dataOf({{"name", "kid"}, {"x", "2"}}));  // not last: skipped
  first->createChild()->put(String("z"), String("9"));
  top.createChild()->put(String("b"), String("5"));
  top.children.pushBackItem(Link<Memento>());  // a missing child is skipped
  // Capturing starts after the tree is built, so the log holds nothing but what print() writes. A
  // child's title is one message that contains line breaks, hence the single strings with \n
  // below.
  LogCapture log;
  top.print(String("name"), 0);
  const std::vector<std::string> expected = {
      "top",
      "| |- a = 1",
      "| `- name = top",
      "|\n|-- kid",
      "|   | `- x = 2",
      "|   |\n|   |-- (no name)",
      "|   |   | `- z = 9",
      "|\n|-- (no name)",
      "|   | `- b = 5",
  };
  EXPECT_EQ(log.texts(), expected);
}

TEST(MementoPrint, BelowTheTopNoTitleLineAndNothingWithoutTheDeveloperLog) {
  Memento memento(dataOf({{"name", "n"}}));
  {
    DeveloperLog developer;
    LogCapture log;
    // Starting at level 1 indents the entry by one step and prints no title line, since that line
    // is written for level 0 or by the parent for its children.
    memento.print(String("name"), 1);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"|   | `- name = n"}));
  }
  // Switched off by hand because DeveloperLog can only switch it on. No ASSERT stands between here
  // and the restoring call, so the old value is put back on each path.
  const bool was = Log::isDeveloperLogEnabled();
  Log::setDeveloperLogEnabled(false);
  LogCapture log;
  memento.print(String("name"), 0);
  Memento::dev::print(memento);
  Memento::dev::printData(memento.getData());
  Log::setDeveloperLogEnabled(was);
  EXPECT_TRUE(log.texts().empty());
}

// ---- reflection ----

TEST(MementoClass, IsAStructureOfObjectWithItsRecordsAndItsChildrenLinks) {
  const Descriptor* type = Memento::getClassDescriptor();
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(text(type->getClassName()), "Vorn::Memento");
  // The same descriptor object is expected, not merely an equal one, so types can be compared by
  // pointer.
  EXPECT_EQ(Descriptors::get("Vorn::Memento"), type);
  EXPECT_EQ(type->getSuperclass(), Object::getClassDescriptor());
  EXPECT_TRUE(type->structureType);
  const Field* data = type->getField("data");
  const Field* children = type->getField("children");
  ASSERT_NE(data, nullptr);
  ASSERT_NE(children, nullptr);
  EXPECT_EQ(text(data->getType()->getClassName()), "ListMap<String,String>");
  EXPECT_EQ(text(children->getType()->getClassName()), "List<Link<Vorn::Memento>>");
  EXPECT_TRUE(data->expendable && data->clonable && children->expendable && children->clonable);

  // The instance comes back as an untyped pointer to a default-constructed memento with empty
  // records and children; it is released through the same descriptor that made it.
  void* made = type->createInstance();
  ASSERT_NE(made, nullptr);
  Memento* memento = static_cast<Memento*>(made);
  EXPECT_EQ(memento->getDescriptor(), type);
  EXPECT_EQ(memento->getData().getCount(), 0);
  EXPECT_EQ(memento->getChildren().getCount(), 0);
  type->deleteInstance(made);
}

TEST(MementoClass, RecordsAreReachedByFieldPaths) {
  Memento memento(dataOf({{"kind", "signal"}}));
  String value;
  // The path first names the field "data" and then a key in its map, so the value of a single
  // record is copied into the string.
  ASSERT_EQ(memento.getFieldInstance(String("data/kind"), Instance(&value)), STATUS_SUCCESS);
  EXPECT_EQ(text(value), "signal");
  const String changed("port");
  // Writes through the path into the memento's own map and not into a copy, as get() then returns
  // "port".
  ASSERT_EQ(memento.setFieldInstance(String("data/kind"), Instance(&changed)), STATUS_SUCCESS);
  EXPECT_EQ(text(memento.get(String("kind"))), "port");
}

}  // namespace
