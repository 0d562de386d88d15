// String: the terminated text over List<char>, searching, splitting and formatting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/DateTime.h"
#include "platform/base/Guid.h"
#include "platform/base/Name.h"
#include "platform/base/String.h"

namespace {

// Copies by count and not up to a terminator, so empty texts and embedded zeros survive, and the
// vectors can be compared and printed by the test library.
std::vector<std::string> texts(const List<String>& list) {
  std::vector<std::string> result;
  for (const String* s = list.getBegin(); s != list.getEnd(); ++s) result.emplace_back(s->get(), s->getCount());
  return result;
}

TEST(String, IsATerminatedListOfCharacters) {
  String empty;
  EXPECT_STREQ(empty.get(), "");
  EXPECT_EQ(empty.getCount(), 0);
  EXPECT_TRUE(empty.isEmpty());
  String text("abc");
  EXPECT_EQ(text.getCount(), 3);
  EXPECT_EQ(text.get()[3], '\0');
  text.append("def").append('g');
  EXPECT_STREQ(text.get(), "abcdefg");
  // The source is the string's own storage, which may move when it grows to 14 characters, so
  // append must not go on reading from the old place.
  text.append(text);  // its own characters
  EXPECT_STREQ(text.get(), "abcdefgabcdefg");
  // The pointer lies inside the string being set, at the second "abcdefg", so the characters have
  // to be brought over before their storage is given up or overwritten.
  text.set(text.get() + 7);  // a part of itself
  EXPECT_STREQ(text.get(), "abcdefg");
  text.set(3);
  EXPECT_STREQ(text.get(), "abc");
  // Growing by count fills with zeros. The string was longer before it was cut to 3, so old
  // characters could otherwise reappear at index 4.
  text.set(5);
  EXPECT_EQ(text.getCount(), 5);
  EXPECT_EQ(text[4], '\0');
  String partial("hello world", 5);
  EXPECT_STREQ(partial.get(), "hello");
  partial.popBackItem();
  partial.pushBackItem('!');
  EXPECT_STREQ(partial.get(), "hell!");
  // String may add no data members to List<char>.
  static_assert(sizeof(String) == sizeof(List<char>));
}

TEST(String, CopiesAreIndependent) {
  String a("one");
  String b(a);
  b.append("two");
  EXPECT_STREQ(a.get(), "one");
  EXPECT_STREQ(b.get(), "onetwo");
  a = b;
  // Run after the assignment, this shows that assigning copies as the copy constructor does: each
  // 'o' in a changes while b keeps its own.
  a.replace('o', '0');
  EXPECT_STREQ(a.get(), "0netw0");
  EXPECT_STREQ(b.get(), "onetwo");
}

// Every change to a string over lent characters first gives it characters of its own: the lent
// text is never written, however the string is changed.
TEST(String, LentCharactersAreNeverWritten) {
  struct Case {
    const char* name;
    void (*change)(String&);
    const char* result;
  } const cases[] = {
      {"set shorter", [](String& s) { s.set("x"); }, "x"},
      {"clear", [](String& s) { s.clear(); }, ""},
      {"append", [](String& s) { s.append("!"); }, "lent!"},
      {"popBackItem", [](String& s) { s.popBackItem(); }, "len"},
      {"replace", [](String& s) { s.replace('e', 'E'); }, "lEnt"},
      {"setUpperCase", [](String& s) { s.setUpperCase(); }, "LENT"},
      {"getBuffer", [](String& s) { s.getBuffer()[0] = 'L'; }, "Lent"},
      {"assign", [](String& s) { s = String("other"); }, "other"},
      {"keepCharacters", [](String& s) { s.keepCharacters(); }, "lent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh writable array for each row: a stray write would change it and be caught by the last
    // check instead of being hidden or ending the program.
    char text[] = "lent";
    String s;
    s.lend(text, 4);
    EXPECT_TRUE(s.isLent());
    // The same address comes back, so lending copies nothing, and the array must live as long as
    // the string is lent it.
    EXPECT_EQ(s.get(), text);
    EXPECT_EQ(s, String("lent"));
    c.change(s);
    EXPECT_FALSE(s.isLent());
    EXPECT_STREQ(s.get(), c.result);
    EXPECT_STREQ(text, "lent");
  }
  // A copy owns its characters; the lent string leaves them alone when it goes.
  char text[] = "abc";
  String copy;
  {
    String lent;
    // Two of three characters are lent, so 'c' and not a terminator follows them. The checks on
    // this string therefore go by count or by comparing Strings, not by terminated text.
    lent.lend(text, 2);
    copy = lent;
    EXPECT_EQ(lent.getCount(), 2);
    // A move cannot just hand over the pointer, because the characters do not belong to the lent
    // string. The new string gets characters of its own, which may outlive the array.
    String moved(static_cast<String&&>(lent));
    EXPECT_NE(moved.get(), text);
    EXPECT_EQ(moved, String("ab"));
  }
  EXPECT_EQ(copy, String("ab"));
  EXPECT_NE(copy.get(), text);
  EXPECT_STREQ(text, "abc");
  String again("own");
  again.lend(text + 1, 2);
  EXPECT_STREQ(again.get(), "bc");
  // Lending nothing leaves an ordinary empty string that is not marked as lent, so a null pointer
  // with a count of 0 is accepted.
  again.lend(nullptr, 0);
  EXPECT_TRUE(again.isEmpty());
  EXPECT_FALSE(again.isLent());
}

// The first differing character decides, so "b" does not sort before "abc" although it is shorter.
// Where one text begins the other, the shorter comes first.
TEST(String, ComparisonAndOrder) {
  EXPECT_TRUE(String("abc") == String("abc"));
  EXPECT_TRUE(String("abc") == "abc");
  EXPECT_TRUE(String("abc") != "abd");
  EXPECT_TRUE(String("ab") < String("abc"));
  EXPECT_TRUE(String("abc") < String("abd"));
  EXPECT_FALSE(String("b") < String("abc"));
  EXPECT_TRUE(String("") < String("a"));
  EXPECT_LT(String::compare("a", "b"), 0);
  EXPECT_EQ(String::compare("a", "a"), 0);
  EXPECT_GT(String::compare("b", "a"), 0);
  // A null pointer compares as the empty text.
  EXPECT_EQ(String::compare(nullptr, ""), 0);
  EXPECT_TRUE(String("a\0b", 3) != String("a"));  // lengths count, not terminators
}

TEST(String, Searching) {
  const String text("a/b/c.json");
  EXPECT_TRUE(text.beginsWith('a'));
  EXPECT_TRUE(text.beginsWith("a/b"));
  EXPECT_FALSE(text.beginsWith("b"));
  EXPECT_TRUE(text.endsWith(".json"));
  EXPECT_TRUE(text.endsWith('n'));
  // An empty string has no last character to look at, so the answer must be false without reading
  // in front of the text.
  EXPECT_FALSE(String().endsWith('n'));
  EXPECT_EQ(text.indexOf('/'), 1);
  EXPECT_EQ(text.indexOf('/', 2), 3);
  EXPECT_EQ(text.lastIndexOf('/'), 3);
  EXPECT_EQ(text.indexOf("c."), 4);
  EXPECT_EQ(text.indexOf('x'), -1);
  // The arguments are a start and a length, not an end. Without a length the rest of the text is
  // taken, and a start past the 10 characters gives an empty string.
  EXPECT_STREQ(text.getSubString(2, 3).get(), "b/c");
  EXPECT_STREQ(text.getSubString(4).get(), "c.json");
  EXPECT_STREQ(text.getSubString(20).get(), "");
  String upper("Guid-ab");
  upper.setUpperCase();
  EXPECT_STREQ(upper.get(), "GUID-AB");
}

TEST(String, ParseParameters) {
  struct Case {
    const char* text;
    std::vector<std::string> parameters;
    Integer status;
  };
  // Quotes group and disappear, brackets group and stay. A quote may open inside a word, so a"b
  // c"d is the one parameter ab cd. An unclosed quote or bracket is a failure, yet the text
  // gathered up to the end is still delivered.
  const Case cases[] = {
      {"", {}, STATUS_SUCCESS},
      {"   ", {}, STATUS_SUCCESS},
      {"run a/b method", {"run", "a/b", "method"}, STATUS_SUCCESS},
      {"  one\t two \n", {"one", "two"}, STATUS_SUCCESS},
      {"set x \"hello world\"", {"set", "x", "hello world"}, STATUS_SUCCESS},
      {"\"\" b", {"", "b"}, STATUS_SUCCESS},
      {"a\"b c\"d", {"ab cd"}, STATUS_SUCCESS},
      {"\"say \\\"hi\\\"\"", {"say \"hi\""}, STATUS_SUCCESS},
      {"[1 2] [3 [4 5]] 6", {"[1 2]", "[3 [4 5]]", "6"}, STATUS_SUCCESS},
      {"\"open", {"open"}, STATUS_FAILURE},
      {"[1 2", {"[1 2"}, STATUS_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    List<String> parameters;
    parameters.pushBackItem(String("kept"));  // parameters are appended
    EXPECT_EQ(String(c.text).parseParameters(parameters), c.status);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.parameters.begin(), c.parameters.end());
    EXPECT_EQ(texts(parameters), expected);
  }
  // The inside of an empty container text gives no parameter.
  const String brackets("[]");
  List<String> none;
  // The length comes to 2 - 2 = 0, which must mean no characters and not the rest of the text, or
  // the closing bracket would be parsed.
  EXPECT_EQ(brackets.getSubString(1, brackets.getCount() - 2).parseParameters(none), STATUS_SUCCESS);
  EXPECT_EQ(none.getCount(), 0);
}

TEST(String, AParameterIsWrittenAsItStandsOnlyWhenParsingGivesItBack) {
  struct Case {
    const char* text;
    const char* written;
  };
  // Quotes are added where the bare text would not parse back to itself: "[open" would fail as
  // unclosed, "[a] b" would give two parameters, and an empty text would vanish.
  const Case cases[] = {
      {"plain", "plain"},
      {"a/b:c", "a/b:c"},
      {"[a b]", "[a b]"},            // blanks inside brackets stay one parameter
      {"[x \"y]", "[x \"y]"},        // so does a quote inside them
      {"a]b", "a]b"},                // a closing bracket outside brackets is a plain character
      {"back\\slash", "back\\slash"},  // a backslash is escaped only inside quotes
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"line\n", "\"line\n\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"[open", "\"[open\""},
      {"[a] b", "\"[a] b\""},
      {"\\ \"", "\"\\\\ \\\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const String text(c.text);
    // The line already holds a parameter and its blank, because appendParameter adds no separator
    // itself. It also shows that the text in front is kept.
    String written("x ");
    written.appendParameter(text.get(), text.getCount());
    EXPECT_EQ(std::string(written.get()), std::string("x ") + c.written);
    // isOneParameter must agree with the writer: it is true exactly where the text was written
    // unchanged.
    EXPECT_EQ(String::isOneParameter(text.get(), text.getCount()), std::string(c.written) == c.text);
    List<String> parameters;
    EXPECT_EQ(written.parseParameters(parameters), STATUS_SUCCESS);
    EXPECT_EQ(texts(parameters), (std::vector<std::string>{"x", c.text}));
  }
}

// Any run of items over the characters that mean something to the parser reads back as it was
// written, item for item.
TEST(String, EveryTextWrittenAsParametersParsesBackIntoTheSameTexts) {
  const char alphabet[] = {'a', ' ', '\t', '"', '\\', '[', ']', 'b'};
  // A fixed seed gives the same texts in each run, so a failing round can be repeated.
  unsigned seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat after short periods.
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> items(next() % 4);
    String line;
    for (std::string& item : items) {
      for (unsigned n = next() % 6; n > 0; --n) item += alphabet[next() % sizeof alphabet];
      // An empty first item is written as a pair of quotes, so the line is no longer empty and the
      // separator still follows it.
      if (!line.isEmpty()) line.append(' ');
      line.appendParameter(item.data(), static_cast<int>(item.size()));
    }
    List<String> parameters;
    ASSERT_EQ(line.parseParameters(parameters), STATUS_SUCCESS) << line.get();
    ASSERT_EQ(texts(parameters), items) << line.get();
  }
}

TEST(String, SplitString) {
  struct Case {
    const char* text;
    std::vector<std::string> parts;
  };
  // Each separator ends a part, even an empty one, so ",a," gives three. The empty text is the
  // exception and gives no part instead of one empty part.
  const Case cases[] = {
      {"", {}}, {"a", {"a"}}, {"a,b", {"a", "b"}}, {"a,,b", {"a", "", "b"}}, {",a,", {"", "a", ""}},
  };
  for (const Case& c : cases) {
    List<String> parts;
    EXPECT_EQ(String(c.text).splitString(',', parts), STATUS_SUCCESS);
    EXPECT_EQ(texts(parts), c.parts) << c.text;
  }
}

TEST(String, FormatFillsPlaceholdersInOnePass) {
  // Both members own their text, because the String returned by format is a temporary that is gone
  // once its row has been built.
  struct Case {
    std::string result;
    std::string expected;
  };
  const String bit("Bit");
  // In "%10" the index is 1 and the 0 is plain text, hence "b0". A placeholder without a matching
  // argument stays as written. The DateTime row is 86400 seconds, one day after the start of 1970.
  const Case cases[] = {
      {String::format("%0's descriptor", "Bit").get(), "Bit's descriptor"},
      {String::format("%0's descriptor", bit).get(), "Bit's descriptor"},
      {String::format("[%0]", 42).get(), "[42]"},
      {String::format("%0:%1%2", "", 8080, "/root/a").get(), ":8080/root/a"},
      {String::format("%1-%0", "a", "b").get(), "b-a"},
      {String::format("%0 %0", 7).get(), "7 7"},
      {String::format("%0 and %1", "%1", "x").get(), "%1 and x"},  // brought-in text is not expanded
      {String::format("100%% of %0", 3).get(), "100% of 3"},
      {String::format("%5 stays, %0", 1).get(), "%5 stays, 1"},
      {String::format("%10", "a", "b").get(), "b0"},
      {String::format("%18446744073709551616", "x").get(), "%18446744073709551616"},  // no wrap to index 0
      {String::format("tail %").get(), "tail %"},
      {String::format("%0<%1>", "Bitset", 64).get(), "Bitset<64>"},
      {String::format("%0", 2.5).get(), "2.5"},
      {String::format("%0/%1", Name("a/b"), Guid()).get(), "a/b/00000000-0000-0000-0000-000000000000"},
      {String::format("%0", DateTime(86400)).get(), "1970-01-02 00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected);
  EXPECT_STREQ(concatenate(String("a"), "b", "c").get(), "abc");
  EXPECT_STREQ(concatenate("I8 ", I8(65)).get(), "I8 65");  // I8 is char: a number, not a character
  EXPECT_STREQ(concatenate("x", 5, String("y")).get(), "x5y");
}

TEST(String, Utf8BecomesLatin1AndWhatIsNoSequenceStaysAsItIs) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  // The sequence C3 A9 gives 3 * 64 + 0x29 = 0xE9, one Latin-1 byte. A valid sequence beyond 0xFF
  // becomes a single question mark whatever its length, while bytes that form no valid sequence
  // pass through unchanged.
  const Case cases[] = {
      {"ASCII and a NUL", std::string("a\0b<&>", 6), std::string("a\0b<&>", 6)},
      {"two-byte sequences up to U+00FF", "\xC3\xA9t\xC3\xA9 \xC2\xA0\xC3\xBF", "\xE9t\xE9 \xA0\xFF"},
      {"beyond U+00FF", "\xC4\x80 \xE2\x82\xAC \xF0\x9F\x98\x80", "? ? ?"},
      {"8-bit text sent unconverted", "caf\xE9 \xFC", "caf\xE9 \xFC"},
      {"a sequence cut by the end of the text", "x\xC3", "x\xC3"},
      {"three bytes cut short", "\xE2\x82", "\xE2\x82"},
      {"a lead without continuation", "\xC3(", "\xC3("},
      {"a stray continuation", "\x80\xBF", "\x80\xBF"},
      {"overlong forms", "\xC0\xAF \xC1\xBF \xE0\x80\xAF \xF0\x80\x80\xAF", "\xC0\xAF \xC1\xBF \xE0\x80\xAF \xF0\x80\x80\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80 \xF5\x80\x80\x80", "\xF4\x90\x80\x80 \xF5\x80\x80\x80"},
      {"the largest code point", "\xF4\x8F\xBF\xBF", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both directions go by count, because the first row holds a zero byte that would end a
    // terminated text early.
    const String converted = String::convertUt8toAnsi(String(c.in.data(), static_cast<int>(c.in.size())));
    EXPECT_EQ(std::string(converted.get(), converted.getCount()), c.out);
  }
}

}  // namespace
