// Links: the ring of back-links of every object, what assigning, copying and destroying a link
// does to it, placeholders, the whole-ring moves (replace, resolve, swap) and the order of links
// in sorted containers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/objects/Object.h"
#include "framework/reflection/Descriptor.h"
#include "framework/system/ListMap.h"
#include "framework/system/ListSet.h"
#include "tests/support/death_support.h"
#include "tests/support/test_support.h"

namespace {

// The links of an object's ring in ring order; fails when a node's hook or neighbours are off.
std::vector<const LinkNode*> ringOf(const Object& object) {
  std::vector<const LinkNode*> nodes;
  const LinkNode* head = &object.links;
  EXPECT_EQ(head->hook, &object);
  for (const LinkNode* node = head->getNext(); node != head; node = node->getNext()) {
    EXPECT_EQ(node->hook, &object);
    EXPECT_EQ(node->getNext()->getBack(), node);
    nodes.push_back(node);
    if (nodes.size() > 10000) break;
  }
  EXPECT_EQ(head->getBack(), nodes.empty() ? head : nodes.back());
  return nodes;
}

template <class T>
bool isEmptyLink(const Link<T>& link) {
  return link.hook == nullptr && link.data == nullptr && link.getNext() == &link && link.getBack() == &link;
}

Object* makePlaceholder(const char* name) {
  Object* object = new Object(String(name));
  object->placeholder = 1;
  return object;
}

// ---- assigning ----

TEST(LinkTest, AssignJoinsTheEndOfTheTargetsRing) {
  Object target;
  Link<Object> a;
  Link<Object> b(&target);
  EXPECT_TRUE(isEmptyLink(a));
  a = &target;
  Link<Object> c;
  c = &target;
  EXPECT_EQ(ringOf(target), (std::vector<const LinkNode*>{&b, &a, &c}));
  EXPECT_EQ(a.get(), &target);
  EXPECT_EQ(a.data, &target);
  EXPECT_EQ(a.getOwner(), nullptr);
}

TEST(LinkTest, AssigningTheCurrentTargetKeepsTheRingPlace) {
  Object target;
  Link<Object> a(&target);
  Link<Object> b(&target);
  a = &target;
  a = b;
  EXPECT_EQ(ringOf(target), (std::vector<const LinkNode*>{&a, &b}));
}

TEST(LinkTest, AssigningAnotherTargetOrNullLeavesTheRing) {
  Object one;
  Object other;
  Link<Object> a(&one);
  Link<Object> b(&one);
  a = &other;
  EXPECT_EQ(ringOf(one), (std::vector<const LinkNode*>{&b}));
  EXPECT_EQ(ringOf(other), (std::vector<const LinkNode*>{&a}));
  EXPECT_EQ(a.get(), &other);
  b = nullptr;
  EXPECT_TRUE(isEmptyLink(b));
  EXPECT_TRUE(ringOf(one).empty());
  Link<Object> empty;
  a = empty;
  EXPECT_TRUE(isEmptyLink(a));
  EXPECT_TRUE(ringOf(other).empty());
}

TEST(LinkTest, AssignmentKeepsTheOwner) {
  Object holder;
  Object target;
  Link<Object> a;
  a.setOwner(&holder);
  a = &target;
  Link<Object> b(&target);
  b.setOwner(&target);
  a = b;
  EXPECT_EQ(a.getOwner(), &holder);
}

TEST(LinkTest, ACopyStandsAfterItsSourceWithoutOwner) {
  Object target;
  Object holder;
  Link<Object> first(&target);
  first.setOwner(&holder);
  Link<Object> second(&target);
  Link<Object> copy(first);
  EXPECT_EQ(ringOf(target), (std::vector<const LinkNode*>{&first, &second, &copy}));
  EXPECT_EQ(copy.get(), &target);
  EXPECT_EQ(copy.getOwner(), nullptr);
  Link<Object> ofEmpty{Link<Object>()};
  EXPECT_TRUE(isEmptyLink(ofEmpty));
}

TEST(LinkTest, DestroyingALinkLeavesTheRing) {
  Object target;
  Link<Object> a(&target);
  {
    Link<Object> b(&target);
    Link<Object> c(&target);
    EXPECT_EQ(ringOf(target).size(), 3u);
  }
  EXPECT_EQ(ringOf(target), (std::vector<const LinkNode*>{&a}));
  a.detach();
  EXPECT_TRUE(isEmptyLink(a));
  EXPECT_TRUE(ringOf(target).empty());
}

TEST(LinkTest, DestroyingTheTargetEmptiesEveryLink) {
  auto target = std::make_unique<Object>();
  Link<Object> a(target.get());
  Link<Object> b(target.get());
  target.reset();
  EXPECT_TRUE(isEmptyLink(a));
  EXPECT_TRUE(isEmptyLink(b));
}

TEST(LinkTest, LinksSurviveTheRelocationsOfAGrowingList) {
  Object one;
  Object other;
  List<Link<Object>> links;
  for (int i = 0; i < 100; ++i) links.pushBackItem(Link<Object>(i % 2 == 0 ? &one : &other));
  links.insertItem(links.getBegin(), Link<Object>(&one));
  links.lessItems(links.getIterator(10), 5);
  EXPECT_EQ(ringOf(one).size(), 49u);
  EXPECT_EQ(ringOf(other).size(), 47u);
  for (const Link<Object>* link = links.getBegin(); link != links.getEnd(); ++link) {
    ASSERT_TRUE(link->get() == &one || link->get() == &other);
  }
  links.clear();
  EXPECT_TRUE(ringOf(one).empty());
  EXPECT_TRUE(ringOf(other).empty());
}

// ---- placeholders ----

TEST(LinkTest, ALinkToAPlaceholderStandsInItsRingWithNullData) {
  std::unique_ptr<Object> stand(makePlaceholder("a"));
  Link<Object> link(stand.get());
  EXPECT_EQ(link.hook, stand.get());
  EXPECT_EQ(link.get(), nullptr);
  EXPECT_FALSE(static_cast<bool>(link));
  EXPECT_TRUE(link.isPlaceHolder());
  EXPECT_EQ(ringOf(*stand), (std::vector<const LinkNode*>{&link}));
  Link<Object> copy(link);
  EXPECT_EQ(copy.get(), nullptr);
}

TEST(LinkTest, ReplacingAPlaceholderMovesItsLinksToTheTailOfTheRealObject) {
  std::unique_ptr<Object> stand(makePlaceholder("a"));
  Object real(String("a"));
  Link<Object> existing(&real);
  Link<Object> first(stand.get());
  Link<Object> second(stand.get());
  real.links.replacePlaceHolder(stand.get());
  EXPECT_EQ(ringOf(real), (std::vector<const LinkNode*>{&existing, &first, &second}));
  EXPECT_EQ(first.get(), &real);
  EXPECT_EQ(second.get(), &real);
  EXPECT_TRUE(ringOf(*stand).empty());
}

TEST(LinkTest, ResolvingWithSomethingThatIsNoPlaceholderChangesNothing) {
  Object notPlaceholder;
  Object real;
  Link<Object> link(&notPlaceholder);
  Link<Object> onReal(&real);
  onReal.resolve(&notPlaceholder);
  onReal.resolve(nullptr);
  real.links.replacePlaceHolder(&notPlaceholder);
  EXPECT_EQ(ringOf(notPlaceholder), (std::vector<const LinkNode*>{&link}));
  EXPECT_EQ(ringOf(real), (std::vector<const LinkNode*>{&onReal}));
}

TEST(LinkTest, ResolveFromALinkMovesThePlaceholdersLinksToItsTarget) {
  std::unique_ptr<Object> stand(makePlaceholder("p"));
  Object real;
  Link<Object> onReal(&real);
  Link<Object> waiting(stand.get());
  onReal.resolve(stand.get());
  EXPECT_EQ(ringOf(real), (std::vector<const LinkNode*>{&onReal, &waiting}));
  EXPECT_EQ(waiting.get(), &real);
}

// ---- whole-ring moves on objects ----

TEST(LinkTest, ReplaceWithMovesEveryLinkAfterTheNewTargetsOwn) {
  Object old;
  Object fresh;
  Link<Object> onFresh(&fresh);
  Link<Object> a(&old);
  Link<Object> b(&old);
  EXPECT_EQ(old.replaceWith(&fresh), STATUS_SUCCESS);
  EXPECT_EQ(ringOf(fresh), (std::vector<const LinkNode*>{&onFresh, &a, &b}));
  EXPECT_EQ(a.get(), &fresh);
  EXPECT_TRUE(ringOf(old).empty());
}

TEST(LinkTest, ReplaceWithNullEmptiesEveryLink) {
  Object old;
  Link<Object> a(&old);
  Link<Object> b(&old);
  EXPECT_EQ(old.replaceWith(nullptr), STATUS_SUCCESS);
  EXPECT_TRUE(isEmptyLink(a));
  EXPECT_TRUE(isEmptyLink(b));
  EXPECT_TRUE(ringOf(old).empty());
}

TEST(LinkTest, ReplaceWithAPlaceholderKeepsDataNull) {
  Object old;
  std::unique_ptr<Object> stand(makePlaceholder("s"));
  Link<Object> a(&old);
  EXPECT_EQ(old.replaceWith(stand.get()), STATUS_SUCCESS);
  EXPECT_EQ(a.hook, stand.get());
  EXPECT_EQ(a.get(), nullptr);
}

TEST(LinkTest, ReplaceWithItselfKeepsPlacesAndRecomputesData) {
  Object target;
  Link<Object> a(&target);
  Link<Object> b(&target);
  target.placeholder = 1;  // the cached pointers are now stale
  (void)target.replaceWith(&target);
  EXPECT_EQ(ringOf(target), (std::vector<const LinkNode*>{&a, &b}));
  EXPECT_EQ(a.get(), nullptr);
  target.placeholder = 0;
  target.links.replaceObject(&target);
  EXPECT_EQ(b.get(), &target);
}

TEST(LinkTest, SwapLinksExchangesTheRingsAndTwiceRestoresThem) {
  Object one;
  Object other;
  Link<Object> a(&one);
  Link<Object> b(&one);
  Link<Object> c(&other);
  EXPECT_EQ(one.swapLinks(&other), STATUS_SUCCESS);
  EXPECT_EQ(ringOf(one), (std::vector<const LinkNode*>{&c}));
  EXPECT_EQ(ringOf(other), (std::vector<const LinkNode*>{&a, &b}));
  EXPECT_EQ(a.get(), &other);
  EXPECT_EQ(c.get(), &one);
  EXPECT_EQ(one.swapLinks(&other), STATUS_SUCCESS);
  EXPECT_EQ(ringOf(one), (std::vector<const LinkNode*>{&a, &b}));
  EXPECT_EQ(ringOf(other), (std::vector<const LinkNode*>{&c}));
}

TEST(LinkTest, SwapLinksWithAnObjectWithoutLinksMovesThemAll) {
  Object one;
  Object bare;
  Link<Object> a(&one);
  EXPECT_EQ(one.swapLinks(&bare), STATUS_SUCCESS);
  EXPECT_TRUE(ringOf(one).empty());
  EXPECT_EQ(ringOf(bare), (std::vector<const LinkNode*>{&a}));
  EXPECT_EQ(one.swapLinks(&one), STATUS_SUCCESS);
  EXPECT_TRUE(ringOf(one).empty());
  EXPECT_EQ(bare.swapLinks(&bare), STATUS_SUCCESS);
  EXPECT_EQ(ringOf(bare), (std::vector<const LinkNode*>{&a}));
}

// ---- queries and order ----

TEST(LinkTest, QueriesOfAnEmptyLink) {
  Link<Object> empty;
  EXPECT_TRUE(empty.getName().isEmpty());
  EXPECT_EQ(empty.getHash(), 0u);
  EXPECT_FALSE(empty.isPlaceHolder());
  EXPECT_FALSE(empty < Name("a"));
  EXPECT_FALSE(empty == Name(""));
  EXPECT_TRUE(empty != Name(""));
  EXPECT_EQ(empty.edit(), nullptr);

  Object named(String("root/x"));
  Link<Object> link(&named);
  EXPECT_EQ(link.getName(), Name("root/x"));
  EXPECT_EQ(link.getHash(), Name("root/x").getHash());
  EXPECT_TRUE(link == Name("root/x"));
  EXPECT_TRUE(link < Name("root/y"));
  EXPECT_FALSE(link != Name("root/x"));
}

TEST(LinkTest, OrderIsUnsetThenUnnamedByAddressThenNamedByName) {
  Object objects[2];
  Object* low = &objects[0];
  Object* high = &objects[1];
  Object b(String("b"));
  Object a(String("a"));
  Object alsoA(String("a"));
  const Link<Object> unset;
  const Link<Object> unset2;
  const Link<Object> toLow(low), toHigh(high), toA(&a), toAlsoA(&alsoA), toB(&b);
  struct Case {
    const char* what;
    const LinkNode& one;
    const LinkNode& other;
    bool less;
  } const cases[] = {
      {"unset, unset", unset, unset2, false},      {"unset, unnamed", unset, toHigh, true},
      {"unnamed, unset", toHigh, unset, false},    {"unset, named", unset, toA, true},
      {"low, high", toLow, toHigh, true},          {"high, low", toHigh, toLow, false},
      {"unnamed, named", toHigh, toA, true},       {"named, unnamed", toA, toLow, false},
      {"a, b", toA, toB, true},                    {"b, a", toB, toA, false},
      {"a, other a", toA, toAlsoA, false},         {"other a, a", toAlsoA, toA, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.one < c.other, c.less);
  }
  EXPECT_TRUE(toA != toAlsoA);
  EXPECT_TRUE(toA == Link<Object>(&a));
}

TEST(LinkTest, SortedContainersOfLinks) {
  Object objects[2];
  Object b(String("b"));
  Object a(String("a"));
  Object alsoA(String("a"));
  ListSet<Link<Object>> set;
  set.insertItem(Link<Object>(&b));
  set.insertItem(Link<Object>(&objects[1]));
  set.insertItem(Link<Object>(&a));
  set.insertItem(Link<Object>());
  set.insertItem(Link<Object>(&objects[0]));
  Link<Object>* kept = set.insertItem(Link<Object>(&alsoA));
  EXPECT_EQ(kept->get(), &a);
  ASSERT_EQ(set.getCount(), 5);
  const Object* expected[] = {nullptr, &objects[0], &objects[1], &a, &b};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(set.data[i].get(), expected[i]) << i;
  EXPECT_EQ(ringOf(a).size(), 1u);

  ListMap<Link<Object>, int> map;
  map.insertItem(Link<Object>(&b), 2);
  map.insertItem(Link<Object>(), 0);
  map.insertItem(Link<Object>(&a), 1);
  EXPECT_TRUE(map.get(0)->index.isEmpty());
  EXPECT_EQ(map[Link<Object>(&alsoA)], 1);
  EXPECT_EQ(map.getCount(), 3);
}

}  // namespace

