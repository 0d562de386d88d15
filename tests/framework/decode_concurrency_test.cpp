// Lists decoded on several threads at once, as HTTP connection threads decode the arguments of
// the method calls they receive: every thread gets its items, and the list type's ring of links
// is left whole, as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/collections/ListDescriptor.h"
#include "framework/serialization/Loaders.h"
#include "platform/base/Stream.h"

namespace {

// The links in the ring of target, or -1 once a neighbour does not point back (a torn ring).
int ringLinks(const Object* target) {
  const LinkNode& head = target->links;
  int count = 0;
  for (const LinkNode* node = head.getNext(); node != &head; node = node->getNext()) {
    if (node->getNext()->getBack() != node || node->hook != target || ++count > 1000000) return -1;
  }
  return count;
}

TEST(ListsDecodedOnThreads, EveryThreadGetsItsItemsAndTheListTypeKeepsItsLinks) {
  const Descriptor* type = DescriptorHelper<List<String>>::getDescriptor();
  const String json("{\"List<String>\":[\"setValue\",\"name\",\"value\"]}");
  {
    StringStream stream(&json);
    const List<String>* first = InstanceLoader<List<String>>::loadFromStream(&stream, String("json"));
    ASSERT_NE(first, nullptr);
    type->deleteInstance(const_cast<List<String>*>(first));
  }
  const int before = ringLinks(type);
  ASSERT_GE(before, 0);

  constexpr int kThreads = 4;
  constexpr int kLoads = 20000;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kLoads; ++i) {
        StringStream stream(&json);
        const List<String>* list = InstanceLoader<List<String>>::loadFromStream(&stream, String("json"));
        if (list == nullptr || list->getCount() != 3 || !((*list)[2] == "value")) wrong.fetch_add(1);
        if (list != nullptr) type->deleteInstance(const_cast<List<String>*>(list));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(ringLinks(type), before);
}

}  // namespace
