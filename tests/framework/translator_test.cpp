// Translators into instances and the loaders: the mapping of structures and values onto types,
// fields, list items, link targets and polymorphic items; links by name and placeholders; the
// kept instance and the objects' hooks; single values; clones; the loaders' entries, what they
// release, and the conversions of the descriptors through the installed services.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/objects/PlaceHolder.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/reflection/InstanceText.h"
#include "framework/reflection/Descriptors.h"
#include "framework/serialization/Loaders.h"
#include "framework/reflection/System.h"
#include "tests/framework/serialization_fixtures.h"
#include "tests/support/test_support.h"

using namespace VornTest;

namespace {

std::vector<std::string> gHooks;
int gLive = 0;
int gChanged = 0;

// An object with every kind of member, counting its instances and recording its hooks.
class Node : public Object {
 public:
  Node() { ++gLive; }
  explicit Node(const char* nodeName) : Object(String(nodeName)) { ++gLive; }
  ~Node() override { --gLive; }
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Node>::get("Node", &Object::getClassDescriptor, [](Descriptor& d) {
      Field* number = d.addField("number", VORN_FIELD_PLACE(Node, number));
      number->changedCallback = [](const Instance&, const Field&) { ++gChanged; };
      d.addField("label", VORN_FIELD_PLACE(Node, label));
      d.addField("next", VORN_FIELD_PLACE(Node, next));
      d.addField("owner", VORN_FIELD_PLACE(Node, owner));
      d.addField("parts", VORN_FIELD_PLACE(Node, parts));
      d.addField("held", VORN_FIELD_PLACE(Node, held));
      d.addField("ranges", VORN_FIELD_PLACE(Node, ranges));
      d.addField("range", VORN_FIELD_PLACE(Node, range))->changedCallback = [](const Instance&, const Field&) {
        ++gChanged;
      };
      d.addField("kind", VORN_FIELD_PLACE(Node, kind));
      d.addField("names", VORN_FIELD_PLACE(Node, names));
      d.addField("secret", VORN_FIELD_PLACE(Node, secret))->clonable = 0;
    });
  }
  void onLoad() override { gHooks.push_back("load " + toStd(getName().toString())); }
  void onDeserialized() override { gHooks.push_back("deserialized " + toStd(getName().toString())); }

  I32 number = 0;
  String label;
  Link<Node> next;
  Link<Object> owner;
  List<Link<Node>> parts;
  UniquePtr<Object> held;
  List<Range> ranges;
  Range range;
  Link<Descriptor> kind;
  List<Name> names;
  I32 secret = 0;
};

class Leaf : public Node {
 public:
  Leaf() = default;
  explicit Leaf(const char* nodeName) : Node(nodeName) {}
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Leaf>::get("Leaf", &Node::getClassDescriptor,
                                      [](Descriptor& d) { d.addField("extra", VORN_FIELD_PLACE(Leaf, extra)); });
  }
  I32 extra = 0;
};

// Types are found by name once their descriptors exist.
const bool kRegistered = [] {
  Descriptors::registerBaseTypes();
  Settings::getClassDescriptor();
  Node::getClassDescriptor();
  Leaf::getClassDescriptor();
  Range::getClassDescriptor();
  Block::getClassDescriptor();
  Mixed::getClassDescriptor();
  return true;
}();

// A container whose objects a test deletes at its end.
class Root : public Objects {
 public:
  explicit Root(const char* rootName) : Objects(String(rootName)) {}
  ~Root() override { deleteAllObjects(); }
  using Objects::deleteAllObjects;
};

// A context that counts the end of its loads.
class CountingContext : public Context {
 public:
  explicit CountingContext(const Object* parent) : Context(parent) {}
  void onAllObjectsDeserialized() override { ++completions; }
  int completions = 0;
};

std::string text(const std::string& body) { return "VORN-1.0 Object\n" + body; }

const Object* loadIn(const char* format, const std::string& document, Context* context) {
  const String bytes(document.c_str(), static_cast<int>(document.size()));
  StringStream stream(&bytes);
  return ObjectLoader::loadWithFormat<StreamProvider*>(&stream, String(format), context);
}

class Translation : public ::testing::Test {
 protected:
  Translation() : root("root"), context(&root) {
    gHooks.clear();
    gChanged = 0;
  }
  Root root;
  CountingContext context;
};

// ---- the mapping ----

TEST_F(Translation, StructuresAndValuesMapOntoTypesFieldsItemsTargetsAndPolymorphicItemsInBothFormats) {
  const std::string document = text(
      "Leaf {\n"
      "name=a\n"
      "number=7\n"
      "extra=3\n"
      "label=x\\x3Dy\n"
      "range {\nlow=-2\n}\n"
      "ranges {\nitem {\nlow=1\n}\nitem {\nlow=2\n}\n}\n"
      "held=Leaf {\nextra=9\n}\n"
      "next=Node {\nname=n\nnumber=4\n}\n"
      "kind=String\n"
      "}\n");
  const std::string json =
      "{\"Leaf\":{\"name\":\"a\",\"number\":7,\"extra\":3,\"label\":\"x=y\",\"range\":{\"low\":-2},"
      "\"ranges\":[{\"item\":{\"low\":1}},{\"item\":{\"low\":2}}],\"held\":{\"Leaf\":{\"extra\":9}},"
      "\"next\":{\"Node\":{\"name\":\"n\",\"number\":4}},\"kind\":\"String\"}}";
  for (const auto& [format, bytes] : {std::pair<const char*, std::string>{"text", document}, {"json", json}}) {
    SCOPED_TRACE(format);
    const Leaf* leaf = static_cast<const Leaf*>(loadIn(format, bytes, &context));
    ASSERT_NE(leaf, nullptr);
    ASSERT_EQ(leaf->getDescriptor(), Leaf::getClassDescriptor());
    EXPECT_EQ(leaf->getName(), Name("root/a"));
    EXPECT_EQ(leaf->number, 7);
    EXPECT_EQ(leaf->extra, 3);
    EXPECT_EQ(leaf->label, "x=y");
    EXPECT_EQ(leaf->range.low, -2);
    ASSERT_EQ(leaf->ranges.getCount(), 2);
    EXPECT_EQ(leaf->ranges[1].low, 2);
    ASSERT_NE(leaf->held.get(), nullptr);
    EXPECT_EQ(static_cast<const Leaf*>(leaf->held.get())->extra, 9);
    ASSERT_NE(leaf->next.get(), nullptr);
    EXPECT_EQ(leaf->next.get()->number, 4);
    EXPECT_EQ(leaf->kind.get(), DescriptorHelper<String>::getDescriptor());
    EXPECT_EQ(root.getObject(Name("root/n")), leaf->next.get());
    root.deleteAllObjects();
  }
}

