// The serializer and its text and JSON writers: the options and their per-format defaults, the
// documents byte for byte, the order of the walk, the field filter, links in the three export
// modes, lists and polymorphic members, failures, the JSON format versions, and JSON that a
// parser we did not write reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/objects/Context.h"
#include "framework/serialization/JsonEncoder.h"
#include "tests/framework/serialization_fixtures.h"
#include "tests/support/test_support.h"

using namespace VornTest;

namespace {

// The Instance refers to the caller's block by address, so the block must stay alive and in place
// for as long as the Instance is used. The tests keep it in a local variable across the save.
Instance blockInstance(const Block& block) { return Instance(&block, Block::getClassDescriptor()); }

// The separator goes between lines only, so {"a", "b"} with "\n" gives "a\nb" and an empty vector
// gives an empty text. The expected documents built with it therefore end at their last bracket,
// which also checks that the writers add no line end after it.
std::string joined(const std::vector<std::string>& lines, const char* separator) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += separator;
    text += lines[i];
  }
  return text;
}

// A stream that takes nothing.
class RefusingStream : public StreamProvider {
 public:
  int read(void*, int) override { return -1; }
  // Reports -1 instead of a byte count for every request, whatever its length. The failure tests
  // expect save to turn this into STATUS_FAILURE for the text and the JSON writer alike.
  int write(const void*, int) override { return -1; }
};

// ---- options ----

TEST(SerializerOptions, ANewSerializerWritesJsonExportingAListWithFullIndentationAndWindowsLines) {
  // No setter is called before the checks, so these are the constructor's own values. Tests below
  // that set no line end rely on WINDOWS, and those that set no link mode rely on EXPORT_LIST.
  Serializer serializer;
  EXPECT_EQ(serializer.getFormat(), Serializer::Format::JSON);
  EXPECT_EQ(serializer.getLinkedObjects(), Serializer::LinkedObjects::EXPORT_LIST);
  EXPECT_EQ(serializer.getIndentation(), Serializer::Indentation::FULL);
  EXPECT_EQ(serializer.getNewLine(), Serializer::NewLine::WINDOWS);
  EXPECT_EQ(serializer.getFormatHeader(), Serializer::FormatHeader::NONE);
}

TEST(SerializerOptions, FormatNamesAreExactAndEveryOtherNameIsText) {
  // The match is exact: other capitals ("JSON") or a trailing space ("json ") miss. A miss is no
  // error but gives TEXT, and that also holds for "xml" and "mat", although the enumeration has
  // XML and MATLAB values that can be set directly.
  const struct {
    const char* name;
    Serializer::Format::Type format;
  } rows[] = {{"json", Serializer::Format::JSON},       {"json_noversion", Serializer::Format::JSON_NOVERSION},
              {"text", Serializer::Format::TEXT},       {"html", Serializer::Format::HTML},
              {"xml", Serializer::Format::TEXT},        {"", Serializer::Format::TEXT},
              {"JSON", Serializer::Format::TEXT},       {"mat", Serializer::Format::TEXT},
              {"json ", Serializer::Format::TEXT},      {"tiny_bin", Serializer::Format::TEXT}};
  for (const auto& row : rows) EXPECT_EQ(Serializer::getFormat(String(row.name)), row.format) << row.name;
}

TEST(SerializerOptions, SetFormatAppliesItsDefaultsAndLaterSettersOverrideThemExceptWhileMatlab) {
  Serializer serializer;
  // Choosing HTML changes two options at once: the line end goes from WINDOWS to LINUX and the
  // link mode from EXPORT_LIST to DONT_EXPORT. A setter called before setFormat can thus be
  // overwritten, while one called after it wins, as the next four lines check.
  serializer.setFormat(Serializer::Format::HTML);
  EXPECT_EQ(serializer.getNewLine(), Serializer::NewLine::LINUX);
  EXPECT_EQ(serializer.getLinkedObjects(), Serializer::LinkedObjects::DONT_EXPORT);
  serializer.setLinkedObjects(Serializer::LinkedObjects::EXPORT_INLINE);
  serializer.setNewLine(Serializer::NewLine::WINDOWS);
  EXPECT_EQ(serializer.getLinkedObjects(), Serializer::LinkedObjects::EXPORT_INLINE);
  EXPECT_EQ(serializer.getNewLine(), Serializer::NewLine::WINDOWS);

  // Both options are first moved away from what MATLAB brings, so that FULL and WINDOWS afterwards
  // can only come from setFormat. The link mode is not among the MATLAB defaults: EXPORT_INLINE,
  // set under HTML, survives.
  serializer.setIndentation(Serializer::Indentation::NONE);
  serializer.setNewLine(Serializer::NewLine::LINUX);
  serializer.setFormat(Serializer::Format::MATLAB);
  EXPECT_EQ(serializer.getLinkedObjects(), Serializer::LinkedObjects::EXPORT_INLINE);
  EXPECT_EQ(serializer.getIndentation(), Serializer::Indentation::FULL);
  EXPECT_EQ(serializer.getNewLine(), Serializer::NewLine::WINDOWS);
  // While MATLAB is the format these two setters have no effect, so the getters still give FULL
  // and WINDOWS.
  serializer.setIndentation(Serializer::Indentation::NONE);
  serializer.setNewLine(Serializer::NewLine::LINUX);
  EXPECT_EQ(serializer.getIndentation(), Serializer::Indentation::FULL);
  EXPECT_EQ(serializer.getNewLine(), Serializer::NewLine::WINDOWS);

  // Other formats keep what was set.
  serializer.setFormat(Serializer::Format::TEXT);
  // NONE is accepted again under TEXT and outlives the change to JSON. EXPORT_INLINE has by now
  // passed through MATLAB, TEXT and JSON unchanged.
  serializer.setIndentation(Serializer::Indentation::NONE);
  serializer.setFormat(Serializer::Format::JSON);
  EXPECT_EQ(serializer.getIndentation(), Serializer::Indentation::NONE);
  EXPECT_EQ(serializer.getLinkedObjects(), Serializer::LinkedObjects::EXPORT_INLINE);
}