#ifndef NDEBUG
namespace {

// Debug builds: a thread that changes a ring another thread is changing stops the process. The
// other thread is stood in for by its mark in the ring's head (a real overlap lasts a few stores).
void joinARingAnotherThreadIsChanging() {
  Object target(String("target"));
  target.links.changer.store(1, std::memory_order_relaxed);
  Link<Object> link(&target);
}

void leaveARingAnotherThreadIsChanging() {
  Object target(String("target"));
  Link<Object> link(&target);
  target.links.changer.store(1, std::memory_order_relaxed);
  link = nullptr;
}

TEST(LinksDeath, ChangingARingThatAnotherThreadIsChangingStopsTheProcessInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(VornTest::runReportingToStderr(&joinARingAnotherThreadIsChanging),
               VornTest::assertionPattern("oneThreadAtATime"));
  EXPECT_DEATH(VornTest::runReportingToStderr(&leaveARingAnotherThreadIsChanging),
               VornTest::assertionPattern("oneThreadAtATime"));
}

// The check leaves the mark as it found it, and a shared ring (changed under its lock by any
// thread) is not checked.
TEST(Links, TheRingCheckClearsItsMarkAndLeavesSharedRingsAlone) {
  Object target(String("target"));
  {
    Link<Object> link(&target);
    EXPECT_EQ(target.links.changer.load(), 0u);
  }
  EXPECT_EQ(target.links.changer.load(), 0u);
  const Descriptor* shared = Object::getClassDescriptor();
  ASSERT_TRUE(shared->hasSharedLinks());
  shared->links.changer.store(1, std::memory_order_relaxed);
  { Link<Descriptor> link(shared); }
  EXPECT_EQ(shared->links.changer.load(), 1u);
  shared->links.changer.store(0, std::memory_order_relaxed);
}

}  // namespace
#endif
