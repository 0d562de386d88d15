// The route table and its handlers over raw loopback sockets: the command each route sends (taken
// by recording commands) and the exact answer frame it writes; the path forms and the content
// prefix; failing commands; the "name" read while the deferred thread is busy; the editor's
// link candidates and new-instance forms; the edit page.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/DescriptorHelper.h"
#include "network/http/HttpRequestHandlers.h"
#include "platform/base/Guid.h"
#include "tests/network/http_test_root.h"
#include "tests/network/raw_client.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace VornTest;

// The length is counted in bytes, so bodies holding UTF-8 sequences or zero bytes are announced
// correctly. POST and PATCH requests use the same builder through the last parameter.
std::string put(const std::string& target, const std::string& body, const std::string& method = "PUT") {
  return method + " " + target + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The blank line that ends the head follows headers directly, so each header passed in must bring
// its own CRLF. With the default the request has no header lines at all.
std::string get(const std::string& target, const std::string& headers = "") {
  return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
}

// The fixture gives each test its own served root with the recording commands beside it. Members
// are destroyed in reverse order of declaration, so commands goes before the root.
class RoutesTest : public ::testing::Test {
 protected:
  // "<server name>/resources" followed by rest.
  std::string named(const std::string& rest) { return std::string(root.serverName().get()) + "/resources" + rest; }
  // Sends one request on a fresh connection and reads one answer.
  std::string exchange(const std::string& request) {
    // The client lives for this one exchange, so a case can't see bytes left over from the
    // previous one. The "no connection" text equals none of the expected frames, so a failed
    // connect shows up as a failed comparison and not as a hang.
    Client client(root.port());
    if (!client.isOpen() || !client.send(request)) return "no connection";
    return client.readAnswer();
  }

  TestRoot root;
  RecordingCommands commands;
};

// Table-driven: each row is sent as raw bytes, then two things are checked, the words of the
// command the route sent and the complete answer. A route that answers correctly but sends the
// wrong command still fails.
TEST_F(RoutesTest, EveryRouteSendsItsCommandAndAnswersInItsFrame) {
  ASSERT_NE(root.root, nullptr);
  const std::string N = named("");  // "<server>/resources"
  // A row with an empty command and a frame other than FIXED expects a 404 with an empty body in
  // that frame. FIXED rows compare the whole answer with the fixed text.
  struct Case {
    std::string request;
    std::string command;  // words joined by '|'; empty: no command runs
    enum { PLAIN, NO_CACHE, CACHED, FIXED } frame;
    std::string fixed;  // the whole answer of a FIXED case
  };
  // An argument list with no items, so the expected "run" command ends at the method name. With
  // the two items "3" and "two words" each becomes one word of its own, blank included.
  const std::string empty = jsonList({});
  // The split at '&' comes before decoding: in "root%2Fa&x%26y" the first '&' separates object
  // from field and the encoded one stays in the field as "x&y". Malformed escapes such as "%zz"
  // and "%4" pass through as written. UTF-8 bodies arrive as single bytes: C3 A9 becomes E9, the
  // euro sign becomes '?', and a lone E9 is kept. In "0123456789abcdef:5" the colon is the 17th
  // character, one past the searched 16, so no format is found. The explicit length 14 keeps two
  // zero bytes in the body, and the expected command no longer has them.
  const Case cases[] = {
      // GET on resources: "root", "get"; the path decoded after the split, trailing '/' removed.
      {get("/resources"), "root|html", Case::NO_CACHE, ""},
      {get("/resources/?format=text"), "root|text", Case::NO_CACHE, ""},
      {get("/resources/root/a"), "get|" + N + "/root/a|/|html", Case::NO_CACHE, ""},
      {get("/resources/root/a/"), "get|" + N + "/root/a|/|html", Case::NO_CACHE, ""},
      {get("/resources/root/a//&list/1/"), "get|" + N + "/root/a|list/1|html", Case::NO_CACHE, ""},
      {get("/resources/root%2Fa&x%26y"), "get|" + N + "/root/a|x&y|html", Case::NO_CACHE, ""},
      {get("/resources/root/a%20b&v%zz%4"), "get|" + N + "/root/a b|v%zz%4|html", Case::NO_CACHE, ""},
      {get("/resources/root/a+b"), "get|" + N + "/root/a+b|/|html", Case::NO_CACHE, ""},
      {get("/resources/root/a?format=json"), "get|" + N + "/root/a|/|json_noversion", Case::NO_CACHE, ""},
      {get("/resources/root/a?format=json", "Corvane-Protocol: 2\r\n"), "get|" + N + "/root/a|/|json", Case::NO_CACHE,
       ""},
      // POST: the format word before the first ':' of the first 16 characters.
      {put("/resources/root/a&list", "native:5", "POST"), "create|" + N + "/root/a|list|5", Case::PLAIN, ""},
      {put("/resources/root", "json:{\"HttpTest::Gauge\":{}}", "POST"),
       "create|" + N + "/root|json|{\"HttpTest::Gauge\":{}}", Case::PLAIN, ""},
      {put("/resources/root/a", "xml:<a b=\"1\"/>", "POST"), "create|" + N + "/root/a|xml|<a b=\"1\"/>", Case::PLAIN,
       ""},
      {put("/resources/root/a&list", "native:caf\xC3\xA9 \xE2\x82\xAC \xE9", "POST"),
       "create|" + N + "/root/a|list|caf\xE9 ? \xE9", Case::PLAIN, ""},
      {put("/resources/root/a&list", "native:", "POST"), "create|" + N + "/root/a|list|", Case::PLAIN, ""},
      {put("/resources/root/a&list", "5", "POST"), "", Case::PLAIN, ""},
      {put("/resources/root/a&list", "0123456789abcdef:5", "POST"), "", Case::PLAIN, ""},
      {put("/resources/root/a&list", "text:5", "POST"), "", Case::PLAIN, ""},
      {put("/resources", "native:5", "POST"), "", Case::PLAIN, ""},
      // PUT, DELETE.
      {put("/resources/root/a&count", "7"), "set|" + N + "/root/a|count|7", Case::PLAIN, ""},
      {put("/resources/root/a", "caf\xC3\xA9"), "set|" + N + "/root/a|caf\xE9", Case::PLAIN, ""},
      {put("/resources/", "7"), "", Case::PLAIN, ""},
      {"DELETE /resources/root/a&list/1 HTTP/1.1\r\n\r\n", "delete|" + N + "/root/a|list/1", Case::PLAIN, ""},
      {"DELETE /resources/root/a HTTP/1.1\r\n\r\n", "delete|" + N + "/root/a", Case::PLAIN, ""},
      {"DELETE /resources HTTP/1.1\r\n\r\n", "", Case::PLAIN, ""},
      // PATCH: the method after '!', the loaded list's items after it.
      {put("/resources/root/a!reset", "json:" + empty, "PATCH"), "run|" + N + "/root/a|reset", Case::PLAIN, ""},
      {put("/resources/root/a!scale", "json:" + jsonList({"3", "two words"}), "PATCH"),
       "run|" + N + "/root/a|scale|3|two words", Case::PLAIN, ""},
      {put("/resources/root/a!", "json:" + empty, "PATCH"), "run|" + N + "/root/a|", Case::PLAIN, ""},
      {put("/resources/root/a!reset", "native:" + empty, "PATCH"), "", Case::PLAIN, ""},
      {put("/resources", "json:" + empty, "PATCH"), "", Case::PLAIN, ""},
      // An argument list that does not read is refused: the route exists.
      {put("/resources/root/a!reset", "json:{\"open", "PATCH"), "", Case::PLAIN, ""},
      {put("/resources/root/a!reset", "xml:<list/>", "PATCH"), "", Case::PLAIN, ""},
      {put("/resources/root/shared_memory!getSupportedProtocol", "json:[]", "PATCH"), "", Case::PLAIN, ""},
      // Types.
      {get("/types/List%3CI32%3E?format=text"), "type|List<I32>|text", Case::PLAIN, ""},
      {get("/types/"), "", Case::FIXED, kNotImplemented},
      {"DELETE /types/I32 HTTP/1.1\r\n\r\n", "", Case::FIXED, kNotImplemented},
      // Commands: the word before the first '/' of the rest.
      {put("/commands/edit/any/path", std::string("json:{\"x\":1}\0\0", 14), "POST"), "create||json|{\"x\":1}",
       Case::NO_CACHE, ""},
      {put("/commands/edit", "text:a b", "POST"), "create||text|a b", Case::NO_CACHE, ""},
      {put("/commands/edit/x", "xml:<a/>", "POST"), "create||xml|<a/>", Case::NO_CACHE, ""},
      {put("/commands/edit/x", "html:<a/>", "POST"), "", Case::NO_CACHE, ""},
      {put("/commands/edit/x", "{\"x\":1}", "POST"), "", Case::NO_CACHE, ""},
      {get("/commands/linkcandidates"), "", Case::NO_CACHE, ""},
      {get("/commands/linkcandidates/"), "", Case::NO_CACHE, ""},
      {get("/commands/newinstance"), "", Case::CACHED, ""},
      {get("/commands/nothing/x"), "", Case::FIXED, kNotImplemented},
      {get("/commands/edit/x"), "", Case::FIXED, kNotImplemented},
      {put("/commands/saveall", "", "POST"), "", Case::FIXED, kNotImplemented},
      // Files are never served; other types are not routed.
      {get("/files/x"), "", Case::FIXED, kFileNotFound},
      {get("/index.htm"), "", Case::FIXED, kFileNotFound},
      {get("/"), "", Case::FIXED, kFileNotFound},
      {put("/index.htm", "", "POST"), "", Case::FIXED, kNotImplemented},
      {get("/push/"), "", Case::FIXED, kNotImplemented},
  };
  // The rows share one root and one recorder, so a row may not rely on an empty call list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // The recorder accumulates over the rows, so the check below is on growth: by one if the row
    // names a command, by zero if not.
    const size_t before = commands.count();
    // The answer is awaited before the calls are copied. A command that runs on another thread has
    // then been recorded, since its text is part of the answer.
    const std::string answer = exchange(c.request);
    const std::vector<RecordingCommands::Call> calls = commands.calls();
    // This has to stop the test on a mismatch: calls.back() below would otherwise read another
    // row's call, or an element of an empty vector.
    ASSERT_EQ(calls.size(), before + (c.command.empty() ? 0 : 1));
    // A command that ran answers its words (the recording commands' echo); none: 404, empty.
    const bool ran = !c.command.empty();
    if (ran) {
      EXPECT_EQ(calls.back().words, c.command);
    }
    const std::string body = ran ? c.command : "";
    // The three computed frames differ in their headers and take the success flag and body from
    // above. FIXED ignores both.
    switch (c.frame) {
      case Case::PLAIN:
        EXPECT_EQ(answer, plainAnswer(ran, body));
        break;
      case Case::NO_CACHE:
        EXPECT_EQ(answer, noCacheAnswer(ran, body));
        break;
      case Case::CACHED:
        EXPECT_EQ(answer, cachedAnswer(ran, body));
        break;
      case Case::FIXED:
        EXPECT_EQ(answer, c.fixed);
        break;
    }
  }
}