TEST(SerializerOptions, TheFormatHeaderIsTakenOnlyForJsonAndXml) {
  const struct {
    Serializer::Format::Type format;
    Serializer::FormatHeader::Type expected;
  } rows[] = {{Serializer::Format::TEXT, Serializer::FormatHeader::NONE},
              {Serializer::Format::HTML, Serializer::FormatHeader::NONE},
              {Serializer::Format::TINY_BINARY, Serializer::FormatHeader::NONE},
              {Serializer::Format::JSON, Serializer::FormatHeader::INLINE},
              {Serializer::Format::JSON_NOVERSION, Serializer::FormatHeader::INLINE},
              {Serializer::Format::XML, Serializer::FormatHeader::INLINE}};
  for (const auto& row : rows) {
    // A new serializer for each row starts from the header NONE, so a header accepted in one row
    // cannot show up in the next.
    Serializer serializer;
    serializer.setFormat(row.format);
    // The format has to be set first because it decides whether the header is accepted. Under
    // TEXT, HTML and TINY_BINARY the call leaves NONE in place.
    serializer.setFormatHeader(Serializer::FormatHeader::INLINE);
    EXPECT_EQ(serializer.getFormatHeader(), row.expected) << row.format;
  }
}

TEST(SerializerOptions, JsonBecomesJsonWithoutVersionOnlyOnAThreadThatStoredVersionZero) {
  Serializer::Format::Type onOther = Serializer::Format::TEXT;
  // The forced version belongs to the thread that stores it, so version zero is stored on a thread
  // that ends with this test. On the test's own thread it would turn JSON into JSON_NOVERSION for
  // the tests that follow.
  std::thread other([&onOther] {
    JsonFileFormat::forceThreadEncoderVersion(JsonFileFormat::V0);
    Serializer serializer;
    serializer.setFormat(Serializer::Format::JSON);
    onOther = serializer.getFormat();
  });
  // The join comes before the read of onOther: the lambda writes it through a reference, and
  // without the join the two threads would race.
  other.join();
  EXPECT_EQ(onOther, Serializer::Format::JSON_NOVERSION);
  Serializer here;
  here.setFormat(Serializer::Format::JSON);
  EXPECT_EQ(here.getFormat(), Serializer::Format::JSON);
  // Stores on the test's own thread the version it already uses by default, so nothing changes for
  // later tests. With V1 stored, the overload that takes a name must also give JSON.
  JsonFileFormat::forceThreadEncoderVersion(JsonFileFormat::V1);
  here.setFormat("json");
  EXPECT_EQ(here.getFormat(), Serializer::Format::JSON);
}

// ---- the text format ----

TEST(TextFormat, TheExampleIsWrittenByteForByteWithEitherLineEndAndIndentation) {
  const Block block = Block::example();
  // After the header line come the type's name and then its fields, two spaces deeper per level.
  // List items are bare values without a name. The flat variant has the same eleven lines without
  // the leading spaces, so line ends stay even when indentation is off.
  const std::vector<std::string> full = {"VORN-1.0 Object", "Block {", "  count=3", "  range {", "    low=0", "  }",
                                         "  values {", "    1", "    2", "  }", "}"};
  const std::vector<std::string> flat = {"VORN-1.0 Object", "Block {", "count=3", "range {", "low=0", "}",
                                         "values {", "1", "2", "}", "}"};
  const struct {
    Serializer::Indentation::Type indentation;
    Serializer::NewLine::Type newLine;
    std::string expected;
  } rows[] = {{Serializer::Indentation::FULL, Serializer::NewLine::WINDOWS, joined(full, "\r\n")},
              {Serializer::Indentation::FULL, Serializer::NewLine::LINUX, joined(full, "\n")},
              {Serializer::Indentation::NONE, Serializer::NewLine::WINDOWS, joined(flat, "\r\n")},
              {Serializer::Indentation::NONE, Serializer::NewLine::LINUX, joined(flat, "\n")}};
  for (const auto& row : rows) {
    Serializer serializer;
    // setFormat comes before the other setters because some formats bring their own line end and
    // indentation, which would replace values set earlier.
    serializer.setFormat(Serializer::Format::TEXT);
    serializer.setIndentation(row.indentation);
    serializer.setNewLine(row.newLine);
    EXPECT_EQ(saved(serializer, blockInstance(block)), row.expected);
  }
}

TEST(TextFormat, AStructureWithoutFieldsGivesThreeLines) {
  struct Empty {
    static const Descriptor* getClassDescriptor() {
      return ClassDescriptor<Empty>::get("EmptyThing", nullptr, [](Descriptor&) {});
    }
  };
  // Even an object without members has an address, so the Instance points at something real. The
  // writer still opens and closes the type, and the closing brace stands on the line right after
  // the opening one.
  Empty empty;
  Serializer serializer;
  serializer.setFormat(Serializer::Format::TEXT);
  serializer.setNewLine(Serializer::NewLine::LINUX);
  EXPECT_EQ(saved(serializer, Instance(&empty, Empty::getClassDescriptor())), "VORN-1.0 Object\nEmptyThing {\n}");
}