TEST_F(Translation, ObjectsCompleteInnermostFirstAndAreDeserializedOnceTheParseSucceeded) {
  const Object* loaded = loadIn("text",
                                text("Node {\nname=top\nnext=Node {\nname=mid\nnext=Node {\nname=low\n}\n}\n}\n"
                                     "Node {\nname=second\n}\n"),
                                &context);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->getName(), Name("root/top"));
  EXPECT_EQ(gHooks, (std::vector<std::string>{"load root/low", "load root/mid", "load root/top", "load root/second",
                                              "deserialized root/low", "deserialized root/mid",
                                              "deserialized root/top", "deserialized root/second"}));
  EXPECT_EQ(context.completions, 1);

  gHooks.clear();
  EXPECT_EQ(loadIn("text", text("Node {\nname=bad\nunknown=1\n}\n"), &context), nullptr);
  EXPECT_TRUE(std::find(gHooks.begin(), gHooks.end(), "deserialized root/bad") == gHooks.end());
  EXPECT_EQ(context.completions, 1);
}

TEST_F(Translation, UnknownTypesAndFieldsFailAndOnlyAnUnknownTopTypeIsLogged) {
  Log::setDeveloperLogEnabled(true);
  {
    LogCapture log;
    EXPECT_EQ(loadIn("text", text("Nowhere {\n}\n"), &context), nullptr);
    EXPECT_TRUE(log.contains("Unserialization failed: impossible to find the descriptor for Nowhere type"));
  }
  for (const char* body : {"Node {\nmissing=1\n}\n", "Node {\nmissing {\n}\n}\n", "Node {\nheld=Nowhere {\n}\n}\n",
                           "Node {\nnames {\nroot/a\n}\n}\n"}) {
    LogCapture log;
    EXPECT_EQ(loadIn("text", text(body), &context), nullptr) << body;
    EXPECT_FALSE(log.contains("Unserialization failed")) << body;
  }
  Log::setDeveloperLogEnabled(false);
}

// A link or a polymorphic member holds its own class or a subclass: a structure naming any other
// registered type (from a file or a request body) must not be stored behind that pointer.
TEST_F(Translation, ALinkOrPolymorphicMemberRefusesATargetOfAnUnrelatedType) {
  for (const char* body : {"Node {\nheld=Range {\nlow=1\n}\n}\n", "Node {\nnext=Range {\nlow=1\n}\n}\n",
                           "Node {\nnext=Settings {\n}\n}\n", "Node {\nparts {\nSettings {\n}\n}\n}\n"}) {
    SCOPED_TRACE(body);
    const int live = gLive;
    EXPECT_EQ(loadIn("text", text(body), &context), nullptr);
    EXPECT_EQ(gLive, live);
    root.deleteAllObjects();
  }
  Node node("node");
  const Descriptor* type = Node::getClassDescriptor();
  const String held("{\"Node\":{\"held\":{\"Range\":{\"low\":5}},\"number\":1}}");
  EXPECT_EQ(type->set(Instance(&node, type), Instance(&held, DescriptorHelper<String>::getDescriptor())),
            STATUS_FAILURE);
  EXPECT_EQ(node.held.get(), nullptr);
}

// An empty quoted value reaches the translator like any other: its refusal fails the load.
TEST_F(Translation, AnEmptyJsonValueOfAnUnknownFieldFailsLikeAnyOther) {
  for (const char* json : {"{\"Node\":{\"missing\":\"x\"}}", "{\"Node\":{\"missing\":\"\"}}"}) {
    SCOPED_TRACE(json);
    const int live = gLive;
    EXPECT_EQ(loadIn("json", json, &context), nullptr);
    EXPECT_EQ(gLive, live);
  }
}

TEST_F(Translation, TheChangedCallbackRunsOnlyAfterASetThatWorked) {
  LogCapture log;
  const Node* node = static_cast<const Node*>(loadIn("text", text("Node {\nname=c\nnumber=5\n}\n"), &context));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(gChanged, 1);
  // A value that does not convert leaves the field, warns, and the load goes on.
  node = static_cast<const Node*>(loadIn("text", text("Node {\nname=d\nrange=abc\nlabel=ok\n}\n"), &context));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(gChanged, 1);
  EXPECT_EQ(node->label, "ok");
  EXPECT_TRUE(log.contains("The field range of Node does not take the value \"abc\""));
}

