// What the reflection's descriptors take from the base library, in one table: one decisive case
// per operation they call (the operations' own suites hold the rest), then the list buffer
// manager, through which every list of the descriptors grows, moves and frees its items.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/base/Atomic.h"
#include "platform/base/DateTime.h"
#include "platform/base/Event.h"
#include "platform/base/List.h"
#include "platform/base/ListCode.h"
#include "platform/base/Lock.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "platform/base/Name.h"
#include "platform/base/Path.h"
#include "platform/base/Posix.h"
#include "platform/base/Stream.h"
#include "platform/base/String.h"
#include "platform/base/Stringizer.h"
#include "platform/base/Thread.h"
#include "platform/base/Values.h"
#include "tests/support/test_support.h"

namespace {

// Turns the list into standard strings, which compare and print in one expectation. Each text is
// read as a C string, so a zero byte inside one would cut it short.
std::vector<std::string> texts(const List<String>& list) {
  std::vector<std::string> out;
  for (const String* each = list.getBegin(); each != list.getEnd(); ++each) out.emplace_back(each->get());
  return out;
}

// compare promises a sign and not a particular number, so exact expectations go through this.
int sign(int value) { return (value > 0) - (value < 0); }

// A failure hook that answers true for every size, which makes each allocation that asks it fail.
// A test must take it out again, as it stays installed for the whole process.
bool failEverything(MemSize) { return true; }

struct Operation {
  const char* name;
  std::function<void()> check;
};

// Each row builds its own objects, so rows do not depend on one another's state or order.
const Operation kOperations[] = {
    {"String constructors",
     [] {
       EXPECT_STREQ(String().get(), "");
       EXPECT_EQ(String("bench"), "bench");
       EXPECT_EQ(String("benchmark", 5), "bench");
       String original("one");
       String copy(original);
       copy.append("!");
       EXPECT_EQ(original, "one");  // a copy owns its characters
     }},
    {"String operator=, set, append",
     [] {
       String text("old");
       text = String("new");
       EXPECT_EQ(text, "new");
       text.set("replaced");
       EXPECT_EQ(text, "replaced");
       text.append("/more").append('!');
       EXPECT_EQ(text, "replaced/more!");
     }},
    {"String get, getCount, isEmpty",
     [] {
       const String empty;
       EXPECT_NE(empty.get(), nullptr);
       EXPECT_TRUE(empty.isEmpty());
       // The count is passed because a C string would end at the zero byte after the first letter.
       const String text("a\0b", 3);
       EXPECT_EQ(text.getCount(), 3);
       EXPECT_EQ(std::memcmp(text.get(), "a\0b", 4), 0);  // counted, then terminated
     }},
    {"String beginsWith(char), endsWith(char)",
     [] {
       // An empty text has no first or last character, so both questions must be answered with
       // false.
       EXPECT_FALSE(String().beginsWith('/'));
       EXPECT_FALSE(String().endsWith('/'));
       EXPECT_TRUE(String("/a/").beginsWith('/'));
       EXPECT_TRUE(String("/a/").endsWith('/'));
       EXPECT_FALSE(String("a/").beginsWith('/'));
     }},
    {"String::compare: the sign of the byte order",
     [] {
       EXPECT_LT(String::compare("a", "b"), 0);
       EXPECT_GT(String::compare("b", "a"), 0);
       EXPECT_EQ(String::compare("a", "a"), 0);
       EXPECT_LT(String::compare("a", "ab"), 0);
       EXPECT_GT(String::compare("\xff", "a"), 0);  // bytes are unsigned
       // A null pointer counts as the empty text: equal to "" and before "a".
       EXPECT_EQ(String::compare(nullptr, ""), 0);
       EXPECT_LT(String::compare(nullptr, "a"), 0);
       // Upper case sorts before lower case, as Z is 0x5A and a is 0x61; there is no case folding.
       EXPECT_EQ(sign(String::compare("Zebra", "apple")), -1);
     }},
    {"operator< of Strings",
     [] {
       EXPECT_TRUE(String("B") < String("a"));
       EXPECT_FALSE(String("a") < String("a"));
       // Both texts agree up to the a, and the second has one zero byte more. The count decides,
       // where a comparison as C strings would find them equal.
       EXPECT_TRUE(String("a") < String("a\0", 2));
     }},
    {"String replace(char, char)",
     [] {
       String path("C:\\bench\\data\\");
       path.replace('\\', '/');
       EXPECT_EQ(path, "C:/bench/data/");
     }},
    {"String parseParameters: quotes group, appended in order",
     [] {
       List<String> parameters;
       parameters.pushBackItem(String("kept"));
       // Quotes are dropped from a grouped word, brackets are kept, and a backslash before a quote
       // inside quotes yields a plain quote. The item already in the list stays in front.
       EXPECT_EQ(String("set root/a \"two words\" [1 2] \"say \\\"hi\\\"\"").parseParameters(parameters),
                 STATUS_SUCCESS);
       EXPECT_EQ(texts(parameters),
                 (std::vector<std::string>{"kept", "set", "root/a", "two words", "[1 2]", "say \"hi\""}));
       List<String> open;
       // With a quote left open the call fails, yet the words read so far, the unfinished one
       // included, are in the list. A caller has to look at the status and not at the list alone.
       EXPECT_EQ(String("get \"root").parseParameters(open), STATUS_FAILURE);
       EXPECT_EQ(texts(open), (std::vector<std::string>{"get", "root"}));
     }},
    {"String splitString: every separator splits",
     [] {
       List<String> parts;
       // Three commas give four parts, with empty ones for the doubled and the trailing comma. An
       // empty text below gives no part at all instead of one empty part.
       EXPECT_EQ(String("a,,b,").splitString(',', parts), STATUS_SUCCESS);
       EXPECT_EQ(texts(parts), (std::vector<std::string>{"a", "", "b", ""}));
       List<String> none;
       EXPECT_EQ(String().splitString(',', none), STATUS_SUCCESS);
       EXPECT_EQ(none.getCount(), 0);
     }},
    {"String formatString: %n replaced by the stringizers' texts",
     [] {
       const String type("Link<Plugin>");
       const StringizerOf<String> first{type};
       // The text of this argument looks like a placeholder itself, so a second pass over the
       // result would wrongly replace it.
       const StringizerOf<const char*> second{"%0"};
       const Stringizer* arguments[] = {&first, &second};
       // The count passed is 1 although the array holds two, since this format uses just the
       // first.
       EXPECT_EQ(String::formatString("%0's descriptor", 1, arguments), "Link<Plugin>'s descriptor");
       // A text an argument brings in is not read again; a placeholder without argument stays.
       EXPECT_EQ(String::formatString("%1|%0|%%|%2", 2, arguments), "%0|Link<Plugin>|%|%2");
     }},
    {"Name from a String, operator=, operator<",
     [] {
       Name name(String("root/plugins/a"));
       EXPECT_EQ(name.getFullName(), "root/plugins/a");
       Name other;
       other = name;
       EXPECT_EQ(other, name);
       EXPECT_TRUE(Name(String("root/a")) < Name(String("root/b")));
       EXPECT_FALSE(name < other);
       EXPECT_TRUE(Name() < name);
     }},
    {"default Path, DateTime, Process, Lib",
     [] {
       EXPECT_TRUE(Path().isEmpty());
       EXPECT_EQ(DateTime().getSeconds(), 0u);
       // Default objects must answer queries with nothing behind them: a process without an id or
       // streams, and a library that gives null for a symbol it has not loaded.
       const Process process;
       EXPECT_EQ(process.getProcessId(), 0);
       EXPECT_FALSE(process.getIsRunning());
       EXPECT_EQ(process.getStdOutStream(), nullptr);
       Posix::Lib lib;
       EXPECT_FALSE(lib.isLoaded());
       EXPECT_EQ(lib.getProc("initialize"), nullptr);
     }},
    {"Event(bool autoReset, bool signalled)",
     [] {
       // The first flag selects auto-reset and the second the starting state. A time-out of 0
       // makes the wait a poll that returns at once.
       Event manual(false, false);
       EXPECT_FALSE(manual.isSignalled());
       EXPECT_EQ(manual.waitForSignal(0), STATUS_FAILURE);
       Event automatic(true, true);
       EXPECT_EQ(automatic.waitForSignal(0), STATUS_SUCCESS);
       EXPECT_EQ(automatic.waitForSignal(0), STATUS_FAILURE);  // consumed by the wait
       // Pins the order of the record's fields: the pointer first, then the index.
       const MultiplePosixEventsInfo record{nullptr, 3};
       EXPECT_EQ(record.waitIndex, 3);
     }},
    {"Thread(bool): not started until start",
     [] {
       // The body does not run, because start is not called. join must report a failure at once
       // instead of waiting for a thread that does not exist.
       struct Idle : Thread {
         int body() override { return 0; }
       } idle;
       EXPECT_FALSE(idle.isStarted());
       EXPECT_EQ(idle.join(), STATUS_FAILURE);
     }},
    {"Atomic(int), operator=, increment, decrement",
     [] {
       Atomic count(5);
       EXPECT_EQ(count.increment(), 6);
       EXPECT_EQ(count.decrement(), 5);
       Atomic other(0);
       // Assignment copies the number. Setting other to 9 afterwards must leave count at 5.
       other = count;
       EXPECT_EQ(other.get(), 5);
       other = 9;
       EXPECT_EQ(other.get(), 9);
       EXPECT_EQ(count.get(), 5);
     }},
    {"Lock: acquire(-1), released by another thread",
     [] {
       Lock lock;
       ASSERT_EQ(lock.acquire(-1), STATUS_SUCCESS);
       // A time-out of 0 tries once. It fails even for the thread that holds the lock, so the lock
       // is not recursive.
       EXPECT_EQ(lock.acquire(0), STATUS_FAILURE);
       // The lock is not tied to the thread that acquired it; a release from elsewhere frees it
       // for the next acquire.
       std::thread releaser([&lock] { lock.release(); });
       releaser.join();
       EXPECT_EQ(lock.acquire(0), STATUS_SUCCESS);
       // A waiter is let in when another thread releases.
       std::atomic<bool> entered{false};
       std::thread waiter([&] {
         if (lock.acquire(10000) == STATUS_SUCCESS) entered = true;
       });
       // Gives the waiter time to block in acquire. If it is slow to start, entered is still
       // false, so the pause cannot make the check below fail.
       std::this_thread::sleep_for(std::chrono::milliseconds(20));
       EXPECT_FALSE(entered.load());
       lock.release();
       waiter.join();
       EXPECT_TRUE(entered.load());
       // The waiter ended while holding the lock, so this thread gives it back on its behalf.
       lock.release();
     }},
    {"StringStream(const String*, int) reads the text",
     [] {
       const String text("0123456789");
       // The stream is handed a pointer to the text, which is declared first and so outlives it.
       StringStream stream(&text, 1024);
       char buffer[16] = {};
       EXPECT_EQ(stream.read(buffer, 4), 4);
       EXPECT_EQ(std::string(buffer, 4), "0123");
       // Four of the ten characters were read, which leaves six.
       EXPECT_EQ(stream.getRemaining(), 6);
     }},
    {"createNew: tagged, counted, null on failure",
     [] {
       // The tag is unique to this run and the counts are compared with a reading taken before, so
       // allocations made elsewhere do not disturb the numbers.
       const std::string tag = VornTest::uniqueName("Plugin's descriptor ");
       const Memory::TagStatistics before = Memory::getTagStatistics(tag.c_str());
       void* one = createNew(48, 1, tag.c_str(), "Common/Framework/Descriptors", 40);
       void* two = createNew(16, 3, tag.c_str(), "Common/Framework/Descriptors", 40);
       ASSERT_NE(one, nullptr);
       ASSERT_NE(two, nullptr);
       const Memory::TagStatistics after = Memory::getTagStatistics(tag.c_str());
       EXPECT_EQ(after.allocations - before.allocations, 2u);
       // Size times count is what is recorded: 48 * 1 + 16 * 3 = 96 bytes.
       EXPECT_EQ(after.bytes - before.bytes, 96u);
       Memory::release(one);
       ::operator delete(two);  // createNew sits on operator new
       VornTest::LogCapture log;
       // The hook is in place for a single call and removed before the checks, so that later
       // allocations work again.
       Memory::setFailureHook(&failEverything);
       void* const refused = createNew(48, 1, tag.c_str(), "Common/Framework/Descriptors", 40);
       Memory::setFailureHook(nullptr);
       EXPECT_EQ(refused, nullptr);
       EXPECT_EQ(Memory::getTagStatistics(tag.c_str()).failures - before.failures, 1u);
       // The refused call counts as a failure and not as an allocation, which therefore stays at
       // 2.
       EXPECT_EQ(Memory::getTagStatistics(tag.c_str()).allocations - before.allocations, 2u);
     }},
    {"valueToString, stringToValue for String and int",
     [] {
       String text("n=");
       // The text is appended to what the string already holds, so the prefix stays.
       valueToString(static_cast<I32>(-42), text);
       EXPECT_EQ(text, "n=-42");
       I32 number = 0;
       EXPECT_EQ(stringToValue(String(" 17"), number), STATUS_SUCCESS);
       EXPECT_EQ(number, 17);
       String value;
       valueToString(String("a b"), value);
       String back;
       (void)stringToValue(value, back);
       // The test compares the text after the way there and back and leaves the written form in
       // between open.
       EXPECT_EQ(back, "a b");
     }},
    {"Log::dev writes a developer line",
     [] {
       // Developer lines depend on this switch, so it is turned on before the line is written.
       Log::setDeveloperLogEnabled(true);
       VornTest::LogCapture log;
       Log::dev("Method - call: methodCall is null, avoid to execute it");
       EXPECT_TRUE(log.contains("Method - call: methodCall is null, avoid to execute it"));
     }},
};

TEST(DescriptorBaseOperations, EachOperationTheDescriptorsCallBehavesAsTheyRelyOn) {
  for (const Operation& operation : kOperations) {
    // Names the row in a failure message. An ASSERT that fails inside a row leaves just that row's
    // function, so the following rows still run.
    SCOPED_TRACE(operation.name);
    operation.check();
  }
}

// ---- the list buffer manager ----

// The manager over a raw list of 4-byte items.
class Code final : public ListCode {
 public:
  // Ties the manager to one list and tells it the item size; the list itself stores bytes and does
  // not know it.
  explicit Code(ListBase<Byte>& list) : ListCode(list, sizeof(I32)) {}
};

// Copies the bytes out instead of casting the pointer, so neither the alignment nor the type of
// the raw buffer matters. The index counts items and is scaled to bytes here.
I32 at(const ListBase<Byte>& list, int i) {
  I32 value;
  std::memcpy(&value, list.data + i * sizeof(I32), sizeof value);
  return value;
}

void put(ListBase<Byte>& list, int i, I32 value) { std::memcpy(list.data + i * sizeof(I32), &value, sizeof value); }

// The destructor frees the buffer even when an ASSERT ends a test early. deleteBuffer therefore
// has to accept a list that a test has already emptied.
class ListBufferManager : public ::testing::Test {
 protected:
  ~ListBufferManager() override { Code(mList).deleteBuffer(); }
  ListBase<Byte> mList;
};

TEST_F(ListBufferManager, MoreItemsOpensRoomAtAPlaceAndKeepsTheFlagBits) {
  Code code(mList);
  Byte* const first = code.moreItems(mList.data, 3);
  ASSERT_NE(first, nullptr);
  // moreItems raises the count itself; the new slots have no set values until put fills them.
  EXPECT_EQ(mList.countBits(), 3u);
  for (int i = 0; i < 3; ++i) put(mList, i, 10 * (i + 1));
  mList.bits |= ListBase<Byte>::GROWS_BIT;  // a flag the count must not touch
  // Two more between the first and the second item: the tail follows the new slots, also when
  // the buffer has to grow.
  Byte* const middle = code.moreItems(mList.data + sizeof(I32), 2 + mList.totalBits());
  ASSERT_NE(middle, nullptr);
  // The request is larger than the whole capacity, so the buffer must grow. With room for 4, say,
  // 6 slots are asked for: the count goes from 3 to 9, and the old second and third items land at
  // 7 and 8.
  const int added = static_cast<int>(mList.countBits()) - 3;
  // Growth may move the buffer, so the returned place is checked against the current data pointer;
  // first may be stale by now.
  EXPECT_EQ(middle, mList.data + sizeof(I32));
  EXPECT_EQ(at(mList, 0), 10);
  EXPECT_EQ(at(mList, 1 + added), 20);
  EXPECT_EQ(at(mList, 2 + added), 30);
  EXPECT_NE(mList.bits & ListBase<Byte>::GROWS_BIT, 0u);
  EXPECT_GE(mList.totalBits(), mList.countBits());
}

TEST_F(ListBufferManager, MoreItemsThatCannotGrowChangesNothing) {
  Code code(mList);
  ASSERT_NE(code.moreItems(mList.data, 2), nullptr);
  put(mList, 0, 1);
  put(mList, 1, 2);
  Byte* const buffer = mList.data;
  // Flags share this word with the count, so comparing it whole shows that neither was touched by
  // the refused call.
  const U64 bits = mList.bits;
  Memory::setFailureHook(&failEverything);
  // Asking for a full capacity on top of two items cannot fit, which forces the growth that the
  // hook refuses.
  Byte* const refused = code.moreItems(mList.data + mList.countBits() * sizeof(I32), mList.totalBits());
  Memory::setFailureHook(nullptr);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(mList.data, buffer);
  EXPECT_EQ(mList.bits, bits);
  EXPECT_EQ(at(mList, 1), 2);
}

TEST_F(ListBufferManager, ResizeBufferGivesRoomWithoutItemsAndDeleteBufferFreesIt) {
  Code code(mList);
  ASSERT_TRUE(code.resizeBuffer(100));
  // The capacity may come out larger than asked for, so the check sets a lower bound.
  EXPECT_GE(mList.totalBits(), 100u);
  EXPECT_EQ(mList.countBits(), 0u);
  // Appending within that room does not move the buffer.
  Byte* const buffer = mList.data;
  ASSERT_NE(code.moreItems(mList.data, 100), nullptr);
  EXPECT_EQ(mList.data, buffer);
  mList.replaceCount(0);
  code.deleteBuffer();
  // Pointer and capacity are both back at zero, so the list is as good as new and the fixture can
  // run deleteBuffer on it again.
  EXPECT_EQ(mList.data, nullptr);
  EXPECT_EQ(mList.totalBits(), 0u);
}

TEST_F(ListBufferManager, MoveCarriesPlainItemsOverOverlappingRanges) {
  Code code(mList);
  ASSERT_NE(code.moreItems(mList.data, 5), nullptr);
  for (int i = 0; i < 5; ++i) put(mList, i, i);
  // Taken after moreItems, because that call allocates and would make an earlier pointer stale.
  Byte* const begin = mList.data;
  // Down by one over the same bytes: the end of the destination comes back.
  EXPECT_EQ(code.move(begin + sizeof(I32), begin + 5 * sizeof(I32), begin), begin + 4 * sizeof(I32));
  // The items 0 1 2 3 4 become 1 2 3 4 in the first four slots. The fifth slot lies past the
  // returned end, so nothing is claimed about it.
  EXPECT_EQ(at(mList, 0), 1);
  EXPECT_EQ(at(mList, 3), 4);
  EXPECT_EQ(code.move(begin, begin, begin + sizeof(I32)), begin + sizeof(I32));  // nothing to move
}

}  // namespace