TEST(TextFormat, ValuesAreEscapedSoThatEveryTextReadsBackAndNamesAreNot) {
  // Escapes are \x and two capital hex digits. Braces, quotes, backslashes, the equals sign and
  // control characters are escaped wherever they stand. A slash is escaped only if another slash
  // follows: "///" gives two escapes and a plain slash, and "a/b" stays as it is. Spaces are
  // escaped only at the start or end of the value, so "in ner" is unchanged and a value of three
  // spaces is escaped throughout.
  const struct {
    const char* value;
    const char* written;
  } rows[] = {
      {"plain text", "plain text"},
      {"a{b}c", "a\\x7Bb\\x7Dc"},
      {"say \"hi\"", "say \\x22hi\\x22"},
      {"back\\slash", "back\\x5Cslash"},
      {"a=b", "a\\x3Db"},
      {"http://h/x", "http:\\x2F/h/x"},
      {"///", "\\x2F\\x2F/"},
      {"a/b", "a/b"},
      {"line\r\nnext", "line\\x0D\\x0Anext"},
      {"mark\x05", "mark\\x05"},
      {"  padded\t", "\\x20\\x20padded\\x09"},
      {"in ner", "in ner"},
      {"   ", "\\x20\\x20\\x20"},
      {"", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(toStd(TextEncoder::encodeText(String(row.value))), row.written) << row.value;
  }

  Mixed mixed;
  mixed.text = "a=b{";
  mixed.words.pushBackItem(String(""));
  mixed.words.pushBackItem(String("x}"));
  Serializer serializer;
  serializer.setFormat(Serializer::Format::TEXT);
  serializer.setNewLine(Serializer::NewLine::LINUX);
  const std::string text = saved(serializer, Instance(&mixed, Mixed::getClassDescriptor()));
  // The line ends on both sides tie the match to one whole line at the first level. The equals
  // sign after the name stays raw while the one in the value becomes \x3D, which is what lets a
  // reader split the line at the first equals sign.
  EXPECT_NE(text.find("\n  text=a\\x3Db\\x7B\n"), std::string::npos) << text;
  // An empty list item is a line of indentation only.
  EXPECT_NE(text.find("\n  words {\n    \n    x\\x7D\n  }"), std::string::npos) << text;
}

TEST(TextFormat, AnInlineLinkedObjectNamesItsTypeOutsideAListAndOnlyItsTypeInsideOne) {
  Part top("top");
  Part target("target");
  target.number = 4;
  top.next = &target;
  // The same object is linked twice. Members are walked in the order of their names, so "next"
  // comes before "parts": the field meets the target first and writes it in full, and the list
  // item can only name it.
  top.parts.pushBackItem(Link<Part>(&target));
  Serializer serializer;
  serializer.setFormat(Serializer::Format::TEXT);
  serializer.setNewLine(Serializer::NewLine::LINUX);
  serializer.setLinkedObjects(Serializer::LinkedObjects::EXPORT_INLINE);
  const std::string text = saved(serializer, Instance(&top, top.getDescriptor()));
  EXPECT_NE(text.find("\n  next=Part {\n    label=\n    number=4\n"), std::string::npos) << text;
  // The list's reference comes after the field: the object is written once, then named.
  EXPECT_NE(text.find("\n  parts {\n    target\n  }"), std::string::npos) << text;

  Part other("other");
  // Here the list holds the only link, so the object is written inside the list, without a "name="
  // in front of its type. The same serializer writes target in full again, so what has already
  // been written is remembered for one save and not from one save to the next.
  other.parts.pushBackItem(Link<Part>(&target));
  const std::string listed = saved(serializer, Instance(&other, other.getDescriptor()));
  EXPECT_NE(listed.find("\n  parts {\n    Part {\n      label=\n      number=4\n"), std::string::npos) << listed;
}

// ---- the JSON format ----

TEST(JsonFormat, TheExampleIsWrittenByteForByteInBothVersionsAndIndentations) {
  const Block block = Block::example();
  // Version 1 is an array of two elements, a version object and the document object. Version 0 is
  // the second element alone, one level less indented: "Block" stands at four spaces here and at
  // two below.
  const std::vector<std::string> v1 = {"[",
                                       "  {\"version\":1},",
                                       "  {",
                                       "    \"Block\":",
                                       "    {",
                                       "      \"count\":3,",
                                       "      \"range\":",
                                       "      {",
                                       "        \"low\":0",
                                       "      },",
                                       "      \"values\":",
                                       "      [",
                                       "        1,",
                                       "        2",
                                       "      ]",
                                       "    }",
                                       "  }",
                                       "]"};
  const std::vector<std::string> v0 = {"{",          "  \"Block\":",   "  {",          "    \"count\":3,",
                                       "    \"range\":", "    {",          "      \"low\":0", "    },",
                                       "    \"values\":", "    [",          "      1,",      "      2",
                                       "    ]",          "  }",             "}"};
  // Without indentation the document object loses all its white space, but the frame of version 1
  // keeps two spaces before each of its elements and before the closing brace, hence "[  {" and "}
  // }]". Version 0 has no frame and so no spaces at all.
  const struct {
    Serializer::Format::Type format;
    Serializer::Indentation::Type indentation;
    std::string expected;
  } rows[] = {
      {Serializer::Format::JSON, Serializer::Indentation::FULL, joined(v1, "\n")},
      {Serializer::Format::JSON_NOVERSION, Serializer::Indentation::FULL, joined(v0, "\n")},
      {Serializer::Format::JSON, Serializer::Indentation::NONE,
       "[  {\"version\":1},  {\"Block\":{\"count\":3,\"range\":{\"low\":0},\"values\":[1,2]}  }]"},
      {Serializer::Format::JSON_NOVERSION, Serializer::Indentation::NONE,
       "{\"Block\":{\"count\":3,\"range\":{\"low\":0},\"values\":[1,2]}}"},
  };
  for (const auto& row : rows) {
    Serializer serializer;
    serializer.setFormat(row.format);
    serializer.setIndentation(row.indentation);
    serializer.setNewLine(Serializer::NewLine::LINUX);
    EXPECT_EQ(saved(serializer, blockInstance(block)), row.expected);
  }
  // Neither indentation nor line end is set here, so the constructor's FULL and WINDOWS must come
  // through setFormat(JSON) untouched.
  Serializer windows;
  windows.setFormat(Serializer::Format::JSON);
  EXPECT_EQ(saved(windows, blockInstance(block)), joined(v1, "\r\n"));
}

TEST(JsonFormat, ValuesAreQuotedUnlessNumericAndEscapeQuotesBackslashesAndControlCharacters) {
  Mixed mixed;
  // The value holds a quote, a backslash followed by the letter n, and a real line end. The
  // backslash must be doubled and the line end must become \n, giving \\n\n, or a reader could not
  // tell the two apart.
  mixed.text = "q\"b\\n\nraw";
  mixed.reference = Name("a/b");
  Serializer serializer;
  serializer.setFormat(Serializer::Format::JSON_NOVERSION);
  serializer.setIndentation(Serializer::Indentation::NONE);
  // The plain values come first, sorted by name from "on" to "text", and then the structured
  // members. "bounds" sorts before them all but is a structure, so it follows "text". The Boolean
  // and the number are bare, while the name, the text and the enumeration's value are quoted.
  EXPECT_EQ(saved(serializer, Instance(&mixed, Mixed::getClassDescriptor())),
            "{\"Mixed\":{\"on\":true,\"ratio\":0.5,\"reference\":\"a/b\",\"shade\":\"DARK\","
            "\"text\":\"q\\\"b\\\\n\\nraw\",\"bounds\":{\"low\":0},\"words\":[]}}");
  // An empty text is still written as "", both as a member and as a list item, so the list keeps
  // its two items.
  mixed.text = "";
  mixed.words.pushBackItem(String("w"));
  mixed.words.pushBackItem(String(""));
  EXPECT_EQ(saved(serializer, Instance(&mixed, Mixed::getClassDescriptor())),
            "{\"Mixed\":{\"on\":true,\"ratio\":0.5,\"reference\":\"a/b\",\"shade\":\"DARK\","
            "\"text\":\"\",\"bounds\":{\"low\":0},\"words\":[\"w\",\"\"]}}");
}

TEST(JsonFormat, AnEmptyListTakesTwoLinesAndTheInlineTagStandsBeforeTheDocument) {
  Block block;
  Serializer serializer;
  serializer.setNewLine(Serializer::NewLine::LINUX);
  serializer.setFormat(Serializer::Format::JSON_NOVERSION);
  serializer.setFormatHeader(Serializer::FormatHeader::INLINE);
  const std::string text = saved(serializer, blockInstance(block));
  // The tag is followed directly by the document, with no space or line end, even though
  // indentation is FULL.
  EXPECT_EQ(text.substr(0, 6), "json:{");
  EXPECT_NE(text.find("\n    \"values\":\n    [\n    ]\n  }\n}"), std::string::npos) << text;
  // The header set under JSON_NOVERSION is not set again, so it has to survive the change to JSON.
  // Seven characters cover the tag, the bracket of version 1 and the first of the two spaces
  // behind it.
  serializer.setFormat(Serializer::Format::JSON);
  serializer.setIndentation(Serializer::Indentation::NONE);
  EXPECT_EQ(saved(serializer, blockInstance(block)).substr(0, 7), "json:[ ");
}

TEST(JsonFormat, StructuredListItemsAndInlineObjectsAreWrapped) {
  Part top("top");
  top.ranges.pushBackItem(Range{});
  top.ranges.pushBackItem(Range{});
  // The two items differ only in this value, so the expected text shows that both are written and
  // in their order.
  top.ranges[1].low = 7;
  Part target("target");
  top.next = &target;
  Serializer serializer;
  serializer.setFormat(Serializer::Format::JSON_NOVERSION);
  serializer.setIndentation(Serializer::Indentation::NONE);
  serializer.setLinkedObjects(Serializer::LinkedObjects::EXPORT_INLINE);
  const std::string text = saved(serializer, Instance(&top, top.getDescriptor()));
  // A structure in a list is wrapped in an object whose key is "item", whereas an object written
  // at its link is wrapped under its type, "Part". With indentation off, both can be matched as
  // one unbroken text.
  EXPECT_NE(text.find("\"ranges\":[{\"item\":{\"low\":0}},{\"item\":{\"low\":7}}]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"next\":{\"Part\":{\"label\":\"\",\"number\":0,"), std::string::npos) << text;
}

// JSON that Python's json module reads: the values arrive as written.
TEST(JsonFormat, APythonJsonParserReadsBothVersionsAndBothIndentationsAsTheSameValues) {
  TempDir dir;
  Mixed mixed;
  mixed.text = "with \"quotes\" and \\ backslash";
  mixed.words.pushBackItem(String("one"));
  mixed.words.pushBackItem(String("two"));
  Block block = Block::example();
  std::vector<std::string> files;
  for (int version = 0; version < 2; ++version) {
    for (int indent = 0; indent < 2; ++indent) {
      Serializer serializer;
      serializer.setFormat(version == 1 ? Serializer::Format::JSON : Serializer::Format::JSON_NOVERSION);
      serializer.setIndentation(indent == 0 ? Serializer::Indentation::FULL : Serializer::Indentation::NONE);
      for (int which = 0; which < 2; ++which) {
        const std::string file = dir.file("doc" + std::to_string(files.size()) + ".json");
        // Each combination of version and indentation writes Mixed and then Block, so files with
        // an even number hold Mixed and those with an odd number Block. The expected output
        // depends on this order.
        const Instance instance = which == 0 ? Instance(&mixed, Mixed::getClassDescriptor()) : blockInstance(block);
        ASSERT_EQ(serializer.save(instance, Path(file.c_str()), nullptr), STATUS_SUCCESS);
        files.push_back(file);
      }
    }
  }
  // The script removes what may differ between the files: it checks and drops the version element
  // if the document is an array, then prints with sorted keys and Python's own spacing. Equal
  // values therefore give equal lines. A failed assert or parse ends Python with a code other than
  // zero.
  std::string script =
      "import json,sys\n"
      "for name in sys.argv[1:]:\n"
      "  d = json.load(open(name))\n"
      "  if isinstance(d, list):\n"
      "    assert d[0] == {'version': 1}, d\n"
      "    d = d[1]\n"
      "  print(json.dumps(d, sort_keys=True))\n";
  const std::string scriptFile = dir.file("read.py");
  std::ofstream(scriptFile) << script;
  std::vector<std::string> argv = {"/usr/bin/python3", scriptFile};
  argv.insert(argv.end(), files.begin(), files.end());
  ChildProcess python(argv);
  // The output is compared only after the process has ended. A process that runs longer than sixty
  // seconds or fails stops the test here, with its output in the message.
  ASSERT_EQ(python.wait(std::chrono::seconds(60)), 0) << python.output();
  const std::string mixedJson =
      "{\"Mixed\": {\"bounds\": {\"low\": 0}, \"on\": true, \"ratio\": 0.5, \"reference\": \"\", \"shade\": \"DARK\", \"text\": \"with "
      "\\\"quotes\\\" and \\\\ backslash\", \"words\": [\"one\", \"two\"]}}";
  const std::string blockJson = "{\"Block\": {\"count\": 3, \"range\": {\"low\": 0}, \"values\": [1, 2]}}";
  std::string expected;
  // Two versions times two indentations make four pairs of lines, each Mixed before Block, in the
  // order in which the files were written.
  for (int i = 0; i < 4; ++i) expected += mixedJson + "\n" + blockJson + "\n";
  EXPECT_EQ(python.output(), expected);
}

// Every control character in a text, and the quote and backslash beside them: a strict parser
// (Python's json refuses raw control characters) and our own reader get the bytes back, and the
// writer uses the short escapes where JSON has them.
TEST(JsonFormat, ControlCharactersInTextsAreEscapedSoAStrictParserReadsThemBack) {
  // The text has 40 bytes: the letter a, the 32 control characters 0 to 31, then a quote, a
  // backslash, 0x7F and " end". The space in " end" also ends the hex escape before it, which
  // would otherwise take in the following letter e.
  std::string bytes = "a";
  for (int c = 0; c < 0x20; ++c) bytes += static_cast<char>(c);
  bytes += "\"\\\x7F end";
  Mixed mixed;
  // The length is passed because the second byte is zero: taken as a C string, the text would end
  // after its first letter. The check of the count guards against exactly that.
  mixed.text = String(bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_EQ(mixed.text.getCount(), static_cast<int>(bytes.size()));
  mixed.words.pushBackItem(String("tab\there\r\nline"));
  const Instance instance(&mixed, Mixed::getClassDescriptor());

  TempDir dir;
  std::vector<std::string> files;
  std::string compact;
  for (const auto indentation : {Serializer::Indentation::NONE, Serializer::Indentation::FULL}) {
    Serializer serializer;
    serializer.setIndentation(indentation);
    // Only the compact document is kept for the byte check. The one with full indentation has real
    // line ends between its elements, and these could not be told from a raw control character
    // left in a text.
    if (indentation == Serializer::Indentation::NONE) compact = saved(serializer, instance);
    files.push_back(dir.file("doc" + std::to_string(files.size()) + ".json"));
    ASSERT_EQ(serializer.save(instance, Path(files.back().c_str()), nullptr), STATUS_SUCCESS);
  }
  // Without indentation no raw control character may be left anywhere.
  for (const char c : compact) EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << compact;
  for (const char* escape : {"\\u0000", "\\u0001", "\\u001f", "\\b", "\\t", "\\n", "\\f", "\\r", "\\\"",
                             "\\\\", "tab\\there\\r\\nline"}) {
    EXPECT_NE(compact.find(escape), std::string::npos) << escape << " in " << compact;
  }

  // latin-1 turns each byte of the file into one character, so decoding cannot fail and the
  // printed codes can be compared with the bytes one for one. Index 1 skips the version element.
  const std::string scriptFile = dir.file("read.py");
  std::ofstream(scriptFile) << "import json,sys\n"
                               "for name in sys.argv[1:]:\n"
                               "  d = json.load(open(name, encoding='latin-1'))[1]['Mixed']\n"
                               "  print(' '.join(str(ord(c)) for c in d['text']), '|', json.dumps(d['words']))\n";
  std::vector<std::string> argv = {"/usr/bin/python3", scriptFile};
  argv.insert(argv.end(), files.begin(), files.end());
  ChildProcess python(argv);
  ASSERT_EQ(python.wait(std::chrono::seconds(60)), 0) << python.output();
  std::string codes;
  // Builds the decimal codes as the script prints them, starting "97 0 1 2". The cast keeps a byte
  // above 127 from becoming negative where char is signed.
  for (const char c : bytes) codes += (codes.empty() ? "" : " ") + std::to_string(static_cast<unsigned char>(c));
  const std::string line = codes + " | [\"tab\\there\\r\\nline\"]\n";
  // Both files hold the same values and differ only in indentation, so the same line is expected
  // twice.
  EXPECT_EQ(python.output(), line + line);

  // Our own reader takes the escapes back.
  Mixed read;
  const String text(compact.data(), static_cast<int>(compact.size()));
  // Setting a reflected value from a String decodes the String as JSON. The target is a new Mixed
  // with an empty text and no words, so both must come from the document. toStd copies by count,
  // so the comparison goes past the zero byte.
  ASSERT_EQ(Mixed::getClassDescriptor()->set(Instance(&read, Mixed::getClassDescriptor()),
                                             Instance(&text, DescriptorHelper<String>::getDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(toStd(read.text), bytes);
  ASSERT_EQ(read.words.getCount(), 1);
  EXPECT_EQ(toStd(read.words[0]), "tab\there\r\nline");
}

// Non-finite numbers have no JSON number: a strict reader (nlohmann-json here, browsers'
// JSON.parse, Python) must still read the whole document, and our decoder the values back.
struct Readings {
  F64 level = 0;
  // Single precision beside the double above, so both number types are written and read back with
  // a value that is not finite.
  F32 gain = 0;
  List<F64> samples;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Readings>::get("Readings", nullptr, [](Descriptor& d) {
      d.addField("level", VORN_FIELD_PLACE(Readings, level));
      d.addField("gain", VORN_FIELD_PLACE(Readings, gain));
      d.addField("samples", VORN_FIELD_PLACE(Readings, samples));
    });
  }
};

TEST(JsonFormat, NonFiniteNumbersAreWrittenAsTextsThatAStrictReaderTakesAndOurDecoderReadsBack) {
  const F64 nan = std::numeric_limits<F64>::quiet_NaN();
  const F64 inf = std::numeric_limits<F64>::infinity();
  Readings readings;
  readings.level = nan;
  readings.gain = -std::numeric_limits<F32>::infinity();
  // One finite number stands among the others. It must remain a JSON number in a list whose other
  // items become texts.
  for (const F64 value : {inf, -inf, nan, 2.5}) readings.samples.pushBackItem(value);
  const Instance instance(&readings, Readings::getClassDescriptor());
  for (const auto indentation : {Serializer::Indentation::NONE, Serializer::Indentation::FULL}) {
    Serializer serializer;
    serializer.setIndentation(indentation);
    const std::string text = saved(serializer, instance);
    nlohmann::json document;
    // The parser throws on a bare nan or inf, which JSON does not allow, so this fails if such a
    // value is written without quotes.
    ASSERT_NO_THROW(document = nlohmann::json::parse(text)) << text;
    // The default format is JSON, so index 0 is the version element and index 1 the document,
    // whose only key is the type's name.
    const nlohmann::json& read = document.at(1).at("Readings");
    EXPECT_EQ(read.at("level"), "nan");
    EXPECT_EQ(read.at("gain"), "-inf");
    EXPECT_EQ(read.at("samples"), nlohmann::json::parse(R"(["inf", "-inf", "nan", 2.5])"));

    Readings back;
    const String written(text.data(), static_cast<int>(text.size()));
    ASSERT_EQ(Readings::getClassDescriptor()->set(Instance(&back, Readings::getClassDescriptor()),
                                                  Instance(&written, DescriptorHelper<String>::getDescriptor())),
              STATUS_SUCCESS);
    // NaN is not equal even to itself, so it is tested with isnan. The infinities compare as
    // usual, sign included.
    EXPECT_TRUE(std::isnan(back.level));
    EXPECT_EQ(back.gain, -std::numeric_limits<F32>::infinity());
    ASSERT_EQ(back.samples.getCount(), 4);
    EXPECT_EQ(back.samples[0], inf);
    EXPECT_EQ(back.samples[1], -inf);
    EXPECT_TRUE(std::isnan(back.samples[2]));
    EXPECT_EQ(back.samples[3], 2.5);
  }
}

// ---- the walk ----

TEST(SerializerWalk, PlainValuesComeFirstInFieldOrderUpTheSuperclassesThenTheStructuredMembers) {
  Special special("s");
  Serializer serializer;
  serializer.setLinkedObjects(Serializer::LinkedObjects::DONT_EXPORT);
  const std::vector<std::string> calls = recorded(serializer, Instance(&special, special.getDescriptor()));
  // There are two passes, each from the subclass up to Object and sorted by name within each
  // class. The first takes the plain values: "extra", then "label" and "number", then those of
  // Object. The second takes held objects, links, lists and structures. An empty link belongs to
  // the second pass although it is written as a value, which is why "held" comes after
  // "versioned".
  const std::vector<std::string> expected = {
      "start ",
      "header Special Descriptor",
      "value extra=0 I32",
      "value label= String",
      "value number=0 I32",
      "value copyOnWrite=false Boolean",
      "value locked=false Boolean",
      "value name=s Name",
      "value versioned=false Boolean",
      "value held= UniquePtr<Object>",
      "value next= Link<Part>",
      "header parts List<Link<Part>> list",
      "footer parts list",
      "value plain= Link<Part>",
      "header ranges List<Range> list",
      "footer ranges list",
      "value history= Link<ObjectHistory>",
      "value parent= Link<Object>",
      "footer Special",
      "end"};
  EXPECT_EQ(calls, expected);
}

// Fields whose reading fails, a type called Tool, and the three filter flags.
struct Flagged {
  // Each field but the last has its own number, so a value in the output shows which field it came
  // from.
  I32 open = 1;
  I32 secret = 2;
  I32 passing = 3;
  I32 hidden = 4;
  I32 broken = 5;
  I32 tool = 0;
  // Reports failure and leaves its argument alone. The field is then still written, with asterisks
  // in place of its value, so the 5 stored in "broken" never appears.
  Status readBroken(I32&) { return STATUS_FAILURE; }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Flagged>::get("Flagged", nullptr, [](Descriptor& d) {
      d.addField("open", VORN_FIELD_PLACE(Flagged, open));
      // The flags work in opposite ways: a confidential field is written only with a context, a
      // transient one only without, and a shadow field in neither case.
      d.addField("secret", VORN_FIELD_PLACE(Flagged, secret))->confidential = 1;
      d.addField("passing", VORN_FIELD_PLACE(Flagged, passing))->transient = 1;
      d.addField("hidden", VORN_FIELD_PLACE(Flagged, hidden))->shadow = 1;
      d.addField("broken", VORN_FIELD_PLACE(Flagged, broken))->setCustomGetter(&Flagged::readBroken);
      // The field is given a descriptor named Tool in place of the one for I32, and the filter
      // leaves the field out with and without a context. The static pointer creates the descriptor
      // once and keeps it, since the field goes on referring to it.
      static Descriptor* tool = new Descriptor(String("Tool"));
      d.addFieldOfType("tool", tool, static_cast<Integer>(offsetof(Flagged, tool)));
    });
  }
};

TEST(SerializerWalk, TheFieldFilterDependsOnTheContextAndAFailedReadIsSeventeenAsterisks) {
  Flagged flagged;
  Part frame("frame");
  Context context(&frame);
  const struct {
    Context* context;
    std::vector<std::string> values;
  } rows[] = {{nullptr, {"broken=*****************", "open=1", "passing=3"}},
              {&context, {"broken=*****************", "open=1", "secret=2"}}};
  for (const auto& row : rows) {
    Serializer serializer;
    std::vector<std::string> values;
    for (const std::string& call : recorded(serializer, Instance(&flagged, Flagged::getClassDescriptor()), row.context)) {
      // Cuts the name and value out of a recorded call: "value open=1 I32" gives "open=1". The
      // first six characters are "value ", and the next space ends the value, so this suits only
      // values without spaces.
      if (call.rfind("value ", 0) == 0) values.push_back(call.substr(6, call.find(' ', 6) - 6));
    }
    EXPECT_EQ(values, row.values);
  }
}

TEST(SerializerWalk, ANameIsWrittenRelativeToTheContextAndInFullWithoutOne) {
  Part frame("root");
  Context context(&frame);
  Mixed mixed;
  Serializer serializer;
  serializer.setFormat(Serializer::Format::TEXT);
  // The context stands for the object named "root". A name below it loses that prefix, the
  // object's own name becomes "/", and a name elsewhere is kept whole.
  const struct {
    const char* name;
    Context* context;
    const char* written;
  } rows[] = {{"root/a/b", &context, "reference=a/b"},
              {"root", &context, "reference=/"},
              {"elsewhere/x", &context, "reference=elsewhere/x"},
              {"root/a/b", nullptr, "reference=root/a/b"}};
  for (const auto& row : rows) {
    mixed.reference = Name(row.name);
    const std::string text = saved(serializer, Instance(&mixed, Mixed::getClassDescriptor()), row.context);
    // No line end is set, so the default WINDOWS applies. Matching from line end to line end makes
    // sure that "a/b" is the whole value and not the tail of a longer name.
    EXPECT_NE(text.find(std::string("\r\n  ") + row.written + "\r\n"), std::string::npos) << text;
  }
}

// ---- links ----

std::vector<std::string> topLevelObjects(const std::vector<std::string>& calls) {
  std::vector<std::string> names;
  // Counts the headers still open. A header met at depth 0 starts an object that stands on its own
  // in the document and is not nested in another.
  int depth = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string& call = calls[i];
    // Headers of lists and of inline objects count as well, so that each footer finds its match.
    // The space at the end of "linked " matters, because "linked-end " marks the closing call and
    // must not be taken for an opening one.
    if (call.rfind("header ", 0) == 0 || call.rfind("linked ", 0) == 0) {
      if (depth == 0 && i + 1 < calls.size()) {
        // The object's name is among its values.
        for (size_t k = i + 1; k < calls.size(); ++k) {
          // "value name=" has 11 characters and the type follows after a space, so "value name=top
          // Name" gives "top". Plain values come before nested members, so the first hit is the
          // object's own name. The search does not stop at the footer, so each object at this
          // level must have a name field.
          if (calls[k].rfind("value name=", 0) == 0) {
            names.push_back(calls[k].substr(11, calls[k].find(' ', 11) - 11));
            break;
          }
        }
      }
      ++depth;
    } else if (call.rfind("footer ", 0) == 0 || call.rfind("linked-end ", 0) == 0) {
      --depth;
    }
  }
  return names;
}

class LinkExport : public ::testing::Test {
 protected:
  LinkExport() : top("top"), a("a"), b("b"), c("c") {
    // The links cover the different cases: a is reached twice, through a field and the list, b
    // only through the link that is not expendable, and c only through the list.
    top.next = &a;
    top.plain = &b;
    top.parts.pushBackItem(Link<Part>(&a));
    top.parts.pushBackItem(Link<Part>(&c));
  }
  std::vector<std::string> save(Serializer::LinkedObjects::Type mode, Context* context = nullptr) {
    Serializer serializer;
    serializer.setLinkedObjects(mode);
    // Tests fill excludedObjects before they call save. Each call uses a new serializer, so
    // exclusions and the link mode are applied afresh every time.
    for (const Object* excluded : excludedObjects) serializer.addDontExportObject(excluded);
    return recorded(serializer, Instance(&top, top.getDescriptor()), context);
  }
  Part top, a, b, c;
  std::vector<const Object*> excludedObjects;
};

TEST_F(LinkExport, DontExportWritesNamesOnly) {
  const std::vector<std::string> calls = save(Serializer::LinkedObjects::DONT_EXPORT);
  EXPECT_EQ(topLevelObjects(calls), std::vector<std::string>{"top"});
  EXPECT_NE(std::find(calls.begin(), calls.end(), "value next=a Link<Part>"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "value plain=b Link<Part>"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "value item=c Link<Part> item"), calls.end());
}

TEST_F(LinkExport, TheExportListWritesEachTargetOfAnExpendableLinkOnceAfterTheTop) {
  // b is reached only through the link that is not expendable.
  EXPECT_EQ(topLevelObjects(save(Serializer::LinkedObjects::EXPORT_LIST)), (std::vector<std::string>{"top", "a", "c"}));
  // An object that is not persistent is not exported. The flag is cleared again below, so that the
  // next check shows the effect of the exclusion alone.
  c.notPersistent = 1;
  EXPECT_EQ(topLevelObjects(save(Serializer::LinkedObjects::EXPORT_LIST)), (std::vector<std::string>{"top", "a"}));
  c.notPersistent = 0;
  excludedObjects.push_back(&a);
  const std::vector<std::string> calls = save(Serializer::LinkedObjects::EXPORT_LIST);
  EXPECT_EQ(topLevelObjects(calls), (std::vector<std::string>{"top", "c"}));
  // An excluded object is still named.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "value next=a Link<Part>"), calls.end());
}

TEST_F(LinkExport, ATransientTargetThroughAContextIsNeitherNamedNorWrittenAndLeftOutOfLists) {
  Part frame("");
  Context context(&frame);
  a.transient = 1;
  const std::vector<std::string> calls = save(Serializer::LinkedObjects::EXPORT_LIST, &context);
  EXPECT_EQ(topLevelObjects(calls), (std::vector<std::string>{"top", "c"}));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "value next= Link<Part>"), calls.end());
  const std::vector<std::string> items = {"header parts List<Link<Part>> list", "value item=c Link<Part> item",
                                          "footer parts list"};
  // The search wants the three calls directly after one another. This shows that the transient
  // target leaves no item in the list, not even an empty one, while the field above is still
  // written with an empty value.
  EXPECT_NE(std::search(calls.begin(), calls.end(), items.begin(), items.end()), calls.end());
}

