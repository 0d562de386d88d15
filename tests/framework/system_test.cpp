// The framework's start-up: the root path resolved from the settings, the settings file read
// through the serializer (a fake here), what System::initialize does on its first and later
// calls, and the migrate scripts that it registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "framework/reflection/System.h"
#include "framework/objects/MigrateScript.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/SerializerSeam.h"
#include "framework/reflection/Settings.h"
#include "platform/base/Log.h"
#include "platform/base/Stream.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_support.h"

namespace {

// ---- root resolution ----

TEST(SystemTest, TheRootIsResolvedAgainstTheProcessModulesFolder) {
  // Each row gives a module folder, a root as the settings would spell it, and the expected path.
  // Each leading ".." drops one folder from the module path: for "/opt/app/bin" and "../../data"
  // that is "bin", then "app", which leaves "/opt" and gives "/opt/data". An absolute root ignores
  // the module folder.
  struct Case {
    const char* module;
    const char* root;
    const char* resolved;
  } const cases[] = {
      {"/opt/app/bin", "./data", "/opt/app/bin/data"},
      {"/opt/app/bin", "data", "/opt/app/bin/data"},
      {"/opt/app/bin", "/srv/r", "/srv/r"},
      {"/opt/app/bin", "../../data", "/opt/data"},
      {"/opt/app/bin", "./../data", "/opt/app/data"},
      {"/opt/app/bin/", "../data", "/opt/app/data"},
      {"/opt", "../../data", "/data"},  // at "/" the rest is joined to "/"
      {"/", "../data", "/data"},
      {"opt/app", "../data", "../data"},  // a relative module folder resolves nothing
  };
  for (const Case& c : cases) {
    // The check below does not stop the loop, so the trace tells which row failed.
    SCOPED_TRACE(std::string(c.module) + " " + c.root);
    EXPECT_EQ(SystemInternal::resolveRoot(Path(c.root), Path(c.module)), Path(c.resolved));
  }
}

// ---- the settings file ----

// Decodes {"root":"<text>"} into a Settings; anything else fails.
struct FakeJson {
  // Counts entries into the decoder, failed ones included, so a test can tell a file that was
  // never decoded from one that was refused.
  static int sLoads;
  static Status loadJsonValue(StreamProvider* stream, const Instance& target) {
    ++sLoads;
    std::string text;
    char buffer[64];
    // A zero or negative result ends the loop, so a read error looks like the end of the file and
    // the text so far is decoded.
    for (int n; (n = stream->read(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    const std::string prefix = "{\"root\":\"";
    // The prefix has 9 characters and the closing quote and brace 2, so at least 11 are needed; a
    // shorter text would make the unsigned subtraction below wrap. For the root "/srv/r" the text
    // has 17 characters, and substr(9, 6) yields the path.
    if (text.compare(0, prefix.size(), prefix) != 0 || text.size() < prefix.size() + 2) return STATUS_FAILURE;
    // The static_cast below checks nothing at run time, so the descriptor must prove the type
    // first.
    if (target.descriptor != Settings::getClassDescriptor()) return STATUS_FAILURE;
    const std::string root = text.substr(prefix.size(), text.size() - prefix.size() - 2);
    static_cast<Settings*>(target.instance)->root = Path(root.c_str());
    return STATUS_SUCCESS;
  }
};
int FakeJson::sLoads = 0;
// Returns null if the file cannot be opened or decoded; otherwise the caller owns the result. A
// failed open returns before the decoder, so it leaves sLoads alone.
Settings* loadFakeSettings(const Path& file) {
  FileStream stream;
  if (stream.open(file, FileStream::READ) != STATUS_SUCCESS) return nullptr;
  Settings* settings = new Settings();
  if (FakeJson::loadJsonValue(&stream, Instance(settings, Settings::getClassDescriptor())) != STATUS_SUCCESS) {
    delete settings;
    return nullptr;
  }
  return settings;
}
const SerializerSeam::Services kServices = {nullptr, &FakeJson::loadJsonValue, nullptr, &loadFakeSettings};

// The installed services are shared by the whole process, so the fixture removes them again after
// each test. It also restarts the load count, which is static and would carry over.
class SettingsFileTest : public ::testing::Test {
 protected:
  SettingsFileTest() {
    SerializerSeam::install(&kServices);
    FakeJson::sLoads = 0;
  }
  ~SettingsFileTest() override { SerializerSeam::install(nullptr); }
  // The temporary stream closes at the end of the statement, so the text is on disk before read()
  // opens the file. Opening truncates, so a second write replaces the first.
  void write(const char* text) { std::ofstream(folder.file("Settings.json")) << text; }
  // The fixed module folder keeps the expected roots independent of where the tests run. The
  // caller deletes the result.
  Settings* read() { return SystemInternal::readSettings(Path(folder.path().c_str()), Path("/opt/app/bin")); }

  VornTest::TempDir folder;
};

TEST_F(SettingsFileTest, TheRootOfTheFileIsResolved) {
  write("{\"root\":\"../../data\"}");
  Settings* settings = read();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->root, Path("/opt/data"));
  delete settings;
  write("{\"root\":\"/srv/r\"}");
  settings = read();
  EXPECT_EQ(settings->root, Path("/srv/r"));
  delete settings;
}

// Both failures give a Settings object with an empty root, not null. The load count separates
// them: 0 when the open fails, 1 when the decoder refuses the text.
TEST_F(SettingsFileTest, AMissingOrMalformedFileGivesAnEmptyRoot) {
  Settings* missing = read();
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(missing->root.isEmpty());
  EXPECT_EQ(FakeJson::sLoads, 0);
  delete missing;
  write("not json");
  Settings* malformed = read();
  ASSERT_NE(malformed, nullptr);
  EXPECT_TRUE(malformed->root.isEmpty());
  EXPECT_EQ(FakeJson::sLoads, 1);
  delete malformed;
}

TEST_F(SettingsFileTest, WithoutASerializerTheFileIsNotReadAndThatIsLoggedOnce) {
  write("{\"root\":\"/srv/r\"}");
  // Undoes the fixture's install, while the valid file stays in place, so only the absent
  // serializer can explain the empty root.
  SerializerSeam::install(nullptr);
  VornTest::LogCapture log;
  for (int i = 0; i < 2; ++i) {
    Settings* settings = read();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->root.isEmpty());
    delete settings;
  }
  // Two reads but one message: the second read stays quiet.
  EXPECT_EQ(log.count("is not read: the serializer is not installed"), 1u);
  EXPECT_EQ(FakeJson::sLoads, 0);
}

// ---- System::initialize ----

int gRegistrarCalls = 0;

class CountedScript : public MigrateScript {
 public:
  CountedScript() : MigrateScript("Counted") {}
  void registerClasses() override {}
  Status main(Objects*) override { return STATUS_SUCCESS; }
};

// The static local gives the same script on every call while the counter still rises, so repeated
// registrar runs can be told from repeated scripts.
MigrateScript* countedRegistrar() {
  static CountedScript script;
  ++gRegistrarCalls;
  return &script;
}
const bool gCountedRegistered = MigrateScripts::addRegistrar(&countedRegistrar);

TEST(SystemInitializeTest, TheFirstCallSetsThePathsAndLaterCallsOnlyRegister) {
  // The first call of the process, and the paths it sets stay there.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    EXPECT_TRUE(gCountedRegistered);
    EXPECT_EQ(System::initialize(), STATUS_SUCCESS);
    const Path module = VornLibrary::getInstance()->getPath().getParent();
    EXPECT_EQ(Path::getModulePath(), module);
    // No "Settings.json" beside the test program: the root path is the module path.
    EXPECT_EQ(Path::getRootPath(), module);
    const RunTime* runtime = SystemInternal::runTime();
    ASSERT_NE(runtime->settings, nullptr);
    EXPECT_TRUE(runtime->settings->root.isEmpty());
    EXPECT_TRUE(VornTest::isRegistered("Bitset<64>"));
    EXPECT_TRUE(VornTest::isRegistered("PositionedBit<7>"));
    EXPECT_EQ(gRegistrarCalls, 1);

    // The root path is moved to a value that initialize() would not compute. If the second call
    // repeated the setup, the path or the settings pointer would change.
    const Settings* settings = runtime->settings;
    Path::setRootPath(Path("/elsewhere"));
    EXPECT_EQ(System::initialize(), STATUS_SUCCESS);
    EXPECT_EQ(runtime->settings, settings);
    EXPECT_EQ(Path::getRootPath(), Path("/elsewhere"));
    // The registrars run on every call; their script stays listed once.
    EXPECT_EQ(gRegistrarCalls, 2);
    List<MigrateScript*> chosen;
    MigrateScripts::getScriptsToRun(List<const Descriptor*>(), chosen);
    // This direct call also raises gRegistrarCalls, so it has to follow the count checks.
    EXPECT_EQ(MigrateScripts::get("Counted"), countedRegistrar());
  });
}

