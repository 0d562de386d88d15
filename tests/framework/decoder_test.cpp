// The decoders: the parse framework and its failures, the nesting contract, the text, JSON and
// tiny binary readers' behaviour on their formats' cases, the choice by format name, round trips
// of everything the serializer writes, and malformed input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/serialization/JsonDecoder.h"
#include "framework/serialization/TextDecoder.h"
#include "framework/serialization/TinyBinary.h"
#include "tests/framework/recording_translator.h"
#include "tests/framework/serialization_fixtures.h"
#include "tests/support/test_support.h"

using namespace VornTest;

namespace {

using Events = std::vector<std::string>;

// The outcome of one parse, copied out of the translator so that a test can still compare it after
// the translator and the stream are gone.
struct Decoded {
  Status status;
  Events events;
  bool contractBroken;
};

// A failAt of 0 makes the translator refuse the first event and 1 the second, while the default of
// -1 refuses none. The refused event is still recorded: with failAt 0 a document that opens Block
// leaves exactly "begin Block" in the events.
Decoded decode(const char* format, const std::string& bytes, bool recurse, int failAt = -1) {
  RecordingTranslator translator(recurse);
  translator.failAt(failAt);
  // The length is passed explicitly because tiny binary documents contain zero bytes, such as the
  // high byte of every short length prefix. Built from the pointer alone, the text would end at
  // the first of them.
  const String text(bytes.data(), static_cast<int>(bytes.size()));
  StringStream stream(&text);
  const Status status = Decoder::parse<StreamProvider*>(&stream, &translator, String(format));
  return Decoded{status, translator.events, translator.contractBroken};
}

// A stream that hands out at most `piece` bytes per read, as a socket does.
class PieceStream : public StreamProvider {
 public:
  // Keeps its own copy of the bytes, so the caller's string need not outlive it. The piece must be
  // positive: with 0 every read would return 0, just as at the end of the data.
  PieceStream(const std::string& bytes, int piece) : mBytes(bytes), mPiece(piece) {}
  int read(void* buffer, int size) override {
    // The smallest of the room offered, the piece and what is left. Ten bytes in pieces of 3, read
    // into a large buffer, come as 3, 3, 3, 1 and then 0 on each further read.
    const int n = std::min({size, mPiece, static_cast<int>(mBytes.size() - mAt)});
    std::memcpy(buffer, mBytes.data() + mAt, static_cast<size_t>(n));
    mAt += static_cast<size_t>(n);
    return n;
  }
  int write(const void*, int) override { return -1; }

 private:
  std::string mBytes;
  int mPiece;
  size_t mAt = 0;
};

// The same as decode(), but through a PieceStream, with a translator that always recurses and
// refuses nothing.
Decoded decodeInPieces(const char* format, const std::string& bytes, int piece) {
  RecordingTranslator translator(true);
  PieceStream stream(bytes, piece);
  const Status status = Decoder::parse<StreamProvider*>(&stream, &translator, String(format));
  return Decoded{status, translator.events, translator.contractBroken};
}

// Events of a document, checked to be the same whether the translator recurses or not.
Events events(const char* format, const std::string& bytes, Status expected = STATUS_SUCCESS) {
  // Each document is parsed twice, each time with a fresh stream and translator. The checks are
  // EXPECTs, so the events come back even after a mismatch and the caller's own comparison still
  // runs; the document is printed with every failure.
  const Decoded recursing = decode(format, bytes, true);
  const Decoded flat = decode(format, bytes, false);
  EXPECT_EQ(recursing.status, expected) << bytes;
  EXPECT_EQ(flat.status, expected) << bytes;
  EXPECT_FALSE(recursing.contractBroken) << bytes;
  EXPECT_EQ(recursing.events, flat.events) << bytes;
  return recursing.events;
}

// The header line is needed because the text reader drops the first line unread: without it, the
// first line of the body would vanish.
std::string textDocument(const std::string& body) { return "VORN-1.0 Object\n" + body; }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text. Replacing "\n" by "\r\n" in "a\nb" finds the line
  // end at 1 and resumes at 3; resuming at 2 would find the new "\n" again and never finish. The
  // text searched for must not be empty.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The expressions of the failure reports logged, in order.
std::vector<std::string> reportedExpressions(const LogCapture& log) {
  // Only lines that start with "Check failed" and hold both markers count; others are passed over.
  // The expression lies between the markers, and the 3 skips the first one: "Check failed (x): a
  // == b, function f" gives "a == b".
  std::vector<std::string> expressions;
  for (const std::string& line : log.texts()) {
    const size_t start = line.find("): ");
    const size_t end = line.find(", function ");
    if (line.rfind("Check failed", 0) == 0 && start != std::string::npos && end != std::string::npos) {
      expressions.push_back(line.substr(start + 3, end - start - 3));
    }
  }
  return expressions;
}

// The events the decoders must deliver for what the serializer writes through an encoder.
class EventEncoder : public Encoder {
 public:
  // The base class gets a null stream because the overrides put everything into the caller's
  // vector instead. That vector is not owned and must live until the save is over.
  explicit EventEncoder(Events* out)
      : Encoder(static_cast<StreamProvider*>(nullptr), Serializer::Indentation::FULL, Serializer::NewLine::LINUX),
        mOut(out) {}
  // The document's start and end add nothing, since a translator sees no event for a header. The
  // closing "completed" comes from the parse, so the caller appends it to the expected events.
  bool writeStartDocument(const Instance&, const String&) override { return true; }
  void writeEndDocument() override {}
  void writeObjectHeader(const String& name, const Descriptor*, bool, bool) override {
    mOut->push_back("begin " + toStd(name));
  }
  void writeObjectFooter(const String&, const Descriptor*, bool, bool) override { mOut->push_back("end"); }
  // A list item has no name of its own in the events: the value "a" gives "item a" in a list, but
  // "value x=a" as the field x.
  void writeFieldValue(const String& name, const String& value, const Descriptor*, bool isListItem) override {
    mOut->push_back(isListItem ? "item " + toStd(value) : "value " + toStd(name) + "=" + toStd(value));
  }
  // A linked object in a field opens two structures, the link's name and then the object's type,
  // as in "begin next", "begin Part". In a list there is no link name, so only the type is opened.
  // The footer must close the same number, two or one, or the events no longer balance.
  void writeLinkedObjectHeader(const String& name, const Descriptor* type, bool isListItem) override {
    if (!isListItem) mOut->push_back("begin " + toStd(name));
    mOut->push_back("begin " + toStd(SerializationInternal::typeName(type)));
  }
  void writeLinkedObjectFooter(const String&, const Descriptor*, bool isListItem) override {
    mOut->push_back("end");
    if (!isListItem) mOut->push_back("end");
  }
  Status close() override { return STATUS_SUCCESS; }