TEST_F(LinkExport, EmptyLinksInAListSavedThroughAContextAreLeftOutAndWrittenEmptyWithout) {
  top.parts.pushBackItem(Link<Part>());
  Part frame("");
  Context context(&frame);
  const std::vector<std::string> withContext = save(Serializer::LinkedObjects::DONT_EXPORT, &context);
  // A context makes the writer skip the empty item altogether. Without one the item is kept as an
  // empty value, so the list in the document has as many items as the one in memory.
  EXPECT_EQ(std::count(withContext.begin(), withContext.end(), "value item= Link<Part> item"), 0);
  const std::vector<std::string> without = save(Serializer::LinkedObjects::DONT_EXPORT);
  EXPECT_EQ(std::count(without.begin(), without.end(), "value item= Link<Part> item"), 1);
}

TEST_F(LinkExport, InlineExportWritesATargetAtItsFirstReferenceAndNamesItAfterwards) {
  const std::vector<std::string> calls = save(Serializer::LinkedObjects::EXPORT_INLINE);
  EXPECT_EQ(topLevelObjects(calls), std::vector<std::string>{"top"});
  // "next" is walked before "parts", so a is written at the field and only named in the list. c is
  // first met in the list and written there. b stays a name because its link is not expendable.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "linked next Part"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "value item=a Link<Part> item"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "linked item Part item"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "value plain=b Link<Part>"), calls.end());
  // An object that is not persistent is not written inline either, but it is still named at its
  // link.
  c.notPersistent = 1;
  const std::vector<std::string> named = save(Serializer::LinkedObjects::EXPORT_INLINE);
  EXPECT_NE(std::find(named.begin(), named.end(), "value item=c Link<Part> item"), named.end());
}

