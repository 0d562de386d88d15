// The HTML object pages: the frame and footer byte for byte, the JSON answer for a value that is
// no object, the style sheet and the script, the rows of every kind of field with their control
// numbers and field paths, the escapers, and a page with hostile names and values opened in
// headless Chromium, whose script engine and parser must find every text where we put it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "framework/serialization/HtmlEncoder.h"
#include "tests/framework/html_fixtures.h"
#include "tests/support/test_support.h"

using namespace VornTest;

namespace {

// Adjacent literals join into one string, so the only newlines in it are those of the last piece.
// The frame test compares it byte for byte with the end of a page, right after the closing tag of
// the object's table, so any change to the footer, even a space or the case of a tag, has to be
// repeated here.
const char kFooter[] =
    "<BR>"
    "<INPUT type=\"button\" name=\"edit_vorn\" value=\"open in vorn editor\" onclick=\"open_edit('text')\">"
    "&nbsp;"
    "<INPUT type=\"button\" name=\"edit_json\" value=\"open in json editor\" onclick=\"open_edit('json')\">"
    "<HR>"
    "<TABLE border=\"0\">"
    "<TR>"
    "<TD><A href=\"/resources/root\">Root</A></TD>"
    "<TD><INPUT type=\"button\" name=\"save_all\" value=\"save all\" onclick=\"execute_norefresh('GET','/commands/saveall',null)\" /></TD>"
    "</TR>"
    "</TABLE>"
    "<DIV id=\"overlay\">"
    " <DIV id=\"box\">"
    "  <DIV id=\"data\">Please wait...</div>"
    "  <TABLE><TR height=\"5\"><TD colspan=\"3\">&nbsp;</TD></TR><TR>"
    "   <TD width=\"50%\" align=\"right\" name=\"save_cell\" id=\"save_cell\"></TD>"
    "   <TD width=\"5\">&nbsp;</TD><TD width=\"50%\"><INPUT type=\"button\" name=\"cancel_data\" value=\"cancel\" onclick=\"cancel()\" /></TD>"
    "  </TD></TABLE>"
    " </DIV>"
    "</DIV>"
    "\n</BODY>\n</HTML>\n";

// Asks the encoder for the text rather than keeping a copy here: the frame test then checks only
// where the style sheet stands in the page, and its content is left to the style sheet test.
std::string css() {
  String text;
  HtmlEncoder::getCss(text);
  return toStd(text);
}

// Used both to build the expected opening of a page and to check the functions, so the frame test
// keeps passing when the script's wording changes.
std::string script() {
  String text;
  HtmlEncoder::getJavaScript(text);
  return toStd(text);
}

// The gauge with a value in every row.
struct GaugePage : ::testing::Test {
  // The values chosen here fix the control numbers and item paths that the row test spells out.
  // One more item in a list moves the number of every control after it, and the expected rows and
  // the control list must then move along.
  GaugePage() : other(String("root/other")), gauge(String("root/gauge")) {
    gauge.label = "hello";
    gauge.target = &other;
    // The class descriptor comes as a pointer to const, while the link is set from a pointer to
    // non-const, hence the cast. The tests only write this link into pages.
    gauge.type = const_cast<Descriptor*>(Range::getClassDescriptor());
    // Three items give the paths j_numbers/0 to j_numbers/2 and the control numbers 10 to 12; the
    // list's add button then takes 13.
    for (I32 n : {1, 2, 3}) gauge.numbers.pushBackItem(n);
    gauge.more.pushBackItem(9);
    // One structure with x at 0 and an empty list. Its x becomes tb16, the add button of its empty
    // list b17, and the add button of the outer list, written after its items, b18.
    gauge.items.pushBackItem(Inner{});
    gauge.sub.values.pushBackItem(4);
    gauge.links.pushBackItem(Link<Gauge>(&other));
    // The set holds the same target as the links, but its row shows the link alone, so it takes no
    // control number.
    gauge.entries.insertItem(ObjectsInternal::ObjectLink(&other));
  }
  // Declared before the gauge because the gauge points to it: members are destroyed in reverse
  // order, so the target outlives every link to it.
  Gauge other;
  Gauge gauge;
};

// ---- the frame ----

TEST_F(GaugePage, ThePageOpensWithTheScriptTheStyleTheBodyAndTheHeadingAndEndsWithTheFooter) {
  // Starts as a failure, so the check for success passes only if the save really reported its
  // status.
  Status status = STATUS_FAILURE;
  const std::string page = pageOf(gauge, &status);
  EXPECT_EQ(status, STATUS_SUCCESS);
  // Follows the page from its first byte to the start of the table of rows. The script and the
  // style sheet both end in a newline, which is why the object_name line and the closing STYLE tag
  // start lines of their own without a newline being added here.
  const std::string opening = "<HTML>\n<SCRIPT type=\"text/javascript\">\n" + script() +
                              "object_name='root/gauge';\n</SCRIPT>\n<STYLE type=\"text/css\">\n" + css() +
                              "</STYLE>\n<BODY>\n<H1>root/gauge</H1><h2><a href=\"/types/Gauge\">Gauge</a></h2>"
                              "<TABLE border=\"1\">";
  EXPECT_EQ(page.substr(0, opening.size()), opening);
  const std::string closing = std::string("</TABLE>") + kFooter;
  // Must stop the test when it fails: the sizes are unsigned, so for a page shorter than the
  // closing part the subtraction below would wrap round and substr would throw.
  ASSERT_GE(page.size(), closing.size());
  EXPECT_EQ(page.substr(page.size() - closing.size()), closing);
}

TEST(HtmlPage, AValueThatIsNoObjectIsAnsweredAsJsonWithoutVersionAndNoHtml) {
  const Block block = Block::example();
  const Instance instance(&block, Block::getClassDescriptor());
  Serializer html;
  // Only the format is set on this serializer. The JSON answer must still come with full
  // indentation and Windows newlines, which the second serializer has to ask for explicitly.
  html.setFormat(Serializer::Format::HTML);
  Status status = STATUS_FAILURE;
  const std::string page = saved(html, instance, nullptr, &status);
  EXPECT_EQ(status, STATUS_SUCCESS);
  Serializer json;
  json.setFormat(Serializer::Format::JSON_NOVERSION);
  json.setIndentation(Serializer::Indentation::FULL);
  json.setNewLine(Serializer::NewLine::WINDOWS);
  EXPECT_EQ(page, saved(json, instance));
  EXPECT_EQ(page.find('<'), std::string::npos);
  // The 13 characters are the brace, the carriage return and line feed, two spaces of indentation
  // and the eight characters of the quoted type name with its colon. This pins the layout itself,
  // which the comparison of two saves above could not do if both changed alike.
  EXPECT_EQ(page.substr(0, 13), "{\r\n  \"Block\":");
}

// A stream that takes nothing: the JSON answer fails, and so does the save.
class RefusingStream : public StreamProvider {
 public:
  int read(void*, int) override { return -1; }
  // Reports failure for every write whatever its length, so the very first bytes of the answer
  // already fail.
  int write(const void*, int) override { return -1; }
};

TEST(HtmlPage, AJsonAnswerThatCannotBeWrittenFailsTheSave) {
  const Block block = Block::example();
  Serializer html;
  html.setFormat(Serializer::Format::HTML);
  RefusingStream nowhere;
  EXPECT_EQ(html.save(Instance(&block, Block::getClassDescriptor()), &nowhere, nullptr), STATUS_FAILURE);
}

// Numbering belongs to one page, not to the process. A counter carried over from the first page
// would make the second one differ, and the new encoder at the end, made after two pages were
// written, would not hand out 1 and 2.
TEST_F(GaugePage, ControlsAreNumberedFromOneOnEveryPage) {
  const std::string first = pageOf(gauge);
  EXPECT_EQ(pageOf(gauge), first);
  EXPECT_NE(first.find("name=\"tb1\""), std::string::npos);
  HtmlEncoder encoder(nullptr, Serializer::Indentation::FULL, Serializer::NewLine::WINDOWS);
  EXPECT_EQ(encoder.getNextControlId(), 1u);
  EXPECT_EQ(encoder.getNextControlId(), 2u);
}

// ---- the style sheet and the script ----

// The position of a run of whole lines in text, from the position from on; npos when absent.
size_t linesAt(const std::string& text, const std::string& lines, size_t from) {
  // The newline put in front lets the first line of the text match like any other. It also makes
  // the result the index in the text itself: for the text "a\nb\n" and the line "b" the match is
  // found at 2, and the text has its b at 2. A last line without a newline after it is not found.
  return ("\n" + text).find("\n" + lines + "\n", from);
}

TEST(HtmlPage, TheStyleSheetHoldsEveryRuleInOrderOneLineADeclaration) {
  const std::string sheet = css();
  const char* const selectors[] = {"body", "#overlay", "#box", "h1", "h2", "table", "table td"};
  size_t at = 0;
  for (const char* selector : selectors) {
    // The newline and brace after the selector tell "table" from "table td", whose line goes on
    // after the first word.
    const size_t found = linesAt(sheet, std::string(selector) + "\n{", at);
    ASSERT_NE(found, std::string::npos) << selector;
    // The next search starts behind this match, so a selector that is present but stands before
    // its predecessor counts as missing. That is how the loop checks the order.
    at = found + 1;
  }
  const char* const declarations[] = {"font-family: Arial;", "visibility: hidden;", "z-index: 1000;",
                                      "background-color: #aaa;", "opacity: 0.9;", "-moz-opacity: 0.9;",
                                      "-khtml-opacity: 0.9;", "filter: alpha(opacity=90);", "width: 600px;",
                                      "margin: 100px auto;", "border: 3px solid #000;", "font-size: 32px;",
                                      "font-size: 20px;", "border-spacing: 3px;", "padding: 2px 4px;"};
  // Each declaration is looked for from the start of the sheet, so neither its order nor the rule
  // it stands in is checked. It must fill a whole line, though: indentation or a second
  // declaration on the line would make it fail.
  for (const char* declaration : declarations) {
    EXPECT_NE(linesAt(sheet, declaration, 0), std::string::npos) << declaration;
  }
  // The pair is searched as one run, so two such lines must follow each other directly; one alone
  // does not match.
  EXPECT_NE(linesAt(sheet, "width: 100%;\nwidth: 100%;", 0), std::string::npos);
  EXPECT_EQ(sheet.back(), '\n');
}

TEST(HtmlPage, TheScriptDefinesEveryFunctionInOrder) {
  const std::string text = script();
  const char* const functions[] = {"execute_norefresh(method,url,body)", "execute(method,url,body)",
                                   "set_text_modified(control,old_value)", "set_value(field,value)",
                                   "set_value_from_control(field,control)", "delete_item(field)", "load_data(url)",
                                   "overlay(state)", "cancel()", "formatNewData(id,tag,value)", "formatValue()",
                                   "begin_add_new_listitem(name,type)", "add_new_listitem(field)",
                                   "begin_set_link(name,type)", "set_link(field)", "begin_add_new_link(name,type)",
                                   "create_link(field)", "begin_add_link(name,type)", "add_link(field)",
                                   "open_edit(format)"};
  size_t at = 0;
  for (const char* function : functions) {
    // The parameter list and the opening brace on the next line are part of the search, so
    // renaming a parameter or moving the brace fails here as well as a missing function.
    const size_t found = linesAt(text, std::string("function ") + function + "\n{", at);
    ASSERT_NE(found, std::string::npos) << function;
    at = found + 1;
  }
  // And no other.
  const std::string lined = "\n" + text;
  // Counts only lines that begin with the keyword, so functions written inside another line do not
  // count. A function added to the script needs an entry in the list above, a new total here and,
  // to be seen by the browser test, its name in the list in kBrowserChecks.
  int count = 0;
  for (size_t p = lined.find("\nfunction "); p != std::string::npos; p = lined.find("\nfunction ", p + 1)) ++count;
  EXPECT_EQ(count, 20);
  EXPECT_EQ(text.back(), '\n');
}

TEST(HtmlPage, PrepareTextAppendsEachLineUpToTheEndMarker) {
  // The line "\x01" ends the array, so no length is passed and "never" must not appear. An empty
  // string is no end: it yields a bare newline, as the blank line in the expected text shows.
  const char* const lines[] = {"one", "", "two", "\x01", "never"};
  String text("kept:");
  HtmlEncoder::prepareText(lines, text);
  EXPECT_EQ(toStd(text), "kept:one\n\ntwo\n");
}

// ---- rows ----

TEST_F(GaugePage, EveryKindOfFieldGetsItsRow) {
  // The controls of one row share a number, as tb1 and sb1 do, and read-only rows take none: the
  // selector has 3, the date after it has no control, and the flag goes on with 4.
  const std::string page = pageOf(gauge);
  // Each text is a fragment of the page, often starting or ending inside a row. A type name in a
  // handler passes two escapers: List<I32> first becomes List\x3CI32> for the script string, then
  // List\x3CI32&gt; for the attribute around it. An empty label marks a fragment that goes with
  // the entry before it.
  const struct {
    const char* row;
    const char* text;
  } rows[] = {
      {"number: text box of 8 and its set button",
       "<TR><TD align=\"right\"><a href=\"/types/I32\">I32</a></TD><TD>a_count</TD><TD><INPUT type=\"text\" name=\"tb1\" "
       "id=\"tb1\" value=\"5\" size=\"8\" onchange=\"set_text_modified('tb1','5')\" /></TD><TD><INPUT type=\"button\" "
       "name=\"sb1\" value=\"set\" onclick=\"set_value_from_control('a_count', 'tb1')\" /></TD></TR>"},
      {"text: text box of 64",
       "<TD>b_label</TD><TD><INPUT type=\"text\" name=\"tb2\" id=\"tb2\" value=\"hello\" size=\"64\" "
       "onchange=\"set_text_modified('tb2','hello')\" /></TD><TD><INPUT type=\"button\" name=\"sb2\" value=\"set\" "
       "onclick=\"set_value_from_control('b_label', 'tb2')\" /></TD></TR>"},
      {"enumeration: the selector with the value selected",
       "<TD>c_shade</TD><TD><SELECT name=\"cb3\" id=\"cb3\" onchange=\"set_text_modified('cb3','DARK')\"><OPTION "
       "selected value=\"DARK\">DARK&nbsp;&nbsp;&nbsp;</OPTION><OPTION value=\"LIGHT\">LIGHT&nbsp;&nbsp;&nbsp;</OPTION>"
       "</SELECT></TD><TD><INPUT type=\"button\" name=\"sb3\" value=\"set\" onclick=\"set_value_from_control('c_shade', "
       "'cb3')\" /></TD></TR>"},
      {"date: read-only", "<TD>d_when</TD><TD>1970-01-01 00:00:00</TD></TR>"},
      {"Boolean: a native number, text box of 8", "<TD>e_flag</TD><TD><INPUT type=\"text\" name=\"tb4\" id=\"tb4\" "
                                                  "value=\"true\" size=\"8\""},
      {"Name: read-only", "<TD>f_name</TD><TD></TD></TR>"},
      {"Path: read-only", "<TD>g_path</TD><TD></TD></TR>"},
      {"the object's name: read-only", "<TD>name</TD><TD>root/gauge</TD></TR>"},
      {"link: the target and its three buttons",
       "<TR><TD align=\"right\"><a href=\"/types/Link%3CGauge%3E\">Link&lt;Gauge&gt;</a></TD><TD>h_target</TD><TD><a "
       "href=\"http://root/other\">root/other</a></TD><TD><INPUT type=\"button\" name=\"eb8\" value=\"edit\" "
       "onclick=\"begin_set_link('h_target', 'Gauge')\" />&nbsp;<INPUT type=\"button\" name=\"cb8\" value=\"clear\" "
       "onclick=\"set_value('h_target', '')\" />&nbsp;<INPUT type=\"button\" name=\"nb8\" value=\"new\" "
       "onclick=\"begin_add_new_link('h_target', 'Gauge')\" /></TD></TR>"},
      {"link to a type: the type link", "<TD>i_type</TD><TD><a href=\"/types/Range\">Range</a></TD><TD><INPUT "
                                        "type=\"button\" name=\"eb9\" value=\"edit\" onclick=\"begin_set_link('i_type', "
                                        "'Descriptor')\" />"},
      {"empty link: {null} and still three buttons",
       "<TD>parent</TD><TD>{null}</TD><TD><INPUT type=\"button\" name=\"eb25\" value=\"edit\" "
       "onclick=\"begin_set_link('parent', 'Object')\" />&nbsp;<INPUT type=\"button\" name=\"cb25\" value=\"clear\" "
       "onclick=\"set_value('parent', '')\" />&nbsp;<INPUT type=\"button\" name=\"nb25\" value=\"new\" "
       "onclick=\"begin_add_new_link('parent', 'Object')\" /></TD></TR>"},
      {"list: a nested table of writable items",
       "<TR><TD valign=\"top\" align=\"right\"><a href=\"/types/List%3CI32%3E\">List&lt;I32&gt;</a></TD><TD "
       "valign=\"top\">j_numbers</TD><TD><TABLE border=\"1\"><TR><TD><INPUT type=\"text\" name=\"tb10\" id=\"tb10\" "
       "value=\"1\" size=\"8\" onchange=\"set_text_modified('tb10','1')\" /></TD><TD><INPUT type=\"button\" "
       "name=\"sb10\" value=\"set\" onclick=\"set_value_from_control('j_numbers/0', 'tb10')\" />&nbsp;<INPUT "
       "type=\"button\" name=\"db10\" value=\"delete\" onclick=\"delete_item('j_numbers/0')\" /></TD></TR>"},
      {"list paths go on /1, /2", "set_value_from_control('j_numbers/1', 'tb11')"},
      {"", "delete_item('j_numbers/2')"},
      {"the list's add button",
       "</TABLE></TD><TD valign=\"top\"><INPUT type=\"button\" name=\"b13\" value=\"add\" "
       "onclick=\"begin_add_new_listitem('j_numbers', 'List\\x3CI32&gt;')\" /></TD></TR>"},
      {"a second list starts again at 0", "set_value_from_control('k_more/0', 'tb14')"},
      {"object items of a list: the list, item and the field", "set_value_from_control('l/item/x', 'tb16')"},
      {"a nested object: the field under its name", "set_value_from_control('m_sub/x', 'tb19')"},
      {"", "set_value_from_control('m_sub/values/0', 'tb20')"},
      {"the add button of a nested list carries the list's own name",
       "name=\"b21\" value=\"add\" onclick=\"begin_add_new_listitem('values', 'List\\x3CI32&gt;')\""},
      {"a nested object's row ends with a blank cell", "</TABLE></TD><TD valign=\"top\">&nbsp;</TD></TR>"},
      {"link item: the target, edit, clear and delete",
       "<TR><TD><a href=\"http://root/other\">root/other</a></TD><TD><INPUT type=\"button\" name=\"eb22\" "
       "value=\"edit\" onclick=\"begin_set_link('n_links/0', 'Gauge')\" />&nbsp;<INPUT type=\"button\" name=\"cb22\" "
       "value=\"clear\" onclick=\"set_value('n_links/0', '')\" />&nbsp;<INPUT type=\"button\" name=\"db22\" "
       "value=\"delete\" onclick=\"delete_item('n_links/0')\" /></TD></TR>"},
      {"a list of links: add and new under one name",
       "<INPUT type=\"button\" name=\"nb23\" value=\"add\" onclick=\"begin_add_link('n_links', 'Gauge')\" "
       "/>&nbsp;<INPUT type=\"button\" name=\"nb23\" value=\"new\" onclick=\"begin_add_new_listitem('n_links', "
       "'Link\\x3CGauge&gt;')\" />"},
      {"the object-link set: the link alone and no button",
       "<TR><TD><a href=\"http://root/other\">root/other</a></TD></TR></TABLE></TD><TD valign=\"top\"></TD></TR>"},
  };
  // Looks for each fragment anywhere in the page, so this loop says nothing about order; the
  // control list below does that. A failure prints the label and the fragment and lets the
  // remaining rows be checked.
  for (const auto& row : rows) EXPECT_NE(page.find(row.text), std::string::npos) << row.row << "\n" << row.text;

  // Every control in page order, with the seven prefixes.
  std::vector<std::string> controls;
  // Matches the name attribute only, so a text box or selector, which carries the same value as
  // its id, is counted once. Digits must follow the prefix directly, which leaves out the footer's
  // buttons such as save_all.
  const std::regex control("name=\"(tb|sb|cb|db|eb|nb|b)([0-9]+)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), control); it != std::sregex_iterator(); ++it) {
    controls.push_back((*it)[1].str() + (*it)[2].str());
  }
  // The list is in page order. An add button comes after the items of its list, so b13 follows
  // db12, and an inner list's button comes before the outer one's, as b17 and b18 show. nb23
  // stands twice because the add and new buttons of a list of links share one name. Nothing of the
  // object-link set appears between nb23 and eb24.
  const std::vector<std::string> expected = {
      "tb1",  "sb1",  "tb2",  "sb2",  "cb3",  "sb3",  "tb4",  "sb4",  "tb5",  "sb5",  "tb6",  "sb6",  "tb7",
      "sb7",  "eb8",  "cb8",  "nb8",  "eb9",  "cb9",  "nb9",  "tb10", "sb10", "db10", "tb11", "sb11", "db11",
      "tb12", "sb12", "db12", "b13",  "tb14", "sb14", "db14", "b15",  "tb16", "sb16", "b17",  "b18",  "tb19",
      "sb19", "tb20", "sb20", "db20", "b21",  "eb22", "cb22", "db22", "nb23", "nb23", "eb24", "cb24", "nb24",
      "eb25", "cb25", "nb25"};
  EXPECT_EQ(controls, expected);
}

TEST_F(GaugePage, AnEnumerationValueOutsideItsItemsSelectsNothing) {
  // The selector offers DARK and LIGHT, and 7 is the value of neither, so no option may be marked.
  gauge.shade.data = static_cast<Shade::Type>(7);
  const std::string page = pageOf(gauge);
  const size_t start = page.find("<SELECT");
  ASSERT_NE(start, std::string::npos);
  // Cuts out the selector, so that the word in question is not found elsewhere in the page, for
  // instance in the script.
  const std::string selector = page.substr(start, page.find("</SELECT>") - start);
  EXPECT_EQ(selector.find("selected "), std::string::npos) << selector;
  // Shows that the options are still written, so the missing mark above does not come from an
  // empty selector.
  EXPECT_NE(selector.find("<OPTION value=\"DARK\">"), std::string::npos);
}

// ---- escaping ----

TEST(HtmlEscaping, EachEscaperCoversItsContext) {
  // The columns are the source text, its form in HTML text or a double-quoted attribute, and its
  // form in a single-quoted script string. So the double quote changes only in the second and the
  // single quote only in the third. An entity in the source is plain text: its ampersand is
  // escaped again and it shows as typed.
  const struct {
    const char* text;
    const char* html;
    const char* script;
  } rows[] = {
      {"plain/name_1", "plain/name_1", "plain/name_1"},
      {"a&b", "a&amp;b", "a&b"},
      {"\"q\"", "&quot;q&quot;", "\"q\""},
      {"<b>", "&lt;b&gt;", "\\x3Cb>"},
      {"it's", "it's", "it\\'s"},
      {"back\\slash", "back\\slash", "back\\\\slash"},
      {"</SCRIPT>", "&lt;/SCRIPT&gt;", "\\x3C/SCRIPT>"},
      {"cr\r\nlf", "cr\r\nlf", "cr\\r\\nlf"},
      {"&quot;", "&amp;quot;", "&quot;"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(toStd(HtmlEncoder::encodeText(String(row.text))), row.html) << row.text;
    EXPECT_EQ(toStd(HtmlEncoder::encodeTextJavascript(String(row.text))), row.script) << row.text;
  }
  // The colon and slash that give a URL its structure stay as they are, while the angle brackets
  // become percent codes.
  EXPECT_EQ(toStd(HtmlEncoder::encodeUrl(String("host:80/a<b>c"))), "host:80/a%3Cb%3Ec");
}

TEST(HtmlEscaping, AHostileNameAndValueStayInsideTheirPlaces) {
  const std::string name = "root/it's \"x\" & <b>y</b> </SCRIPT>\\";
  Gauge other(String("root/o\"><b id=\"injected\">x</b><a href=\"y"));
  Gauge gauge(String(name.c_str()));
  gauge.label = "');alert(1);('\" onclick=\"alert(2)\"</SCRIPT>";
  gauge.target = &other;
  const std::string page = pageOf(gauge);
  // Inside a script element entities are not decoded, so the name gets the script escaping alone.
  // Its double quotes and ampersand stay, and \x3C keeps the closing script tag from ending the
  // element early.
  EXPECT_NE(page.find("object_name='root/it\\'s \"x\" & \\x3Cb>y\\x3C/b> \\x3C/SCRIPT>\\\\';"), std::string::npos);
  EXPECT_NE(page.find("<H1>root/it's &quot;x&quot; &amp; &lt;b&gt;y&lt;/b&gt; &lt;/SCRIPT&gt;\\</H1>"), std::string::npos);
  EXPECT_NE(page.find("value=\"');alert(1);('&quot; onclick=&quot;alert(2)&quot;&lt;/SCRIPT&gt;\""),
            std::string::npos);
  // A handler is a script string inside an attribute, so the text is escaped for the script first
  // and for HTML second. The single quote becomes \' and stays so, and the double quote, untouched
  // by the first step, becomes &quot;. The browser undoes the two layers in the opposite order.
  EXPECT_NE(page.find("onchange=\"set_text_modified('tb2','\\');alert(1);(\\'&quot; onclick=&quot;alert(2)&quot;\\x3C/SCRIPT&gt;')\""),
            std::string::npos);
  // The same name appears in two forms: percent codes for quotes and angle brackets in the
  // address, entities in the visible text. The space in the address stays a space.
  EXPECT_NE(page.find("<a href=\"http://root/o%22%3E%3Cb id=%22injected%22%3Ex%3C/b%3E%3Ca href=%22y\">root/o&quot;&gt;"
                      "&lt;b id=&quot;injected&quot;&gt;x&lt;/b&gt;&lt;a href=&quot;y</a>"),
            std::string::npos);
  // The one script element is ours.
  EXPECT_EQ(page.find("</SCRIPT>"), page.rfind("</SCRIPT>"));
}

// ---- in a browser ----

// Checks that run in the page after its own script: the texts must reach the script, the
// heading, the text box, the handlers and the links unchanged, and nothing injected may exist.
const char kBrowserChecks[] = R"(<SCRIPT>
(function(){
var failed=[];
function check(name,ok){if(!ok){failed.push(name);}}
try{
var expected=JSON.parse(document.getElementById('expected').textContent);
check('object_name',typeof object_name!=='undefined'&&object_name===expected.name);
check('heading',document.getElementsByTagName('H1')[0].textContent===expected.name);
var box=document.getElementById('tb2');
check('text box',box!==null&&box.value===expected.label.replace(/[\r\n]/g,''));
// The arguments a handler passes to the page's function of that name.
function argumentsOf(element,handler,name){var original=window[name];var seen=null;window[name]=function(){seen=Array.prototype.slice.call(arguments);};try{element[handler]();}finally{window[name]=original;}return seen;}
var changed=argumentsOf(box,'onchange','set_text_modified');
check('handler string',changed!==null&&changed[0]==='tb2'&&changed[1]===expected.label);
var set=argumentsOf(document.getElementsByName('sb2')[0],'onclick','set_value_from_control');
check('set button',set!==null&&set[0]==='b_label'&&set[1]==='tb2');
var edit=argumentsOf(document.getElementsByName('eb8')[0],'onclick','begin_set_link');
check('edit button',edit!==null&&edit[0]==='h_target'&&edit[1]==='Gauge');
var deletes=document.querySelectorAll('input[value="delete"]');
var remove=argumentsOf(deletes[deletes.length-1],'onclick','delete_item');
check('delete button',remove!==null&&remove[0]==='n_links/0');
box.value='changed';
box.onchange();
check('handler runs',box.style.backgroundColor==='yellow');
var links=document.getElementsByTagName('A');
var found=false;
for(var i=0;i<links.length;i++){if(links[i].textContent===expected.target){found=true;}}
check('link text',found);
check('nothing injected',document.getElementById('injected')===null&&typeof window.pwned==='undefined');
var functions=['execute_norefresh','execute','set_text_modified','set_value','set_value_from_control','delete_item','load_data','overlay','cancel','formatNewData','formatValue','begin_add_new_listitem','add_new_listitem','begin_set_link','set_link','begin_add_new_link','create_link','begin_add_link','add_link','open_edit'];
for(var f=0;f<functions.length;f++){check(functions[f],typeof window[functions[f]]==='function');}
check('tables',document.getElementsByTagName('TABLE').length>=10);
check('overlay hidden',getComputedStyle(document.getElementById('overlay')).visibility==='hidden');
check('buttons',document.getElementsByName('save_all').length===1&&document.getElementsByName('eb8').length===1);
begin_add_new_listitem(expected.label,'List<I32>');
var save=document.getElementsByName('savebutton');
check('save button',save.length===1&&save[0].value==='\u00a0add\u00a0');
check('overlay shown',getComputedStyle(document.getElementById('overlay')).visibility==='visible');
cancel();
check('overlay cancelled',document.getElementsByName('savebutton').length===0);
// Adding a link posts the chosen candidate's name as one JSON string, whatever it holds.
var candidates=document.createElement('SELECT');
candidates.id='link_id';
var candidate=document.createElement('OPTION');
candidate.text=expected.target;
candidates.appendChild(candidate);
document.body.appendChild(candidates);
var posted=argumentsOf({run:function(){add_link('n_links');}},'run','execute');
var body=posted!==null?posted[2]:'';
var named=null;
try{named=JSON.parse(body.slice(6,-2));}catch(e){}
check('add link',posted!==null&&posted[0]==='POST'&&body.indexOf('json:{')===0&&body.slice(-2)===' }'&&named===expected.target);
candidates.remove();
}catch(e){failed.push('exception '+e.message);}
var verdict=document.createElement('PRE');
verdict.id='verdict';
verdict.textContent='VER'+'DICT['+(failed.length===0?'ok':failed.join(','))+']';
document.body.appendChild(verdict);
})();
</SCRIPT>
)";

// Writes a text as a JSON string that can stand inside a script element. It escapes the quote, the
// backslash, the carriage return, the line feed and the opening angle bracket, which covers the
// three texts of the browser test; a text with other control characters would need more cases,
// since JSON allows none of them raw.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

TEST(HtmlInBrowser, HeadlessChromiumRunsTheScriptAndFindsEveryHostileTextWhereItBelongs) {
  const std::string chromium = "/usr/bin/chromium";
  // A missing browser fails the test at once instead of skipping it, so a run without Chromium
  // cannot pass for a checked page.
  ASSERT_EQ(access(chromium.c_str(), X_OK), 0) << "chromium is not installed: run scripts/setup";
  // Each text tries to set window.pwned to a number of its own or to add an element with the id
  // "injected". The page's checks look for both, so anything that breaks out of its place in the
  // page leaves a trace.
  const std::string name = "root/it's \"x\" & <b>y</b>\\ </SCRIPT><SCRIPT>window.pwned=1</SCRIPT>";
  const std::string target = "root/o\"><b id=\"injected\">x</b>';window.pwned=2;'";
  // The line break tells two places apart: a text box drops it from its value, so that check
  // compares without it, while the handler must receive it intact. The "&amp;" at the end must
  // arrive as these five characters, not as one ampersand.
  const std::string label = "');window.pwned=3;('\\\" onclick=\"window.pwned=4\"</SCRIPT>\r\nend &amp;";
  Gauge other(String(target.c_str()));
  Gauge gauge(String(name.c_str()));
  gauge.label = label.c_str();
  gauge.target = &other;
  gauge.numbers.pushBackItem(1);
  // Gives the page its last delete button, the one the checks press when they expect the path
  // n_links/0.
  gauge.links.pushBackItem(Link<Gauge>(&other));

  TempDir dir;
  const std::string file = dir.file("page.html");
  {
    // The stream lives in a block of its own so that it is flushed and closed before the browser
    // opens the file. Binary mode keeps the newlines of the page as the encoder wrote them.
    std::ofstream out(file, std::ios::binary);
    out << pageOf(gauge);
    // After the page's end: the parser puts both elements into the body.
    out << "<SCRIPT id=\"expected\" type=\"application/json\">{\"name\":" << jsonString(name)
        << ",\"label\":" << jsonString(label) << ",\"target\":" << jsonString(target) << "}</SCRIPT>\n";
    // The checks must follow the element with the expected texts, because they run as soon as they
    // are parsed and read it first. That element's type makes the browser keep it as data and not
    // run it.
    out << kBrowserChecks;
  }
  // The browser prints the document as it stands after the scripts have run, so the verdict
  // element that the checks append becomes part of the output. The profile goes into the test's
  // own directory, apart from any other on the machine.
  ChildProcess browser({chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--user-data-dir=" + dir.file("profile"), "--dump-dom", "file://" + file});
  ASSERT_EQ(browser.wait(std::chrono::seconds(120)), 0) << browser.output();
  std::smatch verdict;
  // Kept in a variable because the match results point into this string and are read after the
  // search.
  const std::string output = browser.output();
  // The dump also contains the source of the checks. They build the word from two pieces,
  // 'VER'+'DICT[', so this pattern finds the computed verdict and not the script that makes it. No
  // match means the checks never reached their end.
  ASSERT_TRUE(std::regex_search(output, verdict, std::regex("VERDICT\\[([^\\]]*)\\]"))) << output;
  // Otherwise the brackets hold the names of the failed checks, separated by commas, or the
  // message of an exception, and the failure shows them.
  EXPECT_EQ(verdict[1].str(), "ok");
}

}  // namespace