 private:
  Events* mOut;
};

// ---- the framework ----

TEST(DecoderFramework, AMissingFileNoTranslatorOrNoStreamFailBeforeAnyEvent) {
  RecordingTranslator translator;
  TextDecoder text(&translator);
  EXPECT_EQ(text.parse(Path("/nonexistent/vorn/decoder/input.txt")), STATUS_FAILURE);
  JsonDecoder json(&translator);
  // The cast chooses the stream overload of parse, which also takes a path or a context.
  EXPECT_EQ(json.parse(static_cast<StreamProvider*>(nullptr)), STATUS_FAILURE);
  EXPECT_EQ(translator.beginCalls, 0);

  const String document("{\"Block\":{}}");
  StringStream stream(&document);
  // From here on the stream is valid and holds a sound document, so the missing translator is the
  // only reason left to fail, once through a decoder object and once through the choice by format
  // name.
  JsonDecoder unbound(nullptr);
  EXPECT_EQ(unbound.parse(&stream), STATUS_FAILURE);
  EXPECT_EQ(Decoder::parse<StringStream*>(&stream, nullptr, String("text")), STATUS_FAILURE);
}

TEST(DecoderFramework, EmptyInputGivesTheContextAndTheCompletionOnly) {
  for (const char* format : {"text", "json", "tiny_bin"}) {
    RecordingTranslator translator;
    const String empty;
    StringStream stream(&empty);
    EXPECT_EQ(Decoder::parse<StreamProvider*>(&stream, &translator, String(format)), STATUS_SUCCESS) << format;
    EXPECT_EQ(translator.beginCalls, 1) << format;
    EXPECT_EQ(translator.events, Events{"completed"}) << format;
  }
  // A text document of nothing but its header line behaves like one with no bytes at all.
  EXPECT_EQ(events("text", textDocument("")), Events{"completed"});
}

// The reports run from the innermost check outwards, one for each level the failure passes
// through. The tiny binary row has one fewer because no bracket step lies between the structure
// and the parse loop. Its document needs the explicit size of 9, one tag, two length bytes, five
// letters and the end tag, as it contains a zero byte.
TEST(DecoderFramework, ARefusedStructureFailsTheParseWithItsReportLinesAndNoCompletion) {
  const struct {
    const char* format;
    std::string document;
    std::vector<std::string> expressions;
  } rows[] = {
      {"text",
       textDocument("Block {\n}\n"),
       {"translator->onStructureBegin(context, name)", "onBracketOpen(context, continueParse, false)",
        "continueParse(context, finished)"}},
      {"json",
       "{\"Block\":{}}",
       {"translator->onStructureBegin(context, name)", "onBracketOpen(context, continueParse)",
        "continueParse(context, finished)"}},
      {"tiny_bin",
       std::string("{\x05\0Block}", 9),
       {"translator->onStructureBegin(context, name)", "continueParse(context, finished)"}},
  };
  for (const auto& row : rows) {
    // A new capture for each row, so that the reports of one format are not counted with those of
    // the next.
    LogCapture log;
    const Decoded decoded = decode(row.format, row.document, true, 0);
    EXPECT_EQ(decoded.status, STATUS_FAILURE) << row.format;
    EXPECT_EQ(decoded.events, Events{"begin Block"}) << row.format;
    EXPECT_EQ(reportedExpressions(log), row.expressions) << row.format;
  }
}

// The context is bound to the text decoder but handed to the JSON one. Both share one translator,
// so its empty event list shows that neither of them delivered anything.
TEST(DecoderFramework, AContextOfAnotherDecoderIsRefused) {
  RecordingTranslator translator;
  JsonDecoder one(&translator);
  TextDecoder other(&translator);
  DecoderContext context(&other, nullptr);
  EXPECT_EQ(one.parse(context), STATUS_FAILURE);
  EXPECT_TRUE(translator.events.empty());
}

TEST(DecoderFramework, AFileIsReadThroughAFileStream) {
  TempDir dir;
  const std::string path = dir.path() + "/block.json";
  {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("{\"Block\":{\"count\":3}}", file);
    // The file has to be closed before the decoder opens it by its path, as the text may sit in
    // the stdio buffer until then.
    std::fclose(file);
  }
  RecordingTranslator translator;
  JsonDecoder decoder(&translator);
  EXPECT_EQ(decoder.parse(Path(path.c_str())), STATUS_SUCCESS);
  EXPECT_EQ(translator.events, (Events{"begin Block", "value count=3", "end", "completed"}));
}

// ---- the text reader ----

TEST(TextDecoding, EveryLineFormGivesItsEventsWithEitherLineEnd) {
  // Rows that are easy to break: with two equal signs the text between them is dropped, so
  // "name=a=b" gives b. Blanks before a "//" note go with it, while a single "/" stays. An empty
  // line inside a list is an empty item. An escape that is unknown or cut short, such as "\x2", is
  // kept as written.
  const struct {
    std::string body;
    Events events;
  } rows[] = {
      {"", {}},
      {"name=value\n", {"value name=value"}},
      {"name=\n", {"value name="}},
      {"a b = c d\n", {"value a b=c d"}},
      {"name=a=b\n", {"value name=b"}},
      {"name=value // note\n", {"value name=value"}},
      {"// a { b = c }\n", {}},
      {"\x05 a { b = c }\n", {}},
      {"L {\n1\n2\n}\n", {"begin L", "item 1", "item 2", "end"}},
      {"L {\na\n\nb\n}\n", {"begin L", "item a", "item ", "item b", "end"}},
      {"v=a\\x7Bb\n", {"value v=a{b"}},
      {"v=a\\x7bb\n", {"value v=a{b"}},
      {"n\\x3Dm=1\n", {"value n=m=1"}},
      {"v=a\\qb\n", {"value v=a\\qb"}},
      {"v=a\\\n", {"value v=a\\"}},
      {"v=a/b\n", {"value v=a/b"}},
      {"v=a/\n", {"value v=a/"}},
      {"v=\\x2\n", {"value v=\\x2"}},
      {"owner=Type {\nx=1\n}\n", {"begin owner", "begin Type", "value x=1", "end", "end"}},
      {"owner=Type {\nx=1\ninner=Sub {\ny=2\n}\n}\nz=3\n",
       {"begin owner", "begin Type", "value x=1", "begin inner", "begin Sub", "value y=2", "end", "end", "end", "end",
        "value z=3"}},
      {"L {\nT {\nx=1\n}\n}\n", {"begin L", "begin T", "value x=1", "end", "end"}},
      // A text still pending at the end is not delivered; a missing "}" is accepted.
      {"L {\n1\n", {"begin L"}},
      {"}\nx=1\n", {"end", "value x=1"}},
  };
  // Each row is parsed four times: with both line ends, and for each of them with a recursing and
  // a flat translator. The expected events are the same, so a "\r" must never end up in a name or
  // a value.
  for (const auto& row : rows) {
    Events expected = row.events;
    expected.push_back("completed");
    EXPECT_EQ(events("text", textDocument(row.body)), expected) << row.body;
    EXPECT_EQ(events("text", textDocument(replaced(row.body, "\n", "\r\n"))), expected) << row.body;
  }
}

TEST(TextDecoding, ABracketOrAnEqualSignWithoutANameFailsTheParse) {
  for (const char* body : {"{\n", "=x\n", "L {\n= 1\n}\n"}) {
    LogCapture log;
    EXPECT_EQ(decode("text", textDocument(body), true).status, STATUS_FAILURE) << body;
    // Only the last report is compared, the one from the outermost level.
    EXPECT_EQ(reportedExpressions(log).back(), "continueParse(context, finished)") << body;
  }
}

TEST(TextDecoding, TheFirstLineIsSkippedWhateverItHolds) {
  EXPECT_EQ(events("text", "x=1\ny=2\n"), (Events{"value y=2", "completed"}));
  // The bracket on the skipped line opens nothing, so the one "}" closes L and no further "end"
  // follows.
  EXPECT_EQ(events("text", "anything { at all\nL {\n}\n"), (Events{"begin L", "end", "completed"}));
}

// ---- the JSON reader ----

class JsonDecoding : public ::testing::Test {
 protected:
  // The forced version is static and outlasts a test. Restoring V1 in the destructor happens even
  // when an assertion ends the test early; otherwise the tests after it would run with V0, which
  // refuses documents with a version header.
  ~JsonDecoding() override { JsonFileFormat::forceDecoderVersion(JsonFileFormat::V1); }
  // The versioned form is an array of a header object and the body's object; the other form is the
  // bare object. With V1 in force the reader accepts both, which the member tests rely on.
  static std::string v1(const std::string& body) { return "[{\"version\":1},{" + body + "}]"; }
  static std::string v0(const std::string& body) { return "{" + body + "}"; }
};

TEST_F(JsonDecoding, EveryMemberFormGivesItsEventsInBothVersions) {
  // Blanks outside quotes are dropped even within a value, so x y without quotes gives "xy", while
  // "x y" in quotes keeps its blank. Inside quotes a raw line break and all brackets, colons and
  // commas are plain text.
  const struct {
    std::string body;
    Events events;
  } rows[] = {
      {"\"Block\":{\"count\":3}", {"begin Block", "value count=3", "end"}},
      {"\"B\":{\"a\":\"\"}", {"begin B", "value a=", "end"}},
      {"\"B\":{\"a\":\"x y\"}", {"begin B", "value a=x y", "end"}},
      {"\"B\":{\"a\":x y}", {"begin B", "value a=xy", "end"}},
      {"\"B\":{\"a\":\"l\\nm\"}", {"begin B", "value a=l\nm", "end"}},
      {"\"B\":{\"a\":\"\\b\\f\\r\\t\\\"\\\\\\/\"}", {"begin B", "value a=\b\f\r\t\"\\/", "end"}},
      {"\"B\":{\"a\":\"raw\nline\"}", {"begin B", "value a=raw\nline", "end"}},
      {"\"B\":{\"a\":\"{:,[]}\"}", {"begin B", "value a={:,[]}", "end"}},
      {"\"B\":{\"values\":[1,2]}", {"begin B", "begin values", "item 1", "item 2", "end", "end"}},
      {"\"B\":{\"values\":[\"\",\"\"]}", {"begin B", "begin values", "item ", "item ", "end", "end"}},
      {"\"B\":{\"values\":[]}", {"begin B", "begin values", "end", "end"}},
      {"\"B\":{\"items\":[{\"item\":{\"x\":1}},{\"item\":{\"x\":2}}]}",
       {"begin B", "begin items", "begin item", "value x=1", "end", "begin item", "value x=2", "end", "end", "end"}},
      {"\"B\":{\"x\":1}", {"begin B", "value x=1", "end"}},
      {" \r\n\t\"B\" : \r\n { \"x\" :\t1 , \"y\" : \"2\" } ", {"begin B", "value x=1", "value y=2", "end"}},
      {"\"A\":{},\"B\":{}", {"begin A", "end", "begin B", "end"}},
  };
  for (const auto& row : rows) {
    Events expected = row.events;
    expected.push_back("completed");
    EXPECT_EQ(events("json", v1(row.body)), expected) << row.body;
    EXPECT_EQ(events("json", v0(row.body)), expected) << row.body;
  }
}

TEST_F(JsonDecoding, UnicodeEscapesGiveTheByteUpTo0xFFAndAQuestionMarkAbove) {
  const struct {
    const char* value;
    const char* text;
  } rows[] = {
      {"\\u0041", "A"},         {"\\u00e9", "\xE9"},        {"\\u20AC!", "?!"},
      {"\\uD83D\\uDE00x", "?x"}, {"\\uDE00", "?"},          {"\\u12", "u12"},
      {"\\u12g", "u12g"},       {"a\\u0022b", "a\"b"},
  };
  for (const auto& row : rows) {
    const Events decoded = events("json", v0("\"B\":{\"a\":\"" + std::string(row.value) + "\"}"));
    // The four are "begin B", the value, "end" and "completed". The ASSERT also guards the index
    // on the next line.
    ASSERT_EQ(decoded.size(), 4u) << row.value;
    EXPECT_EQ(decoded[1], "value a=" + std::string(row.text)) << row.value;
  }
}

TEST_F(JsonDecoding, TheHeaderMustBeExactlyVersionOne) {
  // The version may be quoted or not, but another number or another key fails the parse.
  EXPECT_EQ(events("json", "[{\"version\":\"1\"},{\"B\":{}}]"), (Events{"begin B", "end", "completed"}));
  for (const char* header : {"{\"version\":2}", "{\"release\":1}"}) {
    EXPECT_EQ(decode("json", "[" + std::string(header) + ",{\"B\":{}}]", true).status, STATUS_FAILURE) << header;
  }
  // With V0 forced the versioned form is refused before any event, while the bare object still
  // parses.
  JsonFileFormat::forceDecoderVersion(JsonFileFormat::V0);
  const Decoded refused = decode("json", v1("\"B\":{}"), true);
  EXPECT_EQ(refused.status, STATUS_FAILURE);
  EXPECT_TRUE(refused.events.empty());
  EXPECT_EQ(events("json", v0("\"B\":{}")), (Events{"begin B", "end", "completed"}));
}

TEST_F(JsonDecoding, MalformedMembersFailTheParse) {
  for (const char* document : {"x{}", "{\"B\":{\"a\"}}", "{\"B\":{[1]}}", "{\"B\":{{}}}", "{[1]}", "]"}) {
    EXPECT_EQ(decode("json", document, true).status, STATUS_FAILURE) << document;
  }
}

TEST_F(JsonDecoding, ABackslashOutsideQuotesFailsWithoutAReportOfItsOwn) {
  LogCapture log;
  EXPECT_EQ(decode("json", "{\"B\":{\"a\":\\n}}", false).status, STATUS_FAILURE);
  // The whole list is compared, so the single entry proves that no inner level reported the
  // backslash.
  EXPECT_EQ(reportedExpressions(log), std::vector<std::string>{"continueParse(context, finished)"});
}

// Events delivered before the cut may remain, so the list need not be empty; it just must not end
// with "completed". In the last document the body's object is whole and only the array's "]" is
// missing, and that fails as well.
TEST_F(JsonDecoding, ATextCutInsideAStructureOrAQuotedTextFailsWithoutCompletion) {
  for (const char* document : {"{\"B\":{\"x\":1", "{\"B\":{\"x\":1}", "{\"B\":{\"on\":", "{\"B\":{\"a\":\"abc",
                               "{\"B\":{\"values\":[1,2", "[{\"version\":1},{\"B\":{}}"}) {
    for (bool recurse : {true, false}) {
      const Decoded decoded = decode("json", document, recurse);
      EXPECT_EQ(decoded.status, STATUS_FAILURE) << document;
      EXPECT_TRUE(decoded.events.empty() || decoded.events.back() != "completed") << document;
    }
  }
  // Complete documents, trailing blanks or brackets inside quotes, still end with their completion.
  EXPECT_EQ(events("json", "{\"B\":{\"x\":1}} \n"), (Events{"begin B", "value x=1", "end", "completed"}));
  // The brackets inside the quotes must not count towards the nesting, or this document would look
  // cut.
  EXPECT_EQ(events("json", "{\"B\":{\"a\":\"{[\"}}"), (Events{"begin B", "value a={[", "end", "completed"}));
}

// ---- the choice by format name ----

TEST(DecoderDispatch, OnlyTextJsonAndTinyBinaryNamesParseAStream) {
  const struct {
    const char* format;
    std::string document;
  } parsed[] = {{"text", textDocument("B {\n}\n")}, {"json", "{\"B\":{}}"}, {"tiny_bin", std::string("{\x01\0B}", 5)}};
  for (const auto& row : parsed) {
    EXPECT_EQ(events(row.format, row.document), (Events{"begin B", "end", "completed"})) << row.format;
  }
  // The name must match exactly: "JSON" and "text " with its blank are refused. So is
  // "json_noversion", since documents without a version are read under the name "json". With
  // beginCalls at 0 the refusal comes before the translator is touched.
  for (const char* format : {"xml", "html", "json_noversion", "", "mat", "JSON", "text "}) {
    RecordingTranslator translator;
    const String document("{\"B\":{}}");
    StringStream stream(&document);
    EXPECT_EQ(Decoder::parse<StringStream*>(&stream, &translator, String(format)), STATUS_FAILURE) << format;
    EXPECT_EQ(translator.beginCalls, 0) << format;
    EXPECT_TRUE(translator.events.empty()) << format;
  }
}

// ---- tiny binary ----

// Named apart from the other suites' points: one process registers each name once.
struct TinyPoint {
  I32 x = 0;
  I32 y = 0;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<TinyPoint>::get("TinyPoint", nullptr, [](Descriptor& d) {
      // The byte comparison below expects x ahead of y.
      d.addField("x", VORN_FIELD_PLACE(TinyPoint, x));
      d.addField("y", VORN_FIELD_PLACE(TinyPoint, y));
    });
  }
};