// All four requests use one connection, so a 404 that closed it would make the next exchange fail.
TEST_F(RoutesTest, AFailingCommandAnswers404WithItsTextAndTheConnectionGoesOn) {
  // Answers set here replace the echo for the named command, with its status and text. "root" is
  // left alone and still echoes its words in the last step.
  commands.answer("get", STATUS_FAILURE, "object not found: x\n");
  commands.answer("set", STATUS_FAILURE, "usage: set <name> [<field>] <value>\n");
  Client client(root.port());
  ASSERT_TRUE(client.send(get("/resources/x")));
  EXPECT_EQ(client.readAnswer(), noCacheAnswer(false, "object not found: x\n"));
  ASSERT_TRUE(client.send(put("/resources/x&a", "1")));
  EXPECT_EQ(client.readAnswer(), plainAnswer(false, "usage: set <name> [<field>] <value>\n"));
  // Nothing registers "saveAll": the command table's own answer.
  ASSERT_TRUE(client.send(get("/commands/saveall")));
  // The path word "saveall" is sent as the command "saveAll". The failure text reaches the client
  // as the 404's body, in the no-cache frame.
  EXPECT_EQ(client.readAnswer(), noCacheAnswer(false, "unknown command: saveAll\n"));
  ASSERT_TRUE(client.send(get("/resources")));
  EXPECT_EQ(client.readAnswer(), noCacheAnswer(true, "root|html"));
}

