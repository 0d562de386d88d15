// Trees of the first parameter version: the migrate script "Parameters V1" replaces the old
// parameters directly under a root by current ones under the same names, with their values and
// linked to the definition of their path, or fails before replacing anything when a path has no
// definition or two; an untyped old parameter ends the run with the earlier ones converted.
// Documents written with the first version load and migrate end to end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/reflection/System.h"
#include "framework/objects/MigrateScript.h"
#include "framework/objects/ObjectHistory.h"
#include "infrastructure/obsolete/Parameter_V1.h"
#include "platform/base/Log.h"
#include "tests/infrastructure/parameter_fixture.h"
#include "tests/support/test_support.h"

using namespace VornTest;

namespace {

// Puts trees with first-version parameters through the registered migrate script and inspects what
// then stands under the same names. Most tests fill root through old() and makeDefinition(), call
// migrate(), and look the objects up again with current() and isOld(). The new look-up matters
// because a converted parameter is a different object from the one old() returned. The script
// registry and the developer log switch are shared by the process, so the constructor sets up both
// and the destructor turns the log off again.
class Migration : public ::testing::Test {
 protected:
  Migration() : root("root") {
    Log::setDeveloperLogEnabled(true);
    // Runs again for each test in the same process, so registering has to succeed when the script
    // is already known.
    EXPECT_EQ(MigrateScripts::runRegistrar(), STATUS_SUCCESS);
  }
  ~Migration() override { Log::setDeveloperLogEnabled(false); }

  // In the first version the path is a field of the parameter itself; the current one gets it
  // through a link to a definition. root owns the result.
  V1::TypedParameter<double>* old(const char* name, const char* path, double value) {
    auto* parameter = root.createChildObject<V1::TypedParameter<double>>(Name(name));
    parameter->path = String(path);
    parameter->value = value;
    return parameter;
  }
  // The current parameter now named name, or null.
  const TypedParameter<double>* current(const char* name) const {
    const Object* found = root.getObject(Name(std::string("root/").append(name).c_str()));
    // Null means either that nothing has this name or that the object there is still of the old
    // class; isOld() tells the two apart.
    return found != nullptr ? found->getAs<TypedParameter<double>>() : nullptr;
  }
  bool isOld(const char* name) const {
    const Object* found = root.getObject(Name(std::string("root/").append(name).c_str()));
    // Asks for the old base class, so it holds for an untyped old parameter as well as for a typed
    // one.
    return found != nullptr && found->getAs<V1::Parameter>() != nullptr;
  }
  Status migrate() {
    MigrateScript* script = MigrateScripts::get("Parameters V1");
    // Not a fatal assert, since the function returns a value. A missing script still fails the
    // test here, even where the caller expects STATUS_FAILURE.
    EXPECT_NE(script, nullptr);
    return script != nullptr ? script->run(&root) : STATUS_FAILURE;
  }