struct Names {
  List<String> names;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Names>::get("Names", nullptr,
                                       [](Descriptor& d) { d.addField("names", VORN_FIELD_PLACE(Names, names)); });
  }
};

// Saves in the tiny binary format. The status is optional and is wanted only by tests that expect
// a save to fail or look at its result.
std::string tinyBytes(const Instance& instance, Serializer::LinkedObjects::Type links = Serializer::LinkedObjects::DONT_EXPORT,
                      Status* status = nullptr) {
  Serializer serializer;
  serializer.setFormat(Serializer::Format::TINY_BINARY);
  serializer.setLinkedObjects(links);
  return saved(serializer, instance, nullptr, status);
}

// Builds a text as the format stores it, with two length bytes, low byte first, and no terminator:
// 9 letters are preceded by 09 00, and 300 by 2C 01. It holds for at most 65535 bytes, as higher
// bits of the length are lost.
std::string text16(const std::string& text) {
  std::string bytes;
  bytes += static_cast<char>(text.size() & 0xFF);
  bytes += static_cast<char>(text.size() >> 8);
  return bytes + text;
}

// "{" and a name open a structure, "N" carries a name and a value, "U" a value alone, and "}" has
// no text. An empty item is still written, as "U" with a length of zero. The final "}}" closes
// first the list and then the object.
TEST(TinyBinary, TokensAreTagsWithLittleEndianLengthPrefixedTexts) {
  TinyPoint point;
  point.x = 1;
  point.y = 2;
  EXPECT_EQ(tinyBytes(Instance(&point, TinyPoint::getClassDescriptor())),
            "{" + text16("TinyPoint") + "N" + text16("x") + text16("1") + "N" + text16("y") + text16("2") + "}");

  Names names;
  names.names.pushBackItem(String("a"));
  names.names.pushBackItem(String(""));
  EXPECT_EQ(tinyBytes(Instance(&names, Names::getClassDescriptor())),
            "{" + text16("Names") + "{" + text16("names") + "U" + text16("a") + "U" + text16("") + "}}");
}