TEST(LinkExportOrder, TheExportListIsBreadthFirstAndEndsOnCycles) {
  Part top("top"), a("a"), b("b"), a1("a1"), b1("b1");
  top.parts.pushBackItem(Link<Part>(&a));
  top.parts.pushBackItem(Link<Part>(&b));
  a.next = &a1;
  b.next = &b1;
  // The two cycles would never end if targets were not remembered, the top object included. The
  // expected order takes both objects linked from the top before what these link to; going depth
  // first would put a1 before b.
  a1.next = &top;  // back to the start
  b1.next = &b1;   // to itself
  Serializer serializer;
  EXPECT_EQ(topLevelObjects(recorded(serializer, Instance(&top, top.getDescriptor()))),
            (std::vector<std::string>{"top", "a", "b", "a1", "b1"}));
}

TEST(LinkExportOrder, MoreThanAThousandPendingExportsAreAllWritten) {
  Part top("top");
  // The links refer to the objects by address. Holding each one through a unique_ptr keeps its
  // address the same when the vector grows.
  std::vector<std::unique_ptr<Part>> targets;
  for (int i = 0; i < 1500; ++i) {
    targets.push_back(std::make_unique<Part>(("t" + std::to_string(i)).c_str()));
    top.parts.pushBackItem(Link<Part>(targets.back().get()));
  }
  Serializer serializer;
  const std::vector<std::string> names = topLevelObjects(recorded(serializer, Instance(&top, top.getDescriptor())));
  // The 1500 targets and the top object make 1501 names. Target number i stands at index i + 1, so
  // checking the first and the last shows that the order held as well as the count.
  ASSERT_EQ(names.size(), 1501u);
  EXPECT_EQ(names[1], "t0");
  EXPECT_EQ(names[1500], "t1499");
}

