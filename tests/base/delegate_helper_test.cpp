/*
 * Checks the storage under a delegate, which keeps an instance and a member function pointer
 * without their types. The caller names the types again in getInstance and getCode and calls
 * through ->*, so they must match what was bound. A plain function uses the same two places: its
 * address stands in as the instance and a forwarding member as the code.
 */
#include <gtest/gtest.h>

#include "platform/base/DelegateHelper.h"

namespace {

struct Counter {
  int value = 0;
  int add(int n) { return value += n; }
};

// The forwarding member of a plain-function delegate: its this is the function.
struct Forwarder {
  int call(int n) { return reinterpret_cast<int (*)(int)>(this)(n); }
};
int twice(int n) { return 2 * n; }

TEST(DelegateHelper, UnboundUntilBound) {
  DelegateBase delegate;
  EXPECT_TRUE(!delegate);
  EXPECT_FALSE(static_cast<bool>(delegate));
  Counter counter;
  delegate.data.bind(&counter, &Counter::add);
  EXPECT_FALSE(!delegate);
  auto member = delegate.data.getCode<int (Counter::*)(int)>();
  EXPECT_EQ((delegate.data.getInstance<Counter>()->*member)(5), 5);
  EXPECT_EQ(counter.value, 5);
  // Resetting the helper is enough to unbind the delegate, because its truth test follows this
  // data.
  delegate.data.reset();
  EXPECT_TRUE(!delegate);
}

TEST(DelegateHelper, PlainFunctionThroughItsForwarder) {
  DelegateHelper helper;
  helper.bindFunction(&twice, &Forwarder::call);
  auto member = helper.getCode<int (Forwarder::*)(int)>();
  // The instance taken out is the address of twice; call casts its this back to a function and
  // returns twice(21) = 42.
  EXPECT_EQ((helper.getInstance<Forwarder>()->*member)(21), 42);
  DelegateHelper same;
  same.bindFunction(&twice, &Forwarder::call);
  EXPECT_TRUE(helper == same);
  EXPECT_TRUE(helper != DelegateHelper());
}

}  // namespace