TEST(TinyBinary, AnInlineLinkedObjectIsItsLinkAndItsTypeOrOnlyItsTypeInAList) {
  Part top("top");
  Part target("target");
  top.next = &target;
  Part other("other");
  other.parts.pushBackItem(Link<Part>(&target));
  const Events inField = events("tiny_bin", tinyBytes(Instance(&top, top.getDescriptor()),
                                                      Serializer::LinkedObjects::EXPORT_INLINE));
  // The link is looked up by its event because other fields of the part may come before it. The
  // type must then follow directly.
  const std::vector<std::string>::const_iterator link = std::find(inField.begin(), inField.end(), "begin next");
  ASSERT_NE(link, inField.end());
  EXPECT_EQ(*(link + 1), "begin Part");
  const Events inList = events("tiny_bin", tinyBytes(Instance(&other, other.getDescriptor()),
                                                     Serializer::LinkedObjects::EXPORT_INLINE));
  const std::vector<std::string>::const_iterator list = std::find(inList.begin(), inList.end(), "begin parts");
  ASSERT_NE(list, inList.end());
  EXPECT_EQ(*(list + 1), "begin Part");
  // The target's label directly after its type shows that the list adds no structure for the link
  // between them.
  EXPECT_EQ(*(list + 2), "value label=");
}