// Shown by comparing thread ids: both commands ran on the same thread, and it is not the thread of
// this test.
TEST_F(RoutesTest, DeferredCommandsRunOnTheRootsThreadOneAtATime) {
  Client client(root.port());
  // Both requests go out in one send, so the second can already be waiting while the first is
  // handled.
  ASSERT_TRUE(client.send(get("/resources/root/a") + put("/resources/root/a&count", "1")));
  // Both answers are read, though not compared, because an answer proves that its command has
  // finished. Taking the calls earlier could miss the second one.
  client.readAnswer();
  client.readAnswer();
  const std::vector<RecordingCommands::Call> calls = commands.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(calls[0].thread, calls[1].thread);
}

TEST_F(RoutesTest, TheNameIsReadOnTheConnectionThreadWhileTheDeferredThreadIsParked) {
  root.addGauge("a");
  // The park occupies the thread that runs deferred commands. The wait on the next line matters:
  // requests sent before the thread is really parked could still be served by it, and the test
  // would prove nothing.
  Park park(root.delegates);
  ASSERT_TRUE(park.waitParked());
  for (const char* format : {"text", "json", "html"}) {
    SCOPED_TRACE(format);
    // A name read that needed the parked thread could not be answered here. The answers are
    // searched for the full name and not compared whole, because each format wraps it differently.
    const std::string answer = exchange(get(std::string("/resources/root/a&name?format=") + format,
                                            "Corvane-Protocol: 2\r\n"));
    ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find(root.fullName("root/a")), std::string::npos) << answer;
  }
  // The failing read must not need the parked thread either: the "object not found" message is
  // produced while that thread is still held.
  EXPECT_EQ(exchange(get("/resources/root/b&name?format=text")),
            noCacheAnswer(false, "object not found: " + root.fullName("root/b") + "\n"));
  EXPECT_EQ(commands.count(), 0u);  // none went through the table
  // The release has to come before the last request, which is a deferred "root" command and would
  // otherwise wait for the parked thread.
  park.release();
  // The deferred thread serves again.
  EXPECT_EQ(exchange(get("/resources")), noCacheAnswer(true, "root|html"));
}

