// The tree keeps the order of scripts/layering.txt: no include of non-test code and no link of
// a library goes against it, and no library links one that links it back. The check itself is
// tested on small planted trees and graphs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/layering/layering_check.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using VornLayering::Table;

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// One problem per expected fragment, in order, each containing its fragment; the table's stale
// exceptions count as problems too.
void expectProblems(std::vector<std::string> problems, const Table& table, const std::vector<std::string>& expected) {
  // Asked after the check has run, since the check marks the exceptions it needed. They are
  // appended, so a case lists its stale exceptions last.
  auto unused = table.unusedExceptions();
  problems.insert(problems.end(), unused.begin(), unused.end());
  // A mismatch returns from this helper at once, since the loop below indexes problems by the
  // positions in expected. The message shows the full list.
  ASSERT_EQ(problems.size(), expected.size()) << joined(problems);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(problems[i].find(expected[i]), std::string::npos) << problems[i] << "\nexpected: " << expected[i];
  }
}

// A missing file reads as an empty string, which configure takes as a failure at its end.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Makes the parent folders, so a case can name nested paths without creating them. The unnamed
// stream is closed at the end of its statement, so the file is complete before anything reads it.
void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Configures the tree afresh (without tests and benchmarks) and returns its link graph and the
// folder of every target.
bool configure(const VornTest::TempDir& dir, std::string* graph, std::map<std::string, std::string>* folders,
               std::string* log) {
  // One graph of the targets, without a file per target.
  writeFile(fs::path(dir.path()) / "build" / "CMakeGraphVizOptions.cmake",
            "set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n");
  std::string build = dir.path() + "/build";
  // CMake looks for CMakeGraphVizOptions.cmake in the build folder when it writes the graph, so
  // that file is placed there before the run. The compiler macros have to be string literals, as
  // they are joined to the "-D" text in front of them.
  VornTest::ChildProcess cmake({VORN_TEST_CMAKE, "-S", VORN_TEST_SOURCE_DIR, "-B", build, "-G", VORN_TEST_GENERATOR,
                                "-DCMAKE_CXX_COMPILER=" VORN_TEST_CXX_COMPILER, "-DCMAKE_C_COMPILER=" VORN_TEST_C_COMPILER,
                                "-DVORN_BUILD_TESTS=OFF", "-DVORN_BUILD_BENCH=OFF", "--graphviz=" + build + "/targets.dot"});
  int status = cmake.wait(std::chrono::seconds(120));
  *log = cmake.output();
  // The log is already stored, so the caller can print what CMake said when this fails.
  if (status != 0) return false;
  *graph = readFile(build + "/targets.dot");
  // Read as pairs of words, a target and its folder. A target of the root is listed with "." and
  // stored with an empty folder, which checkLinks leaves out of its checks.
  std::istringstream lines(readFile(build + "/vorn_target_folders.txt"));
  for (std::string target, folder; lines >> target >> folder;) (*folders)[target] = folder == "." ? "" : folder;
  // Without this, a missing graph or folder list would read as empty, checkLinks would have
  // nothing to complain about and the test would pass without checking a link.
  return !graph->empty() && !folders->empty();
}

}  // namespace