TEST(TinyBinary, StrayBytesAreSkippedAndATopLevelEndDoesNotEndTheParse) {
  // The bytes 01 and FF are no tags and are passed over. The first "}" ends A; the second has
  // nothing to close but is still delivered as "end", and the reader goes on to B.
  const std::string document = "\x01{" + text16("A") + "\xFF" + "U" + text16("v") + "}}" + "{" + text16("B") + "}";
  EXPECT_EQ(events("tiny_bin", document), (Events{"begin A", "item v", "end", "end", "begin B", "end", "completed"}));
}

TEST(TinyBinary, ACutTokenOrARefusedEventEndsTheParseWithAFailure) {
  const std::string whole = "{" + text16("A") + "N" + text16("x") + text16("1") + "}";
  // The document has 12 bytes: "{" at 0, A's text at 1 to 3, "N" at 4, x at 5 to 7, 1 at 8 to 10
  // and "}" at 11. The cuts fall inside a length (2, 9), between a length and its letters (3, 7,
  // 10) or right after a tag (5). Lengths 4 and 11 are left out, as they end between two tokens.
  for (size_t cut : {2u, 3u, 5u, 7u, 9u, 10u}) {
    LogCapture log;
    const Decoded decoded = decode("tiny_bin", whole.substr(0, cut), true);
    EXPECT_EQ(decoded.status, STATUS_FAILURE) << cut;
    EXPECT_TRUE(std::find(decoded.events.begin(), decoded.events.end(), "completed") == decoded.events.end());
  }
  // The refused structure's value never reaches the enclosing structure.
  const std::string nested = "{" + text16("A") + "{" + text16("B") + "N" + text16("x") + text16("1") + "}}";
  // The second event, B's begin, is refused. With a flat translator, x=1 would show up among A's
  // events if the reader went on after the refusal.
  const Decoded refused = decode("tiny_bin", nested, false, 1);
  EXPECT_EQ(refused.status, STATUS_FAILURE);
  EXPECT_EQ(refused.events, (Events{"begin A", "begin B"}));
}

