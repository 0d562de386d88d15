// Delegates: member, const member and plain-function bindings, copies, unbound delegates.
#include <gtest/gtest.h>

#include <memory>

#include "platform/base/Delegate.h"
#include "platform/base/List.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"
#include "tests/support/death_support.h"

namespace {

// add changes total, so repeated calls show that a delegate reaches the object itself and not a
// copy; peek is const and serves the binding to a const object.
struct Accumulator {
  int total = 0;
  int add(int n) { return total += n; }
  int peek(int offset) const { return total + offset; }
};

int twice(int n) { return 2 * n; }
int negate(int n) { return -n; }

// Appends the words to the answer without separators and fails on an empty list, so both the
// status and the output pointer can be checked through a delegate.
Status joinWords(const List<String>& words, String* answer) {
  for (Integer i = 0; i < words.getCount(); ++i) answer->append(words[i]);
  return words.isEmpty() ? STATUS_FAILURE : STATUS_SUCCESS;
}

TEST(Delegate, CallsThroughEachKindOfBinding) {
  Accumulator accumulator;
  Delegate<int(int)> member(&accumulator, &Accumulator::add);
  Delegate<int(int)> constMember(static_cast<const Accumulator*>(&accumulator), &Accumulator::peek);
  Delegate<int(int)> function(&twice);
  EXPECT_EQ(member(5), 5);
  EXPECT_EQ(member(3), 8);
  EXPECT_EQ(accumulator.total, 8);
  // The two add calls left total at 8, so peek(100) gives 108 through the const binding.
  EXPECT_EQ(constMember(100), 108);
  EXPECT_EQ(function(21), 42);
  EXPECT_FALSE(!member);
  EXPECT_TRUE(static_cast<bool>(function));
}

struct Channel {
  virtual ~Channel() = default;
  virtual int scale(int n) { return n; }
};
struct Side {
  virtual ~Side() = default;
  int offset = 1000;
};
// Side is the first base and has data of its own, so the Channel part lies further into the
// object. A call through Channel must shift this back before offset is read.
struct Amplified : Side, Channel {
  int scale(int n) override { return 10 * n + offset; }
};

TEST(Delegate, MemberBindingsDispatchVirtuallyAndAdjustThis) {
  Amplified amplified;
  Channel* channel = &amplified;  // not at the start of the object
  Delegate<int(int)> delegate(channel, &Channel::scale);
  // The virtual call reaches Amplified: 10 * 4 + 1000 = 1040. Channel's own version would return
  // 4.
  EXPECT_EQ(delegate(4), 1040);
  Delegate<int(int)> direct(&amplified, &Amplified::scale);
  EXPECT_EQ(direct(5), 1050);
}

TEST(Delegate, UnboundTestsFalse) {
  Delegate<int(int)> unbound;
  EXPECT_TRUE(!unbound);
  EXPECT_FALSE(static_cast<bool>(unbound));
  // Binding a null function pointer must leave the delegate unbound, so that the truth test
  // catches it before a call.
  Delegate<int(int)> nullFunction(static_cast<int (*)(int)>(nullptr));
  EXPECT_TRUE(!nullFunction);
  Delegate<int(int)> reset(&twice);
  reset.reset();
  EXPECT_TRUE(!reset);
}

TEST(Delegate, CopiesOfAFunctionBindingStandAlone) {
  // The function's context lives in the delegate: a copy must not point into its source.
  auto source = std::make_unique<Delegate<int(int)>>(&twice);
  Delegate<int(int)> copy(*source);
  Delegate<int(int)> assigned;
  assigned = *source;
  // The source is first bound to another function and then destroyed. A copy that still looked
  // into it would answer -4 here, or read freed memory after the reset.
  source->bindTo(&negate);
  EXPECT_EQ((*source)(4), -4);
  source.reset();
  EXPECT_EQ(copy(4), 8);
  EXPECT_EQ(assigned(5), 10);
  // Self-assignment must keep the binding usable.
  assigned = assigned;
  EXPECT_EQ(assigned(6), 12);
}

TEST(Delegate, RebindingSwitchesKinds) {
  Accumulator accumulator;
  Delegate<int(int)> delegate(&twice);
  delegate.bindTo(&accumulator, &Accumulator::add);
  EXPECT_EQ(delegate(2), 2);
  // Copy and original share one accumulator: 2 from the first call plus 3 through the copy gives
  // 5.
  Delegate<int(int)> copy = delegate;  // a member binding copies as it is
  EXPECT_EQ(copy(3), 5);
  delegate.bindTo(&twice);
  EXPECT_EQ(delegate(3), 6);
  // Still 5, because the delegate was bound back to twice before its last call.
  EXPECT_EQ(accumulator.total, 5);
}

TEST(Delegate, TextCommandSignature) {
  Delegate<Status(const List<String>&, String*)> command(&joinWords);
  List<String> words;
  String answer;
  // The empty list fails and appends nothing, so the later answer is exactly the two words.
  EXPECT_EQ(command(words, &answer), STATUS_FAILURE);
  words.pushBackItem(String("get "));
  words.pushBackItem(String("root"));
  EXPECT_EQ(command(words, &answer), STATUS_SUCCESS);
  EXPECT_STREQ(answer.get(), "get root");
}

TEST(DelegateDeath, CallingAnUnboundDelegateStopsTheProcess) {
  // In this style the child process runs the test program afresh up to this test instead of going
  // on from a bare fork, which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 Delegate<int(int)> unbound;
                 (void)unbound(1);
               }),
               VornTest::assertionPattern("data.isBound()"));
}

}  // namespace