  TreeRoot root;
};

TEST_F(Migration, TheScriptIsRegisteredOnceUnderItsNameForTheOldClass) {
  EXPECT_EQ(System::initialize(), STATUS_SUCCESS);
  MigrateScript* script = MigrateScripts::get("Parameters V1");
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(ParameterV1Migration::getInstance(), script);
  EXPECT_EQ(script->getName(), String("Parameters V1"));
  List<const Descriptor*> present;
  // Scripts are chosen by the classes listed, so naming the old base class is enough to select
  // this one and no tree is needed.
  present.pushBackItem(V1::Parameter::getClassDescriptor());
  List<MigrateScript*> chosen;
  MigrateScripts::getScriptsToRun(present, chosen);
  ASSERT_EQ(chosen.getCount(), 1);
  EXPECT_EQ(chosen[0], script);
}

TEST_F(Migration, ARootWithoutOldParametersNeedsNoDefinitions) {
  makeDefinition(root, "d1", "gain");
  makeDefinition(root, "d2", "gain");  // two of one path do not matter either
  makeParameter(root, "p", 1, nullptr);
  EXPECT_EQ(migrate(), STATUS_SUCCESS);
  EXPECT_NE(current("p"), nullptr);
}

TEST_F(Migration, OldParametersBecomeCurrentOnesLinkedToTheDefinitionOfTheirPath) {
  // The definitions' names differ from their paths, which shows that the match goes by path: b
  // with "values/0" gets the one called "defs_limit". a and c have the same path and end up
  // sharing one definition.
  const ParameterDefinition* gain = makeDefinition(root, "defs_gain", "gain");
  const ParameterDefinition* limit = makeDefinition(root, "defs_limit", "values/0");
  old("a", "gain", 1.5);
  old("b", "values/0", -2);
  old("c", "gain", 3);
  LogCapture log;
  ASSERT_EQ(migrate(), STATUS_SUCCESS);
  EXPECT_TRUE(log.contains("Migrate script \"Parameters V1\" in progress"));
  const struct {
    const char* name;
    double value;
    const ParameterDefinition* definition;
  } expected[] = {{"a", 1.5, gain}, {"b", -2, limit}, {"c", 3, gain}};
  for (const auto& e : expected) {
    const TypedParameter<double>* parameter = current(e.name);
    ASSERT_NE(parameter, nullptr) << e.name;
    EXPECT_EQ(parameter->getName(), Name(std::string("root/").append(e.name).c_str()));
    EXPECT_EQ(parameter->getParent(), &root);
    EXPECT_EQ(parameter->value, e.value) << e.name;
    EXPECT_EQ(parameter->definition.get(), e.definition) << e.name;
  }
  // The converted tree applies.
  Target* target = root.createChildObject<Target>(Name("target"));
  // "values/0" needs an item to write into: the list starts empty and apply() sets an item without
  // adding one.
  target->values.pushBackItem(0.0);
  EXPECT_EQ(current("c")->apply(target), STATUS_SUCCESS);
  EXPECT_EQ(current("b")->apply(target), STATUS_SUCCESS);
  EXPECT_EQ(target->gain, 3);
  EXPECT_EQ(target->values[0], -2);
}

TEST_F(Migration, LinksToAnOldParameterLeadToItsSuccessor) {
  makeDefinition(root, "d", "gain");
  V1::TypedParameter<double>* a = old("a", "gain", 1);
  // Taken before the run, while a is still the object under that name. Afterwards the link itself
  // must lead to the successor, with nobody assigning it anew.
  Link<Object> link(a);
  ASSERT_EQ(migrate(), STATUS_SUCCESS);
  EXPECT_EQ(link.get(), current("a"));
}

TEST_F(Migration, APathWithoutDefinitionFailsBeforeAnyReplacementAndNamesEachParameter) {
  makeDefinition(root, "d", "gain");
  old("a", "gain", 1);
  old("b", "missing", 2);
  old("c", "other", 3);
  old("e", "missing", 4);
  LogCapture log;
  EXPECT_EQ(migrate(), STATUS_FAILURE);
  // a has its definition and would convert, yet it stays old as well: the definitions are checked
  // for the whole set before the first replacement.
  for (const char* name : {"a", "b", "c", "e"}) EXPECT_TRUE(isOld(name)) << name;
  // One heading for the run, although three parameters lack a definition.
  EXPECT_EQ(log.count("Paramater(s) without definitions!"), 1u);
  const std::vector<std::string> texts = log.texts();
  std::vector<std::string> named;
  for (const std::string& t : texts) {
    // rfind() with position 0 can match just at the start, so this keeps the lines that begin with
    // the indented name.
    if (t.rfind("  root/", 0) == 0) named.push_back(t);
  }
  // The names are grouped by path: b and e share "missing", then c follows with "other", although
  // c was created between them.
  EXPECT_EQ(named, (std::vector<std::string>{"  root/b", "  root/e", "  root/c"}));
  EXPECT_TRUE(log.contains("Check failed (status -1): !count, function Status V1::ParameterMigrator::migrate(), "
                           "file Common/Infrastructure/Obsolete/Parameter_V1, line 54"));
}

TEST_F(Migration, TwoDefinitionsOfOnePathFailBeforeAnyReplacementAndNameThePath) {
  makeDefinition(root, "d1", "gain");
  makeDefinition(root, "d2", "gain");
  // The clash matters just because there is an old parameter to convert; the same two definitions
  // do no harm in a root without one.
  old("a", "gain", 1);
  LogCapture log;
  EXPECT_EQ(migrate(), STATUS_FAILURE);
  EXPECT_TRUE(isOld("a"));
  EXPECT_TRUE(log.contains("Two parameter definitions have the path \"gain\"")) << testing::PrintToString(log.texts());
}

TEST_F(Migration, ADefinitionBelowTheRootsChildrenIsNotFound) {
  Target* folder = root.createChildObject<Target>(Name("folder"));
  ParameterDefinition* deep = folder->createChildObject<ParameterDefinition>(Name("d"));
  deep->path = String("gain");
  old("a", "gain", 1);
  // The outcome is the same as with no definition at all, since the search covers the direct
  // children of root and this one lies a level deeper.
  EXPECT_EQ(migrate(), STATUS_FAILURE);
  EXPECT_TRUE(isOld("a"));
}

TEST_F(Migration, AnOldParameterBelowTheRootsChildrenIsLeftAsItIs) {
  makeDefinition(root, "d", "gain");
  Target* folder = root.createChildObject<Target>(Name("folder"));
  auto* deep = folder->createChildObject<V1::TypedParameter<double>>(Name("p"));
  deep->path = String("gain");
  // Success therefore does not mean that the tree is free of old parameters, just that the direct
  // children of root were dealt with.
  EXPECT_EQ(migrate(), STATUS_SUCCESS);
  EXPECT_NE(root.getObject(Name("root/folder/p"))->getAs<V1::Parameter>(), nullptr);
}

TEST_F(Migration, AnUntypedOldParameterEndsTheRunAndTheOnesBeforeItStayConverted) {
  makeDefinition(root, "da", "a");
  makeDefinition(root, "db", "b");
  makeDefinition(root, "dc", "c");
  // Conversion goes path by path: "a" has t1, "b" has t2, u and t3, and "c" has t4. The run breaks
  // off at u, so t1 and t2 are already converted and stay so, while t3 and t4 are not reached. A
  // failed run can thus leave a mixed tree.
  old("t1", "a", 1);
  old("t2", "b", 2);
  V1::Parameter* untyped = root.createChildObject<V1::Parameter>(Name("u"));
  untyped->path = String("b");
  old("t3", "b", 3);
  old("t4", "c", 4);
  LogCapture log;
  EXPECT_EQ(migrate(), STATUS_FAILURE);
  EXPECT_NE(current("t1"), nullptr);
  EXPECT_NE(current("t2"), nullptr);
  for (const char* name : {"u", "t3", "t4"}) EXPECT_TRUE(isOld(name)) << name;
  // One failure gives two reports: updateParameters() finds no upgrader for u, then migrate()
  // reports the failed call.
  EXPECT_TRUE(log.contains("Check failed (status -1): upgrador, function Status "
                           "V1::ParameterMigrator::updateParameters(const V1::ParameterMigrator::Data &), "
                           "file Common/Infrastructure/Obsolete/Parameter_V1, line 118"));
  EXPECT_TRUE(log.contains("Check failed (status -1): updateParameters(*i), function Status "
                           "V1::ParameterMigrator::migrate(), file Common/Infrastructure/Obsolete/Parameter_V1, "
                           "line 58"));
}

// A committed old parameter belongs to its history: its working version is the one replaced,
// and the committed one stays as it was.
TEST_F(Migration, ACommittedOldParameterKeepsItsVersionAndItsWorkingVersionIsReplaced) {
  const ParameterDefinition* gain = makeDefinition(root, "d", "gain");
  auto* committed = new V1::TypedParameter<double>();
  committed->parent = &root;
  EXPECT_EQ(committed->setName(Name("a;1")), STATUS_SUCCESS);
  // Both flags are set, and path and value filled in, before commitAll(). The commit then gives
  // the object a history, and copyOnWrite allows the next version that the migration needs in
  // order to leave this one alone.
  committed->versioned = true;
  committed->copyOnWrite = true;
  committed->path = String("gain");
  committed->value = 2;
  root.commitAll(String("c"));
  ASSERT_NE(committed->history.get(), nullptr);

  ASSERT_EQ(migrate(), STATUS_SUCCESS);
  // The same pointer under the same name: version 1 was neither replaced nor changed.
  ASSERT_EQ(root.getObject(Name("root/a;1")), committed);
  EXPECT_EQ(committed->value, 2);
  // A name without a version suffix leads to the latest version, here "root/a;2". One history thus
  // runs from an object of the old class to one of the current class.
  const TypedParameter<double>* latest = current("a");
  ASSERT_NE(latest, nullptr);
  EXPECT_EQ(latest->getName(), Name("root/a;2"));
  EXPECT_EQ(latest->value, 2);
  EXPECT_EQ(latest->definition.get(), gain);
  EXPECT_EQ(committed->history->getLatest(), latest);
}

TEST_F(Migration, AnUpgraderRefusesAnObjectOfAnotherClassOrOneOutsideAContainer) {
  V1::TypedParameter<double>::Upgrador upgrador;
  Target other;
  EXPECT_EQ(upgrador.upgradeObject(&other), nullptr);
  EXPECT_EQ(upgrador.upgradeObject(nullptr), nullptr);
  // The right class, but without a parent, so there is no container in which a successor could
  // take its place.
  V1::TypedParameter<double> loose;
  LogCapture log;
  EXPECT_EQ(upgrador.upgradeObject(&loose), nullptr);
}

// The classes of the objects in root, with their bases: what the scripts to run are chosen by.
List<const Descriptor*> classesIn(const Objects& root) {
  List<const Descriptor*> classes;
  for (Objects::ItemList::Accessor i = root.getItems().getBegin(); i != root.getItems().getEnd(); ++i) {
    // Follows the chain of bases because the script is chosen by V1::Parameter, while a document
    // holds its typed subclass: p1 contributes V1::TypedParameter<F64> first and V1::Parameter
    // next. An empty item gives a null descriptor and skips the loop.
    for (const Descriptor* d = i->get() != nullptr ? i->get()->getDescriptor() : nullptr; d != nullptr;
         d = d->getSuperclass()) {
      bool listed = false;
      // Objects of one class share their bases, so a class met before is not added a second time.
      for (Integer k = 0; k < classes.getCount(); ++k) listed = listed || classes[k] == d;
      if (!listed) classes.pushBackItem(d);
    }
  }
  return classes;
}

TEST_F(Migration, DocumentsOfTheFirstVersionLoadAndMigrateEndToEnd) {
  const struct {
    const char* format;
    const char* document;
  } documents[] = {
      {"text",
       "VORN-1.0 Object\n"
       "ParameterDefinition {\nname=gain\npath=gain\n}\n"
       "V1::TypedParameter<F64> {\nname=p1\npath=gain\nvalue=0.5\n}\n"
       "V1::TypedParameter {\nname=p2\npath=gain\nvalue=-7\n}\n"},
      {"json",
       "[{\"version\":1},{\"ParameterDefinition\":{\"name\":\"gain\",\"path\":\"gain\"},"
       "\"V1::TypedParameter<F64>\":{\"name\":\"p1\",\"path\":\"gain\",\"value\":0.5},"
       "\"V1::TypedParameter\":{\"name\":\"p2\",\"path\":\"gain\",\"value\":-7}}]"},
  };
  // The bare name "V1::TypedParameter", under which p2 is stored, follows the last old typed
  // descriptor made. This call makes that the double one before any document is read.
  V1::TypedParameter<double>::getClassDescriptor();  // as the first old parameter loaded would
  for (const auto& d : documents) {
    TreeRoot loaded("root");
    ASSERT_NE(loadInto(loaded, d.format, d.document), nullptr) << d.format;
    // loadInto() answers for the first object alone, so the last one in the document is looked up
    // to show that reading went through to the end.
    ASSERT_NE(loaded.getObject(Name("root/p2")), nullptr) << d.format;
    List<MigrateScript*> scripts;
    MigrateScripts::getScriptsToRun(classesIn(loaded), scripts);
    ASSERT_EQ(scripts.getCount(), 1) << d.format;
    ASSERT_EQ(scripts[0]->run(&loaded), STATUS_SUCCESS) << d.format;
    // Looked up after the run, so the links are compared with the definition that stands in the
    // tree now.
    const Object* gain = loaded.getObject(Name("root/gain"));
    for (const char* name : {"root/p1", "root/p2"}) {
      const Object* found = loaded.getObject(Name(name));
      ASSERT_NE(found, nullptr) << name;
      const TypedParameter<double>* parameter = found->getAs<TypedParameter<double>>();
      ASSERT_NE(parameter, nullptr) << name << " " << d.format;
      EXPECT_EQ(parameter->definition.get(), gain) << name;
    }
    EXPECT_EQ(loaded.getObject(Name("root/p1"))->getAs<TypedParameter<double>>()->value, 0.5);
    EXPECT_EQ(loaded.getObject(Name("root/p2"))->getAs<TypedParameter<double>>()->value, -7);
  }
}

}  // namespace