TEST(TinyBinary, ATextLongerThanSixteenBitsFailsTheSave) {
  Mixed mixed;
  // One text lies beyond the two length bytes and the other, 65535, is the largest that fits. Cut
  // to 16 bits, 70000 would become 4464, and a reader would take the remaining letters for tokens,
  // so the save has to fail instead.
  mixed.text = String(std::string(70000, 'x').c_str());
  Status status = STATUS_SUCCESS;
  tinyBytes(Instance(&mixed, Mixed::getClassDescriptor()), Serializer::LinkedObjects::DONT_EXPORT, &status);
  EXPECT_EQ(status, STATUS_FAILURE);
  mixed.text = String(std::string(65535, 'x').c_str());
  const std::string bytes = tinyBytes(Instance(&mixed, Mixed::getClassDescriptor()),
                                      Serializer::LinkedObjects::DONT_EXPORT, &status);
  EXPECT_EQ(status, STATUS_SUCCESS);
  // Reading the longest text back shows that both length bytes are taken as unsigned.
  const Events decoded = events("tiny_bin", bytes);
  EXPECT_NE(std::find(decoded.begin(), decoded.end(), "value text=" + std::string(65535, 'x')), decoded.end());
}

// ---- round trips ----

struct Written {
  const char* name;
  Serializer::Format::Type format;
  // The name to read the document with, which is not always that of the format it was written in:
  // both JSON formats are read as "json".
  const char* decoder;
  Serializer::Indentation::Type indentation;
  Serializer::NewLine::Type newLine;
};