// Runs both checks on one Table, because an exception may be needed by an include, by a link or by
// both, and the question for stale ones at the end counts what either has used. It configures the
// tree with CMake, so it needs a working generator and compilers.
TEST(Layering, TheTreeKeepsTheOrderOfItsTable) {
  std::vector<std::string> problems;
  Table table = Table::read(std::string(VORN_TEST_SOURCE_DIR) + "/scripts/layering.txt", VORN_TEST_SOURCE_DIR, &problems);
  ASSERT_TRUE(problems.empty()) << joined(problems);

  auto includes = VornLayering::checkIncludes(VORN_TEST_SOURCE_DIR, table);
  EXPECT_TRUE(includes.empty()) << joined(includes);

  VornTest::TempDir dir;
  std::string graph;
  std::map<std::string, std::string> folders;
  std::string log;
  ASSERT_TRUE(configure(dir, &graph, &folders, &log)) << log;
  // A probe that the folder list was read as meant, with one target expected in runtime. count
  // comes first because operator[] would add an entry for a missing name.
  EXPECT_TRUE(folders.count("vorn_runtime") != 0 && folders["vorn_runtime"] == "runtime");
  auto links = VornLayering::checkLinks(graph, folders, table);
  EXPECT_TRUE(links.empty()) << joined(links);

  // The stand-ins at the bottom stand on nothing above it, and the links reach the simulated
  // machine only through its table: without the single headers of the links' rows (a header base
  // allows a link to its area as well), the links of the build still keep the order.
  std::string tableText = readFile(std::string(VORN_TEST_SOURCE_DIR) + "/scripts/layering.txt");
  std::string withoutHeaders;
  std::istringstream rows(tableText);
  for (std::string line; std::getline(rows, line);) {
    // Comments go, and so do lines without a colon. Lines for outside folders and known exceptions
    // keep their words, so the strict table differs from the real one only in the bases dropped
    // below.
    line = line.substr(0, line.find('#'));
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string row = line.substr(0, colon + 1);
    std::istringstream bases(line.substr(colon + 1));
    for (std::string base; bases >> base;) {
      // Applies to rows whose text starts with "platform/": each of their bases has to start with
      // it too, single headers included.
      if (row.rfind("platform/", 0) == 0) {
        EXPECT_EQ(base.rfind("platform/", 0), 0u) << row << " stands on " << base;
      }
      // Drops a base with a file extension from rows that start with "links" and keeps it
      // elsewhere. A row "links/a: low low/entry.h" would become "links/a: low".
      if (row.rfind("links", 0) != 0 || !fs::path(base).has_extension()) row += " " + base;
    }
    withoutHeaders += row + "\n";
  }
  std::vector<std::string> strictProblems;
  // Parsed against the real tree, because parse looks up folders and headers on disk.
  Table strict = Table::parse(withoutHeaders, VORN_TEST_SOURCE_DIR, &strictProblems);
  ASSERT_TRUE(strictProblems.empty()) << joined(strictProblems);
  // Reuses the graph and folders of the one CMake run. strict keeps its own marks for used
  // exceptions, so this call does not change what table reports as unused below.
  auto strictLinks = VornLayering::checkLinks(graph, folders, strict);
  EXPECT_TRUE(strictLinks.empty()) << joined(strictLinks);

  // An exception that nothing needs any more goes from the table with the step that mended it.
  auto unused = table.unusedExceptions();
  EXPECT_TRUE(unused.empty()) << joined(unused);
}

