// The object pages and the edit page in headless chromium, driven through chromium-driver's
// WebDriver endpoint: the edit window shows an object's JSON and its save button re-creates the
// object; an object page loads without script errors and its "set" button changes a field; a
// hostile object name or format word runs no script.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/network/http_test_root.h"
#include "tests/network/raw_client.h"
#include "tests/network/served_root.h"
#include "tests/network/webdriver.h"

namespace {

using namespace VornTest;

// Without a blank line after the headers the result is empty, the same as for an empty body. The
// separator's 4 bytes are skipped.
std::string bodyOf(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

// Console errors of the page; a missing favicon is the browser's own request.
std::vector<std::string> scriptErrors(WebDriver& browser) {
  std::vector<std::string> errors;
  for (const nlohmann::json& entry : browser.browserLog()) {
    const std::string message = entry.value("message", "");
    if (entry.value("level", "") == "SEVERE" && message.find("favicon.ico") == std::string::npos) {
      errors.push_back(message);
    }
  }
  return errors;
}

// A text area's value has its line ends as line feeds alone.
std::string withLineFeeds(std::string text) {
  // std::remove moves the kept characters forward and erase cuts the leftover tail. A carriage
  // return without a line feed goes too.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// Polls done every 50 ms until it holds. The deadline is looked at after a failed check, so done
// runs at least once and a late success still counts; a slow call can overrun the limit.
bool within(std::chrono::seconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// root is declared before browser, and members are destroyed in reverse order, so the browser goes
// before the server of its pages.
class BrowserTest : public ::testing::Test {
 protected:
  BrowserTest() : root([](const String& name) -> Objects* { return new ServedRoot(name); }) {}
  // A fatal failure here keeps the test body from running, so the tests can use the browser
  // without asking again.
  void SetUp() override { ASSERT_TRUE(browser.isReady()) << browser.whyNot(); }
  // What a browser's connection (version 1) is answered.
  std::string get(const std::string& target) {
    // Each call opens a connection of its own. A failed send gives an empty string, which the
    // polls for a value take as not yet.
    Client client(root.port());
    if (!client.send("GET " + target + " HTTP/1.1\r\n\r\n")) return "";
    return bodyOf(client.readAnswer());
  }
  std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(root.port()) + path; }
  bool loaded() {
    return within(std::chrono::seconds(30), [&] { return browser.execute("return document.readyState") == "complete"; });
  }

  TestRoot root;
  WebDriver browser;
};

TEST_F(BrowserTest, TheEditWindowShowsTheObjectsJsonAndSaveRecreatesItWithTheEditedValue) {
  Gauge* gauge = root.addGauge("a");
  gauge->count = 5;
  // Put into the page unescaped, this label would close the text area and run its script.
  // window.pwned staying undefined shows that it was treated as text.
  gauge->label = "a < b && c > d </textarea><script>window.pwned=1</script>";
  // Read before the edit and compared after saving: a field that wasn't edited has to survive the
  // re-creation.
  const std::string label = get("/resources/root/a&label?format=text");

  ASSERT_TRUE(browser.navigate(url("/resources/root/a"))) << browser.lastError();
  ASSERT_TRUE(loaded());
  const std::string page = browser.currentWindow();
  const std::string editJson = browser.findElement("input[name='edit_json']");
  ASSERT_FALSE(editJson.empty()) << browser.lastError();
  ASSERT_TRUE(browser.click(editJson)) << browser.lastError();
  std::string editor;
  ASSERT_TRUE(within(std::chrono::seconds(30), [&] {
    // The editor is recognised as the handle that isn't the page's.
    for (const std::string& handle : browser.windowHandles()) {
      if (handle != page) editor = handle;
    }
    return !editor.empty();
  }));
  ASSERT_TRUE(browser.switchToWindow(editor));
  ASSERT_TRUE(loaded());
  // A new window can start on a blank document that already reads complete, so loaded() alone
  // doesn't prove that the editor's text area is there.
  ASSERT_TRUE(within(std::chrono::seconds(30), [&] {
    return browser.execute("return document.getElementById('data')!=null") == true;
  }));
  const nlohmann::json shown = browser.execute("return document.getElementById('data').value");
  ASSERT_TRUE(shown.is_string()) << browser.lastError();
  const std::string json = get("/resources/root/a?format=json");
  EXPECT_EQ(shown.get<std::string>(), withLineFeeds(json));
  EXPECT_TRUE(browser.execute("return window.pwned===undefined") == true);

  std::string edited = json;
  const size_t at = edited.find("\"count\"");
  ASSERT_NE(at, std::string::npos) << json;
  // The search starts at the key because text before it may hold a 5 too. The first 5 after it is
  // the count, which becomes 17.
  edited.replace(edited.find('5', at), 1, "17");
  // Passed as an argument, the JSON needs no escaping of quotes or line ends inside the script.
  browser.execute("document.getElementById('data').value=arguments[0]", {edited});
  const std::string save = browser.findElement("input[onclick='save()']");
  ASSERT_FALSE(save.empty()) << browser.lastError();
  ASSERT_TRUE(browser.click(save)) << browser.lastError();
  // Saved, the editor closes itself and sends its opener to the re-created object.
  EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return browser.windowHandles().size() == 1; }));
  // Read over HTTP and not through gauge, which points to the object that saving replaced.
  EXPECT_TRUE(within(std::chrono::seconds(30), [&] {
    return get("/resources/root/a&count?format=text") == "VORN-1.0 Object\r\nI32=17";
  }));
  EXPECT_EQ(get("/resources/root/a&label?format=text"), label);
  // The driver's current window was the editor, now closed, so the page has to be selected before
  // scripts can run in it.
  ASSERT_TRUE(browser.switchToWindow(page));
  EXPECT_TRUE(browser.execute("return window.pwned===undefined") == true);
  EXPECT_EQ(scriptErrors(browser), std::vector<std::string>());
}

