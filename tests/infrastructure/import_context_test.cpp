// Imports: objects decoded into an import context's items are placed under the final parent,
// renamed at the top, moved past clashes, or left out where the tree already has the object;
// placeholders meet real objects in both directions; the context lists what it holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/objects/PlaceHolder.h"
#include "infrastructure/ImportContext.h"
#include "platform/base/Log.h"
#include "tests/infrastructure/parameter_fixture.h"
#include "tests/support/test_support.h"

using namespace VornTest;

namespace {

class Node : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Node>::get("ImportNode", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("number", VORN_FIELD_PLACE(Node, number));
      d.addField("next", VORN_FIELD_PLACE(Node, next));
    });
  }
  I32 number = 0;
  Link<Object> next;
};

const bool kNodeRegistered = Node::getClassDescriptor() != nullptr;

class Import : public ::testing::Test {
 protected:
  Import() : root("root") {
    destination = root.createChildObject<Node>(Name("imp"));
    context.finalParent = destination;
  }
  ~Import() override {
    // The first object of a load is the caller's when nothing holds it.
    if (mKept != nullptr && mKept->getRoot() != nullptr && mKept->getRoot()->getObject(mKept->getName()) != mKept) {
      delete mKept;
    }
  }

  // The nodes "<name> <number> [<next>]" of the document, decoded into the context.
  void import(const std::string& body) {
    const std::string document = "VORN-1.0 Object\n" + body;
    const String bytes(document.c_str(), static_cast<int>(document.size()));
    StringStream stream(&bytes);
    mKept = ObjectLoader::loadWithFormat<StreamProvider*>(&stream, String("text"), &context);
    ASSERT_NE(mKept, nullptr) << document;
  }
  static std::string node(const char* name, int number, const char* next = nullptr) {
    std::string text = std::string("ImportNode {\nname=") + name + "\nnumber=" + std::to_string(number) + "\n";
    if (next != nullptr) text += std::string("next=") + next + "\n";
    return text + "}\n";
  }
  const Node* at(const char* name) const {
    const Object* found = root.getObject(Name(name));
    return found != nullptr ? found->getAs<Node>() : nullptr;
  }
  Node* existing(const char* name, int number) {
    Node* made = new Node();
    made->number = number;
    made->parent = &root;
    EXPECT_EQ(made->setName(Name(name)), STATUS_SUCCESS);
    return made;
  }

  TreeRoot root;
  Node* destination = nullptr;
  ImportContext context;

 private:
  const Object* mKept = nullptr;
};

TEST_F(Import, WithoutFinalParentNothingMovesAndTheContextListsWhatItHolds) {
  context.finalParent = nullptr;
  import(node("a", 1, "missing") + node("b", 2));
  EXPECT_EQ(context.items.getItems().getCount(), 3);  // a, b and the placeholder of "missing"
  EXPECT_EQ(at("root/imp/a"), nullptr);
  EXPECT_TRUE(context.oldTopName.isEmpty());

  Log::setDeveloperLogEnabled(true);
  LogCapture log;
  context.print();
  Log::setDeveloperLogEnabled(false);
  const std::vector<std::string> lines = log.texts();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Registered objects:");
  EXPECT_EQ(lines[1], "  - a ");
  EXPECT_EQ(lines[2], "  - missing  [placeholder]");
  EXPECT_EQ(lines[3], "  - b ");
}

TEST_F(Import, ObjectsGoBelowTheFinalParentWithTheNewTopNameInPlaceOfTheOld) {
  context.newName = String("copy");
  import(node("proj", 1) + node("proj/a", 2, "proj") + node("projector", 3));
  EXPECT_EQ(context.oldTopName, String("proj"));
  EXPECT_TRUE(context.topNameReplaced);
  const Node* top = at("root/imp/copy");
  const Node* a = at("root/imp/copy/a");
  const Node* other = at("root/imp/projector");  // "proj" is the top of "proj/a" only
  ASSERT_TRUE(top != nullptr && a != nullptr && other != nullptr);
  EXPECT_EQ(top->number, 1);
  EXPECT_EQ(a->number, 2);
  EXPECT_EQ(other->number, 3);
  EXPECT_EQ(top->getParent(), destination);
  EXPECT_EQ(a->next.get(), top);
  EXPECT_EQ(context.items.getItems().getCount(), 0);
}