TEST_F(Translation, ATopLevelListOfTextsGivesItsItems) {
  const String document("{\"List<String>\":[\"a\",\"\",\"c\"]}");
  StringStream stream(&document);
  const List<String>* list = InstanceLoader<List<String>>::loadFromStream(&stream, String("json"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->getCount(), 3);
  EXPECT_EQ((*list)[1], "");
  EXPECT_EQ((*list)[2], "c");
  delete list;
  // Another type at the top is read past, never made.
  const String other("{\"Node\":{\"name\":\"x\"},\"List<String>\":[\"k\"]}");
  StringStream second(&other);
  const int live = gLive;
  list = InstanceLoader<List<String>>::loadFromStream(&second, String("json"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->getCount(), 1);
  EXPECT_EQ(gLive, live);
  delete list;
  for (const char* format : {"xml", "html", "", "mat"}) {
    StringStream unread(&document);
    EXPECT_EQ(InstanceLoader<List<String>>::loadFromStream(&unread, String(format)), nullptr) << format;
    EXPECT_EQ(unread.getRemaining(), document.getCount()) << format;
  }
}

// ---- links by name ----

TEST_F(Translation, LinksNameObjectsOfTheRootTheContextParentOrAPlaceholderThatTheRealObjectTakesOver) {
  Node existing("root/old");
  existing.parent = &root;
  EXPECT_EQ(existing.setName(Name("old")), STATUS_SUCCESS);
  const Node* node = static_cast<const Node*>(loadIn("text",
                                                     text("Node {\nname=a\nnext=later\nowner=@root\nparts {\nold\nlater\n}\n}\n"
                                                          "Node {\nname=later\n}\n"),
                                                     &context));
  ASSERT_NE(node, nullptr);
  const Object* later = root.getObject(Name("root/later"));
  ASSERT_NE(later, nullptr);
  EXPECT_FALSE(later->isPlaceHolder());
  EXPECT_EQ(node->next.get(), later);
  EXPECT_EQ(node->owner.get(), &root);
  ASSERT_EQ(node->parts.getCount(), 2);
  EXPECT_EQ(node->parts[0].get(), &existing);
  EXPECT_EQ(node->parts[1].get(), later);
}

TEST_F(Translation, NameFieldsResolveThroughTheContextAndAnEmptyOneKeepsTheName) {
  Mixed mixed;
  mixed.reference = Name("kept");
  Instance target(&mixed, Mixed::getClassDescriptor());
  SingleValueTranslator<Mixed> single(target);
  const String empty("{\"Mixed\":{\"reference\":\"\"}}");
  StringStream emptyStream(&empty);
  JsonDecoder decoder(&single);
  EXPECT_EQ(decoder.parse(&emptyStream), STATUS_SUCCESS);
  EXPECT_EQ(mixed.reference, Name("kept"));

  // Through a context a name is made full.
  class FieldsTranslator : public InstanceTranslatorBase {
   public:
    FieldsTranslator(Instance& target, Context* context) : InstanceTranslatorBase(target, context) {}
    void onTopInstanceCreated(void*, const Descriptor*) override {}
  } into(target, &context);
  const String named("{\"reference\":\"b/c\"}");
  StringStream namedStream(&named);
  JsonDecoder second(&into);
  EXPECT_EQ(second.parse(&namedStream), STATUS_SUCCESS);
  EXPECT_EQ(mixed.reference, Name("root/b/c"));
}

// What the input made and nothing holds (an unnamed inline link target, a type structure that a
// later one in the same member replaces, a further unnamed top-level object in the caller's
// context) goes with the load; what a name entered in the tree stays there.
TEST_F(Translation, ObjectsThatNothingHoldsAreReleasedWithTheLoad) {
  struct Case {
    const char* format;
    std::string document;
    const char* kept;     // the kept object's name in the root, or "" when it has none
    const char* next;     // the name of its link target, or "" for none
    bool heldIsLeaf;      // its polymorphic member holds a Leaf
    const char* entered;  // a further name entered in the root, or ""
  };
  const Case cases[] = {
      {"text", text("Node {\nname=a\nnext=Node {\nnumber=1\n}\n}\n"), "root/a", "", false, ""},
      {"json", "{\"Node\":{\"name\":\"b\",\"held\":{\"Node\":{},\"Leaf\":{}}}}", "root/b", "", true, ""},
      {"json", "{\"Node\":{\"name\":\"c\",\"next\":{\"Node\":{\"number\":1},\"Node\":{\"name\":\"d\"}}}}",
       "root/c", "root/d", false, "root/d"},
      {"json", "{\"Node\":{\"name\":\"e\",\"next\":{\"Node\":{\"name\":\"f\"},\"Node\":{\"number\":1}}}}",
       "root/e", "", false, "root/f"},
      {"text", text("Node {\nname=g\n}\nNode {\nnumber=2\nheld=Leaf {\n}\n}\nNode {\nname=h\n}\n"), "root/g", "",
       false, "root/h"},
      {"text", text("Node {\nnumber=5\n}\nNode {\nnumber=6\n}\n"), "", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const int live = gLive;
    const Node* node = static_cast<const Node*>(loadIn(c.format, c.document, &context));
    ASSERT_NE(node, nullptr);
    const bool named = *c.kept != '\0';
    if (named) {
      EXPECT_EQ(root.getObject(Name(c.kept)), node);
    }
    if (*c.next != '\0') {
      EXPECT_EQ(node->next.get(), root.getObject(Name(c.next)));
    } else {
      EXPECT_EQ(node->next.get(), nullptr);
    }
    EXPECT_EQ(node->held.get() != nullptr && node->held.get()->getDescriptor() == Leaf::getClassDescriptor(),
              c.heldIsLeaf);
    if (*c.entered != '\0') {
      EXPECT_NE(root.getObject(Name(c.entered)), nullptr);
    }
    if (!named) delete node;
    root.deleteAllObjects();
    EXPECT_EQ(gLive, live);
  }
}

// A named object loaded into a polymorphic member is registered in the root and owned by its
// holder: deleting everything deletes it once, whichever of the two the root meets first.
TEST_F(Translation, ANamedPolymorphicItemGoesOnceWhenTheRootDeletesEverything) {
  for (const char* owner : {"a", "z"}) {
    SCOPED_TRACE(owner);
    const int live = gLive;
    const std::string document = text("Node {\nname=" + std::string(owner) + "\nheld=Leaf {\nname=m\nextra=4\n}\n}\n");
    const Node* node = static_cast<const Node*>(loadIn("text", document, &context));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->held.get(), nullptr);
    EXPECT_EQ(root.getObject(Name("root/m")), node->held.get());
    EXPECT_EQ(root.getObject(Name(String::format("root/%0", owner))), node);
    EXPECT_EQ(gLive, live + 2);
    root.deleteAllObjects();
    EXPECT_EQ(gLive, live);
    EXPECT_EQ(root.getItems().getCount(), 0);
  }
}

TEST_F(Translation, LoadingAnExistingNameMovesItsLinksToAPlaceholderOutOfTheIndex) {
  Node* old = new Node();
  old->parent = &root;
  EXPECT_EQ(old->setName(Name("dup")), STATUS_SUCCESS);
  Link<Node> holder(old);
  const Node* loaded = static_cast<const Node*>(loadIn("text", text("Node {\nname=dup\nnumber=2\n}\n"), &context));
  ASSERT_NE(loaded, nullptr);
  // The links passed on: through the placeholder to the new object of that name.
  EXPECT_EQ(root.getObject(Name("root/dup")), loaded);
  EXPECT_EQ(holder.get(), loaded);
  delete old;
}

// ---- unnamed values ----

TEST_F(Translation, UnnamedValuesAppendNativeItemsAndAreRefusedForNamesAndIgnoredOutsideLists) {
  Mixed mixed;
  Instance target(&mixed, Mixed::getClassDescriptor());
  SingleValueTranslator<Mixed> translator(target);
  const String document("{\"Mixed\":{\"words\":[\"a\",\"b\"],\"bounds\":{\"low\":1}}}");
  StringStream stream(&document);
  JsonDecoder decoder(&translator);
  EXPECT_EQ(decoder.parse(&stream), STATUS_SUCCESS);
  ASSERT_EQ(mixed.words.getCount(), 2);
  EXPECT_EQ(mixed.words[1], "b");
  EXPECT_EQ(mixed.bounds.low, 1);
  // A value in a holder that is no list is ignored, and so are blank lines.
  EXPECT_NE(loadIn("text", text("\nNode {\nname=v\n\nheld {\nstray\n}\nrange {\n\n}\n}\n\n"), &context), nullptr);
  EXPECT_EQ(loadIn("text", text("Node {\nname=w\nrange {\nstray\n}\n}\n"), &context), nullptr);
}

// ---- single values ----

TEST(SingleValue, TheValuesOwnTypeOrABaseIsAcceptedAndAnotherTypeFails) {
  Leaf leaf("leaf");
  Status status = SingleValueLoader::load<JsonDecoder>(String("{\"Node\":{\"number\":4}}"), leaf);
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(leaf.number, 4);
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder>(String("{\"Leaf\":{\"extra\":6}}"), leaf)), STATUS_SUCCESS);
  EXPECT_EQ(leaf.extra, 6);
  LogCapture log;
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder>(String("{\"Range\":{\"low\":1}}"), leaf)), STATUS_FAILURE);
}

