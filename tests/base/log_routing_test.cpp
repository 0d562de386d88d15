// The log's routing: targets get exactly the sources and levels enabled for them, every line
// still reaches the platform log unchanged, and log files get whole lines, once each.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/LogFile.h"
#include "platform/base/LogRouting.h"
#include "tests/support/test_support.h"

namespace {

using VornPlatform::LogKind;

// The four level bits together: PLAIN 1, INFORMATION 2, WARNING 4 and ERROR 8.
constexpr int kAll = 15;

// A target that notes each call it gets: "date(4)", "write(4, text)", "flush()".
class RecordingTarget {
 public:
  // The name is made unique because a registration stays after the target is gone, and a second
  // one under the same name would be refused.
  explicit RecordingTarget(const std::string& name) : mName(VornTest::uniqueName(name).c_str()) {}
  // The registered delegates point to this object. Disabling every source keeps later lines from
  // being handed to it once it is destroyed.
  ~RecordingTarget() { Log::disable(mName, String("*"), kAll); }

  Status add() { return addAs(mName); }
  // Unlike addAs, this may take over a name that is already registered, provided that the kind is
  // the same.
  LogRouting::Registration replaceAs(const String& name, int kind = 0) {
    return LogRouting::replace(name, kind, Log::WriteDelegate(this, &RecordingTarget::write),
                               Log::DateDelegate(this, &RecordingTarget::date),
                               Log::FlushDelegate(this, &RecordingTarget::flush));
  }
  Status addAs(const String& name) {
    return Log::delegateRegister(name, Log::WriteDelegate(this, &RecordingTarget::write),
                                 Log::DateDelegate(this, &RecordingTarget::date),
                                 Log::FlushDelegate(this, &RecordingTarget::flush));
  }
  const String& name() const { return mName; }
  const std::vector<std::string>& calls() const { return mCalls; }
  std::vector<std::string> texts() const { return mTexts; }
  void clear() {
    mCalls.clear();
    mTexts.clear();
  }
  unsigned int lastSeconds() const { return mSeconds; }
  // Logs a line of its own while it is handed one.
  bool logInside = false;

 private:
  Status date(int level, unsigned int seconds) {
    mSeconds = seconds;
    mCalls.push_back("date(" + std::to_string(level) + ")");
    return STATUS_SUCCESS;
  }
  Status write(int level, unsigned int, const String& text) {
    mCalls.push_back("write(" + std::to_string(level) + ", " + text.get() + ")");
    mTexts.push_back(text.get());
    // This runs while a line is being handed over, so it shows whether the log copes with being
    // called again from within a delegate.
    if (logInside) Log::error("from inside the target");
    return STATUS_SUCCESS;
  }
  Status flush() {
    mCalls.push_back("flush()");
    return STATUS_SUCCESS;
  }