TEST_F(RoutesTest, LinkCandidatesAreSortedWithoutDuplicatesAndShownAsText) {
  // The canned result holds a duplicate, markup characters, an entity and a blank line. The blank
  // line ends the list, so "root/after-the-blank" must not appear among the options.
  commands.answer("search", STATUS_SUCCESS, "root/b\nroot/a\nroot/b\nroot/<i>&amp;\n\nroot/after-the-blank\n");
  const std::string select = "<SELECT name=\"link_id\" id=\"link_id\">";
  // Of the path after the command word, the type ends at the next '/', so "ignored" is dropped,
  // and "%3A%3A" is decoded to "::". The candidate with '<' comes first because '<' sorts before
  // letters. Its "&amp;" is treated as plain text and becomes "&amp;amp;", so a browser shows the
  // name exactly as found.
  EXPECT_EQ(exchange(get("/commands/linkcandidates/HttpTest%3A%3AGauge/ignored")),
            noCacheAnswer(true, select + "<OPTION>root/&lt;i&gt;&amp;amp;</OPTION><OPTION>root/a</OPTION>"
                                         "<OPTION>root/b</OPTION></SELECT>"));
  EXPECT_EQ(commands.calls().back().words, "search|type|HttpTest::Gauge");

  // A last line without line feed counts; no line at all gives an empty selector.
  commands.answer("search", STATUS_SUCCESS, "z\ny");
  EXPECT_EQ(exchange(get("/commands/linkcandidates/T")),
            noCacheAnswer(true, select + "<OPTION>y</OPTION><OPTION>z</OPTION></SELECT>"));
  // A search that succeeds with no text is not a failure: the answer stays 200 with a selector
  // that has no options.
  commands.answer("search", STATUS_SUCCESS, "");
  EXPECT_EQ(exchange(get("/commands/linkcandidates/T")), noCacheAnswer(true, select + "</SELECT>"));
  // A failed search: 404 without its message.
  commands.answer("search", STATUS_FAILURE, "type not found : T\n");
  // Unlike the resource routes, this one doesn't pass the command's message on; the body is empty.
  EXPECT_EQ(exchange(get("/commands/linkcandidates/T")), noCacheAnswer(false, ""));
}

