// Named globals and per-thread values.
#include <gtest/gtest.h>

#include <thread>

#include "framework/system/Global.h"
#include "platform/base/Globals.h"
#include "tests/support/test_support.h"

namespace {

// Counts its constructions in a static, so tests can tell whether Global made an object. The count
// runs on across tests, which is why they compare it with a value taken beforehand.
struct Registry {
  Registry() { ++made; }
  static int made;
  int entries = 0;
};
int Registry::made = 0;

TEST(Global, FindsWhatAnotherModuleStored) {
  const std::string key = VornTest::uniqueName("registry");
  // Static because the stored pointer stays registered after the test ends. The count is read
  // after this line, so its construction is not included.
  static Registry stored;  // as another module would have made and stored it
  const int madeBefore = Registry::made;
  ASSERT_EQ(Globals::getInstance()->set(key.c_str(), &stored), &stored);

  Global<Registry> global(String(key.c_str()));
  EXPECT_EQ(global.get(), &stored);
  EXPECT_EQ(global.get(), &stored);
  EXPECT_EQ(Registry::made, madeBefore);  // created nothing
}

TEST(Global, CreatesOnFirstUseAndEveryHolderSharesIt) {
  const std::string key = VornTest::uniqueName("fresh");
  const int madeBefore = Registry::made;
  Global<Registry> first(String(key.c_str()));
  EXPECT_EQ(Registry::made, madeBefore);  // nothing before get()
  Registry* object = first.get();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(Registry::made, madeBefore + 1);
  EXPECT_EQ(Globals::getInstance()->get(key.c_str()), object);

  // The second holder has the same key and must find the first one's object: the entry written
  // through one is read through the other, and the count rises by one in total.
  Global<Registry> second(String(key.c_str()));
  EXPECT_EQ(second.get(), object);
  object->entries = 3;
  EXPECT_EQ(first.get()->entries, 3);
  EXPECT_EQ(Registry::made, madeBefore + 1);
}

TEST(Global, OutlivesItsGlobalObjects) {
  const std::string key = VornTest::uniqueName("survivor");
  Registry* object = nullptr;
  {
    Global<Registry> scoped(String(key.c_str()));
    object = scoped.get();
  }
  Global<Registry> later(String(key.c_str()));
  EXPECT_EQ(later.get(), object);  // the singleton stays until the process ends
}

TEST(ThreadLocalStorage, EachThreadHasItsOwnValue) {
  ThreadLocalStorage<int> storage;
  int mine = 1;
  EXPECT_EQ(storage.getValue(), nullptr);
  storage.setValue(&mine);
  int theirs = 2;
  // Starts as a non-null pointer, so the null seen later proves that the other thread really read
  // an empty value.
  int* seenByOther = &theirs;
  std::thread other([&] {
    seenByOther = storage.getValue();
    storage.setValue(&theirs);
  });
  // Joining first makes the read of seenByOther free of a race.
  other.join();
  EXPECT_EQ(seenByOther, nullptr);
  EXPECT_EQ(storage.getValue(), &mine);
}

}  // namespace