TEST_F(BrowserTest, AnObjectPageLoadsWithoutScriptErrorsAndItsSetButtonChangesAField) {
  Gauge* gauge = root.addGauge("a");
  gauge->count = 5;
  ASSERT_TRUE(browser.navigate(url("/resources/root/a"))) << browser.lastError();
  ASSERT_TRUE(loaded());
  EXPECT_EQ(scriptErrors(browser), std::vector<std::string>());
  EXPECT_TRUE(browser.execute("return typeof set_value_from_control==='function'&&typeof open_edit==='function'") ==
              true);
  // The text box of "count" gets the new value; the button beside it is pressed.
  const nlohmann::json box = browser.execute(
      "var b=Array.from(document.querySelectorAll('input[value=\"set\"]')).find(function(e){"
      "return e.getAttribute('onclick').indexOf(\"('count'\")>=0;});"
      "if(!b)return null;var m=b.getAttribute('onclick').match(/'(tb[0-9]+)'/);"
      "document.getElementById(m[1]).value='42';b.id='set_count';return m[1];");
  // The script gives null when no "set" button has 'count' as its first argument. Otherwise it
  // returns the text box's id, taken from the button's onclick, and gives the button the id
  // set_count for the lookup below.
  ASSERT_TRUE(box.is_string()) << browser.lastError();
  const std::string button = browser.findElement("#set_count");
  ASSERT_FALSE(button.empty()) << browser.lastError();
  ASSERT_TRUE(browser.click(button)) << browser.lastError();
  EXPECT_TRUE(within(std::chrono::seconds(30), [&] {
    return get("/resources/root/a&count?format=text") == "VORN-1.0 Object\r\nI32=42";
  }));
  // The page reloads with the new value.
  EXPECT_TRUE(within(std::chrono::seconds(30), [&] {
    return browser.execute("return document.getElementById('" + box.get<std::string>() + "').value") == "42";
  }));
  EXPECT_EQ(scriptErrors(browser), std::vector<std::string>());
}

TEST_F(BrowserTest, AHostileObjectNameOrFormatWordRunsNoScriptOnTheEditPage) {
  // The name holds both kinds of quote, an image tag whose failed load would run a script, and a
  // literal character entity. path spells the same name percent-encoded.
  const std::string name = "x'\"<img src=q onerror=window.pwned=1>&amp;";
  root.addGauge(name);
  const std::string path = "/resources/root/x%27%22%3Cimg%20src%3Dq%20onerror%3Dwindow.pwned%3D1%3E%26amp%3B";
  // Decodes to ');window.pwned=2;(' which would end a quoted script argument and its call. The 2
  // tells this route from the name's 1.
  const std::string hostileFormat = "%27)%3Bwindow.pwned%3D2%3B(%27";
  ASSERT_TRUE(browser.navigate(url(path + "?format=" + hostileFormat + "&edit="))) << browser.lastError();
  ASSERT_TRUE(loaded());
  EXPECT_TRUE(browser.execute("return window.pwned===undefined") == true);
  // The title must show the entity as typed; with the name unescaped the browser would turn it
  // into a single ampersand.
  EXPECT_EQ(browser.execute("return document.title"), root.fullName("root/" + name));
  // The unknown format word is served as text, so the text area must match the format=text answer.
  EXPECT_EQ(browser.execute("return document.getElementById('data').value"), withLineFeeds(get(path + "?format=text")));
  // The save button posts the text form; the script itself was not changed.
  EXPECT_TRUE(browser.execute("return save.toString().indexOf(\"'text:'\")>=0") == true);
  EXPECT_EQ(scriptErrors(browser), std::vector<std::string>());
}

}  // namespace