TEST_F(RoutesTest, NewInstanceOffersTheFormOfTheTypeOrNone) {
  (void)DescriptorHelper<List<I32>>::getDescriptor();
  (void)DescriptorHelper<List<String>>::getDescriptor();
  (void)DescriptorHelper<List<Name>>::getDescriptor();
  (void)DescriptorHelper<List<Guid>>::getDescriptor();
  (void)DescriptorHelper<List<Link<Gauge>>>::getDescriptor();
  // The duplicate and the quoted name test the option list: the form must offer each class once,
  // in sorted order, with '<', '>' and '"' escaped.
  commands.answer("type_search", STATUS_SUCCESS, "HttpTest::Gauge\nA<\"b\">\nHttpTest::Gauge\n");

  const auto valueForm = [](int size) {
    return "<TABLE><TR><INPUT type=\"hidden\" name=\"new_data_format\" id=\"new_data_format\" value=\"native:??0?\" />"
           "<TD width=\"50%\" align=\"right\">Value to add</TD><TD width=\"5\">&nbsp;</TD><TD width=\"50%\"><INPUT "
           "type=\"text\" name=\"new_data_0\" id=\"new_data_0\" value=\"\" size=\"" +
           std::to_string(size) + "\" onchange=\"set_text_modified('new_data_0','')\" /></TD></TR></TABLE>";
  };
  // The form for objects. Marker 1 belongs to the hidden type field and marker 0 to the name, so a
  // filled-in format reads json:{ "HttpTest::Gauge": { "name":"b" }}. The hidden type starts as
  // the requested class, matching the selected option, and the selector's onchange keeps the two
  // in step.
  const std::string objectForm =
      "<TABLE><TR><INPUT type=\"hidden\" name=\"new_data_format\" id=\"new_data_format\" "
      "value=\"json:{ &quot;??1?&quot;: { &quot;name&quot;:&quot;??0?&quot; }}\" />"
      "<INPUT type=\"hidden\" name=\"new_data_1\" id=\"new_data_1\" value=\"HttpTest::Gauge\" />"
      "<TD width=\"50%\" align=\"right\">Object type</TD><TD width=\"5\">&nbsp;</TD><TD width=\"50%\">"
      "<SELECT name=\"type_id\" id=\"type_id\" onchange=\"document.getElementById('new_data_1').value="
      "document.getElementById('type_id')[document.getElementById('type_id').selectedIndex].text\">"
      "<OPTION>A&lt;&quot;b&quot;&gt;</OPTION><OPTION selected=\"selected\">HttpTest::Gauge</OPTION></SELECT></TD>"
      "</TR><TR><TD width=\"50%\" align=\"right\">Object name</TD><TD width=\"5\">&nbsp;</TD><TD width=\"50%\"><INPUT "
      "type=\"text\" name=\"new_data_0\" id=\"new_data_0\" value=\"\" size=\"64\" "
      "onchange=\"set_text_modified('new_data_0','')\" /></TD></TR></TABLE>";
  // The type is written as it stands in the request path, so angle brackets are percent-encoded
  // and a further path part may follow.
  struct Case {
    const char* type;
    std::string answer;
  };
  // A link, a list of links and the class itself all lead to the same object form, for the class
  // at the core: List<Link<HttpTest::Gauge>> offers HttpTest::Gauge. Types without a form get a
  // 404 with an empty body, still in the cached frame.
  const Case cases[] = {
      {"List%3CI32%3E", cachedAnswer(true, valueForm(8))},
      {"List%3CString%3E/more", cachedAnswer(true, valueForm(64))},
      {"List%3CName%3E", cachedAnswer(false, "")},  // a Name is no native value
      {"List%3CGuid%3E", cachedAnswer(false, "")},
      {"Guid", cachedAnswer(false, "")},  // no list, no link, no object
      {"NoSuchType", cachedAnswer(false, "")},
      {"Link%3CHttpTest::Gauge%3E", cachedAnswer(true, objectForm)},
      {"List%3CLink%3CHttpTest::Gauge%3E%3E", cachedAnswer(true, objectForm)},
      {"HttpTest::Gauge", cachedAnswer(true, objectForm)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const size_t before = commands.count();
    EXPECT_EQ(exchange(get(std::string("/commands/newinstance/") + c.type)), c.answer);
    // Only the object form asks for the class names.
    const bool searched = c.answer.find("type_id") != std::string::npos;
    // The expected answer itself tells whether a search is due, as the id "type_id" occurs in the
    // object form alone. Value forms and refusals must leave the count unchanged.
    ASSERT_EQ(commands.count(), before + (searched ? 1 : 0));
    if (searched) {
      EXPECT_EQ(commands.calls().back().words, "type_search|HttpTest::Gauge");
    }
  }
  // A failed class search leaves the table empty.
  commands.answer("type_search", STATUS_FAILURE, "x\n");
  // The answer is still 200 here, with a single empty row, and the search's message "x" is not
  // shown.
  EXPECT_EQ(exchange(get("/commands/newinstance/HttpTest::Gauge")), cachedAnswer(true, "<TABLE><TR></TR></TABLE>"));
}

// ---- the edit page ----

std::vector<std::string> linesOf(const std::string& text) {
  // Splits at line feeds and keeps empty lines. "a\n\nb" gives "a", "" and "b<no line feed>"; an
  // empty text gives no lines.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // The marker makes a missing final line feed visible: a last line compared with "</HTML>" would
  // fail without it being there.
  if (start < text.size()) lines.push_back(text.substr(start) + "<no line feed>");
  return lines;
}

TEST(EditPage, TheTemplateIsItsEightyOneLines) {
  String page("before\n");
  HttpGetResourceRequestParser::getEditPage(page);
  const std::vector<std::string> lines = linesOf(page.get());
  ASSERT_EQ(lines.size(), 82u);
  EXPECT_EQ(lines[0], "before");
  EXPECT_EQ(lines[1], "<HTML>");
  EXPECT_EQ(lines[3], " <TITLE>%0</TITLE>");
  // The template is a format string: "%%" stands for one percent sign, %0 for the title, %1 for
  // the text and %2 for the format word.
  EXPECT_EQ(lines[9], " width:100%%;");
  EXPECT_EQ(lines[59],
            " execute('POST','/commands/edit/'+window.location.pathname, "
            "'%2:'+document.getElementById('data').value)");
  EXPECT_EQ(lines[66], "\t <TH colspan=\"3\"><H1>%0</H1></TH>");
  EXPECT_EQ(lines[70], "\t  <TD colspan=\"3\"><textarea class=\"text_edit\" name=\"data\" id=\"data\">%1</textarea></TD>");
  EXPECT_EQ(lines[81], "</HTML>");

  // prepareText stops at the entry of the one character 1.
  const String items[] = {String("a"), String(""), String("\x01\x01"), String("\x01"), String("never")};
  String text;
  HttpGetResourceRequestParser::prepareText(items, text);
  // Each item before the stop gets a line feed, the empty one included, which gives the blank
  // line. Two characters of value 1 are ordinary text; one alone ends the list, so "never" is not
  // reached.
  EXPECT_EQ(std::string(text.get()), "a\n\n\x01\x01\n");
}

TEST(EditPage, TextAndTitleAreShownAsTheyAreAndTheFormatWordIsOneTheEditorReads) {
  // The sample ends in "%0 %%" to show that inserted text is not expanded again: both must come
  // out unchanged, while the template's own "%%" turns into "%".
  const std::string text = "a < b && c > d </textarea><script>x()</script> %0 %%";
  String data(text.c_str());
  // The last argument is both input and output: it brings the text to edit and is replaced by the
  // finished page.
  HttpGetResourceRequestParser::writeAsEdit(String("root/<b>&"), String("json_noversion"), data);
  const std::vector<std::string> lines = linesOf(data.get());
  // With no line in front, each index is one lower than in the template test above: the title is
  // at 2 and no longer at 3.
  ASSERT_EQ(lines.size(), 81u);
  EXPECT_EQ(lines[2], " <TITLE>root/&lt;b&gt;&amp;</TITLE>");
  EXPECT_EQ(lines[8], " width:100%;");
  EXPECT_EQ(lines[58],
            " execute('POST','/commands/edit/'+window.location.pathname, 'json:'+document.getElementById('data').value)");
  EXPECT_EQ(lines[69],
            "\t  <TD colspan=\"3\"><textarea class=\"text_edit\" name=\"data\" id=\"data\">a &lt; b &amp;&amp; c &gt; d "
            "&lt;/textarea&gt;&lt;script&gt;x()&lt;/script&gt; %0 %%</textarea></TD>");

  // Only words the editor can post back reach the script.
  struct Case {
    const char* requested;
    const char* posted;
  };
  // "json_noversion" is reduced to "json", and words outside text, json and html fall back to
  // "text". The comparison is case-sensitive, so "TEXT" arrives at "text" by the fallback too.
  const Case cases[] = {{"text", "text"},  {"json", "json"},         {"json_noversion", "json"},
                        {"html", "html"},  {"xml", "text"},          {"');alert(1);('", "text"},
                        {"", "text"},      {"TEXT", "text"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    String page("x");
    HttpGetResourceRequestParser::writeAsEdit(String("t"), String(c.requested), page);
    const std::string text = page.get();
    EXPECT_NE(text.find(std::string(" '") + c.posted + ":'+document"), std::string::npos);
    // The requested word must not appear in the page in its own form, neither in the script nor
    // elsewhere.
    EXPECT_EQ(text.find("alert(1)"), std::string::npos);
  }
}

TEST(EditPage, TheTemplateIsBuiltOnceWhenManyPagesAreAskedForAtOnce) {
  constexpr int kThreads = 8;
  // Sized before the threads start, so the vector never reallocates and each thread writes just
  // its own element. That is why no lock is needed.
  std::vector<std::string> pages(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&pages, i] {
      String data("text");
      HttpGetResourceRequestParser::writeAsEdit(String("title"), String("text"), data);
      pages[static_cast<size_t>(i)] = data.get();
    });
  }
  // The pages may be read only after all threads have been joined.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& page : pages) EXPECT_EQ(page, pages[0]);
  // Equal pages could still be equally wrong, for example with the template's lines added twice;
  // the line count rules that out.
  EXPECT_EQ(linesOf(pages[0]).size(), 81u);
}