// ---- migrate scripts ----

std::vector<std::string> gEvents;

// Records its calls in gEvents, where tests read which scripts declared classes and how often.
class Script : public MigrateScript {
 public:
  Script(const char* name, std::vector<const Descriptor*> classes) : MigrateScript(name), mClasses(classes) {}
  void registerClasses() override {
    gEvents.push_back(std::string("classes ") + getName().get());
    for (const Descriptor* type : mClasses) registerClass(type);
  }
  Status main(Objects*) override {
    gEvents.push_back(std::string("main ") + getName().get());
    return STATUS_FAILURE;
  }

 private:
  std::vector<const Descriptor*> mClasses;
};

// Created on first use and never deleted, so a script and the list of present types compare the
// same pointer.
Descriptor* typeA() {
  static Descriptor* d = new Descriptor("MigratedA");
  return d;
}
Descriptor* typeB() {
  static Descriptor* d = new Descriptor("MigratedB");
  return d;
}

// The null entry is passed to registerClass() as well, so the choice of scripts has to cope with
// it.
Script* scriptOne() {
  static Script s("One", {typeA(), nullptr});
  return &s;
}
// Shares its name with scriptOne() but is another object with another class, so a registry keyed
// by name alone would lose one of them.
Script* scriptTwin() {
  static Script s("One", {typeB()});
  return &s;
}
Script* scriptIdle() {
  static Script s("Idle", {});
  return &s;
}
// The chain stops at the first refusal and leaves the flag false. The last registrar supplies no
// script, and runRegistrar() must still succeed.
const bool gScriptsRegistered = MigrateScripts::addRegistrar([]() -> MigrateScript* { return scriptOne(); }) &&
                                MigrateScripts::addRegistrar([]() -> MigrateScript* { return scriptTwin(); }) &&
                                MigrateScripts::addRegistrar([]() -> MigrateScript* { return scriptIdle(); }) &&
                                MigrateScripts::addRegistrar([]() -> MigrateScript* { return nullptr; });