// The real table forbids an upward include: a planted one in the base library is reported with
// its file and line.
TEST(Layering, APlantedUpwardIncludeFailsWithItsFileAndLine) {
  VornTest::TempDir dir;
  std::vector<std::string> problems;
  std::string tableText = readFile(std::string(VORN_TEST_SOURCE_DIR) + "/scripts/layering.txt");
  // The planted tree has the real tree's folders; only two files hold code.
  Table real = Table::parse(tableText, VORN_TEST_SOURCE_DIR, &problems);
  // The real tree comes first, so a mistake in the table itself shows here and not as a problem of
  // the planted tree. The list is empty from here on and is used again for the second parse.
  ASSERT_TRUE(problems.empty()) << joined(problems);
  std::istringstream rows(tableText);
  for (std::string line; std::getline(rows, line);) {
    line = line.substr(0, line.find('#'));
    size_t colon = line.find(':');
    // These lines need nothing on disk: outside folders are not looked up, and known exceptions
    // are left out of the table that is parsed below.
    if (colon == std::string::npos || line.rfind("outside:", 0) == 0 || line.rfind("known:", 0) == 0) continue;
    std::istringstream folders(line.substr(0, colon));
    // parse complains about a row whose folder is missing, so each one is created, even when it
    // stays empty.
    for (std::string folder; folders >> folder;) fs::create_directories(fs::path(dir.path()) / folder);
    std::istringstream bases(line.substr(colon + 1));
    for (std::string base; bases >> base;) {
      // A base with an extension is taken for a single header, which parse accepts only as an
      // existing file; an empty one will do.
      if (fs::path(base).has_extension()) writeFile(fs::path(dir.path()) / base, "");
    }
  }
  writeFile(fs::path(dir.path()) / "os/vorn_comm.h", "#pragma once\n");
  writeFile(fs::path(dir.path()) / "platform/base/Planted.cpp",
            "// a file of the base library\n#include <cstdio>\n\n#include \"os/vorn_comm.h\"\n");
  // Includes the same header from an area that is expected to be allowed to, which shows that the
  // report depends on the including area and not on the header.
  writeFile(fs::path(dir.path()) / "runtime/Fine.cpp", "#include \"os/vorn_comm.h\"\n");

  std::string strict;
  std::istringstream lines(tableText);
  for (std::string line; std::getline(lines, line);) {
    // Exceptions go, since one could allow the planted include, and one that names a file would
    // fail to resolve in a tree that lacks it.
    if (line.rfind("known:", 0) != 0) strict += line + "\n";
  }
  Table table = Table::parse(strict, dir.path(), &problems);
  ASSERT_TRUE(problems.empty()) << joined(problems);
  auto found = VornLayering::checkIncludes(dir.path(), table);
  // Ends the test when nothing was found, as found[0] would then be out of range. The count also
  // shows that runtime/Fine.cpp was not reported.
  ASSERT_EQ(found.size(), 1u) << joined(found);
  EXPECT_EQ(found[0],
            "platform/base/Planted.cpp:4: #include \"os/vorn_comm.h\": platform/base may not include os "
            "(scripts/layering.txt)");
}

namespace {

// One planted tree: the files are written under a temporary folder, the table is parsed against
// it, and the problems have to match expected in number and order.
struct IncludeCase {
  // Becomes the end of the test's name, so it has to be unique in its suite and made of letters,
  // digits and underscores.
  const char* name;
  const char* table;
  std::vector<std::pair<std::string, std::string>> files;  // path, text
  std::vector<std::string> expected;                       // fragments, one problem each; none: clean
};
// GoogleTest finds PrintTo through the argument's namespace and prints the case's name instead of
// its bytes.
void PrintTo(const IncludeCase& c, std::ostream* out) { *out << c.name; }

}  // namespace

class LayeringIncludes : public ::testing::TestWithParam<IncludeCase> {};