TEST_F(RoutesTest, TheEditQueryWrapsTheAnswerInThePage) {
  // The stored answer holds '<', '&' and '>', so the text area shows whether the command's output
  // is escaped on its way into the page.
  commands.answer("get", STATUS_SUCCESS, "{ \"a\": \"<&>\" }");
  // The parameter's presence selects the page; its value may be empty, as here, or "1" as below.
  // The encoded "<b>" is decoded for the object's name and then escaped again for the heading.
  const std::string answer = exchange(get("/resources/root/a%3Cb%3E?format=json&edit="));
  ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(answer.find("Cache-Control:no-cache\r\n\r\n<HTML>\n"), std::string::npos);
  EXPECT_NE(answer.find("<H1>" + named("/root/a&lt;b&gt;") + "</H1>"), std::string::npos);
  EXPECT_NE(answer.find(">{ \"a\": \"&lt;&amp;&gt;\" }</textarea>"), std::string::npos);
  EXPECT_NE(answer.find("'json:'+document"), std::string::npos);  // a version-1 connection's JSON
  // A named field: the page is titled by the object and one blank.
  EXPECT_NE(exchange(get("/resources/root/a&count?edit=1")).find("<TITLE>" + named("/root/a") + " </TITLE>"),
            std::string::npos);
  // A failing command: its message in the page, and 404.
  commands.answer("get", STATUS_FAILURE, "object not found: x\n");
  // The edit page doesn't hide the failure: the status line stays 404 although the body is a full
  // page.
  const std::string failed = exchange(get("/resources/x?edit="));
  EXPECT_EQ(failed.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  EXPECT_NE(failed.find(">object not found: x\n</textarea>"), std::string::npos);
}

}  // namespace