// A value's own text carries the objects its links name after the value itself: they are not
// the value, so reading the text back neither fails on them nor decodes them into the value.
TEST(SingleValue, TheLinkedObjectsWrittenAfterTheValueAreNotReadIntoIt) {
  Part linked("linked");
  linked.number = 7;
  linked.label = String("not the value");
  Part value("value");
  value.number = 1;
  value.label = String("own");
  value.next = &linked;
  const Descriptor* type = Part::getClassDescriptor();
  String json;
  ASSERT_EQ(type->get(Instance(&value, type), Instance(&json, DescriptorHelper<String>::getDescriptor())),
            STATUS_SUCCESS);
  const std::string written(json.get(), static_cast<size_t>(json.getCount()));
  const nlohmann::json document = nlohmann::json::parse(written);
  ASSERT_TRUE(document.is_array() && document.size() == 2) << written;
  const size_t first = written.find("\"Part\":");
  ASSERT_NE(first, std::string::npos) << written;
  ASSERT_NE(written.find("\"Part\":", first + 1), std::string::npos) << "the value, then the object it links: " << written;

  Part copy;
  EXPECT_EQ(type->set(Instance(&copy, type), Instance(&json, DescriptorHelper<String>::getDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(copy.number, 1);
  EXPECT_EQ(copy.label, "own");
  Special other;
  EXPECT_EQ(SingleValueLoader::load<JsonDecoder>(String("{\"Range\":{\"low\":1},\"Part\":{\"number\":3}}"), other),
            STATUS_FAILURE)
      << "the first structure still has to be the value's type";
  EXPECT_EQ(other.number, 0);
}

TEST(SingleValue, ANamedRegisteredTypeConvertsThroughATemporaryReleasedOnEveryPath) {
  I32 number = 0;
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder>(String("{\"I32\":\"42\"}"), number)), STATUS_SUCCESS);
  EXPECT_EQ(number, 42);
  String textValue;
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder>(String("{\"F64\":\"2.5\"}"), textValue)), STATUS_SUCCESS);
  EXPECT_EQ(textValue, "2.5");
  LogCapture log;
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder>(String("{\"Range\":\"x\"}"), textValue)), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("descriptor->set(i, Instance(&value))"));
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder>(String("{\"Range\":\"{\\\"Range\\\":{\\\"low\\\":1}}\"}"), number)),
            STATUS_FAILURE);
  EXPECT_TRUE(log.contains("target.getType()->set(target, i)"));
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder>(String("{\"NoSuchType\":\"1\"}"), number)), STATUS_FAILURE);
}

TEST(SingleValue, ANestedPolymorphicItemLandsInAnItemOfItsOwnAndAnInlineLinkTargetFails) {
  Node node("node");
  const Descriptor* type = Node::getClassDescriptor();
  const String held("{\"Node\":{\"held\":{\"Leaf\":{\"extra\":5,\"number\":8}},\"number\":1}}");
  EXPECT_EQ(type->set(Instance(&node, type), Instance(&held, DescriptorHelper<String>::getDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(node.number, 1);
  ASSERT_NE(node.held.get(), nullptr);
  EXPECT_NE(static_cast<const Object*>(node.held.get()), static_cast<const Object*>(&node));
  EXPECT_EQ(static_cast<const Leaf*>(node.held.get())->extra, 5);
  LogCapture log;
  const int live = gLive;
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder>(String("{\"Node\":{\"next\":{\"Node\":{\"number\":3}}}}"), node)),
            STATUS_FAILURE);
  EXPECT_EQ(node.next.get(), nullptr);
  EXPECT_EQ(gLive, live);
}

TEST(SingleValue, NestingDeeperThanTheLimitFailsWithALogLine) {
  std::string deep = "{\"Node\":";
  for (int i = 0; i < 300; ++i) deep += "{\"held\":{\"Node\":";
  deep += "{}";
  for (int i = 0; i < 300; ++i) deep += "}}";
  deep += "}";
  Node node("deep");
  LogCapture log;
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder>(String(deep.c_str()), node)), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("nested deeper than 256"));
}

TEST(SingleValue, AFailedLoadLeavesAListWithoutTheItemItWasReading) {
  Node node("list");
  Range kept;
  kept.low = 1;
  node.ranges.pushBackItem(kept);
  LogCapture log;
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder>(String("{\"Node\":{\"ranges\":[{\"item\":{\"nope\":1}}]}}"), node)),
            STATUS_FAILURE);
  ASSERT_EQ(node.ranges.getCount(), 1);
  EXPECT_EQ(node.ranges[0].low, 1);
}

// ---- the services of the descriptors ----