std::vector<std::string> namesOf(const List<MigrateScript*>& scripts) {
  std::vector<std::string> names;
  for (MigrateScript* const* s = scripts.getBegin(); s != scripts.getEnd(); ++s) names.push_back((*s)->getName().get());
  return names;
}

TEST(MigrateScriptsTest, ScriptsAreChosenByTheirClasses) {
  // The first choice of the process: run where no other test chose before.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    ASSERT_TRUE(gScriptsRegistered);
    EXPECT_EQ(MigrateScripts::runRegistrar(), STATUS_SUCCESS);
    // The second run offers every script again; the single declaration per script below shows that
    // repeats are dropped.
    EXPECT_EQ(MigrateScripts::runRegistrar(), STATUS_SUCCESS);
    gEvents.clear();
    List<MigrateScript*> chosen;
    MigrateScripts::getScriptsToRun(List<const Descriptor*>(), chosen);
    // No type is present, so nothing is chosen, yet this call already triggers the declarations.
    EXPECT_TRUE(chosen.isEmpty());
    // The first choice has every script declare its classes, once.
    // (In the registry's order, that of the scripts' addresses.)
    std::sort(gEvents.begin(), gEvents.end());
    EXPECT_EQ(gEvents, (std::vector<std::string>{"classes Idle", "classes One", "classes One"}));
    List<const Descriptor*> present;
    present.pushBackItem(typeA());
    present.pushBackItem(typeB());
    MigrateScripts::getScriptsToRun(present, chosen);
    // Still three events: the second choice reuses the declared classes.
    EXPECT_EQ(gEvents.size(), 3u);
    std::vector<std::string> names = namesOf(chosen);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"One", "One"}));  // each listed once; Idle never
    // Two scripts bear this name; the lookup gives the one whose registrar was added first.
    EXPECT_EQ(MigrateScripts::get("One"), scriptOne());
    EXPECT_EQ(MigrateScripts::get("Absent"), nullptr);
  });
}

TEST(MigrateScriptsTest, RunLogsTheProgressLineBeforeMain) {
  Log::setDeveloperLogEnabled(true);
  VornTest::LogCapture log;
  gEvents.clear();
  class Watching : public MigrateScript {
   public:
    explicit Watching(VornTest::LogCapture* log) : MigrateScript("Watched"), mLog(log) {}
    void registerClasses() override {}
    Status main(Objects*) override {
      // Looked up inside main(), because a check after run() could not show that the line came
      // first.
      logged = mLog->contains("Migrate script \"Watched\" in progress");
      return STATUS_FAILURE;
    }
    bool logged = false;

   private:
    VornTest::LogCapture* mLog;
  } script(&log);
  // The failure comes from main(), so run() is seen to hand its status back.
  EXPECT_EQ(script.run(nullptr), STATUS_FAILURE);
  EXPECT_TRUE(script.logged);
}

}  // namespace