// ---- polymorphic members ----

TEST(SerializerPolymorphic, AHeldObjectIsWrittenByItsOwnTypeAndAnEmptyOneAsAnEmptyValue) {
  Part top("top");
  Serializer serializer;
  serializer.setLinkedObjects(Serializer::LinkedObjects::DONT_EXPORT);
  std::vector<std::string> calls = recorded(serializer, Instance(&top, top.getDescriptor()));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "value held= UniquePtr<Object>"), calls.end());
  // The member is declared to hold an Object but is written as Special, with the fields of that
  // type. It is owned and not linked, so it is written in full even though the link mode is
  // DONT_EXPORT.
  top.held.reset(new Special("inner"));
  calls = recorded(serializer, Instance(&top, top.getDescriptor()));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "linked held Special"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "value name=inner Name"), calls.end());
}

TEST(SerializerPolymorphic, ItemsOfAListAreNamedByTheListsTypeAndAnEmptyItemIsAnEmptyValue) {
  Shelf shelf;
  // The second place stays empty on purpose, to show that it still gives an item in the output.
  shelf.items[0].reset(new Part("first"));
  Serializer serializer;
  serializer.setLinkedObjects(Serializer::LinkedObjects::DONT_EXPORT);
  const std::vector<std::string> calls = recorded(serializer, Instance(&shelf, ShelfDescriptor::get()));
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[1], "header Shelf Shelf list");
  EXPECT_EQ(calls[2], "linked Shelf Part item");
  // The number of calls for the first item depends on the fields of Part, so the test looks for
  // its end and checks the two calls after it: the empty second item and the footer of the list.
  const auto itemEnd = std::find(calls.begin(), calls.end(), "linked-end Shelf item");
  ASSERT_NE(itemEnd, calls.end());
  EXPECT_EQ(*(itemEnd + 1), "value Shelf= UniquePtr<Object> item");
  EXPECT_EQ(*(itemEnd + 2), "footer Shelf list");
}

