// Value texts at the outside boundaries of the executable's root: the text command "set", HTTP
// PUT, PATCH (a method's argument) and POST (a list item) of a field, the shared-memory
// session's "set", and a text control written remotely. A text that is no whole value of the
// field ("12x", "abc", 70000 for an I16) is refused with an answer that says so, and the value
// stays as it was.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/processing/DeferredDelegates.h"
#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "infrastructure/MasterRoot.h"
#include "infrastructure/controls/ValueControls.h"
#include "network/shm/SharedMemoryClient.h"
#include "tests/infrastructure/deferred_call.h"
#include "tests/infrastructure/fixed_ports.h"

namespace {

// An I16 written by every boundary: the field, a list of them, and a method that takes one.
class Panel : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  // The names registered here are the ones the boundaries use in their commands and paths, such as
  // "panel&level" and "panel!apply". The member applied is not registered, so it can be changed
  // from outside only by calling apply.
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Panel>::get("ValueTextsTest::Panel", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("level", VORN_FIELD_PLACE(Panel, level));
      d.addField("levels", VORN_FIELD_PLACE(Panel, levels));
      MethodBuilder builder;
      builder.create(&Panel::apply);
      d.addMethod("apply", builder);
    });
  }
  // Storing the argument makes a refused call visible: applied keeps its old value if the method
  // was not run.
  Status apply(I16 value) {
    applied = value;
    return STATUS_SUCCESS;
  }

  // The field and applied both start at 5, the number the test also writes back at the end of each
  // boundary.
  I16 level = 5;
  List<I16> levels;
  I16 applied = 5;
};

// Brings a command's status and an HTTP reply into one form, so that a single loop can judge all
// boundaries.
struct Outcome {
  bool accepted;
  std::string answer;
};

class ValueTextsTest : public VornTest::FixedPortsTest {
 protected:
  void SetUp() override {
    FixedPortsTest::SetUp();
    ASSERT_EQ(root.initialize(0), STATUS_SUCCESS);
    // The objects are created through the root's delegates and not directly on the test's thread.
    // The result is asserted because the tests use both pointers without checking them.
    ASSERT_TRUE(VornTest::DeferredCall::run(root.getDelegates(), [this] {
      panel = root.createChildObject<Panel>(Name("panel"));
      control = root.createChildObject<TextControl>(Name("control"));
      // Links the control to the panel's level, which is why the row for the text control reads
      // the level and not the control.
      control->setTargetObject(panel, String("level"));
    }));
    ASSERT_EQ(session.connect(2525), STATUS_SUCCESS);
  }
  // The session is closed while the root it is connected to is still running, and the base fixture
  // is torn down last.
  void TearDown() override {
    session.disconnect();
    root.shutdown();
    FixedPortsTest::TearDown();
  }
  std::string name(const char* relative) const {
    return std::string(root.getName().getFullName().get()) + "/" + relative;
  }
  static List<String> words(const std::vector<std::string>& items) {
    List<String> list;
    for (const std::string& item : items) list.pushBackItem(String(item.c_str()));
    return list;
  }
  static Outcome ofHttp(const httplib::Result& result) {
    // Without a reply there is no result to read. Such a request counts as not accepted, and its
    // "no answer" text lets the test tell it from a real refusal.
    if (!result) return {false, "no answer"};
    return {result->status == 200, result->body};
  }
  // The value the boundary writes, read on the tree's thread.
  I16 read(const std::function<I16()>& value) {
    // The call writes into this local by reference, so read depends on run having finished with it
    // before returning. If run reports false, the expectation fails and 0 is returned.
    I16 result = 0;
    EXPECT_TRUE(VornTest::DeferredCall::run(root.getDelegates(), [&] { result = value(); }));
    return result;
  }

  MasterRoot root;
  Panel* panel = nullptr;
  TextControl* control = nullptr;
  SharedMemoryClient session{nullptr, SharedMemoryClient::CURRENT_PROTOCOL};
};