TEST(InstalledServices, DescriptorsSetValuesFromJsonAndTextsBecomeObjects) {
  Block block;
  const Descriptor* type = Block::getClassDescriptor();
  String json;
  const Block example = Block::example();
  EXPECT_EQ(type->get(Instance(&example, type), Instance(&json, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(type->set(Instance(&block, type), Instance(&json, DescriptorHelper<String>::getDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(block.count, 3);
  ASSERT_EQ(block.values.getCount(), 2);
  EXPECT_EQ(block.values[1], 2);

  SerializableInstance holder;
  stringToInstance(String("[{\"version\":1},{\"Leaf\":{\"name\":\"made\",\"extra\":7}}]"), holder);
  ASSERT_NE(holder.object, nullptr);
  EXPECT_EQ(static_cast<Leaf*>(holder.object)->extra, 7);
  delete holder.object;
  stringToInstance(String("not json"), holder);
  EXPECT_EQ(holder.object, nullptr);
}

TEST(InstalledServices, TheFrameworkSettingsAreReadFromTheirFile) {
  TempDir folder;
  std::ofstream(folder.file("Settings.json")) << "{\"Settings\":{\"root\":\"/srv/data\"}}";
  Settings* settings = SystemInternal::readSettings(Path(folder.path().c_str()), Path("/opt/app/bin"));
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->root, Path("/srv/data"));
  delete settings;
}

// ---- clones ----

TEST_F(Translation, AClonesOnlyClonableFieldsUnderTheNewNameAndTheSourceKeepsItsEntry) {
  Node* source = new Node();
  source->parent = &root;
  EXPECT_EQ(source->setName(Name("orig")), STATUS_SUCCESS);
  source->number = 3;
  source->secret = 9;
  source->label = "copy me";
  Node* other = new Node();
  other->parent = &root;
  EXPECT_EQ(other->setName(Name("other")), STATUS_SUCCESS);
  source->next = other;
  Object* copy = CloneSerializer::clone(source, Name("root/copy"));
  ASSERT_NE(copy, nullptr);
  Node* clone = static_cast<Node*>(copy);
  EXPECT_EQ(clone->getName(), Name("root/copy"));
  EXPECT_EQ(clone->number, 3);
  EXPECT_EQ(clone->label, "copy me");
  EXPECT_EQ(clone->secret, 0);
  EXPECT_EQ(clone->next.get(), other);
  EXPECT_EQ(source->getName(), Name("root/orig"));
  EXPECT_EQ(root.getObject(Name("root/orig")), source);
  EXPECT_EQ(root.getObject(Name("root/copy")), clone);
}

// ---- outside input ----

// Remote "set" bodies come from outside: cut or garbled JSON set into a value never crashes or
// leaks (the address sanitizer watches the memory), and a body that a well-kept JSON parser
// refuses is refused too: a cut body is never taken for a whole one.
TEST(SingleValue, MutatedJsonSetIntoAValueIsRefusedWhenItIsNoJson) {
  LogCapture log;
  const std::string original =
      "[{\"version\":1},{\"Leaf\":{\"name\":\"a\",\"number\":7,\"range\":{\"low\":-2},"
      "\"ranges\":[{\"item\":{\"low\":1}}],\"held\":{\"Leaf\":{\"extra\":9,\"held\":{\"Node\":{}}}},"
      "\"parts\":[\"a\",\"n\"],\"kind\":\"String\",\"names\":[\"x\"]}}]";
  static const char kNoise[] = "{}[]:,\"\\ xRangeLeafNodeheld";
  std::mt19937 random(1893);
  const Descriptor* type = Leaf::getClassDescriptor();
  int accepted = 0;
  for (int round = 0; round < 1000; ++round) {
    std::string bytes = original.substr(0, random() % (original.size() + 1));
    const int changes = static_cast<int>(random() % 6);
    for (int i = 0; i < changes && !bytes.empty(); ++i) {
      const size_t at = random() % bytes.size();
      if (random() % 2 == 0) {
        bytes[at] = kNoise[random() % (sizeof kNoise - 1)];
      } else {
        bytes.insert(at, 1, kNoise[random() % (sizeof kNoise - 1)]);
      }
    }
    Leaf leaf;
    const String body(bytes.c_str(), static_cast<int>(bytes.size()));
    const Status status = type->set(Instance(&leaf, type), Instance(&body, DescriptorHelper<String>::getDescriptor()));
    ASSERT_TRUE(status == STATUS_SUCCESS || status == STATUS_FAILURE);
    // (An empty body sets nothing and succeeds.)
    if (!bytes.empty() && !nlohmann::json::accept(bytes)) {
      EXPECT_EQ(status, STATUS_FAILURE) << "taken for JSON: " << bytes;
    }
    if (status == STATUS_SUCCESS) ++accepted;
  }
  // A body cut anywhere, up to its last bracket, is refused.
  for (size_t length = 1; length < original.size(); ++length) {
    Leaf leaf;
    const String body(original.c_str(), static_cast<int>(length));
    const Status status = type->set(Instance(&leaf, type), Instance(&body, DescriptorHelper<String>::getDescriptor()));
    EXPECT_EQ(status, STATUS_FAILURE) << original.substr(0, length);
  }
  // Some garbled bodies still set the value: the mutations reach the translator, not just the reader.
  EXPECT_GT(accepted, 0);
}

// A text cut after a polymorphic member's target ended fails, and the target made for the member
// goes with the failure (the address sanitizer sees a leak otherwise).
TEST(SingleValue, ATextCutAfterAPolymorphicTargetFailsAndReleasesTheTarget) {
  LogCapture log;
  const Descriptor* type = Leaf::getClassDescriptor();
  for (const char* cut : {"{\"Leaf\":{\"held\":{\"Leaf\":{\"extra\":9}", "{\"Leaf\":{\"held\":{\"Node\":{}"}) {
    Leaf leaf;
    const String body(cut);
    EXPECT_EQ(type->set(Instance(&leaf, type), Instance(&body, DescriptorHelper<String>::getDescriptor())),
              STATUS_FAILURE)
        << cut;
  }
}

// ---- loaders ----

TEST(Loaders, FilesGiveTheFirstObjectOfTheWantedClassOrNull) {
  TempDir folder;
  const std::string path = folder.file("nodes.txt");
  std::ofstream(path) << text("Leaf {\nname=first\nextra=1\n}\nLeaf {\nname=second\nextra=2\n}\n");
  const int live = gLive;
  const Leaf* leaf = ObjectLoader::loadFromFile<Leaf, TextDecoder>(Path(path.c_str()));
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->extra, 1);
  // The second was made and released.
  EXPECT_EQ(gLive, live + 1);
  delete leaf;
  EXPECT_EQ((ObjectLoader::loadFromFile<Objects, TextDecoder>(Path(path.c_str()))), nullptr);
  EXPECT_EQ(gLive, live);
  EXPECT_EQ((InstanceLoader<Settings>::loadWithDecoder<Path, JsonDecoder>(Path(folder.file("none.json").c_str()),
                                                                          nullptr)),
            nullptr);
  EXPECT_EQ((ObjectLoader::loadFromFile<Leaf, TextDecoder>(Path(folder.file("none.txt").c_str()))), nullptr);
}

// The tiny binary form of a text: its length in two bytes, little-endian, then its bytes.
std::string tiny(const std::string& text) {
  return std::string(1, static_cast<char>(text.size() & 0xFF)) + static_cast<char>(text.size() >> 8) + text;
}

std::string tinyValue(const std::string& field, const std::string& value) { return "N" + tiny(field) + tiny(value); }

// A load without a caller's context that fails after named objects were read as link targets
// (inline, inside a polymorphic member, holding one of their own) releases each of them once:
// the failed top-level object goes, and nothing else holds what its links reached. (The tiny
// binary reader takes an end of input anywhere as the end: it fails on a broken text.)
TEST(Loaders, AFailedLoadReleasesTheNamedLinkTargetsItRead) {
  struct Case {
    const char* what;
    std::string document;
    bool binary;
  };
  const std::string heldLink = "{" + tiny("Node") + tinyValue("name", "a") + "{" + tiny("held") + "{" + tiny("Leaf") +
                               tinyValue("name", "h") + "{" + tiny("next") + "{" + tiny("Node") +
                               tinyValue("name", "t") + "}}}}";
  const Case cases[] = {
      {"json, inline target then garbage",
       "{\"Node\":{\"name\":\"a\",\"next\":{\"Node\":{\"name\":\"b\",\"number\":2}},\"parts\",\"b\"]}}", false},
      {"json, a target holding a named leaf, then a cut",
       "{\"Node\":{\"name\":\"a\",\"next\":{\"Node\":{\"name\":\"b\",\"held\":{\"Leaf\":{\"name\":\"m\"}}}},"
       "\"number\":",
       false},
      {"json, two named targets in one link", "{\"Node\":{\"next\":{\"Node\":{\"name\":\"c\"},\"Node\":{\"name\":\"d\"}}}",
       false},
      {"tiny binary, a target inside a polymorphic member, then an unknown field", heldLink + tinyValue("nope", "1"),
       true},
      {"tiny binary, a text cut inside the member", heldLink.substr(0, heldLink.size() - 2) + "N\x05", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int live = gLive;
    const String bytes(c.document.c_str(), static_cast<int>(c.document.size()));
    StringStream stream(&bytes);
    const Node* node = c.binary ? ObjectLoader::loadFromStream<Node, TinyBinaryDecoder>(&stream)
                                : ObjectLoader::loadFromStream<Node, JsonDecoder>(&stream);
    EXPECT_EQ(node, nullptr);
    delete node;
    EXPECT_EQ(gLive, live);
  }
  // Of two named objects in one polymorphic member (or the member given twice) the last is kept;
  // the first goes, as does what a further top-level object linked to.
  for (const char* document :
       {"{\"Node\":{\"name\":\"a\",\"held\":{\"Leaf\":{\"name\":\"m\"},\"Leaf\":{\"name\":\"n\"}}}}",
        "{\"Node\":{\"name\":\"a\",\"held\":{\"Leaf\":{\"name\":\"m\"}},\"held\":{\"Leaf\":{\"name\":\"n\"}}}}",
        "{\"Node\":{\"name\":\"a\"},\"Node\":{\"name\":\"x\",\"next\":{\"Node\":{\"name\":\"b\"}}}}"}) {
    SCOPED_TRACE(document);
    const int live = gLive;
    const String bytes(document);
    StringStream stream(&bytes);
    const Node* node = ObjectLoader::loadFromStream<Node, JsonDecoder>(&stream);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getName(), Name("a"));
    EXPECT_EQ(node->held.get() != nullptr, node->held.get() != nullptr && node->held.get()->getName() == Name("n"));
    delete node;
    EXPECT_EQ(gLive, live);
  }
  // The whole document loads, and the caller owns the top object and its link targets.
  const std::string whole = heldLink + "}";
  const String bytes(whole.c_str(), static_cast<int>(whole.size()));
  StringStream stream(&bytes);
  const int live = gLive;
  const Node* node = ObjectLoader::loadFromStream<Node, TinyBinaryDecoder>(&stream);
  ASSERT_NE(node, nullptr);
  const Node* leaf = static_cast<const Node*>(node->held.get());
  ASSERT_NE(leaf, nullptr);
  ASSERT_NE(leaf->next.get(), nullptr);
  EXPECT_EQ(leaf->next.get()->getName(), Name("t"));
  EXPECT_EQ(gLive, live + 3);
  delete leaf->next.get();
  delete node;
  EXPECT_EQ(gLive, live);
}

// The formats of the loaders' tables of documents.
enum class Format { TEXT, JSON, TINY_BINARY };

// The first Node of a document, loaded without a caller's context.
const Node* loadNode(const std::string& document, Format format) {
  const String bytes(document.c_str(), static_cast<int>(document.size()));
  StringStream stream(&bytes);
  if (format == Format::TEXT) return ObjectLoader::loadFromStream<Node, TextDecoder>(&stream);
  if (format == Format::JSON) return ObjectLoader::loadFromStream<Node, JsonDecoder>(&stream);
  return ObjectLoader::loadFromStream<Node, TinyBinaryDecoder>(&stream);
}

// A document that loads, and the same with an unknown field before its end, which fails.
struct GoodAndBad {
  const char* what;
  std::string good;
  std::string bad;
  Format format;
};

// For each case: the good document loads, check(node, live) looks at what it gave and releases
// it all, and the bad one leaves nothing behind either.
template <class Check>
void checkGoodAndBad(const std::vector<GoodAndBad>& cases, Check check) {
  LogCapture log;
  for (const GoodAndBad& c : cases) {
    SCOPED_TRACE(c.what);
    const int live = gLive;
    const Node* node = loadNode(c.good, c.format);
    EXPECT_NE(node, nullptr);
    if (node != nullptr) check(node, live);
    EXPECT_EQ(gLive, live);
    EXPECT_EQ(loadNode(c.bad, c.format), nullptr);
    EXPECT_EQ(gLive, live);
  }
}

// A link given twice, each time with an inline target of one name: the later target takes the
// name from the earlier, which leaves the temporary container with nothing holding it. In every
// format a load that succeeds keeps the later and releases the earlier; one that fails after
// them releases both.
TEST(Loaders, ALinkGivenTwiceWithInlineTargetsOfOneNameLeavesNothingBehind) {
  const std::string textLinks =
      "Node {\nname=a\nnext {\nNode {\nname=b\nnumber=1\n}\n}\nnext {\nNode {\nname=b\nnumber=2\n}\n}\n";
  const std::string jsonLinks =
      "{\"Node\":{\"name\":\"a\",\"next\":{\"Node\":{\"name\":\"b\",\"number\":1}},"
      "\"next\":{\"Node\":{\"name\":\"b\",\"number\":2}}";
  const auto tinyTarget = [](const char* number) {
    return "{" + tiny("next") + "{" + tiny("Node") + tinyValue("name", "b") + tinyValue("number", number) + "}}";
  };
  const std::string tinyLinks = "{" + tiny("Node") + tinyValue("name", "a") + tinyTarget("1") + tinyTarget("2");
  checkGoodAndBad({{"text", text(textLinks + "}\n"), text(textLinks + "nope=1\n}\n"), Format::TEXT},
                   {"json", jsonLinks + "}}", jsonLinks + ",\"nope\":1}}", Format::JSON},
                   {"tiny binary", tinyLinks + "}", tinyLinks + tinyValue("nope", "1") + "}", Format::TINY_BINARY}},
                  [](const Node* node, int live) {
                    const Node* target = node->next.get();
                    ASSERT_NE(target, nullptr);
                    EXPECT_EQ(target->getName(), Name("b"));
                    EXPECT_EQ(target->number, 2);
                    // The top object and the later target; the earlier went with the load.
                    EXPECT_EQ(gLive, live + 2);
                    delete target;
                    delete node;
                  });
}

// An object's own parent link given an inline target: the caller owns it, as it owns the
// targets of the object's other links.
TEST(Loaders, AnInlineParentTargetIsTheCallersLikeEveryLinkTarget) {
  const std::string document = text("Node {\nparent {\nNode {\nname=p\n}\n}\nname=a\n}\n");
  const String bytes(document.c_str(), static_cast<int>(document.size()));
  StringStream stream(&bytes);
  const int live = gLive;
  const Node* node = ObjectLoader::loadFromStream<Node, TextDecoder>(&stream);
  ASSERT_NE(node, nullptr);
  const Object* parent = node->getParent();
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->getName(), Name("p"));
  EXPECT_EQ(gLive, live + 2);
  delete parent;
  EXPECT_EQ(node->getParent(), nullptr);
  delete node;
  EXPECT_EQ(gLive, live);
}

// A list of links keeps its inline targets, named or not (the writer of linked objects inline
// puts them there), and the caller owns them; a load that fails after them releases them all
// (in every format).
TEST(Loaders, InlineTargetsInAListOfLinksAreTheCallersOrGoWithAFailedLoad) {
  const std::string textItems = "Node {\nname=a\nparts {\nNode {\nnumber=1\n}\nNode {\nname=b\n}\n}\n";
  const std::string jsonItems =
      "{\"Node\":{\"name\":\"a\",\"parts\":[{\"Node\":{\"number\":1}},{\"Node\":{\"name\":\"b\"}}]";
  checkGoodAndBad({{"text", text(textItems + "}\n"), text(textItems + "nope=1\n}\n"), Format::TEXT},
                   {"json", jsonItems + "}}", jsonItems + ",\"nope\":1}}", Format::JSON}},
                  [](const Node* node, int live) {
                    ASSERT_EQ(node->parts.getCount(), 2);
                    const Node* unnamed = node->parts[0].get();
                    const Node* named = node->parts[1].get();
                    ASSERT_NE(unnamed, nullptr);
                    ASSERT_NE(named, nullptr);
                    EXPECT_EQ(unnamed->number, 1);
                    EXPECT_EQ(named->getName(), Name("b"));
                    EXPECT_EQ(gLive, live + 3);
                    delete unnamed;
                    delete named;
                    delete node;
                  });
}

// Inline link targets that link only to themselves or to each other, below an unnamed target
// that nothing holds, are reached from nothing the load hands out: they go with the load, linked
// by name or held by a link of an object that took their name. A ring that the kept object
// reaches is the caller's.
TEST(Loaders, LinkTargetsThatOnlyLinkToEachOtherGoUnlessTheKeptObjectReachesThem) {
  LogCapture log;
  const auto below = [](const std::string& target) {
    return text("Node {\nname=a\nnext {\nNode {\nnext {\n" + target + "}\n}\n}\n}\n");
  };
  for (const std::string& document : {
           below("Node {\nname=x\nnext=x\n}\n"),
           below("Node {\nname=x\nnext {\nNode {\nname=y\nnext=x\n}\n}\n}\n"),
           below("Node {\nnext {\nNode {\nname=x\n}\n}\nname=x\n}\n"),
       }) {
    SCOPED_TRACE(document);
    const int live = gLive;
    const Node* node = loadNode(document, Format::TEXT);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->next.get(), nullptr);
    EXPECT_EQ(gLive, live + 1);
    delete node;
    EXPECT_EQ(gLive, live);
  }
  const int live = gLive;
  const Node* node =
      loadNode(text("Node {\nname=a\nnext {\nNode {\nname=x\nnext {\nNode {\nname=y\nnext=x\n}\n}\n}\n}\n}\n"),
               Format::TEXT);
  ASSERT_NE(node, nullptr);
  const Node* x = node->next.get();
  ASSERT_NE(x, nullptr);
  const Node* y = x->next.get();
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->next.get(), x);
  EXPECT_EQ(gLive, live + 3);
  delete y;
  delete x;
  delete node;
  EXPECT_EQ(gLive, live);
}

// A list of links whose inline targets link each to the next, by name, as far as the input goes:
// the kept object reaches every one of them, the deepest too, and the walk that finds them keeps
// to a bounded stack.
TEST(Loaders, AChainOfLinkTargetsAsLongAsTheInputIsTheCallers) {
  constexpr int kTargets = 50000;
  std::string body = "Node {\nname=a\nparts {\n";
  for (int i = 0; i < kTargets; ++i) {
    body += "Node {\nname=n" + std::to_string(i) + "\nnext=n" + std::to_string(i + 1) + "\n}\n";
  }
  body += "}\n}\n";
  const int live = gLive;
  const Node* node = loadNode(text(body), Format::TEXT);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->parts.getCount(), kTargets);
  EXPECT_EQ(node->parts[kTargets - 2].get()->next.get(), node->parts[kTargets - 1].get());
  EXPECT_EQ(gLive, live + 1 + kTargets);
  std::vector<const Node*> targets;
  for (Integer i = 0; i < node->parts.getCount(); ++i) targets.push_back(node->parts[i].get());
  delete node;
  for (const Node* target : targets) delete target;
  EXPECT_EQ(gLive, live);
}

