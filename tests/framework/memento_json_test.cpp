// Mementos through the serializer: a tree saved as JSON is read by Python's json module as
// written and loads back into an equal tree; a copy made by the serializer's cloner links the
// same children.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "framework/objects/Context.h"
#include "framework/objects/Memento.h"
#include "framework/serialization/Loaders.h"
#include "tests/framework/serialization_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using Vorn::Memento;
using Vorn::operator==;
using namespace VornTest;

class JsonRoot : public Objects {
 public:
  explicit JsonRoot(const String& rootName) : Objects(rootName) {}
  ~JsonRoot() override { deleteAllObjects(); }
};

// "m" with two records, "a" (with "deep" below it) and "b" below it.
void build(Memento& top) {
  top.put(String("kind"), String("signal")).put(String("name"), String("with \"quotes\""));
  top.createChild(Name("a"))->put(String("rate"), String("1")).createChild(Name("deep"))->put(String("d"), String("4"));
  top.createChild(Name("b"));
}

class MementoJson : public ::testing::Test {
 protected:
  MementoJson() : root(String("root")) {
    top = new Memento();
    top->parent = &root;
    EXPECT_EQ(top->setName(Name("m")), STATUS_SUCCESS);
    build(*top);
  }
  // The tree saved as JSON into file.
  void save(const std::string& file) {
    Serializer serializer;
    ASSERT_EQ(serializer.save(Instance(top, top->getDescriptor()), Path(file.c_str()), nullptr), STATUS_SUCCESS);
  }

  JsonRoot root;
  Memento* top = nullptr;
  TempDir dir;
};

TEST_F(MementoJson, ATreeSavedAsJsonIsReadByPythonAsWritten) {
  const std::string file = dir.file("memento.json");
  save(file);
  // Linked objects follow the top one under the same key: every pair is kept.
  const std::string script = dir.file("read.py");
  std::ofstream(script) << "import json,sys\n"
                           "d = json.load(open(sys.argv[1]), object_pairs_hook=lambda pairs: pairs)\n"
                           "assert d[0] == [('version', 1)], d[0]\n"
                           "for key, value in d[1]:\n"
                           "  o = dict(value)\n"
                           "  data = [dict(dict(item)['item']) for item in o['data']]\n"
                           "  print(key, o['name'], o['parent'], o['children'], [(e['key'], e['value']) for e in data])\n";
  ChildProcess python({"/usr/bin/python3", script, file});
  ASSERT_EQ(python.wait(std::chrono::seconds(60)), 0) << python.output();
  EXPECT_EQ(python.output(),
            "Vorn::Memento root/m root ['root/m/a', 'root/m/b'] [('kind', 'signal'), ('name', 'with \"quotes\"')]\n"
            "Vorn::Memento root/m/a root/m ['root/m/a/deep'] [('rate', '1')]\n"
            "Vorn::Memento root/m/b root/m [] []\n"
            "Vorn::Memento root/m/a/deep root/m/a [] [('d', '4')]\n");
}

TEST_F(MementoJson, ATreeLoadsBackIntoItsRootAsAnEqualTree) {
  const std::string file = dir.file("memento.json");
  save(file);
  delete top;  // with its children: the names are free again
  ASSERT_EQ(root.getObject(Name("root/m/a")), nullptr);

  Context context(&root);
  const Object* loaded = ObjectLoader::loadWithDecoder<Path, JsonDecoder>(Path(file.c_str()), &context);
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded->getAs<Memento>(), nullptr);
  const Memento* memento = static_cast<const Memento*>(loaded);
  Memento expected;
  build(expected);
  EXPECT_TRUE(*memento == expected);
  EXPECT_EQ(root.getObject(Name("root/m")), memento);
  ASSERT_EQ(memento->getChildren().getCount(), 2);
  EXPECT_EQ(root.getObject(Name("root/m/a")), memento->children[0].get());
  EXPECT_EQ(memento->children[0]->getParent(), memento);
}

// Without a context only the first object of the file is kept; releasing the others, which
// the mementos among them release in turn, deletes each once.
TEST_F(MementoJson, ATreeLoadedWithoutContextKeepsTheTopRecordsAndReleasesTheRestOnce) {
  const std::string file = dir.file("memento.json");
  save(file);
  const Memento* loaded = ObjectLoader::loadFromFile<Memento, JsonDecoder>(Path(file.c_str()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->getData() == top->getData());
  ASSERT_EQ(loaded->getChildren().getCount(), 2);
  EXPECT_EQ(loaded->children[0].get(), nullptr);
  EXPECT_EQ(root.getObject(Name("root/m/a")), top->children[0].get());  // the saved tree is untouched
  delete loaded;
}

TEST_F(MementoJson, ACloneHasTheRecordsAndLinksTheSameChildren) {
  const Object* copy = top->clone(Name("root/copy"));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->getAs<Memento>(), nullptr);
  const Memento* memento = static_cast<const Memento*>(copy);
  EXPECT_TRUE(*memento == *top);
  ASSERT_EQ(memento->getChildren().getCount(), 2);
  EXPECT_EQ(memento->children[0].get(), top->children[0].get());
  EXPECT_EQ(root.getObject(Name("root/copy")), copy);
}

}  // namespace