  String mName;
  std::vector<std::string> mCalls;
  std::vector<std::string> mTexts;
  unsigned int mSeconds = 0;
};

// The levels at which a line from source reaches the target, probed one level at a time.
int reachedLevels(RecordingTarget& target, const char* source) {
  // Collects the level bits that got through: with levels 6 enabled for "A" and 8 for every
  // source, a probe of "A" gives 2 | 4 | 8 = 14. The target is cleared before each probe so that
  // an earlier line is not taken for this one.
  int levels = 0;
  for (int level : {Log::PLAIN, Log::INFORMATION, Log::WARNING, Log::ERROR}) {
    target.clear();
    Log::write(Log::Source(source), level, "probe");
    if (!target.texts().empty()) levels |= level;
  }
  target.clear();
  return levels;
}

TEST(LogRouting, ATargetGetsExactlyTheSourcesAndLevelsEnabledForIt) {
  struct Switch {
    bool on;
    const char* source;
    int levels;
  };
  struct Case {
    const char* what;
    std::vector<Switch> switches;
    int none;  // a line that names no source
    int a;
    int b;
  };
  // The last three values are the level masks expected for a line without a source, from "A" and
  // from "B". Switches apply in order, and one for "*" also reaches sources named before it: after
  // "*" on and "B" off for INFORMATION, B has 15 - 2 = 13, and "*" on again for INFORMATION brings
  // it back to 15. A switch for a named source leaves the others alone.
  const Case cases[] = {
      {"nothing enabled", {}, 0, 0, 0},
      {"every source", {{true, "*", kAll}}, kAll, kAll, kAll},
      {"one source, one level", {{true, "A", Log::WARNING}}, 0, Log::WARNING, 0},
      {"all off, then one source on", {{true, "*", kAll}, {false, "*", kAll}, {true, "A", kAll}}, 0, kAll, 0},
      {"a named source adds to every source", {{true, "A", 6}, {true, "*", Log::ERROR}}, 8, 14, 8},
      {"one level off for one source", {{true, "*", kAll}, {false, "B", Log::INFORMATION}}, kAll, kAll, 13},
      {"every source on again reaches a named one",
       {{true, "*", kAll}, {false, "B", Log::INFORMATION}, {true, "*", Log::INFORMATION}},
       kAll,
       kAll,
       kAll},
      {"every source off reaches a named one", {{true, "A", Log::WARNING}, {false, "*", kAll}}, 0, 0, 0},
      {"unknown level bits are dropped", {{true, "*", 0x30 | Log::INFORMATION}}, 2, 2, 2},
      {"an empty source name changes nothing", {{true, "", kAll}}, 0, 0, 0},
      {"sources are told apart by their whole name", {{true, "AB", kAll}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a target of its own, so switches from an earlier case cannot affect it.
    RecordingTarget target("routing-table");
    ASSERT_EQ(target.add(), STATUS_SUCCESS);
    for (const Switch& each : c.switches) {
      if (each.on) {
        Log::enable(target.name(), String(each.source), each.levels);
      } else {
        Log::disable(target.name(), String(each.source), each.levels);
      }
    }
    // A null source and an empty one are both treated as no source, so such lines follow what is
    // enabled for "*" and nothing else.
    EXPECT_EQ(reachedLevels(target, nullptr), c.none);
    EXPECT_EQ(reachedLevels(target, ""), c.none) << "an empty source is no source";
    EXPECT_EQ(reachedLevels(target, "A"), c.a);
    EXPECT_EQ(reachedLevels(target, "B"), c.b);
  }
}

TEST(LogRouting, EveryLineStillReachesThePlatformLogUnchanged) {
  RecordingTarget target("platform");
  ASSERT_EQ(target.add(), STATUS_SUCCESS);
  Log::enable(target.name(), String("A"), kAll);
  // This setting is shared by the process, so the test sets it itself and does not rely on what
  // ran before.
  Log::setDeveloperLogEnabled(false);
  VornTest::LogCapture log;
  Log::info("plain %0", 1);
  Log::warning("a warning");
  Log::error(Log::Source("A"), "from A: %0", String("x"));
  Log::info(Log::Source("B"), "from B");
  Log::debug(Log::Source("A"), "debug from A");  // the developer log is off
  Log::infoNoEnter("no line end");
  const auto entries = log.entries();
  // Six lines are logged and five arrive: the debug line is held back from the platform log, but
  // still goes to the target that enabled its source.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].kind, LogKind::Info);
  EXPECT_EQ(entries[0].text, "plain 1");
  EXPECT_EQ(entries[1].kind, LogKind::Warning);
  EXPECT_EQ(entries[1].text, "a warning");
  EXPECT_EQ(entries[2].kind, LogKind::Error);
  EXPECT_EQ(entries[2].text, "from A: x");
  EXPECT_EQ(entries[3].kind, LogKind::Info);
  EXPECT_EQ(entries[3].text, "from B");
  EXPECT_EQ(entries[4].kind, LogKind::InfoNoEnter);
  // The target got A's lines only, the debug line included although the platform log shows none.
  EXPECT_EQ(target.texts(), (std::vector<std::string>{"from A: x", "debug from A"}));
}

TEST(LogRouting, DeveloperLinesReachATargetThatEnablesThemWhileTheDeveloperLogIsOff) {
  RecordingTarget target("developer");
  ASSERT_EQ(target.add(), STATUS_SUCCESS);
  Log::enable(target.name(), String("*"), Log::PLAIN);
  Log::setDeveloperLogEnabled(false);
  VornTest::LogCapture log;
  // C++ has no arrays of length zero, so one null pointer fills the array while the count of 0
  // passed to logFormat says that there are no arguments.
  const Stringizer* none[] = {nullptr};
  Log::dev("developer line");
  Log::dev("push connection %0 of %1", 5, "root/a");
  Log::logFormat(Log::PLAIN, "level one", 0, none);
  Log::info("an information line");
  EXPECT_EQ(target.texts(), (std::vector<std::string>{"developer line", "push connection 5 of root/a", "level one"}));
  // Target and platform log split the four lines between them: the three at level PLAIN go to the
  // target, which enabled nothing else, and the information line goes to the platform log.
  ASSERT_EQ(log.entries().size(), 1u) << "the platform log shows no developer line";
  EXPECT_EQ(log.entries()[0].text, "an information line");
}

TEST(LogRouting, ALineIsHandedOverAsDateWriteFlushWithItsTime) {
  RecordingTarget target("order");
  ASSERT_EQ(target.add(), STATUS_SUCCESS);
  Log::enable(target.name(), String("*"), kAll);
  // The clock is read on both sides of the call, so the time handed to the target must lie between
  // the two readings; no tolerance is needed.
  const std::time_t before = std::time(nullptr);
  Log::warning(Log::Source("S"), "%0 of %1", 1, 2);
  const std::time_t after = std::time(nullptr);
  // Each of the three delegates is called once for the line, and the text arrives with its
  // placeholders already filled in.
  EXPECT_EQ(target.calls(), (std::vector<std::string>{"date(4)", "write(4, 1 of 2)", "flush()"}));
  EXPECT_GE(static_cast<std::time_t>(target.lastSeconds()), before);
  EXPECT_LE(static_cast<std::time_t>(target.lastSeconds()), after);
}

TEST(LogRouting, ALineLoggedByATargetIsNotRoutedAgain) {
  RecordingTarget target("inside");
  ASSERT_EQ(target.add(), STATUS_SUCCESS);
  Log::enable(target.name(), String("*"), kAll);
  // The target has every source and level enabled, so its own error line would come back to it and
  // set off another, without end, if it were routed. That line must still reach the platform log,
  // as the capture shows.
  target.logInside = true;
  VornTest::LogCapture log;
  Log::info("outer");
  EXPECT_EQ(target.texts(), (std::vector<std::string>{"outer"}));
  EXPECT_TRUE(log.contains("from inside the target"));
  target.logInside = false;
}

TEST(LogRouting, ANameIsRegisteredOnceAndOnlyWithItsThreeDelegates) {
  RecordingTarget first("twice");
  ASSERT_EQ(first.add(), STATUS_SUCCESS);
  EXPECT_TRUE(Log::isRegistered(first.name()));
  RecordingTarget second("unused");
  // The refused registration must leave the first one working: the line below reaches the first
  // target once and the second not at all.
  EXPECT_EQ(second.addAs(first.name()), STATUS_FAILURE);
  Log::enable(first.name(), String("*"), kAll);
  Log::info("once");
  EXPECT_EQ(first.texts(), (std::vector<std::string>{"once"}));
  EXPECT_TRUE(second.texts().empty());

  EXPECT_EQ(Log::delegateRegister(String(), Log::WriteDelegate(), Log::DateDelegate(), Log::FlushDelegate()),
            STATUS_FAILURE);
  const String unbound(VornTest::uniqueName("unbound").c_str());
  // Here the name is usable, so the failure is due to the delegates, which are bound to nothing.
  // The name must not be left half registered.
  EXPECT_EQ(Log::delegateRegister(unbound, Log::WriteDelegate(), Log::DateDelegate(), Log::FlushDelegate()),
            STATUS_FAILURE);
  EXPECT_FALSE(Log::isRegistered(unbound));
  // Enabling a name that is not registered changes nothing and registers nothing.
  Log::enable(unbound, String("*"), kAll);
  EXPECT_FALSE(Log::isRegistered(unbound));
}

TEST(LogRouting, AReplacedTargetHandsItsLinesToTheNewDelegatesOnlyAndKeepsWhatItEnables) {
  RecordingTarget first("replaced");
  EXPECT_EQ(first.replaceAs(first.name()), LogRouting::Registration::Added);
  // Enabled before the delegates are replaced. The checks below show that the new delegates
  // inherit exactly this switch: the warning arrives, the information line does not.
  Log::enable(first.name(), String("pump"), Log::WARNING);
  RecordingTarget second("replacing");
  EXPECT_EQ(second.replaceAs(first.name()), LogRouting::Registration::SameKindThere);
  Log::write(Log::Source("pump"), Log::WARNING, "low");
  Log::write(Log::Source("pump"), Log::INFORMATION, "not enabled");
  EXPECT_TRUE(first.texts().empty());
  EXPECT_EQ(second.texts(), (std::vector<std::string>{"low"}));
  // Another kind of target under the name is left as it is.
  RecordingTarget other("otherKind");
  // The target was registered with kind 0, so kind 7 is turned away and the next line still goes
  // to the second target.
  EXPECT_EQ(other.replaceAs(first.name(), 7), LogRouting::Registration::OtherKindThere);
  Log::write(Log::Source("pump"), Log::WARNING, "again");
  EXPECT_TRUE(other.texts().empty());
  EXPECT_EQ(second.texts(), (std::vector<std::string>{"low", "again"}));
  EXPECT_EQ(LogRouting::replace(String(), 0, Log::WriteDelegate(), Log::DateDelegate(), Log::FlushDelegate()),
            LogRouting::Registration::Refused);
  // The second target sits under the first one's name, while its destructor disables its own name.
  // Without this call the source would stay enabled for delegates whose object is destroyed before
  // the first target's destructor runs.
  Log::disable(first.name(), String("pump"), kAll);
}

std::string contentOf(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// getline drops the line feeds and also returns a last line that lacks one, so a missing line feed
// at the end of the file does not show here.
std::vector<std::string> linesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream text(contentOf(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// Leaves no file target enabled behind.
struct FileTarget {
  // The path doubles as the name under which the file is registered, which is why the destructor
  // can disable it by the same string.
  explicit FileTarget(const std::string& path) : name(path.c_str()) {}
  ~FileTarget() { Log::disable(name, String("*"), kAll); }
  String name;
};

TEST(LogFiles, AppendKeepsTheFileAndAddsOneWholeLinePerLine) {
  VornTest::TempDir dir;
  FileTarget file(dir.file("device.log"));
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before the log opens it.
  std::ofstream(file.name.get()) << "earlier line\n";
  ASSERT_EQ(LogFile::registerFile(file.name, File::Mode::APPEND), STATUS_SUCCESS);
  Log::enable(file.name, String("Device"), kAll);
  Log::warning(Log::Source("Device"), "link %0 down", 2);
  Log::info("no source: not for this file");
  Log::error(Log::Source("Other"), "another source");
  // A line feed within the text starts a new line in the file, but time and level stand before the
  // first part alone. The line feed at the end adds no empty line, so the file has 1 + 1 + 2 = 4
  // lines.
  Log::info(Log::Source("Device"), "two\nlines\n");
  const std::vector<std::string> lines = linesOf(file.name.get());
  ASSERT_EQ(lines.size(), 4u) << contentOf(file.name.get());
  EXPECT_EQ(lines[0], "earlier line");
  // Level names are padded to a column of eight characters: "WARNING" is followed by one space,
  // "INFO" by four.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d WARNING link 2 down)")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO    two)"))) << lines[2];
  EXPECT_EQ(lines[3], "lines");
}

TEST(LogFiles, ModesAndNamesTheFileCannotTake) {
  VornTest::TempDir dir;
  std::ofstream(dir.file("kept.log")) << "kept\n";
  struct Case {
    std::string path;
    int mode;
    Status result;
    bool exists;
  };
  // A log file has to be writable, so READ is refused whether or not the file exists, and a
  // refused path must not be created. OVERWRITE makes a missing file at registration, before any
  // line is logged.
  const Case cases[] = {
      {dir.file("read.log"), File::Mode::READ, STATUS_FAILURE, false},
      {dir.file("kept.log"), File::Mode::READ, STATUS_FAILURE, true},
      {dir.file("seven.log"), 7, STATUS_FAILURE, false},
      {dir.file("no/such/folder.log"), File::Mode::APPEND, STATUS_FAILURE, false},
      {"", File::Mode::APPEND, STATUS_FAILURE, false},
      {dir.file("new.log"), File::Mode::OVERWRITE, STATUS_SUCCESS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileTarget file(c.path);
    EXPECT_EQ(LogFile::registerFile(file.name, c.mode), c.result);
    // Registration and result go together: a file that could not be taken leaves no name behind in
    // the routing.
    EXPECT_EQ(Log::isRegistered(file.name), c.result == STATUS_SUCCESS);
    EXPECT_EQ(!c.path.empty() && std::filesystem::exists(c.path), c.exists);
  }
  // The refused READ registration must not have changed the file that was already there.
  EXPECT_EQ(contentOf(dir.file("kept.log")), "kept\n");
  // A name a delegate holds is no file's.
  RecordingTarget delegate("taken");
  ASSERT_EQ(delegate.add(), STATUS_SUCCESS);
  EXPECT_EQ(LogFile::registerFile(delegate.name(), File::Mode::APPEND), STATUS_FAILURE);
}

TEST(LogFiles, OverwriteEmptiesTheFileAndASecondRegistrationWritesNoLineTwice) {
  VornTest::TempDir dir;
  FileTarget file(dir.file("twice.log"));
  std::ofstream(file.name.get()) << "old content\n";
  ASSERT_EQ(LogFile::registerFile(file.name, File::Mode::OVERWRITE), STATUS_SUCCESS);
  // The old content is gone as soon as the file is registered, not when the first line arrives.
  EXPECT_EQ(contentOf(file.name.get()), "");
  // Registered again, in either mode: the file and its registration stay as they are.
  EXPECT_EQ(LogFile::registerFile(file.name, File::Mode::APPEND), STATUS_SUCCESS);
  EXPECT_EQ(LogFile::registerFile(file.name, File::Mode::OVERWRITE), STATUS_SUCCESS);
  Log::enable(file.name, String("*"), Log::ERROR);
  Log::error("only once");
  Log::warning("not enabled");
  const std::vector<std::string> lines = linesOf(file.name.get());
  // Three registrations under one name still give one line: "only once" is not repeated, and the
  // warning is left out because just ERROR is enabled.
  ASSERT_EQ(lines.size(), 1u) << contentOf(file.name.get());
  EXPECT_NE(lines[0].find(" ERROR   only once"), std::string::npos) << lines[0];
}

}  // namespace