// A parent link that would make an object its own ancestor fails the load: no walk up to a root
// would ever leave such a ring (the load itself hung on it). A parent named from the input that
// closes no ring is kept.
TEST(Loaders, AParentThatWouldMakeAnObjectItsOwnAncestorFailsTheLoad) {
  LogCapture log;
  const auto load = [](const char* document) { return loadNode(document, Format::JSON); };
  for (const char* ring : {
           "{\"Node\":{\"name\":\"x\",\"parent\":\"x\"}}",
           "{\"Node\":{\"name\":\"x\",\"next\":{\"Node\":{\"name\":\"y\",\"parent\":\"x\"}},\"parent\":\"y\"}}",
           "{\"Node\":{\"name\":\"x\",\"parent\":{\"Node\":{\"name\":\"p\",\"parent\":\"x\"}}}}",
       }) {
    SCOPED_TRACE(ring);
    const int live = gLive;
    EXPECT_EQ(load(ring), nullptr);
    EXPECT_EQ(gLive, live);
  }
  const int live = gLive;
  const Node* node = load("{\"Node\":{\"name\":\"x\",\"next\":{\"Node\":{\"name\":\"y\",\"parent\":\"x\"}}}}");
  ASSERT_NE(node, nullptr);
  const Node* below = node->next.get();
  ASSERT_NE(below, nullptr);
  EXPECT_EQ(below->getParent(), node);
  delete below;
  delete node;
  EXPECT_EQ(gLive, live);
}

