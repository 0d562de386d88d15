// The root of objects and its text commands: taking over the command table and the LOCAL
// pointer search, and the answers of root, get, set, create, delete, search and run, and of
// the registry's type and type_search, over one small tree built fresh for each test (a new
// root takes the commands over). JSON answers are read back by nlohmann-json.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/commands/RootObjects.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/processing/DeferredDelegates.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/GenericEnumDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "framework/serialization/InstanceTranslator.h"
#include "platform/base/Command.h"
#include "tests/support/test_support.h"

namespace RootTest {

// Commands show and accept a value of this type by enumerator name: get answers "LIGHT", set takes
// "DARK" and refuses "GREY". The declaration text repeats the enumerators of Type, so a change to
// one needs the same change to the other.
class Shade {
 public:
  enum Type : I32 { DARK, LIGHT };
  static const char* getDeclaration() { return "DARK, LIGHT,"; }
  Shade() : data(DARK) {}
  static const Descriptor* getClassDescriptor() { return enumClassDescriptor<Shade>("RootTest::Shade"); }
  Type data;
};

// Accepts numbers up to ten; a list passes when every item does.
class AtMostTen : public Validator {
 public:
  // A candidate that is not an I32 is cast to List<I32> without a further check, so this validator
  // may be attached only to fields of those two types, as count and values of Gauge are. The call
  // is counted before the verdict, so refusals count too.
  InfoStatus validate(const Instance&, const Instance& candidate) override {
    ++calls;
    if (candidate.descriptor == DescriptorHelper<I32>::getDescriptor()) {
      const I32 value = *static_cast<const I32*>(candidate.instance);
      return value <= 10 ? InfoStatus(STATUS_SUCCESS) : InfoStatus(STATUS_FAILURE, String::format("%0 is above ten", value));
    }
    const List<I32>& items = *static_cast<const List<I32>*>(candidate.instance);
    for (Integer i = 0; i < items.getCount(); ++i) {
      // Stops at the first item above the limit and names its index, not its value: for 1, 2, 11
      // the message is "item 2 is above ten".
      if (items[i] > 10) return InfoStatus(STATUS_FAILURE, String::format("item %0 is above ten", i));
    }
    return InfoStatus(STATUS_SUCCESS);
  }
  int calls = 0;
};

// Shared by two fields of Gauge, whose descriptor keeps the address. It must therefore outlive the
// fixtures; RootCommands sets calls back to zero before its tests.
AtMostTen gValidator;
// Kept at namespace scope because the callbacks that raise it capture nothing. It counts for the
// whole process, so a test can compare it with a fixed number only after the fixture has reset it.
int gChanged = 0;

class Gauge : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    // The description belongs to the class and not to one object: validator and callbacks set here
    // act for any Gauge, a Dial included, in whichever test it is made.
    return ClassDescriptor<Gauge>::get("RootTest::Gauge", &Object::getClassDescriptor, [](Descriptor& d) {
      if (Field* field = d.addField("count", VORN_FIELD_PLACE(Gauge, count))) {
        field->fieldValidationCallback = &gValidator;
        field->changedCallback = [](const Instance&, const Field&) { ++gChanged; };
      }
      d.addField("label", VORN_FIELD_PLACE(Gauge, label));
      d.addField("shade", VORN_FIELD_PLACE(Gauge, shade));
      if (Field* field = d.addField("values", VORN_FIELD_PLACE(Gauge, values))) {
        field->fieldValidationCallback = &gValidator;
        field->changedCallback = [](const Instance&, const Field&) { ++gChanged; };
      }
      // Of the six fields, count, values and next carry the changed callback, while label, shade
      // and peers have none. The totals expected of gChanged rest on this split.
      d.addField("next", VORN_FIELD_PLACE(Gauge, next))->changedCallback = [](const Instance&, const Field&) {
        ++gChanged;
      };
      d.addField("peers", VORN_FIELD_PLACE(Gauge, peers));
      d.hasFieldWithValidationCallBack = 1;
      // One builder serves the three methods, so each create must stand directly before the
      // addMethod that takes its result; swapping them would register a method under another's
      // name.
      MethodBuilder builder;
      builder.create(&Gauge::twice);
      d.addMethod("twice", builder);
      builder.create(&Gauge::describe);
      d.addMethod("describe", builder);
      builder.create(&Gauge::refuse);
      d.addMethod("refuse", builder);
    });
  }

  // The second argument is an output.
  Status twice(I32 value, I32* result) {
    *result = 2 * value;
    // Counts calls that really took place, which lets a test prove that a refused run never
    // reached the method.
    ++calls;
    return STATUS_SUCCESS;
  }
  // The text holds a carriage return, a line feed and a backslash, the characters that run has to
  // escape so that the output stays on one line of its answer.
  Status describe(String* text) {
    *text = "first\r\nsecond\\end";
    return STATUS_SUCCESS;
  }
  Status refuse() { return STATUS_FAILURE; }

  I32 count = 0;
  String label;
  Shade shade;
  List<I32> values;
  Link<Gauge> next;
  List<Link<Gauge>> peers;
  // Not added to the descriptor, so the tests read it directly from the object rather than through
  // a command.
  int calls = 0;
};

// Adds nothing of its own (the describing function is null). It shows what a subclass inherits: a
// search for RootTest::Gauge finds it, a Link<Gauge> can hold it, and twice can be run on it.
class Dial : public Gauge {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Dial>::get("RootTest::Dial", &Gauge::getClassDescriptor, nullptr);
  }
};

// Shares only Object with Gauge, which makes it the wrong type in the refusals: a Link<Gauge> does
// not accept it and it has no method twice.
class Lamp : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Lamp>::get("RootTest::Lamp", &Object::getClassDescriptor,
                                      [](Descriptor& d) { d.addField("on", VORN_FIELD_PLACE(Lamp, on)); });
  }
  Boolean on = false;
};

struct Answer {
  Status status;
  std::string text;
};

// Runs one command as already separated words, so a word may be empty or hold spaces and quotes.
// The text is copied by its count, not up to a terminator, and the status is that of the command,
// not of a method it may have called.
Answer run(const std::vector<std::string>& words) {
  List<String> list;
  for (const std::string& word : words) list.pushBackItem(String(word.c_str()));
  String answer;
  const Status status = Commands::run(list, answer);
  return {status, std::string(answer.get(), static_cast<size_t>(answer.getCount()))};
}