// ---- failures ----

TEST(SerializerFailures, ANullEncoderMatlabThroughAStreamAndARefusingStreamFail) {
  const Block block = Block::example();
  Serializer serializer;
  // The cast picks the overload that takes an encoder. A bare nullptr would fit the one for a
  // stream just as well and would not compile.
  EXPECT_EQ(serializer.save(blockInstance(block), static_cast<Encoder*>(nullptr), nullptr), STATUS_FAILURE);
  String out;
  StringStream stream(&out, 64);
  serializer.setFormat(Serializer::Format::MATLAB);
  EXPECT_EQ(serializer.save(blockInstance(block), &stream, nullptr), STATUS_FAILURE);
  // The format is refused before anything is written, so the text behind the stream stays empty.
  EXPECT_TRUE(out.isEmpty());
  for (Serializer::Format::Type format : {Serializer::Format::TEXT, Serializer::Format::JSON}) {
    Serializer refused;
    refused.setFormat(format);
    RefusingStream nowhere;
    EXPECT_EQ(refused.save(blockInstance(block), &nowhere, nullptr), STATUS_FAILURE);
  }
  Serializer toFile;
  // The folder does not exist, so the file cannot be created, and save reports this in its status.
  EXPECT_EQ(toFile.save(blockInstance(block), Path("/nonexistent-folder/x.json"), nullptr), STATUS_FAILURE);
}