const Written kWritten[] = {
    {"text, full, windows", Serializer::Format::TEXT, "text", Serializer::Indentation::FULL, Serializer::NewLine::WINDOWS},
    {"text, none, linux", Serializer::Format::TEXT, "text", Serializer::Indentation::NONE, Serializer::NewLine::LINUX},
    {"json v1, full", Serializer::Format::JSON, "json", Serializer::Indentation::FULL, Serializer::NewLine::WINDOWS},
    {"json v1, none", Serializer::Format::JSON, "json", Serializer::Indentation::NONE, Serializer::NewLine::LINUX},
    {"json v0, full", Serializer::Format::JSON_NOVERSION, "json", Serializer::Indentation::FULL,
     Serializer::NewLine::LINUX},
    {"json v0, none", Serializer::Format::JSON_NOVERSION, "json", Serializer::Indentation::NONE,
     Serializer::NewLine::WINDOWS},
    {"tiny binary", Serializer::Format::TINY_BINARY, "tiny_bin", Serializer::Indentation::FULL,
     Serializer::NewLine::WINDOWS},
};

class RoundTrip : public ::testing::Test {
 protected:
  // The parts form a graph without a cycle: special lists top, top points to a and lists a, c and
  // an empty link, and a points to c. So a and c are each reached by more than one way. The links
  // hold addresses of the fixture's own members.
  RoundTrip() : top("top"), a("a"), c("c"), special("special") {
    top.number = -7;
    // Holds the characters that have a meaning in the text or JSON format: quotes, brackets, the
    // equal sign, a backslash, the note sign, the byte 05 and a line end. Each must be escaped on
    // writing and come back unchanged.
    top.label = "say \"hi\" = {ok}\\ //x \x05 \r\n";
    top.next = &a;
    top.parts.pushBackItem(Link<Part>(&a));
    top.parts.pushBackItem(Link<Part>(&c));
    top.parts.pushBackItem(Link<Part>());
    top.held.reset(new Special("held"));
    Range range;
    range.low = 5;
    top.ranges.pushBackItem(range);
    top.ranges.pushBackItem(Range());
    // Blanks at both ends are lost if a writer leaves them bare and the reader trims them.
    a.label = "  blanks at both ends\t";
    a.next = &c;
    c.label = "";
    special.extra = 9;
    special.parts.pushBackItem(Link<Part>(&top));
    mixed.ratio = -1.25e-7;
    mixed.text = "http://host/path?a=b";
    mixed.words.pushBackItem(String(""));
    mixed.words.pushBackItem(String("x}"));
    mixed.words.pushBackItem(String(" y "));
    mixed.words.pushBackItem(String("[1,2]"));
  }