// A root that deletes what it holds, the objects that commands created included.
class TestRoot : public RootObjects {
 public:
  // Needed by tests whose commands create objects the test has no pointer to. Tests that use a
  // plain RootObjects delete the objects they made themselves.
  ~TestRoot() override { deleteAllObjects(); }
};

// A root holding "gauge" (count 3, LIGHT, values 1 2 3, next -> dial, peers [dial]), "dial"
// (a Dial) and "lamp".
class RootCommands : public ::testing::Test {
 protected:
  // Types are described before any command runs, because texts such as {"RootTest::Lamp":{...}}
  // and the search commands name them, and a name can be looked up only once it is registered.
  RootCommands() {
    // As the registrators of a program do before main.
    Gauge::getClassDescriptor();
    Dial::getClassDescriptor();
    Lamp::getClassDescriptor();
    // Both counters outlive a test, so counts left by an earlier one would spoil the totals
    // expected here.
    gChanged = 0;
    gValidator.calls = 0;
    // The order of creation shows in the answers: root lists gauge, dial, lamp, and a search for
    // Object gives the same order.
    gauge = root.createChildObject<Gauge>(Name("gauge"));
    dial = root.createChildObject<Dial>(Name("dial"));
    lamp = root.createChildObject<Lamp>(Name("lamp"));
    gauge->count = 3;
    gauge->label = "main";
    gauge->shade.data = Shade::LIGHT;
    for (I32 v : {1, 2, 3}) gauge->values.pushBackItem(v);
    // Two separate links lead to dial, next and peers[0], so a test can empty one and see that the
    // other, and dial itself, remain.
    gauge->next = dial;
    gauge->peers.pushBackItem(Link<Gauge>(dial));
  }
  TestRoot root;
  // These pointers own nothing: the destructor of root deletes the objects. A test that makes a
  // command replace one of them must not use the old pointer afterwards.
  Gauge* gauge;
  Dial* dial;
  Lamp* lamp;
};

// ---- the command table and the pointer search ----

TEST(RootObjectsTest, EveryUsageTextEndsItsLineAndFails) {
  RootObjects root;
  // The word counts include the command itself and lie just outside what it accepts: one word is
  // too few for get and five are too many. For search the second word matters as well, since four
  // words pass when it is "type" but not when it is "kind".
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"root", "json", "extra"}, "usage: root [<format>]\n"},
      {{"get"}, "usage: get <name> [<field>] [<format>]\n"},
      {{"get", "a", "b", "c", "d"}, "usage: get <name> [<field>] [<format>]\n"},
      {{"set", "a"}, "usage: set <name> [<field>] <value>\n"},
      {{"set", "a", "b", "c", "d"}, "usage: set <name> [<field>] <value>\n"},
      {{"create", "a", "b"}, "usage: create <name> [<field>] <value>\n"},
      {{"create", "a", "b", "c", "d", "e"}, "usage: create <name> [<field>] <value>\n"},
      {{"delete"}, "usage: delete <name> [<field>]\n"},
      {{"delete", "a", "b", "c"}, "usage: delete <name> [<field>]\n"},
      {{"search"}, "usage: search type <criteria>\n"},
      {{"search", "type"}, "usage: search type <criteria>\n"},
      {{"search", "kind", "a", "b"}, "usage: search type <criteria>\n"},
      {{"run", "a"}, "usage: run <name> <method> [<arg0>] [<arg1>] ... [<argN>]\n"},
      {{"type"}, "usage: type <name> [<format>]\n"},
      {{"type", "a", "b", "c"}, "usage: type <name> [<format>]\n"},
      {{"type_search"}, "usage: type_search <criteria>\n"},
      {{"type_search", "a", "b"}, "usage: type_search <criteria>\n"},
  };
  for (const auto& [words, usage] : cases) {
    SCOPED_TRACE(words[0] + " with " + std::to_string(words.size()) + " words");
    const Answer answer = run(words);
    EXPECT_EQ(answer.status, STATUS_FAILURE);
    EXPECT_EQ(answer.text, usage);
  }
  // Three words with another second word than "type" is no search and no error.
  EXPECT_EQ(run({"search", "kind", "a"}).status, STATUS_SUCCESS);
  EXPECT_EQ(run({"search", "kind", "a"}).text, "");
}

TEST(RootObjectsTest, ARootTakesTheCommandsOverAndLeavesTheTypeCommandsAnswering) {
  struct Stale {
    Status answer(const List<String>&, String&) { return STATUS_SUCCESS; }
  } handler;
  // Registered before any root of this test exists, so its absence after first is built shows that
  // a new root empties the table instead of adding to it.
  Command stale;
  ASSERT_EQ(stale.set("stale", &handler, &Stale::answer), STATUS_SUCCESS);
  ASSERT_NE(Commands::getCommands()->find("stale"), nullptr);

  RootObjects first;
  Lamp* inFirst = first.createChildObject<Lamp>(Name("only_in_first"));
  EXPECT_EQ(Commands::getCommands()->find("stale"), nullptr);
  EXPECT_EQ(Commands::getCommands()->find("get"), &first.getCommand);
  EXPECT_EQ(run({"get", "only_in_first", "on", "text"}).status, STATUS_SUCCESS);

  {
    RootObjects second;
    const char* const names[] = {"root", "get", "set", "create", "delete", "search", "run"};
    // Paired with names by index, so both arrays must keep the same order. Comparing addresses
    // proves that the entry is the member of second and not the command of the same name in first.
    const Command* const members[] = {&second.getRootCommand, &second.getCommand,    &second.setCommand,
                                      &second.createCommand,  &second.deleteCommand, &second.searchCommand,
                                      &second.runCommand};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Commands::getCommands()->find(names[i]), members[i]) << names[i];
    // The first root's objects are no longer reached.
    EXPECT_EQ(run({"get", "only_in_first"}).text, "object not found: only_in_first\n");
    EXPECT_EQ(run({"type", "RootTest::Lamp"}).status, STATUS_SUCCESS);
    EXPECT_EQ(run({"type_search", "RootTest::Lamp"}).text, "RootTest::Lamp\n");
  }
  // A destroyed root leaves no command and no search behind.
  EXPECT_EQ(Commands::getCommands()->find("get"), nullptr);
  EXPECT_FALSE(ObjectPtrsManager::hasCallback(ObjectPtrsManager::Protocol::LOCAL));
  // The first root is still alive and still holds the object here. It is not found because second
  // replaced the search and removed its own on destruction; nothing puts the earlier one back.
  EXPECT_FALSE(ObjectPtrsManager::getPointer(Name("only_in_first"), ObjectPtrsManager::Protocol::ALL));
  EXPECT_EQ(run({"type_search", "RootTest::Lamp"}).text, "RootTest::Lamp\n");
  // The plain root does not delete what it holds in this test, so the object goes by hand while
  // first, declared before it, still exists.
  delete inFirst;
}

