// Commits: commitAll over a root of n working versions, each linking the next (so half the
// objects are reached through links first), with a history made for each. Next versions:
// edit() of a committed object of 20 fields with 10 links of working versions pointing at it,
// the serializer's copy included, beside a plain assignment of the same object.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"

namespace {

// Three benchmarks share these types. BM_CommitAll builds a fresh root and chain in every
// iteration and times only the commit. BM_EditCommittedObject keeps one root and works along a
// line of versions: each iteration commits untimed, times one edit, and passes the result on as
// the next object to edit. BM_AssignmentCopy gives the cost of copying a Wide without any
// versioning. Version and Wide list their fields in class descriptors, which is how the framework
// learns about them.
class Version : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Version>::get("BenchVersion", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("value", VORN_FIELD_PLACE(Version, value));
      d.addField("next", VORN_FIELD_PLACE(Version, next));
    });
  }
  I32 value = 0;
  Link<Version> next;
};

class Root : public Objects {
 public:
  explicit Root(const String& rootName) : Objects(rootName) {}
  // The benchmarks create their objects with new and never delete them; they set parent to the
  // root and leave the freeing to this call.
  ~Root() override { deleteAllObjects(); }
};

void BM_CommitAll(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto root = std::make_unique<Root>(String("root"));
    Version* previous = nullptr;
    for (int i = 0; i < count; ++i) {
      Version* item = new Version();
      item->parent = root.get();
      char name[24];
      // The number keeps the names distinct, from "v0;1" on; even a ten-digit index needs only 14
      // of the 24 bytes.
      std::snprintf(name, sizeof name, "v%d;1", i);
      (void)item->setName(Name(name));
      item->versioned = true;
      item->copyOnWrite = true;
      // Links run forward, v0 to v1 and so on, and the last item's link stays empty.
      if (previous != nullptr) previous->next = item;
      previous = item;
    }
    state.ResumeTiming();
    root->commitAll(String("bench"));
    benchmark::DoNotOptimize(root.get());
    state.PauseTiming();
    // The root is destroyed while the clock is stopped, so freeing count objects isn't charged to
    // the commit.
    root.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(count) * state.iterations());
}
BENCHMARK(BM_CommitAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

class Wide : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Wide>::get("BenchWide", &Object::getClassDescriptor, [](Descriptor& d) {
      // The places are turned into integers so that array elements can be registered one by one at
      // an offset: n3 lies at numbers + 12 and r3 at ratios + 24. The strides 4 and 8 must match
      // the sizes of I32 and F64.
      const Integer numbers = static_cast<Integer>(reinterpret_cast<std::intptr_t>(VORN_FIELD_PLACE(Wide, numbers)));
      const Integer ratios = static_cast<Integer>(reinterpret_cast<std::intptr_t>(VORN_FIELD_PLACE(Wide, ratios)));
      const Integer texts = static_cast<Integer>(reinterpret_cast<std::intptr_t>(VORN_FIELD_PLACE(Wide, texts)));
      for (int i = 0; i < 8; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "n%d", i);
        d.addFieldOfType(String(name), DescriptorHelper<I32>::getDescriptor(), numbers + i * 4);
        std::snprintf(name, sizeof name, "r%d", i);
        d.addFieldOfType(String(name), DescriptorHelper<F64>::getDescriptor(), ratios + i * 8);
      }
      for (int i = 0; i < 4; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "t%d", i);
        d.addFieldOfType(String(name), DescriptorHelper<String>::getDescriptor(),
                         texts + i * static_cast<Integer>(sizeof(String)));
      }
    });
  }
  I32 numbers[8] = {};
  F64 ratios[8] = {};
  String texts[4];
};

// Working versions outside the root holding links to the edited object: their links move.
struct Holders {
  Wide holders[10];
  Link<Wide> links[10];
  void pointAt(Wide* target) {
    for (int i = 0; i < 10; ++i) {
      holders[i].versioned = true;
      links[i] = target;
      // The links are members of Holders, not of the Wide objects, so each one's owner is set by
      // hand.
      links[i].owner = &holders[i];
    }
  }
};

void BM_EditCommittedObject(benchmark::State& state) {
  Root root(String("root"));
  Wide* object = new Wide();
  object->parent = &root;
  (void)object->setName(Name("wide;1"));
  object->versioned = true;
  object->copyOnWrite = true;
  for (int i = 0; i < 8; ++i) {
    object->numbers[i] = i * 1000 + 7;
    object->ratios[i] = i / 3.0;
  }
  for (int i = 0; i < 4; ++i) object->texts[i] = "a text of some length";
  Holders holders;
  holders.pointAt(object);
  Wide* latest = object;
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass needs a committed object to edit, and the last edit returned a new working
    // version, so it is committed here, off the clock.
    root.commitAll(String("bench"));
    state.ResumeTiming();
    Wide* next = static_cast<Wide*>(latest->edit());
    // The last of the ten links must already point at the new version; otherwise the run would be
    // timing an edit that moved no links.
    if (next == nullptr || holders.links[9].get() != next) {
      state.SkipWithError("no next version");
      break;
    }
    latest = next;
  }
}
// The count is fixed because each pass builds on the version before it, so every run goes through
// the same 2000 steps.
BENCHMARK(BM_EditCommittedObject)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_AssignmentCopy(benchmark::State& state) {
  Wide source;
  for (int i = 0; i < 4; ++i) source.texts[i] = "a text of some length";
  for (auto _ : state) {
    // Construction and destruction of the copy fall inside the timed loop along with the
    // assignment.
    Wide copy;
    copy = source;
    benchmark::DoNotOptimize(&copy);
  }
}
BENCHMARK(BM_AssignmentCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