// Table problems are collected and not asserted empty, because some cases plant mistakes in the
// table. They come first in the list, followed by the includes in file order and then the stale
// exceptions.
TEST_P(LayeringIncludes, ReportsExactlyTheForbiddenOnes) {
  const IncludeCase& c = GetParam();
  VornTest::TempDir dir;
  // Has to come before the parse, which checks that the folders of the rows exist.
  for (const auto& [path, text] : c.files) writeFile(fs::path(dir.path()) / path, text);
  std::vector<std::string> problems;
  Table table = Table::parse(c.table, dir.path(), &problems);
  auto found = VornLayering::checkIncludes(dir.path(), table);
  problems.insert(problems.end(), found.begin(), found.end());
  expectProblems(problems, table, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayeringIncludes,
    ::testing::Values(
        IncludeCase{"DownwardAndTransitiveIncludesPass",
                    "low:\nmid: low\ntop: mid\n",
                    {{"low/a.h", ""}, {"mid/b.h", "#include \"low/a.h\"\n"}, {"top/c.cpp", "#include \"low/a.h\"\n#include \"mid/b.h\"\n"}},
                    {}},
        IncludeCase{"AnUpwardIncludeFails",
                    "low:\ntop: low\n",
                    {{"low/a.cpp", "\n#include \"top/b.h\"\n"}, {"top/b.h", ""}},
                    {"low/a.cpp:2: #include \"top/b.h\": low may not include top"}},
        IncludeCase{"ASiblingIsNotABase",
                    "low:\nleft: low\nright: low\n",
                    {{"low/a.h", ""}, {"left/b.h", ""}, {"right/c.cpp", "#include \"left/b.h\"\n"}},
                    {"right/c.cpp:1: #include \"left/b.h\": right may not include left"}},
        IncludeCase{"SubFoldersJoinTheirAreaUnlessTheyHaveARow",
                    "low:\nlow/drivers: low\n",
                    {{"low/a.h", ""}, {"low/part/b.cpp", "#include \"low/a.h\"\n"}, {"low/drivers/c.h", "#include \"low/a.h\"\n"},
                     {"low/d.cpp", "#include \"low/drivers/c.h\"\n"}},
                    {"low/d.cpp:1: #include \"low/drivers/c.h\": low may not include low/drivers"}},
        IncludeCase{"IncludesBesideTheFileAndAboveItAreResolved",
                    "low:\ntop: low\n",
                    {{"top/b.h", ""}, {"top/c.cpp", "#include \"b.h\"\n"}, {"low/a.cpp", "#include \"../top/b.h\"\n"}},
                    {"low/a.cpp:1: #include \"../top/b.h\": low may not include top"}},
        IncludeCase{"AngleIncludesOfTheTreeAreCheckedAndSystemHeadersIgnored",
                    "low:\ntop: low\n",
                    {{"top/b.h", ""}, {"low/a.cpp", "#include <vector>\n#include \"gtest/gtest.h\"\n#include <top/b.h>\n"}},
                    {"low/a.cpp:3: #include <top/b.h>: low may not include top"}},
        IncludeCase{"CommentedIncludesDoNotCount",
                    "low:\ntop: low\n",
                    {{"top/b.h", ""}, {"low/a.cpp", "// #include \"top/b.h\"\n  #  include \"top/b.h\"\n"}},
                    {"low/a.cpp:2:"}},
        IncludeCase{"ASingleHeaderBaseOpensOnlyThatHeader",
                    "engine: plug/entry.h\nplug:\ntop: engine\n",
                    {{"plug/entry.h", ""}, {"plug/class.h", ""}, {"engine/a.cpp", "#include \"plug/entry.h\"\n#include \"plug/class.h\"\n"},
                     {"top/b.cpp", "#include \"plug/entry.h\"\n"}},
                    {"engine/a.cpp:2: #include \"plug/class.h\": engine may not include plug"}},
        IncludeCase{"SeveralFoldersOfOneRowAreOneArea",
                    "low:\none two: low\n",
                    {{"one/a.h", "#include \"two/b.h\"\n"}, {"two/b.h", "#include \"one/a.h\"\n"}, {"low/c.h", ""}},
                    {}},
        IncludeCase{"AKnownExceptionAllowsItsPairAndAStaleOneIsReported",
                    "low:\ntop: low\nother:\nknown: low -> top\nknown: other -> low\n",
                    {{"top/b.h", ""}, {"low/a.cpp", "#include \"top/b.h\"\n"}, {"other/c.h", ""}},
                    {"line 5: known exception other -> low is no longer needed"}},
        IncludeCase{"AFileExceptionAllowsThatIncludeOnly",
                    "low:\ntop: low\nknown: low/a.cpp -> top/b.h\n",
                    {{"top/b.h", ""}, {"top/d.h", ""}, {"low/a.cpp", "#include \"top/b.h\"\n#include \"top/d.h\"\n"},
                     {"low/c.cpp", "#include \"top/b.h\"\n"}},
                    {"low/a.cpp:2: #include \"top/d.h\": low may not include top",
                     "low/c.cpp:1: #include \"top/b.h\": low may not include top"}},
        IncludeCase{"OutsideFoldersAreNotCheckedButNotIncludedEither",
                    "outside: tests\nlow:\ntop: low\n",
                    {{"top/b.h", ""}, {"tests/t.cpp", "#include \"top/b.h\"\n"}, {"tests/helper.h", ""},
                     {"low/a.cpp", "#include \"tests/helper.h\"\n"}},
                    {"low/a.cpp:1: #include \"tests/helper.h\": non-test code includes test code"}},
        IncludeCase{"AFolderWithoutARowFails",
                    "low:\n",
                    {{"low/a.h", ""}, {"fresh/b.cpp", ""}, {"fresh/c.cpp", ""}},
                    {"fresh/b.cpp: folder fresh has no row"}},
        IncludeCase{"BuildTreesAndHiddenFoldersAreSkipped",
                    "low:\n",
                    {{"low/a.h", ""}, {"build/x/CMakeCache.txt", ""}, {"build/x/gen.cpp", ""}, {".git/hook.c", ""}},
                    {}},
        IncludeCase{"RowsThatGoRoundFail",
                    "a: b\nb: c\nc: a\n",
                    {{"a/x.h", ""}, {"b/y.h", ""}, {"c/z.h", ""}},
                    {"the rows go round: a -> b -> c -> a"}},
        IncludeCase{"MistakesInTheTableAreNamed",
                    "low:\nlow: \ngone:\ntop: nowhere\nknown: low top\nthis line has no colon\n",
                    {{"low/a.h", ""}, {"top/b.h", ""}},
                    {"line 2: folder low has two rows", "line 3: folder gone does not exist",
                     "line 5: a known exception reads", "line 6: no ':'", "line 4: base nowhere is neither"}}),
    [](const ::testing::TestParamInfo<IncludeCase>& info) { return std::string(info.param.name); });

namespace {

// A graph as cmake --graphviz writes it, for the given edges between named targets.
std::string graphOf(const std::vector<std::pair<std::string, std::string>>& edges) {
  std::map<std::string, int> ids;
  std::string nodes;
  std::string lines;
  // Writes the node line the first time a name is seen and returns the same number afterwards, so
  // a target that occurs in several edges is one node.
  auto id = [&](const std::string& name) {
    auto found = ids.find(name);
    if (found != ids.end()) return found->second;
    // Numbers start at 0 because the size is read before the name is added.
    int next = static_cast<int>(ids.size());
    ids[name] = next;
    nodes += "    \"node" + std::to_string(next) + "\" [ label = \"" + name + "\", shape = octagon ];\n";
    return next;
  };
  for (const auto& [from, to] : edges) {
    // Two statements fix the order, so the source of an edge gets the lower number when both names
    // are new.
    int a = id(from);
    int b = id(to);
    // The tail repeats the names as a comment; checkLinks matches the start of the line and
    // ignores it.
    lines += "    \"node" + std::to_string(a) + "\" -> \"node" + std::to_string(b) + "\"  // " + from + " -> " + to + "\n";
  }
  // The "node [" block is something the parser has to pass over: its first word has no quotes, so
  // it is taken neither for a node nor for an edge.
  return "digraph \"Vorn\" {\nnode [\n  fontsize = \"12\"\n];\n" + nodes + lines + "}\n";
}

// Edges run between target names, and the folder map in the test decides which area each belongs
// to. Forbidden links are expected first, in the order of the edges, then cycles, then stale
// exceptions.
struct LinkCase {
  const char* name;
  const char* table;
  std::vector<std::pair<std::string, std::string>> edges;
  std::vector<std::string> expected;
};
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

}  // namespace

class LayeringLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LayeringLinks, ReportsForbiddenLinksAndCycles) {
  const LinkCase& c = GetParam();
  VornTest::TempDir dir;
  // The four folders exist whether or not the case's table has a row for them; a folder without a
  // row is no mistake for parse, while a row without a folder is.
  for (const char* folder : {"low", "mid", "top", "helpers"}) fs::create_directories(fs::path(dir.path()) / folder);
  // Needed by the cases that use low/entry.h as a base or in an exception, since parse wants the
  // file on disk.
  writeFile(fs::path(dir.path()) / "low/entry.h", "");
  // lib_low and lib_low2 share an area, so a cycle can be planted without breaking the order of
  // the table. warnings is defined at the root and test_lib in helpers; a name that is not listed,
  // such as rt, plays a system library.
  std::map<std::string, std::string> folders = {{"lib_low", "low"},   {"lib_low2", "low"}, {"lib_mid", "mid"},
                                                {"lib_top", "top"},   {"warnings", ""},    {"test_lib", "helpers"}};
  std::vector<std::string> problems;
  Table table = Table::parse(c.table, dir.path(), &problems);
  // Unlike some include cases, no table here is meant to be wrong.
  ASSERT_TRUE(problems.empty()) << joined(problems);
  // The argument is computed before expectProblems starts, so the exceptions that checkLinks used
  // are marked by the time the stale ones are collected.
  expectProblems(VornLayering::checkLinks(graphOf(c.edges), folders, table), table, c.expected);
}