TEST(RootObjectsTest, ARootEmptiesTheOtherSearchesAndItsDestructorRemovesOnlyItsOwn) {
  RootObjects first;
  // A search callback is a pair of object and method. Registering the one of first under REMOTE
  // gives the next root something to remove that it did not register itself.
  ObjectPtrsManager::registerSearchCallback(
      ObjectPtrsManager::SearchCallback(&first, &RootObjects::localPointerSearch), ObjectPtrsManager::Protocol::REMOTE);
  ASSERT_TRUE(ObjectPtrsManager::hasCallback(ObjectPtrsManager::Protocol::REMOTE));
  // Made with new so that it can be destroyed in the middle of the test, after its lamp, while
  // first lives on.
  auto* second = new RootObjects();
  EXPECT_FALSE(ObjectPtrsManager::hasCallback(ObjectPtrsManager::Protocol::REMOTE));
  Lamp* lamp = second->createChildObject<Lamp>(Name("lamp"));
  EXPECT_EQ(ObjectPtrsManager::getPointer(Name("lamp"), ObjectPtrsManager::Protocol::LOCAL).ptrInterface->getLocalReference(),
            lamp);
  delete lamp;
  delete second;
  EXPECT_FALSE(ObjectPtrsManager::hasCallback(ObjectPtrsManager::Protocol::LOCAL));
  // The first root's search was replaced: destroying it removes nothing that is not its own.
  RootObjects third;
  // The pair names first, while LOCAL now holds the search of third. The call has to match
  // nothing, or destroying an older root would cut off the newer one.
  ObjectPtrsManager::unregisterSearchCallback(
      ObjectPtrsManager::SearchCallback(&first, &RootObjects::localPointerSearch), ObjectPtrsManager::Protocol::LOCAL);
  EXPECT_TRUE(ObjectPtrsManager::hasCallback(ObjectPtrsManager::Protocol::LOCAL));
}

// Reaches the registration of a root's commands again.
class RegisteringRoot : public TestRoot {
 public:
  using RootObjects::setCommands;
};

// The check that a failure reports: the expression, the function, the source and the line.
std::string check(const char* expression, const char* function, const char* source, int line) {
  // The whole line is compared, so a change to the wording of a checked expression, to the
  // signature of its function or to the source name and line number it reports needs the same
  // change in the cases below.
  return std::string("Check failed (status -1): ") + expression + ", function " + function + ", file " + source +
         ", line " + std::to_string(line);
}

TEST(RootObjectsTest, EveryRegistrationFailureReportsItsCheck) {
  struct Holder {
    Status answer(const List<String>&, String&) { return STATUS_SUCCESS; }
  } holder;
  // Its constructor has registered the commands once already; setCommands is called again in the
  // loop, after the table has been emptied and one name taken.
  RegisteringRoot root;
  const char* const kFunction = "Status RootObjects::setCommands()";
  const char* const kSource = "Common/Framework/RootObjects";
  const std::pair<const char*, std::string> cases[] = {
      {"root", check("getRootCommand.set(\"root\", this, &RootObjects::processRootCommand)", kFunction, kSource, 37)},
      {"get", check("getCommand.set(\"get\", this, &RootObjects::processGetCommand)", kFunction, kSource, 38)},
      {"set", check("setCommand.set(\"set\", this, &RootObjects::processSetCommand)", kFunction, kSource, 39)},
      {"create", check("createCommand.set(\"create\", this, &RootObjects::processCreateCommand)", kFunction, kSource, 40)},
      {"delete", check("deleteCommand.set(\"delete\", this, &RootObjects::processDeleteCommand)", kFunction, kSource, 41)},
      {"search", check("searchCommand.set(\"search\", this, &RootObjects::processSearchCommand)", kFunction, kSource, 42)},
      {"run", check("runCommand.set(\"run\", this, &RootObjects::processRunCommand)", kFunction, kSource, 43)},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    // Another command holds the name: the ones before it register, it and the ones after do not.
    Commands::getCommands()->clear();
    Command blocker;
    ASSERT_EQ(blocker.set(name, &holder, &Holder::answer), STATUS_SUCCESS);
    // Capturing starts after the blocker is registered, so the messages found are those of
    // setCommands alone.
    VornTest::LogCapture log;
    EXPECT_EQ(root.setCommands(), STATUS_FAILURE);
    EXPECT_TRUE(log.contains(expected)) << expected;
    // The table's own refusal comes first.
    EXPECT_TRUE(log.contains("setName(name)")) << name;
    // "run" is registered last, which makes it the witness that registration stops at the first
    // refusal: with "root" blocked, "run" is absent. Only in the last case is the name present,
    // and then it belongs to the blocker.
    EXPECT_EQ(Commands::getCommands()->find("run"), std::string(name) == "run" ? &blocker : nullptr);
  }
}

TEST_F(RootCommands, EveryRefusedWriteReportsItsCheck) {
  const char* const kFunction = "Status RootObjects::processSetCommand(const List<String> &, String &)";
  const char* const kSource = "Common/Framework/RootObjects";
  // Three values that do not convert, one for each way set can write: an item of a list, a plain
  // field and a whole object. Each way has its own check, told apart by expression and line.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"set", "gauge", "values/0", "x"},
       check("lister->setListItemInstance(data.getInstanceField(), index, Instance(&args[n - 1]))", kFunction, kSource,
             283)},
      {{"set", "gauge", "count", "x"}, check("field->set(instance, args[n - 1])", kFunction, kSource, 291)},
      {{"set", "lamp", "x"}, check("data.getInstance().setValue(Instance(&args[n - 1]))", kFunction, kSource, 301)},
  };
  for (const auto& [words, expected] : cases) {
    SCOPED_TRACE(expected);
    VornTest::LogCapture log;
    EXPECT_EQ(run(words).status, STATUS_FAILURE);
    EXPECT_TRUE(log.contains(expected));
  }
}

TEST_F(RootCommands, TheLocalSearchFindsAHeldObjectAndLeavesThePointerOtherwise) {
  ObjectPtr pointer;
  ASSERT_TRUE(root.localPointerSearch(Name("gauge"), pointer));
  ASSERT_TRUE(pointer);
  EXPECT_EQ(pointer.ptrInterface->getLocalReference(), gauge);

  // Starts out pointing at lamp so that a search which finds nothing can be seen to leave it
  // alone; an empty pointer would look the same whether it was cleared or not.
  ObjectPtr kept(lamp);
  EXPECT_FALSE(root.localPointerSearch(Name("nothing/here"), kept));
  EXPECT_EQ(kept.ptrInterface->getLocalReference(), lamp);
  // The manager reaches it through LOCAL.
  EXPECT_EQ(ObjectPtrsManager::getPointer(Name("dial"), ObjectPtrsManager::Protocol::LOCAL).ptrInterface->getLocalReference(),
            dial);
}

TEST_F(RootCommands, ATranslatorThatCreatedNothingNamesNothing) {
  Context context(&root);
  InstanceTranslator<Object> translator(&context);
  EXPECT_EQ(root.getNewObjectName(translator), "");
  // Set by hand in place of reading a text: the name answered comes from the object the translator
  // says it created, and is empty while there is none.
  translator.created = lamp;
  EXPECT_EQ(root.getNewObjectName(translator), "lamp");
}

// ---- root and get ----

// The JSON body of an answer (the version entry first, then the value named by its type).
nlohmann::json body(const Answer& answer) {
  // A text that is not JSON makes parse throw, which gtest reports as a failure of the test. An
  // array of another shape is reported by the check below and gives a null value, so the caller's
  // comparison fails instead of reading past the end.
  const nlohmann::json document = nlohmann::json::parse(answer.text);
  EXPECT_TRUE(document.is_array() && document.size() == 2) << answer.text;
  return document.is_array() && document.size() == 2 ? document[1] : nlohmann::json();
}

TEST_F(RootCommands, RootAndGetWriteWholeObjectsInTheFormatAsked) {
  const nlohmann::json written = body(run({"root"}));
  EXPECT_EQ(written["RootObjects"]["items"]["mItems"], nlohmann::json({"gauge", "dial", "lamp"}));

  const Answer plain = run({"get", "gauge"});
  ASSERT_EQ(plain.status, STATUS_SUCCESS);
  const nlohmann::json object = body(plain)["RootTest::Gauge"];
  EXPECT_EQ(object["count"], 3);
  EXPECT_EQ(object["next"], "dial");
  EXPECT_EQ(object["values"], nlohmann::json({1, 2, 3}));
  // "/" stands for the object itself. It lets a format follow in the third place, where a word
  // would otherwise be taken for a field path.
  EXPECT_EQ(run({"get", "gauge", "/"}).text, plain.text);
  EXPECT_EQ(run({"get", "gauge", "/", "json"}).text, plain.text);

  const Answer text = run({"get", "gauge", "/", "text"});
  EXPECT_EQ(text.status, STATUS_SUCCESS);
  // rfind with position 0 can match only at the start, so this checks the prefix of the answer.
  EXPECT_EQ(text.text.rfind("VORN-1.0 Object", 0), 0u) << text.text;
  EXPECT_NE(text.text.find("count=3"), std::string::npos);
  EXPECT_EQ(run({"root", "text"}).text.rfind("VORN-1.0 Object", 0), 0u);
}

