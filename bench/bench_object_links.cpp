// Back-links of objects beside a well-known intrusive list: constructing and destroying an object
// that three links point at (its destruction empties the three links), and re-pointing one link
// from one object to another. The reference is boost::intrusive::list with auto-unlink member
// hooks, which does the same ring work (its owner is a bare list head, where an Object also
// carries its name, flags, quencher count and entry ring). "allocs/op" must read 0.
#include <benchmark/benchmark.h>

#include <boost/intrusive/list.hpp>

#include "framework/objects/Object.h"
#include "tests/support/alloc_counter.h"

namespace {

namespace bi = boost::intrusive;

// The reference: an owner that heads a list of hooks, which it empties when destroyed.
struct Hook {
  bi::list_member_hook<bi::link_mode<bi::auto_unlink>> node;
};
typedef bi::list<Hook, bi::member_hook<Hook, bi::list_member_hook<bi::link_mode<bi::auto_unlink>>, &Hook::node>,
                 bi::constant_time_size<false>>
    HookRing;
struct Owner {
  ~Owner() { ring.clear(); }
  HookRing ring;
};

void allocationsPerIteration(benchmark::State& state, unsigned long long before) {
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before), benchmark::Counter::kAvgIterations);
}

void BM_ObjectWithThreeLinks(benchmark::State& state) {
  Link<Object> a, b, c;
  const unsigned long long before = VornTest::allocationCount();
  for (auto _ : state) {
    Object target;
    a = &target;
    b = &target;
    c = &target;
    benchmark::DoNotOptimize(target.links.getBack());
  }
  allocationsPerIteration(state, before);
  if (a.get() != nullptr || b.get() != nullptr || c.get() != nullptr) state.SkipWithError("a link outlived its target");
}
BENCHMARK(BM_ObjectWithThreeLinks);

void BM_IntrusiveOwnerWithThreeHooks(benchmark::State& state) {
  Hook a, b, c;
  for (auto _ : state) {
    Owner owner;
    owner.ring.push_back(a);
    owner.ring.push_back(b);
    owner.ring.push_back(c);
    benchmark::DoNotOptimize(&owner.ring.back());
  }
  if (a.node.is_linked() || b.node.is_linked() || c.node.is_linked()) state.SkipWithError("a hook outlived its ring");
}
BENCHMARK(BM_IntrusiveOwnerWithThreeHooks);

void BM_LinkRepointed(benchmark::State& state) {
  Object first, second;
  Link<Object> link(&first);
  bool toSecond = true;
  const unsigned long long before = VornTest::allocationCount();
  for (auto _ : state) {
    link = toSecond ? &second : &first;
    toSecond = !toSecond;
    benchmark::DoNotOptimize(link.data);
  }
  allocationsPerIteration(state, before);
}
BENCHMARK(BM_LinkRepointed);

void BM_IntrusiveHookRepointed(benchmark::State& state) {
  Owner first, second;
  Hook hook;
  first.ring.push_back(hook);
  bool toSecond = true;
  const unsigned long long before = VornTest::allocationCount();
  for (auto _ : state) {
    hook.node.unlink();
    (toSecond ? second : first).ring.push_back(hook);
    toSecond = !toSecond;
    benchmark::DoNotOptimize(&hook);
  }
  allocationsPerIteration(state, before);
}
BENCHMARK(BM_IntrusiveHookRepointed);

}  // namespace