TEST(SerializerFailures, ATransientTopObjectThroughAContextGivesAnEndedEmptyDocument) {
  Part top("top");
  top.transient = 1;
  Part frame("");
  Context context(&frame);
  Serializer serializer;
  serializer.setIndentation(Serializer::Indentation::NONE);
  // Starts as a failure, so that the success checked below must come from save.
  Status status = STATUS_FAILURE;
  // A context keeps the transient object out, yet the frame is still opened and closed. The result
  // is valid JSON with an empty document object, and save counts it as a success.
  EXPECT_EQ(saved(serializer, Instance(&top, top.getDescriptor()), &context, &status), "[  {\"version\":1},  {  }]");
  EXPECT_EQ(status, STATUS_SUCCESS);
}

// ---- JSON format versions ----

TEST(JsonFileFormat, TheDecoderVersionIsOneUnlessForced) {
  EXPECT_EQ(JsonFileFormat::getDecoderVersionToUse(), JsonFileFormat::V1);
  JsonFileFormat::forceDecoderVersion(JsonFileFormat::V0);
  EXPECT_EQ(JsonFileFormat::getDecoderVersionToUse(), JsonFileFormat::V0);
  // A forced version stays in force until the next call, so V1 is put back here. Otherwise tests
  // that run later would read their documents as version 0.
  JsonFileFormat::forceDecoderVersion(JsonFileFormat::V1);
  EXPECT_EQ(JsonFileFormat::getDecoderVersionToUse(), JsonFileFormat::V1);
}

TEST(JsonFileFormat, AThreadsEncoderVersionIsItsOwn) {
  // Both variables start with the opposite of what is expected, so the checks pass only if the
  // thread really wrote them.
  JsonFileFormat::Version seen = JsonFileFormat::V1;
  JsonFileFormat::Version before = JsonFileFormat::V0;
  std::thread other([&] {
    before = JsonFileFormat::getThreadEncoderVersionToUse();
    JsonFileFormat::forceThreadEncoderVersion(JsonFileFormat::V0);
    seen = JsonFileFormat::getThreadEncoderVersionToUse();
  });
  other.join();
  EXPECT_EQ(before, JsonFileFormat::V1);
  EXPECT_EQ(seen, JsonFileFormat::V0);
  // Version zero was stored on the other thread alone, so this thread must still see its default.
  EXPECT_EQ(JsonFileFormat::getThreadEncoderVersionToUse(), JsonFileFormat::V1);
}

// ---- the descriptors' text of a reflected value ----

TEST(InstanceJson, AReflectedValueAsTextIsOneLineOfJsonWithTheHeaderByTheThreadsVersion) {
  const Block block = Block::example();
  // The text is not empty beforehand, to show that get replaces what it finds and does not append
  // to it.
  String text("earlier");
  ASSERT_EQ(Block::getClassDescriptor()->get(blockInstance(block), Instance(&text, DescriptorHelper<String>::getDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(toStd(text), "[  {\"version\":1},  {\"Block\":{\"count\":3,\"range\":{\"low\":0},\"values\":[1,2]}  }]");
  std::string onOther;
  std::thread other([&] {
    // The version is stored before get is called on the same thread, and get picks it up without a
    // parameter. The document then has no version element and no frame. The join below comes
    // before onOther is read.
    JsonFileFormat::forceThreadEncoderVersion(JsonFileFormat::V0);
    String bare;
    EXPECT_EQ(Block::getClassDescriptor()->get(blockInstance(block), Instance(&bare, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
    onOther = toStd(bare);
  });
  other.join();
  EXPECT_EQ(onOther, "{\"Block\":{\"count\":3,\"range\":{\"low\":0},\"values\":[1,2]}}");
}

}  // namespace