TEST_F(RootCommands, GetAnswersFieldsEnumeratorsListsAndItems) {
  struct Case {
    const char* path;
    nlohmann::json expected;
  };
  // A braced pair that begins with a text becomes a JSON object, so {{"I32", 3}} is {"I32":3}. The
  // key is the type of the value the path ends on; the enumeration is the exception and comes as a
  // String with the name of its enumerator.
  const Case cases[] = {
      {"count", {{"I32", 3}}},
      {"label", {{"String", "main"}}},
      {"shade", {{"String", "LIGHT"}}},
      {"values", {{"List<I32>", {1, 2, 3}}}},
      {"values/1", {{"I32", 2}}},
      {"next", {{"Link<RootTest::Gauge>", "dial"}}},
      {"peers/0", {{"Link<RootTest::Gauge>", "dial"}}},
      // Through the link, into the object it points at.
      {"next/count", {{"I32", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer answer = run({"get", "gauge", c.path});
    EXPECT_EQ(answer.status, STATUS_SUCCESS);
    EXPECT_EQ(body(answer), c.expected);
  }
  EXPECT_EQ(run({"get", "gauge", "shade", "text"}).text.find("LIGHT") != std::string::npos, true);
}

TEST_F(RootCommands, GetFailuresNameWhatWasNotFound) {
  const Answer object = run({"get", "missing"});
  EXPECT_EQ(object.status, STATUS_FAILURE);
  EXPECT_EQ(object.text, "object not found: missing\n");
  // The list has items 0 to 2, so index 7 fails as a path that leads nowhere, with the same
  // message as an unknown field.
  const Answer field = run({"get", "gauge", "values/7"});
  EXPECT_EQ(field.status, STATUS_FAILURE);
  EXPECT_EQ(field.text, "object field not found: values/7\n");
  // The marker splits the path, and only the part before it is looked up and named in the answer.
  EXPECT_EQ(run({"get", "gauge", "nope/_validate_/1"}).text, "object field not found: nope\n");
  // A marker at the start is a path like any other.
  EXPECT_EQ(run({"get", "gauge", "/_validate_/1"}).text, "object field not found: /_validate_/1\n");
}

TEST_F(RootCommands, ValidationAsksTheFieldsValidatorAndChangesNothing) {
  struct Case {
    const char* path;
    Status status;
    nlohmann::json expected;
  };
  // The path before the marker names the field and the text after it is the candidate. A verdict
  // comes as JSON either way: a String when the value passes or there is no validator, a
  // List<String> with the reasons when it is refused.
  const Case cases[] = {
      {"count/_validate_/5", STATUS_SUCCESS, {{"String", "validation Ok"}}},
      {"count/_validate_/50", STATUS_FAILURE, {{"List<String>", {"50 is above ten"}}}},
      {"label/_validate_/anything", STATUS_SUCCESS, {{"String", "no validator"}}},
      // A list item is checked in a copy of the whole list.
      {"values/1/_validate_/4", STATUS_SUCCESS, {{"String", "validation Ok"}}},
      {"values/2/_validate_/11", STATUS_FAILURE, {{"List<String>", {"item 2 is above ten"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer answer = run({"get", "gauge", c.path});
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(body(answer), c.expected);
  }
  // Five cases but four calls, since label has no validator. The two list cases count one call
  // each because the copied list is checked as a whole.
  EXPECT_EQ(gValidator.calls, 4);
  EXPECT_EQ(gauge->count, 3);
  ASSERT_EQ(gauge->values.getCount(), 3);
  EXPECT_EQ(gauge->values[1], 2);
  EXPECT_EQ(gauge->values[2], 3);
  EXPECT_EQ(gChanged, 0);

  // "many" does not convert to an I32, so there is no candidate to judge and the answer is a plain
  // line instead of a JSON verdict.
  const Answer refused = run({"get", "gauge", "count/_validate_/many"});
  EXPECT_EQ(refused.status, STATUS_FAILURE);
  EXPECT_EQ(refused.text, "Validator request error\n");
}

// An object whose class descriptor is no reflected class: no field path passes a generic
// instance, so no validator can be found.
class Bare : public Object {
 public:
  const Descriptor* getDescriptor() const override {
    // Made once, at the first call, and shared by later ones. It is a plain Descriptor, not one
    // from ClassDescriptor<Bare>, and that difference is what the test below depends on.
    static Descriptor* const type = [] {
      Descriptor* d = new Descriptor(String("RootTest::Bare"), Object::getClassDescriptor());
      // addFieldOfType takes the place as an Integer while the macro gives a pointer type, hence
      // the step through intptr_t.
      d->addFieldOfType("level", DescriptorHelper<I32>::getDescriptor(), static_cast<Integer>(reinterpret_cast<std::intptr_t>(VORN_FIELD_PLACE(Bare, level))));
      return d;
    }();
    return type;
  }
  I32 level = 4;
};

TEST_F(RootCommands, ValidationWithoutAReflectedParentFindsNoValidator) {
  root.createChildObject<Bare>(Name("bare"));
  // Reading the field works with the plain descriptor, which shows that the failure below comes
  // from the search for a validator and not from the path.
  EXPECT_EQ(body(run({"get", "bare", "level"})), nlohmann::json({{"I32", 4}}));
  const Answer answer = run({"get", "bare", "level/_validate_/5"});
  EXPECT_EQ(answer.status, STATUS_FAILURE);
  EXPECT_EQ(answer.text, "Validator not found\n");
}

// ---- set ----

TEST_F(RootCommands, SetWritesFieldsAndRunsTheChangedCallbackAfterAPlainFieldOnly) {
  struct Case {
    const char* path;
    const char* value;
    int changed;
  };
  // The cases run in this order on the same gauge and are checked together afterwards, so no two
  // of them may write the same place. They cover a number, a text, an enumerator, a list item, a
  // link and a link inside a list.
  const Case cases[] = {{"count", "7", 1}, {"label", "spare", 1}, {"shade", "DARK", 1}, {"values/1", "9", 1},
                        {"next", "gauge", 1}, {"peers/0", "gauge", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer answer = run({"set", "gauge", c.path, c.value});
    EXPECT_EQ(answer.status, STATUS_SUCCESS);
    EXPECT_EQ(answer.text, "");
  }
  EXPECT_EQ(gauge->count, 7);
  EXPECT_EQ(gauge->label, "spare");
  EXPECT_EQ(gauge->shade.data, Shade::DARK);
  EXPECT_EQ(gauge->values[1], 9);
  EXPECT_EQ(gauge->next.get(), gauge);
  EXPECT_EQ(gauge->peers[0].get(), gauge);
  // count and label have the callback, shade has none; a list item or a link never runs it.
  EXPECT_EQ(gChanged, 1);
}

TEST_F(RootCommands, ASetThatFailsAnswersOneLineAndChangesNothing) {
  struct Case {
    const char* path;
    const char* value;
    const char* answer;
  };
  // The paths fail at different steps: a value that does not convert, a list given without an
  // index, a link target that does not exist, one that exists with the wrong type, and a field
  // that is not there. The answer tells these apart.
  const Case cases[] = {
      {"count", "many", "failed to set count from \"many\"\n"},
      {"shade", "GREY", "failed to set shade from \"GREY\"\n"},
      {"values/1", "x", "failed to set values/1 from \"x\"\n"},
      {"values", "5", "invalid index\n"},
      {"next", "missing", "object not found: missing\n"},
      {"next", "lamp", "object lamp is not a RootTest::Gauge\n"},
      {"nope", "1", "object field not found: nope\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer answer = run({"set", "gauge", c.path, c.value});
    EXPECT_EQ(answer.status, STATUS_FAILURE);
    EXPECT_EQ(answer.text, c.answer);
  }
  EXPECT_EQ(run({"set", "missing", "count", "1"}).text, "object not found: missing\n");
  EXPECT_EQ(gauge->count, 3);
  EXPECT_EQ(gauge->shade.data, Shade::LIGHT);
  EXPECT_EQ(gauge->values[1], 2);
  EXPECT_EQ(gauge->next.get(), dial);
  EXPECT_EQ(gChanged, 0);
}

TEST_F(RootCommands, AnEmptyTextEmptiesALink) {
  EXPECT_EQ(run({"set", "gauge", "next", ""}).status, STATUS_SUCCESS);
  EXPECT_EQ(gauge->next.get(), nullptr);
  EXPECT_EQ(run({"set", "gauge", "peers/0", ""}).status, STATUS_SUCCESS);
  EXPECT_EQ(gauge->peers[0].get(), nullptr);
  // Emptying both links to dial leaves the object registered: a link refers to its target and does
  // not own it.
  EXPECT_EQ(root.getObject(Name("dial")), dial);
}

TEST_F(RootCommands, SetWithThreeWordsConvertsTheWholeObject) {
  const Answer answer = run({"set", "lamp", "{\"RootTest::Lamp\":{\"on\":true}}"});
  EXPECT_EQ(answer.status, STATUS_SUCCESS) << answer.text;
  EXPECT_TRUE(lamp->on);
  EXPECT_EQ(gChanged, 0);
  const Answer refused = run({"set", "lamp", "nonsense"});
  EXPECT_EQ(refused.status, STATUS_FAILURE);
  EXPECT_EQ(refused.text, "failed to set lamp from \"nonsense\"\n");
  // Still true from the first set, so the refused text did not reset the object on its way to
  // failing.
  EXPECT_TRUE(lamp->on);
  // A text cut short (a lost end of a request) is refused, not taken for the whole object.
  const Answer cut = run({"set", "lamp", "{\"RootTest::Lamp\":{\"on\":"});
  EXPECT_EQ(cut.status, STATUS_FAILURE);
  // The refused text is quoted as it came, without escaping its own quotes, so the answer is meant
  // for reading and not for parsing.
  EXPECT_EQ(cut.text, "failed to set lamp from \"{\"RootTest::Lamp\":{\"on\":\"\n");
}

TEST_F(RootCommands, ARenamedObjectIsFoundByItsNewNameOnlyAndDeletedOnce) {
  EXPECT_EQ(run({"set", "lamp", "name", "spare"}).status, STATUS_SUCCESS);
  // The second way to rename: the name arrives as a field inside a whole-object text. Both ways
  // must move the root's entry to the new name.
  EXPECT_EQ(run({"set", "dial", "{\"RootTest::Dial\":{\"name\":\"knob\"}}"}).status, STATUS_SUCCESS);
  EXPECT_EQ(root.getObject(Name("spare")), lamp);
  EXPECT_EQ(root.getObject(Name("knob")), dial);
  EXPECT_EQ(root.getObject(Name("lamp")), nullptr);
  EXPECT_EQ(root.getObject(Name("dial")), nullptr);
  // The root's destructor then deletes every object by its entry (an entry left under the old
  // name stopped the process there).
}

TEST_F(RootCommands, SetWritesTheNextVersionOfACommittedObject) {
  // The part after the semicolon is the version. Looking up "meter" without one gives the latest
  // version, which is how the test reaches the object that set makes.
  Gauge* versioned = root.createChildObject<Gauge>(Name("meter;1"));
  versioned->versioned = true;
  versioned->copyOnWrite = true;
  versioned->count = 1;
  versioned->values.pushBackItem(4);
  // Committing locks the version. From here on, a set by name must write to another object and
  // leave this one as it is.
  root.commitAll(String("first"));
  ASSERT_TRUE(versioned->locked);

  EXPECT_EQ(run({"set", "meter", "count", "8"}).status, STATUS_SUCCESS);
  // The committed version keeps 1 while the one now found under "meter" holds 8, so the write went
  // to a new object.
  EXPECT_EQ(versioned->count, 1);
  const Object* latest = root.getObject(Name("meter"));
  ASSERT_NE(latest, nullptr);
  EXPECT_NE(latest, versioned);
  EXPECT_EQ(static_cast<const Gauge*>(latest)->count, 8);
  EXPECT_EQ(body(run({"get", "meter", "count"})), nlohmann::json({{"I32", 8}}));

  // A path that crosses a link into a committed version does not write it.
  gauge->next = versioned;
  const Answer through = run({"set", "gauge", "next/count", "5"});
  EXPECT_EQ(through.status, STATUS_FAILURE);
  EXPECT_EQ(through.text, "object not editable: meter;1\n");
  EXPECT_EQ(versioned->count, 1);
  EXPECT_EQ(run({"delete", "gauge", "next/values/0"}).text, "object not editable: meter;1\n");
  EXPECT_EQ(versioned->values.getCount(), 1);
}

// ---- create ----

TEST_F(RootCommands, CreateReadsNewObjectsIntoTheRootsContext) {
  // The empty name selects the root as the place for the new object. The answer is the bare name
  // of what was created, without a line end.
  const Answer created = run({"create", "", "json", "{\"RootTest::Lamp\":{\"name\":\"spare\",\"on\":true}}"});
  ASSERT_EQ(created.status, STATUS_SUCCESS) << created.text;
  EXPECT_EQ(created.text, "spare");
  const Lamp* spare = static_cast<const Lamp*>(root.getObject(Name("spare")));
  ASSERT_NE(spare, nullptr);
  EXPECT_TRUE(spare->on);
  EXPECT_EQ(spare->getParent(), &root);

  // An object without a name would be held by nothing.
  const Answer unnamed = run({"create", "", "json", "{\"RootTest::Lamp\":{\"on\":true}}"});
  EXPECT_EQ(unnamed.status, STATUS_FAILURE);
  EXPECT_EQ(unnamed.text, "failed to create object from \"{\"RootTest::Lamp\":{\"on\":true}}\"\n");
  const Answer refused = run({"create", "", "json", "{\"NoSuchType\":{}}"});
  EXPECT_EQ(refused.status, STATUS_FAILURE);
  EXPECT_EQ(refused.text, "failed to create object from \"{\"NoSuchType\":{}}\"\n");
  EXPECT_EQ(run({"create", "missing", "json", "{}"}).text, "object not found: missing\n");
  // Four words and a word that names no text format: the word is taken for a field.
  EXPECT_EQ(run({"create", "gauge", "native", "4"}).text, "object field not found: native\n");
}

TEST_F(RootCommands, CreateInNativeFormAppendsAConvertedItemOrNothing) {
  // Five words: the object, the list field, the word native and the value, which is converted to
  // the item type of the list and appended at the end.
  EXPECT_EQ(run({"create", "gauge", "values", "native", "12"}).status, STATUS_SUCCESS);
  ASSERT_EQ(gauge->values.getCount(), 4);
  EXPECT_EQ(gauge->values[3], 12);
  // The field path stands in the format word's place.
  const Answer four = run({"create", "gauge", "values", "13"});
  EXPECT_EQ(four.status, STATUS_SUCCESS);
  EXPECT_EQ(four.text, "");
  EXPECT_EQ(gauge->values.getCount(), 5);

  const Answer refused = run({"create", "gauge", "values", "native", "x"});
  EXPECT_EQ(refused.status, STATUS_FAILURE);
  EXPECT_EQ(refused.text, "failed to add item to values from \"x\"\n");
  // The count is unchanged after the refusal: an item whose text does not convert must not stay
  // behind in the list with a default value.
  EXPECT_EQ(gauge->values.getCount(), 5);
  const Answer notList = run({"create", "gauge", "count", "native", "1"});
  EXPECT_EQ(notList.status, STATUS_FAILURE);
  EXPECT_EQ(notList.text, "unsupported field to add item : count\n");
}

// Items kept in a sorted set.
class Tally : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Tally>::get("RootTest::Tally", &Object::getClassDescriptor,
                                       [](Descriptor& d) { d.addField("marks", VORN_FIELD_PLACE(Tally, marks)); });
  }
  ListSet<I32, LessThan<I32>> marks;
};

TEST_F(RootCommands, CreateInNativeFormOfASetStoresTheItemOnceAndOfALinkListRefusesTheText) {
  Tally* tally = root.createChildObject<Tally>(Name("tally"));
  // A set stores a copy; the item made for it goes (the leak checker sees it otherwise).
  for (const char* mark : {"7", "3", "7"}) EXPECT_EQ(run({"create", "tally", "marks", "native", mark}).status, STATUS_SUCCESS);
  ASSERT_EQ(tally->marks.getCount(), 2);
  EXPECT_EQ(*tally->marks.getIterator(0), 3);
  EXPECT_EQ(run({"create", "tally", "marks", "native", "x"}).status, STATUS_FAILURE);
  EXPECT_EQ(tally->marks.getCount(), 2);

  // A link is not read from a text: nothing is added, and the answer says so.
  const Answer link = run({"create", "gauge", "peers", "native", "dial"});
  EXPECT_EQ(link.status, STATUS_FAILURE);
  EXPECT_EQ(link.text, "failed to add item to peers from \"dial\"\n");
  ASSERT_EQ(gauge->peers.getCount(), 1);
  EXPECT_EQ(gauge->peers[0].get(), dial);
}

TEST_F(RootCommands, CreateFillsAListOrALinkFieldWithANewObject) {
  // Given a list field, create makes the object and appends a link to it, so peers grows from one
  // to two and the answer is the full name of the new object.
  const Answer item = run({"create", "gauge", "peers", "json", "{\"RootTest::Gauge\":{\"name\":\"fresh\",\"count\":5}}"});
  ASSERT_EQ(item.status, STATUS_SUCCESS);
  ASSERT_EQ(gauge->peers.getCount(), 2);
  ASSERT_NE(gauge->peers[1].get(), nullptr);
  EXPECT_EQ(item.text, gauge->peers[1]->getName().getFullName().get());
  EXPECT_EQ(gauge->peers[1]->count, 5);

  // Given a link field, create points the link at the new object instead of the old target; dial
  // is no longer what next refers to.
  const Answer link = run({"create", "gauge", "next", "json", "{\"RootTest::Gauge\":{\"name\":\"other\",\"count\":6}}"});
  ASSERT_EQ(link.status, STATUS_SUCCESS);
  ASSERT_NE(gauge->next.get(), nullptr);
  EXPECT_NE(gauge->next.get(), dial);
  EXPECT_EQ(link.text, gauge->next->getName().getFullName().get());
  EXPECT_EQ(gauge->next->count, 6);

  // A text that does not load creates nothing and says nothing.
  const Answer broken = run({"create", "gauge", "peers", "json", "nonsense"});
  EXPECT_EQ(broken.status, STATUS_SUCCESS);
  EXPECT_EQ(broken.text, "");
  EXPECT_EQ(gauge->peers.getCount(), 2);
  // label is neither a list nor a link, so there is nothing that could refer to a new object, and
  // the field is refused whatever the text holds.
  const Answer plain = run({"create", "gauge", "label", "json", "{}"});
  EXPECT_EQ(plain.status, STATUS_FAILURE);
  EXPECT_EQ(plain.text, "unsupported field to create object : label\n");
}

// A create makes new objects only: a text that names a registered object is refused with the
// name, and nothing of the tree changes. The edit page's save (no object name) re-creates the
// object it names.
TEST_F(RootCommands, ACreateThatNamesARegisteredObjectIsRefusedAndReplacesNothing) {
  // A child of gauge, so its full name is gauge/part. The cases name it both as "part" and as
  // "gauge/part", and the refusal gives the full name for either.
  Lamp* part = gauge->createChildObject<Lamp>(Name("part"));
  ASSERT_EQ(root.getObject(Name("gauge/part")), part);
  // Both texts stop right after the opening quote of the name; a case completes them with a name
  // and the closing quote and braces.
  const std::string named = "{\"RootTest::Lamp\":{\"on\":true,\"name\":\"";
  const std::string gaugeNamed = "{\"RootTest::Gauge\":{\"count\":9,\"name\":\"";
  struct Case {
    std::vector<std::string> words;
    std::string taken;
  };
  const Case cases[] = {
      {{"create", "gauge", "json", named + "part\"}}"}, "gauge/part"},
      {{"create", "gauge", "json", named + "gauge/part\"}}"}, "gauge/part"},
      {{"create", "gauge", "peers", "json", gaugeNamed + "part\"}}"}, "gauge/part"},
      {{"create", "gauge", "next", "json", gaugeNamed + "part\"}}"}, "gauge/part"},
  };
  const Integer objects = root.getItems().getCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[2] + " " + c.words.back());
    const Answer answer = run(c.words);
    EXPECT_EQ(answer.status, STATUS_FAILURE);
    EXPECT_EQ(answer.text, "object already exists: " + c.taken + "\n");
    EXPECT_EQ(root.getObject(Name("gauge")), gauge);
    EXPECT_EQ(root.getObject(Name("gauge/part")), part);
    // The refused text carries "on":true, so a false here shows that the existing object was not
    // written either.
    EXPECT_FALSE(part->on);
    EXPECT_EQ(root.getItems().getCount(), objects);
    EXPECT_EQ(gauge->next.get(), dial);
    ASSERT_EQ(gauge->peers.getCount(), 1);
    EXPECT_EQ(gauge->peers[0].get(), dial);
  }

  // The edit page's save of an object re-creates it under its name.
  const Answer edited = run({"create", "", "json", named + "lamp\"}}"});
  ASSERT_EQ(edited.status, STATUS_SUCCESS) << edited.text;
  EXPECT_EQ(edited.text, "lamp");
  const Lamp* again = static_cast<const Lamp*>(root.getObject(Name("lamp")));
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, lamp);
  EXPECT_TRUE(again->on);
  lamp = nullptr;  // the create deleted the object it replaced (a second delete here would fault)
}

// ---- delete ----

TEST_F(RootCommands, DeleteRemovesAListItemOrEmptiesALinkAndNeverAnObject) {
  const Answer whole = run({"delete", "gauge"});
  EXPECT_EQ(whole.status, STATUS_FAILURE);
  EXPECT_EQ(whole.text, "delete object isn't supported yet\n");

  // The items behind the removed one move down: 1, 2, 3 becomes 2, 3, so index 0 now reads 2.
  EXPECT_EQ(run({"delete", "gauge", "values/0"}).status, STATUS_SUCCESS);
  ASSERT_EQ(gauge->values.getCount(), 2);
  EXPECT_EQ(gauge->values[0], 2);
  // A list without an index fails with an empty answer, unlike the other refusals here, and must
  // not clear the list.
  const Answer noIndex = run({"delete", "gauge", "values"});
  EXPECT_EQ(noIndex.status, STATUS_FAILURE);
  EXPECT_EQ(noIndex.text, "");
  EXPECT_EQ(gauge->values.getCount(), 2);

  // For a link, delete only empties it: dial stays registered, and the second link to it in peers
  // still works.
  EXPECT_EQ(run({"delete", "gauge", "next"}).status, STATUS_SUCCESS);
  EXPECT_EQ(gauge->next.get(), nullptr);
  EXPECT_EQ(root.getObject(Name("dial")), dial);
  EXPECT_EQ(gauge->peers[0].get(), dial);

  EXPECT_EQ(run({"delete", "gauge", "label"}).text, "unsupported field to delete list item : label\n");
  EXPECT_EQ(run({"delete", "gauge", "nope"}).text, "object field not found: nope\n");
  EXPECT_EQ(run({"delete", "missing", "values/0"}).text, "object not found: missing\n");
}

// ---- search ----

TEST_F(RootCommands, SearchListsTheObjectsOfATypeAndItsSubclasses) {
  const Answer gauges = run({"search", "type", "RootTest::Gauge"});
  EXPECT_EQ(gauges.status, STATUS_SUCCESS);
  EXPECT_EQ(gauges.text, "gauge\ndial\n");
  EXPECT_EQ(run({"search", "type", "RootTest::Dial"}).text, "dial\n");
  // The fourth word is accepted and has no effect. The root itself is not listed, only the objects
  // it holds.
  EXPECT_EQ(run({"search", "type", "Object", "ignored"}).text, "gauge\ndial\nlamp\n");
  // A known type without objects is a success with an empty answer; only an unknown type name is a
  // failure.
  EXPECT_EQ(run({"search", "type", "RootObjects"}).text, "");
  const Answer unknown = run({"search", "type", "X"});
  EXPECT_EQ(unknown.status, STATUS_FAILURE);
  EXPECT_EQ(unknown.text, "type not found : X\n");
}

// ---- run ----

TEST_F(RootCommands, RunAnswersTheStatusThenEachOutput) {
  // An output argument needs a word in its place, whose text is not used: "__output__" and an
  // empty word both do. The first line of the answer is the status; then each output follows as
  // index>value, here argument 1 with 2 * 21 = 42.
  const Answer twice = run({"run", "gauge", "twice", "21", "__output__"});
  EXPECT_EQ(twice.status, STATUS_SUCCESS);
  EXPECT_EQ(twice.text, "0\n1>42\n");
  // A failing method is still a command that ran.
  const Answer refused = run({"run", "gauge", "refuse"});
  EXPECT_EQ(refused.status, STATUS_SUCCESS);
  EXPECT_EQ(refused.text, "-1\n");
  // Line ends and backslashes of an output stay on its one line.
  EXPECT_EQ(run({"run", "gauge", "describe", ""}).text, "0\n0>first\\r\\nsecond\\\\end\n");
  // Inherited by a subclass.
  EXPECT_EQ(run({"run", "dial", "twice", "-4", ""}).text, "0\n1>-8\n");
}

TEST_F(RootCommands, RunRefusesBeforeTheCall) {
  struct Case {
    std::vector<std::string> words;
    const char* answer;
  };
  // The words after the method are counted against all its parameters, outputs included, so twice
  // with only "1" is one short and refuse with "1" is one over. Conversion comes after the count,
  // and its failure names the argument by index from zero.
  const Case cases[] = {
      {{"run", "missing", "twice"}, "object not found: missing\n"},
      {{"run", "gauge", "m"}, "method not found: m\n"},
      {{"run", "lamp", "twice", "1", ""}, "method not found: twice\n"},
      {{"run", "gauge", "twice", "1"}, "method not same amount of arguments, need: 2\n"},
      {{"run", "gauge", "refuse", "1"}, "method not same amount of arguments, need: 0\n"},
      {{"run", "gauge", "twice", "many", ""}, "argument 0 of twice not converted: \"many\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const Answer answer = run(c.words);
    EXPECT_EQ(answer.status, STATUS_FAILURE);
    EXPECT_EQ(answer.text, c.answer);
  }
  // No refusal may happen after the call: even the case with the right number of words stops at
  // the conversion.
  EXPECT_EQ(gauge->calls, 0);
}

// ---- type commands ----

TEST_F(RootCommands, TypeWritesADescriptorAndTypeSearchListsTypesInNameOrder) {
  const Answer json = run({"type", "RootTest::Lamp"});
  ASSERT_EQ(json.status, STATUS_SUCCESS);
  const nlohmann::json described = body(json);
  ASSERT_TRUE(described.is_object() && described.size() == 1u) << json.text;
  EXPECT_NE(json.text.find("RootTest::Lamp"), std::string::npos);
  EXPECT_NE(json.text.find("\"on\""), std::string::npos);
  const Answer html = run({"type", "RootTest::Lamp", "html"});
  EXPECT_EQ(html.status, STATUS_SUCCESS);
  EXPECT_EQ(html.text.rfind("<HTML>", 0), 0u);
  EXPECT_EQ(run({"type", "NoSuchType"}).text, "object not found: NoSuchType\n");

  // The alias is a second name for the descriptor of Dial. The search goes through the registered
  // names in order (Alias, Dial, Gauge) but prints the name of the descriptor, so RootTest::Dial
  // appears twice. Nothing here removes the alias, and it stays for later tests of the process.
  Descriptors::addAliasTemplate("RootTest::Alias", "RootTest::Dial");
  const Answer found = run({"type_search", "RootTest::Gauge"});
  EXPECT_EQ(found.status, STATUS_SUCCESS);
  EXPECT_EQ(found.text, "RootTest::Dial\nRootTest::Dial\nRootTest::Gauge\n");
  const Answer unknown = run({"type_search", "NoSuchType"});
  EXPECT_EQ(unknown.status, STATUS_FAILURE);
  EXPECT_EQ(unknown.text, "type not found : NoSuchType\n");
}

// ---- on the processing thread ----

TEST_F(RootCommands, CommandsRunOnTheDeferredDelegatesThreadWhileTheCallerWaits) {
  DeferredDelegates delegates;
  ASSERT_EQ(delegates.startAutoProcessing(), STATUS_SUCCESS);
  String answer;
  // Here the command is one text, split into words on the way, unlike the ready list that run
  // passes. The call returns after the command has finished on the other thread, so the test may
  // read answer and gauge without a lock.
  EXPECT_EQ(DeferredCommands::run(&delegates, String("set gauge count 9"), answer), STATUS_SUCCESS);
  EXPECT_EQ(DeferredCommands::run(&delegates, String("run gauge twice 4 __output__"), answer), STATUS_SUCCESS);
  EXPECT_EQ(std::string(answer.get()), "0\n1>8\n");
  EXPECT_EQ(gauge->count, 9);
  // Stopped before the fixture destroys the root, so that no command can still be working on its
  // objects.
  delegates.stopAutoProcessing();
}

}  // namespace RootTest