// A link given by its target's name holds an object of its class or a subclass only: its pointer
// to its class would reach another (the fuzz target found an object's history link naming the
// object itself). The object may stand before the link or come after it (a placeholder first).
TEST(Loaders, ALinkByNameToAnObjectOfAnotherClassFailsTheLoad) {
  LogCapture log;
  struct Case {
    const char* document;
    const char* message;
  };
  const Case cases[] = {
      {"{\"Node\":{\"name\":\"x\",\"history\":\"x\"}}", "the object x is no ObjectHistory"},
      {"{\"Node\":{\"history\":\"x\",\"name\":\"x\"}}", "the object x is no ObjectHistory"},
      {"{\"Node\":{\"name\":\"x\",\"held\":{\"Object\":{\"name\":\"o\"}},\"next\":\"o\"}}", "the object o is no Node"},
      {"{\"Node\":{\"name\":\"x\",\"next\":\"o\",\"held\":{\"Object\":{\"name\":\"o\"}}}}", "the object o is no Node"},
      {"{\"Node\":{\"name\":\"x\",\"held\":{\"Object\":{\"name\":\"o\"}},\"parts\":[\"o\"]}}", "the object o is no Node"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const int live = gLive;
    EXPECT_EQ(loadNode(c.document, Format::JSON), nullptr);
    EXPECT_EQ(gLive, live);
    EXPECT_TRUE(log.contains(c.message));
  }
  // A subclass is taken, found first or coming later.
  for (const char* document : {"{\"Node\":{\"name\":\"x\",\"held\":{\"Leaf\":{\"name\":\"o\"}},\"next\":\"o\"}}",
                               "{\"Node\":{\"name\":\"x\",\"next\":\"o\",\"held\":{\"Leaf\":{\"name\":\"o\"}}}}"}) {
    SCOPED_TRACE(document);
    const Node* node = loadNode(document, Format::JSON);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->next.get(), nullptr);
    EXPECT_EQ(node->next.get(), node->held.get());
    delete node;
  }
}