TEST_F(Import, WithoutANewNameTheNamesStayAndNothingIsReplaced) {
  import(node("proj", 1) + node("proj/a", 2));
  EXPECT_FALSE(context.topNameReplaced);
  EXPECT_NE(at("root/imp/proj"), nullptr);
  EXPECT_NE(at("root/imp/proj/a"), nullptr);
}

TEST_F(Import, AClashAppendsTheCopyAppendixUntilTheNameIsFree) {
  const Node* first = existing("imp/x", 10);
  const Node* second = existing("imp/x_c", 11);
  context.copyAppendix = String("_c");
  import(node("x", 1));
  EXPECT_EQ(at("root/imp/x"), first);
  EXPECT_EQ(at("root/imp/x_c"), second);
  ASSERT_NE(at("root/imp/x_c_c"), nullptr);
  EXPECT_EQ(at("root/imp/x_c_c")->number, 1);
}

TEST_F(Import, ANameStillTakenAfterTenAppendicesLeavesTheObjectOutAndSaysSo) {
  const Node* kept = existing("imp/x", 10);
  context.copyAppendix = String();
  LogCapture log;
  import(node("y", 1, "x") + node("x", 2));
  EXPECT_EQ(at("root/imp/x"), kept);
  EXPECT_EQ(at("root/imp/x")->number, 10);
  ASSERT_NE(at("root/imp/y"), nullptr);
  EXPECT_TRUE(log.contains("The imported object x is left out: the name root/imp/x is taken"))
      << testing::PrintToString(log.texts());
}

// With n names taken ("x", "x_c", ...), the import lands on the next one; ten appendices are
// the most it tries.
TEST(ImportAppendices, TenAppendicesAreTriedAndAnEleventhTakenNameLeavesTheObjectOut) {
  for (const int taken : {10, 11}) {
    TreeRoot root("root");
    Node* destination = root.createChildObject<Node>(Name("imp"));
    std::string name = "imp/x";
    for (int i = 0; i < taken; ++i, name += "_c") destination->createChildObject<Node>(Name(name.substr(4).c_str()));
    ImportContext context;
    context.finalParent = destination;
    context.copyAppendix = String("_c");
    const std::string document = "VORN-1.0 Object\nImportNode {\nname=y\n}\nImportNode {\nname=x\nnumber=7\n}\n";
    const String bytes(document.c_str(), static_cast<int>(document.size()));
    StringStream stream(&bytes);
    LogCapture log;
    ASSERT_NE(ObjectLoader::loadWithFormat<StreamProvider*>(&stream, String("text"), &context), nullptr);
    const Object* landed = root.getObject(Name(("root/" + name).c_str()));
    if (taken == 10) {
      ASSERT_NE(landed, nullptr) << name;
      EXPECT_EQ(landed->getAs<Node>()->number, 7);
      EXPECT_FALSE(log.contains("is left out"));
    } else {
      EXPECT_EQ(landed, nullptr) << name;
      EXPECT_TRUE(log.contains("The imported object x is left out"));
    }
  }
}

TEST_F(Import, AnAbsoluteObjectOutsideTheFinalParentThatExistsWinsAndLinksFollowIt) {
  const Node* shared = existing("127.0.0.1:2525/lib/shared", 10);
  import(node("127.0.0.1:2525/lib/shared", 1) + node("a", 2, "127.0.0.1:2525/lib/shared"));
  const Node* a = at("root/imp/a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->next.get(), shared);
  EXPECT_EQ(at("127.0.0.1:2525/lib/shared"), shared);
  EXPECT_EQ(shared->number, 10);
}

TEST_F(Import, AnImportedPlaceholderLeadsToTheRealObject) {
  const Node* real = existing("imp/b", 10);
  import(node("a", 1, "b"));
  const Node* a = at("root/imp/a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->next.get(), real);
  EXPECT_EQ(at("root/imp/b"), real);
}

TEST_F(Import, ARealObjectTakesThePlaceAndTheLinksOfAPlaceholder) {
  std::unique_ptr<PlaceHolder> waiting(new PlaceHolder());
  waiting->parent = destination;
  EXPECT_EQ(waiting->setName(Name("c")), STATUS_SUCCESS);
  ASSERT_EQ(root.getObject(Name("root/imp/c")), waiting.get());
  Node* holder = root.createChildObject<Node>(Name("holder"));
  holder->next = waiting.get();
  EXPECT_EQ(holder->next.get(), nullptr);  // a link to a placeholder reads null
  import(node("c", 5));
  const Node* c = at("root/imp/c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->number, 5);
  EXPECT_EQ(holder->next.get(), c);
}

}  // namespace