TEST_F(ValueTextsTest, TextsThatAreNoWholeValueAreRefusedAtEveryBoundaryAndLeaveTheValue) {
  struct Boundary {
    const char* name;
    std::function<Outcome(const std::string& text)> write;
    std::function<I16()> value;  // what the write changes
  };
  const Boundary boundaries[] = {
      {"text command set",
       [this](const std::string& text) {
         String answer;
         const Status status =
             DeferredCommands::run(&root.getDelegates(), words({"set", name("panel"), "level", text}), answer);
         return Outcome{status == STATUS_SUCCESS, answer.get()};
       },
       [this] { return panel->level; }},
      {"HTTP PUT of the field",
       [this](const std::string& text) { return ofHttp(client(2525)->Put("/resources/root/panel&level", text, "text/plain")); },
       [this] { return panel->level; }},
      {"HTTP PATCH of a method argument",
       [this](const std::string& text) {
         // Builds a version object followed by a one-item list of strings. The argument thus
         // travels as text even when it looks like a number, and turning it into an I16 is left to
         // the receiving side.
         const nlohmann::json list = nlohmann::json::array({{{"version", 1}}, {{"List<String>", {text}}}});
         return ofHttp(client(2525)->Patch("/resources/root/panel!apply", "json:" + list.dump(), "text/plain"));
       },
       [this] { return panel->applied; }},
      {"HTTP POST of a list item",
       [this](const std::string& text) {
         // Posting appends an item, so the row reads the last one. While the list is empty it
         // reads 5, so a refused text that still added, say, a 0 would be noticed.
         return ofHttp(client(2525)->Post("/resources/root/panel&levels", "native:" + text, "text/plain"));
       },
       [this] { return static_cast<I16>(panel->levels.getCount() == 0 ? 5 : panel->levels.getBackItem()); }},
      {"shared-memory session set",
       [this](const std::string& text) {
         String answer;
         const Status status = session.callCommand(words({"set", name("panel"), "level", text}), answer);
         return Outcome{status == STATUS_SUCCESS, answer.get()};
       },
       [this] { return panel->level; }},
      {"text control written remotely",
       [this](const std::string& text) {
         return ofHttp(client(2525)->Put("/resources/root/control&value", text, "text/plain"));
       },
       [this] { return panel->level; }},
  };
  for (const Boundary& boundary : boundaries) {
    SCOPED_TRACE(boundary.name);
    // The texts fail in different ways: a number with a tail, no number, one beyond the I16
    // maximum of 32767, nothing at all, two numbers, and a hexadecimal form. A parser that stopped
    // at the first odd character would take "12x" as 12 and "0x10" as 0.
    for (const char* text : {"12x", "abc", "70000", "", "1 2", "0x10"}) {
      SCOPED_TRACE(text);
      // Read afresh for each text, so a value changed by one refused write is blamed on that text
      // alone.
      const I16 before = read(boundary.value);
      const Outcome outcome = boundary.write(text);
      EXPECT_FALSE(outcome.accepted) << outcome.answer;
      if (*text != '\0') {
        // The answer has to repeat the refused text in double quotes, so a general error or a lost
        // connection does not pass for a refusal.
        EXPECT_NE(outcome.answer.find(std::string("\"") + text + "\""), std::string::npos) << outcome.answer;
      }
      EXPECT_EQ(read(boundary.value), before);
    }
    // Spaces around the number and a minus sign are accepted, whereas the space inside "1 2" is
    // not. This also shows that the boundary does write, so the refusals above mean something.
    const Outcome written = boundary.write(" -12 ");
    EXPECT_TRUE(written.accepted) << written.answer;
    EXPECT_EQ(read(boundary.value), -12);
    // Puts the value back to 5, since several boundaries write the same level and the next one
    // should start from the same state.
    const Outcome restored = boundary.write("5");
    EXPECT_TRUE(restored.accepted) << restored.answer;
  }
}

}  // namespace