// AFileExceptionDoesNotCoverItsAreasLinks gets three reports from two edges: lib_low to lib_mid is
// forbidden because link compares the exception's file with "", the two edges form a cycle with no
// excepted edge in it, and the exception is left unused. In ACycleThroughAKnownExceptionIsLeftToIt
// the same edges give nothing: the exception names the whole area, so the upward edge is excepted
// and the cycle with it. In DownwardLinksPass the edge from lib_low to test_lib is skipped, as
// helpers is outside.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayeringLinks,
    ::testing::Values(
        LinkCase{"DownwardLinksPass",
                 "outside: helpers\nlow:\nmid: low\ntop: mid\n",
                 {{"lib_top", "lib_mid"}, {"lib_top", "lib_low"}, {"lib_mid", "lib_low"}, {"lib_low", "warnings"},
                  {"lib_low", "rt"}, {"test_lib", "lib_top"}, {"lib_low", "test_lib"}},
                 {}},
        LinkCase{"AnUpwardLinkFailsAndItsCycleToo",
                 "low:\nmid: low\ntop: mid\n",
                 {{"lib_mid", "lib_low"}, {"lib_low", "lib_mid"}},
                 {"link: lib_low (low) links lib_mid (mid): low may not link mid",
                  "link cycle: lib_low lib_mid"}},
        LinkCase{"ACycleInsideOneAreaFails",
                 "low:\n",
                 {{"lib_low", "lib_low2"}, {"lib_low2", "lib_low"}},
                 {"link cycle: lib_low lib_low2"}},
        LinkCase{"ACycleThroughAKnownExceptionIsLeftToIt",
                 "low:\nmid: low\nknown: low -> mid\n",
                 {{"lib_mid", "lib_low"}, {"lib_low", "lib_mid"}},
                 {}},
        LinkCase{"AHeaderBaseAllowsTheLinkToItsArea",
                 "low:\nmid: low/entry.h\n",
                 {{"lib_mid", "lib_low"}},
                 {}},
        LinkCase{"AFileExceptionDoesNotCoverItsAreasLinks",
                 "low:\nmid: low\nknown: low/entry.h -> mid\n",
                 {{"lib_mid", "lib_low"}, {"lib_low", "lib_mid"}},
                 {"link: lib_low (low) links lib_mid (mid)", "link cycle: lib_low lib_mid",
                  "known exception low/entry.h -> mid is no longer needed"}},
        LinkCase{"AnExceptionNeededByNoLinkIsStale",
                 "low:\nmid: low\nknown: low -> mid\n",
                 {{"lib_mid", "lib_low"}},
                 {"known exception low -> mid is no longer needed"}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });
