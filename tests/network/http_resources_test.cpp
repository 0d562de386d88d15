// The resource API over the root's own commands, from raw loopback sockets: the "name" read on
// the connection thread answers what the deferred "get" answers; an object's text goes through
// the edit page and back through its save route unchanged, and an edited value re-creates it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "framework/reflection/ClassDescriptor.h"

#include "tests/network/http_test_root.h"
#include "tests/network/raw_client.h"
#include "tests/network/served_root.h"

namespace {

using namespace VornTest;

Objects* makeRoot(const String& name) { return new ServedRoot(name); }

std::string bodyOf(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

// A field's answer in the text format.
std::string textI32(int value) { return "VORN-1.0 Object\r\nI32=" + std::to_string(value); }

bool isOk(const std::string& answer) { return answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0; }

// The text area's content, entities read back as a browser reads them.
std::string textAreaOf(const std::string& page) {
  const std::string open = "id=\"data\">";
  const size_t begin = page.find(open);
  const size_t end = page.find("</textarea>", begin);
  if (begin == std::string::npos || end == std::string::npos) return "<no text area>";
  std::string text = page.substr(begin + open.size(), end - begin - open.size());
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 5, "&amp;") == 0) {
      out += '&';
      i += 4;
    } else if (text.compare(i, 4, "&lt;") == 0) {
      out += '<';
      i += 3;
    } else if (text.compare(i, 4, "&gt;") == 0) {
      out += '>';
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

class ResourcesTest : public ::testing::Test {
 protected:
  ResourcesTest() : root(&makeRoot) {}
  std::string exchange(const std::string& request) {
    Client client(root.port());
    if (!client.isOpen() || !client.send(request)) return "no connection";
    return client.readAnswer();
  }
  std::string get(const std::string& target, bool version2 = true) {
    return exchange("GET " + target + " HTTP/1.1\r\n" + (version2 ? "Corvane-Protocol: 2\r\n" : "") + "\r\n");
  }
  std::string send(const std::string& method, const std::string& target, const std::string& body) {
    return exchange(method + " " + target + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                    body);
  }

  TestRoot root;
};

TEST_F(ResourcesTest, TheNameReadOnTheConnectionThreadAnswersWhatTheDeferredGetAnswers) {
  root.addGauge("a");
  for (const char* format : {"text", "json", "json_noversion", "html", "xml"}) {
    SCOPED_TRACE(format);
    List<String> command;
    for (const std::string& word : {std::string("get"), root.fullName("root/a"), std::string("name"), std::string(format)}) {
      command.pushBackItem(String(word.c_str()));
    }
    String deferred;
    ASSERT_EQ(DeferredCommands::run(&root.delegates, command, deferred), STATUS_SUCCESS) << deferred.get();
    const std::string answer = get(std::string("/resources/root/a&name?format=") + format);
    ASSERT_TRUE(isOk(answer)) << answer;
    EXPECT_EQ(bodyOf(answer), std::string(deferred.get(), static_cast<size_t>(deferred.getCount())));
  }
  // An unknown object: the deferred "get"'s own message.
  const std::string missing = get("/resources/root/b&name");
  EXPECT_EQ(missing, noCacheAnswer(false, "object not found: " + root.fullName("root/b") + "\n"));
}

TEST_F(ResourcesTest, AnObjectsTextGoesThroughTheEditPageAndBackUnchanged) {
  Gauge* gauge = root.addGauge("a");
  gauge->count = 5;
  gauge->label = "a < b && c > d </textarea><script>window.x=1</script>";
  gauge->list.pushBackItem(3);
  const std::string label = bodyOf(get("/resources/root/a&label?format=text"));
  for (const char* format : {"json", "text"}) {
    SCOPED_TRACE(format);
    const std::string plain = bodyOf(get(std::string("/resources/root/a?format=") + format, false));
    const std::string page = get(std::string("/resources/root/a?format=") + format + "&edit=", false);
    ASSERT_TRUE(isOk(page)) << page;
    const std::string shown = textAreaOf(page);
    EXPECT_EQ(shown, plain);
    // What the save button posts: the page's format word, a colon and the text.
    const std::string word = std::string(format) == "json" ? "json" : "text";
    ASSERT_NE(page.find(" '" + word + ":'+document"), std::string::npos);
    const std::string saved = send("POST", "/commands/edit/resources/root/a", word + ":" + shown);
    ASSERT_TRUE(isOk(saved)) << saved;
    EXPECT_EQ(bodyOf(saved), root.fullName("root/a"));
    EXPECT_EQ(bodyOf(get(std::string("/resources/root/a?format=") + format, false)), plain);
  }
  // An edited value re-creates the object with it.
  const std::string text = bodyOf(get("/resources/root/a?format=json", false));
  std::string edited = text;
  const size_t at = edited.find("\"count\"");
  ASSERT_NE(at, std::string::npos) << text;
  const size_t value = edited.find('5', at);
  edited.replace(value, 1, "17");
  ASSERT_TRUE(isOk(send("POST", "/commands/edit/x", "json:" + edited)));
  EXPECT_EQ(bodyOf(get("/resources/root/a&count?format=text")), textI32(17));
  EXPECT_EQ(bodyOf(get("/resources/root/a&label?format=text")), label);
}

// An object that counts its live instances.
class Counted : public Object {
 public:
  Counted() { ++live; }
  Counted(const Counted& other) : Object(other), value(other.value) { ++live; }
  Counted& operator=(const Counted&) = default;
  ~Counted() override { --live; }
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Counted>::get("HttpTest::Counted", &Object::getClassDescriptor,
                                         [](Descriptor& d) { d.addField("value", VORN_FIELD_PLACE(Counted, value)); });
  }
  I32 value = 0;
  static inline std::atomic<int> live{0};
};

// Any allowed peer can save an object's page again and again: the object each save replaces
// goes, so the tree keeps one (and the leak sanitizer finds nothing).
TEST_F(ResourcesTest, SavingAnObjectsEditPageAHundredTimesKeepsOneObject) {
  (void)Counted::getClassDescriptor();
  root.root->createChildObject<Counted>(Name("c"));
  ASSERT_EQ(Counted::live.load(), 1);
  const std::string text = bodyOf(get("/resources/root/c?format=json", false));
  const size_t at = text.find("\"value\":0");
  ASSERT_NE(at, std::string::npos) << text;
  for (int i = 1; i <= 100; ++i) {
    std::string edited = text;
    edited.replace(at, 9, "\"value\":" + std::to_string(i));
    const std::string saved = send("POST", "/commands/edit/x", "json:" + edited);
    ASSERT_TRUE(isOk(saved)) << saved;
  }
  EXPECT_EQ(bodyOf(get("/resources/root/c&value?format=text")), textI32(100));
  EXPECT_EQ(Counted::live.load(), 1);
}

TEST_F(ResourcesTest, FieldsAreReadWrittenAddedToAndCalledOverTheirRoutes) {
  Gauge* gauge = root.addGauge("a");
  gauge->count = 6;
  EXPECT_TRUE(isOk(send("PUT", "/resources/root/a&count", "7")));
  EXPECT_EQ(bodyOf(get("/resources/root/a&count?format=text")), textI32(7));
  EXPECT_TRUE(isOk(send("POST", "/resources/root/a&list", "native:5")));
  EXPECT_TRUE(isOk(send("POST", "/resources/root/a&list", "native:9")));
  EXPECT_EQ(bodyOf(get("/resources/root/a&list/1?format=text")), textI32(9));
  EXPECT_TRUE(isOk(send("DELETE", "/resources/root/a&list/0", "")));
  EXPECT_EQ(bodyOf(get("/resources/root/a&list/0?format=text")), textI32(9));
  const std::string called = send("PATCH", "/resources/root/a!scale", "json:" + jsonList({"3", ""}));
  EXPECT_TRUE(isOk(called)) << called;
  EXPECT_NE(bodyOf(called).find("1>21"), std::string::npos) << called;
  EXPECT_EQ(get("/resources/root/nothing"), noCacheAnswer(false, "object not found: " + root.fullName("root/nothing") + "\n"));
}

// A refused value comes back in the answer as the client sent it, a large one cut to its first
// 256 bytes with its length.
TEST_F(ResourcesTest, ARefusedValueIsEchoedCutToAFewHundredBytes) {
  root.addGauge("a");
  const std::string shortValue = "seven";
  EXPECT_EQ(send("PUT", "/resources/root/a&count", shortValue),
            plainAnswer(false, "failed to set count from \"seven\"\n"));
  const std::string large(1 << 20, 'x');
  EXPECT_EQ(send("PUT", "/resources/root/a&count", large),
            plainAnswer(false, "failed to set count from \"" + std::string(256, 'x') + "...\" (1048576 bytes)\n"));
  EXPECT_EQ(send("POST", "/resources/root/a&list", "native:" + large),
            plainAnswer(false, "failed to add item to list from \"" + std::string(256, 'x') + "...\" (1048576 bytes)\n"));
}

// A create names a new object: one that names a registered object, the root included, is
// refused with that name, and the tree still serves what it held.
TEST_F(ResourcesTest, ACreateThatNamesARegisteredObjectIsRefused) {
  Gauge* a = root.addGauge("a");
  a->count = 5;
  const std::string rootName = root.fullName("root");
  struct Case {
    std::string method;
    std::string target;
    std::string name;
    std::string taken;
  };
  const Case cases[] = {
      {"POST", "/resources/root", "a", root.fullName("root/a")},
      {"POST", "/resources/root", root.fullName("root/a"), root.fullName("root/a")},
      {"POST", "/resources/root/a", rootName, rootName},
      {"POST", "/commands/edit/x", rootName, rootName},  // the edit page's save never re-creates the root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + c.name);
    const std::string answer =
        send(c.method, c.target, "json:{\"HttpTest::Gauge\":{\"count\":9,\"name\":\"" + c.name + "\"}}");
    EXPECT_EQ(bodyOf(answer), "object already exists: " + c.taken + "\n") << answer;
    EXPECT_FALSE(isOk(answer));
    EXPECT_EQ(root.objectAt("root/a"), a);
    EXPECT_EQ(bodyOf(get("/resources/root/a&count?format=text")), textI32(5));
    EXPECT_NE(bodyOf(get("/resources/root?format=json")).find("\"RootObjects\""), std::string::npos);
  }
  // A new name is created as before.
  EXPECT_EQ(bodyOf(send("POST", "/resources/root", "json:{\"HttpTest::Gauge\":{\"count\":9,\"name\":\"b\"}}")),
            root.fullName("root/b"));
}

}  // namespace