  void check(const Instance& instance, Serializer::LinkedObjects::Type links) {
    for (const Written& written : kWritten) {
      Serializer serializer;
      serializer.setFormat(written.format);
      serializer.setLinkedObjects(links);
      serializer.setIndentation(written.indentation);
      serializer.setNewLine(written.newLine);
      Events expected;
      // The expected events come from the serializer itself: the same object is saved once into
      // the event list and once into bytes, with the same settings. What is compared is therefore
      // the encoder and decoder of a format, not which fields the serializer chooses.
      EXPECT_EQ(serializer.save(instance, new EventEncoder(&expected), nullptr), STATUS_SUCCESS);
      expected.push_back("completed");
      const std::string bytes = saved(serializer, instance);
      EXPECT_EQ(events(written.decoder, bytes), expected) << written.name << "\n" << bytes;
      // Read in pieces, every token and run meets the ends of the reader's buffer somewhere.
      for (int piece : {1, 2, 3, 7, 1000}) {
        const Decoded pieces = decodeInPieces(written.decoder, bytes, piece);
        EXPECT_EQ(pieces.status, STATUS_SUCCESS) << written.name << " in pieces of " << piece;
        EXPECT_EQ(pieces.events, expected) << written.name << " in pieces of " << piece;
      }
    }
  }

  Part top, a, c;
  Special special;
  Mixed mixed;
};

TEST_F(RoundTrip, EveryDocumentTheSerializerWritesDecodesToTheEventsThatWroteIt) {
  const Block block = Block::example();
  check(Instance(&block, Block::getClassDescriptor()), Serializer::LinkedObjects::EXPORT_LIST);
  check(Instance(&mixed, Mixed::getClassDescriptor()), Serializer::LinkedObjects::EXPORT_LIST);
  // How links are exported changes the structure of the documents, so the linked parts go through
  // all three ways.
  for (Serializer::LinkedObjects::Type links :
       {Serializer::LinkedObjects::DONT_EXPORT, Serializer::LinkedObjects::EXPORT_LIST,
        Serializer::LinkedObjects::EXPORT_INLINE}) {
    check(Instance(&top, top.getDescriptor()), links);
    check(Instance(&special, special.getDescriptor()), links);
  }
}

// ---- malformed input ----

TEST_F(RoundTrip, MutatedAndTruncatedDocumentsNeverBreakTheReaders) {
  LogCapture log;
  // The fixed seed gives the same sequence in every run, so a failing document can be produced
  // again.
  std::mt19937 random(4711);
  for (const Written& written : kWritten) {
    Serializer serializer;
    serializer.setFormat(written.format);
    serializer.setLinkedObjects(Serializer::LinkedObjects::EXPORT_INLINE);
    serializer.setIndentation(written.indentation);
    const std::string original = saved(serializer, Instance(&top, top.getDescriptor()));
    static const char kNoise[] = "{}[]=:,\"\\/\x05\x01\n\r xuNU\0\xFF";
    for (int round = 0; round < 300; ++round) {
      // The length runs from 0 to the whole document, both included, so some rounds start from an
      // empty text and others from an uncut one.
      std::string bytes = original.substr(0, random() % (original.size() + 1));
      const int changes = static_cast<int>(random() % 8);
      // The text is tested before every change because erasing can empty it, and the remainder by
      // its size would then divide by zero.
      for (int i = 0; i < changes && !bytes.empty(); ++i) {
        const size_t at = random() % bytes.size();
        switch (random() % 3) {
          case 0:
            // The array contains a zero byte of its own, so its length comes from sizeof, less one
            // for the terminator; strlen would stop early and leave out the byte FF.
            bytes[at] = kNoise[random() % (sizeof kNoise - 1)];
            break;
          case 1:
            // Up to four bytes go; near the end, erase takes only as many as there are.
            bytes.erase(at, 1 + random() % 4);
            break;
          default:
            bytes.insert(at, 1, kNoise[random() % (sizeof kNoise - 1)]);
            break;
        }
      }
      for (bool recurse : {true, false}) {
        const Decoded decoded = decode(written.decoder, bytes, recurse);
        // Either result is right, since a changed document may still be well formed. What is
        // tested is that the parse returns at all, without a crash or an endless loop.
        ASSERT_TRUE(decoded.status == STATUS_SUCCESS || decoded.status == STATUS_FAILURE) << written.name;
      }
    }
  }
}

}  // namespace