// An enumeration's descriptor derives from the class of enumeration descriptors, which are
// objects: its value read as a structure is still no object, has no fields (not an object's
// name), and is never handed out as an object.
TEST(Loaders, AnEnumerationReadAsAStructureIsNoObject) {
  LogCapture log;
  (void)Mixed::getClassDescriptor();
  const auto loadMixed = [](const char* document) {
    const String bytes(document);
    StringStream stream(&bytes);
    return InstanceLoader<Mixed>::loadFromStream<JsonDecoder>(&stream);
  };
  EXPECT_EQ(loadMixed("{\"Mixed\":{\"shade\":{\"name\":\"x\"}}}"), nullptr);
  const Mixed* mixed = loadMixed("{\"Mixed\":{\"ratio\":2,\"shade\":{}}}");
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(mixed->ratio, 2.0);
  EXPECT_EQ(mixed->shade.data, Shade::DARK);
  delete mixed;
  const String bytes("{\"Shade\":{}}");
  StringStream stream(&bytes);
  EXPECT_EQ(ObjectLoader::loadWithFormat<StreamProvider*>(&stream, "json", nullptr), nullptr);
  // Nor is it the object of a polymorphic member.
  const int live = gLive;
  const String held("{\"Node\":{\"held\":{\"Shade\":{}}}}");
  StringStream heldStream(&held);
  EXPECT_EQ((ObjectLoader::loadFromStream<Node, JsonDecoder>(&heldStream)), nullptr);
  EXPECT_EQ(gLive, live);
}

// A value that counts its instances, kept in sorted sets.
int gTallies = 0;

struct Tally {
  Tally() { ++gTallies; }
  Tally(const Tally& other) : key(other.key) { ++gTallies; }
  Tally& operator=(const Tally&) = default;
  ~Tally() { --gTallies; }
  bool operator<(const Tally& other) const { return key < other.key; }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Tally>::get("CountedTally", nullptr,
                                       [](Descriptor& d) { d.addField("key", VORN_FIELD_PLACE(Tally, key)); });
  }
  String key;
};

class TallyShelf : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<TallyShelf>::get("TallyShelf", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("tallies", VORN_FIELD_PLACE(TallyShelf, tallies));
      d.addField("words", VORN_FIELD_PLACE(TallyShelf, words));
    });
  }
  ListSet<Tally, LessThan<Tally>> tallies;
  ListSet<String, LessThan<String>> words;
};

// A set copies each decoded item into its place: the item decoded into goes afterwards, also
// when the set already holds an equal one.
TEST(Loaders, ItemsDecodedIntoSortedSetsLeaveNoCopyBehind) {
  ASSERT_NE(TallyShelf::getClassDescriptor(), nullptr);
  const String document(text("TallyShelf {\nname=s\ntallies {\nitem {\nkey=b\n}\nitem {\nkey=a\n}\nitem {\nkey=a\n}\n}\n"
                             "words {\nw\nv\nw\n}\n}\n").c_str());
  StringStream stream(&document);
  const TallyShelf* shelf = ObjectLoader::loadFromStream<TallyShelf, TextDecoder>(&stream);
  ASSERT_NE(shelf, nullptr);
  ASSERT_EQ(shelf->tallies.getCount(), 2);
  EXPECT_EQ(shelf->tallies.getIterator(0)->key, "a");
  EXPECT_EQ(shelf->words.getCount(), 2);
  EXPECT_EQ(gTallies, 2);
  delete shelf;
  EXPECT_EQ(gTallies, 0);
}

TEST(Loaders, ManyLoadsOfAFileWithUnresolvedLinksLeaveNothingBehind) {
  const String document(text("Node {\nname=a\nnext=missing\nparts {\ngone\nmissing\n}\n}\n").c_str());
  const int live = gLive;
  for (int i = 0; i < 10000; ++i) {
    StringStream stream(&document);
    const Node* node = ObjectLoader::loadFromStream<Node, TextDecoder>(&stream);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->next.get(), nullptr);
    delete node;
  }
  EXPECT_EQ(gLive, live);
}

TEST(Loaders, AStreamInTheCallersContextAndAnObjectFromJsonText) {
  Root root("r");
  Context context(&root);
  const String json("{\"Node\":{\"name\":\"n\",\"number\":2}}");
  StringStream stream(&json);
  const Object* node = ObjectLoader::loadWithDecoder<StreamProvider*, JsonDecoder>(&stream, &context);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(root.getObject(Name("r/n")), node);
  EXPECT_EQ((ObjectLoader::loadWithDecoder<StreamProvider*, JsonDecoder>(static_cast<StreamProvider*>(nullptr),
                                                                         &context)),
            nullptr);
  root.deleteAllObjects();
  StringStream again(&json);
  const Object* alone = InstanceLoader<Object>::loadFromStream<JsonDecoder>(&again);
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(static_cast<const Node*>(alone)->number, 2);
  delete alone;
}

TEST(Loaders, ANameIsReadAsASingleValue) {
  Name name;
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder, Name, StreamProvider*>(nullptr, name)), STATUS_FAILURE);
  const String json("{\"Name\":\"a/b\"}");
  StringStream stream(&json);
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder, Name, StreamProvider*>(&stream, name)), STATUS_SUCCESS);
  EXPECT_EQ(name, Name("a/b"));
}

// A handle's descriptor converts through JSON text itself: writing one must not ask it for its
// text again (that recursed until the stack ran out).
TEST(Loaders, AnObjectHandleIsWrittenAsAStructureAndReadBack) {
  const ObjectPtr handle;
  String json;
  instanceToString(Instance(&handle), json);
  EXPECT_EQ(json, "[  {\"version\":1},  {\"ObjectPtr\":{}  }]");
  String text;
  EXPECT_EQ(DescriptorHelper<ObjectPtr>::getDescriptor()->get(Instance(&handle), Instance(&text)), STATUS_SUCCESS);
  EXPECT_EQ(text, json);
  ObjectPtr read;
  StringStream stream(&json);
  EXPECT_EQ((SingleValueLoader::load<JsonDecoder, ObjectPtr, StreamProvider*>(&stream, read)), STATUS_SUCCESS);
  EXPECT_FALSE(read);
}

}  // namespace