namespace {

// The owner frees its root and delegates once the server's shutdown returns. A request whose
// body still trickles in then (a byte every 600 ms, beyond the shutdown's wait for connections)
// is refused and touches none of what was freed (the address sanitizer's run shows it).
TEST(ServerShutdown, ARequestStillTricklingInWhenTheOwnerFreesTheRootIsRefusedAndRoutesNothing) {
  // Held by pointer so that another thread can destroy the whole root while this one keeps
  // sending.
  auto bench = std::make_unique<TestRoot>();
  ASSERT_NE(bench->root, nullptr);
  bench->addGauge("a");
  const Vorn::SharedPtr<HttpServer> server = bench->server;  // outlives the owner, as its connections do
  const std::string body = "123456";
  Client client(bench->port());
  // The first of six body bytes goes out with the head. The other five follow 600 ms apart, so the
  // request stays incomplete for about three seconds.
  ASSERT_TRUE(client.send("PUT /resources/root/a&count HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body.substr(0, 1)));
  // Gives the server time to accept the connection and begin reading before the shutdown starts.
  std::this_thread::sleep_for(100ms);
  // The reset needs a thread of its own because it waits in the server's shutdown while the body
  // is still being sent. From here until the join, this thread must not use bench.
  std::thread owner([&bench] { bench.reset(); });
  for (size_t i = 1; i < body.size(); ++i) {
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(client.send(body.substr(i, 1)));
  }
  owner.join();
  const std::string answer = client.readAnswer();
  // Compares the status line alone, up to the first CRLF; the Connection header is checked
  // separately.
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 503 Service Unavailable") << answer;
  EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
  EXPECT_TRUE(client.closedWithin(5000ms));
  // The server may drop its connection a little after the client sees the close, so the count is
  // polled. The deadline of ten seconds turns a connection that never goes away into a failed
  // check and not an endless loop.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (server->getConnectionCount() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(server->getConnectionCount(), 0);
}

}  // namespace
