/*
 * Checks the lookups that turn environment variables into a map of logical nodes, host names,
 * addresses and program names, along with the name and text helpers beside them. Each map is a
 * flat list of pairs. A lookup by node finds the host in one list and then, for addresses and via
 * names, searches a second list by that host. The fixture sets the variables, and a test may
 * replace them midway, since the next call must see the new text.
 */
#include "rtcore/node_map.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "os/vorn_comm_util.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

// Holds every variable that the NodeMapTest cases set or expect to be absent. The spelling
// matters, as environment names are case-sensitive on Linux.
const std::vector<std::string> kMapVariables = {"nODE_mAP_lOG_nAME",    "nODE_mAP_lOG_sUBsYSnAME", "nODE_mAP_lOG_eXEnAME",
                                                "nODE_mAP_nAME_iPaDDR", "nODE_mAP_nAME_vIAnAME",   "DISABLE_INT"};

class NodeMapTest : public ::testing::Test {
 protected:
  ScopedEnv mEnv{kMapVariables};
  void hosts(const std::string& map) { mEnv.set("nODE_mAP_lOG_nAME", map); }
  // Building a std::string from a null pointer is undefined, so null becomes a visible marker that
  // differs from an empty name.
  static std::string text(const char* value) { return value != nullptr ? value : "<null>"; }
  static std::vector<int> nodes(const VornLogicalNodeList& list) {
    std::vector<int> result;
    // The zero entry ends the list, but a full list need not contain one, so the array size bounds
    // the loop too.
    for (int i = 0; i < VORN_NODE_LIST_MAX && list.node[i] != 0; ++i) result.push_back(list.node[i]);
    return result;
  }
};

// With no map the subsystem counts as one that runs alone and is boss of its machine. The counts
// are not zero: one subsystem, and a highest node of 2.
TEST_F(NodeMapTest, WithoutAMapTheSubsystemRunsAlone) {
  const VornLogicalNodeList list = GetAllLogicalNodesOfModel();
  EXPECT_EQ(list.unset, 1);
  EXPECT_EQ(list.reserved, 0);
  EXPECT_TRUE(nodes(list).empty());
  EXPECT_EQ(VnGetNumSubSys(), 1);
  EXPECT_EQ(VnGetRealTimeLogNodeMax(), 2);
  EXPECT_EQ(IsBossOfMachine(1), 1);
  EXPECT_EQ(NthAssignedToPhysNode(1), 0);
  EXPECT_EQ(NumSubsysAssignedToSamePhysNode(1), 1);
  EXPECT_EQ(VornAllSubsysLocal(), 1);
  int same[VORN_NODE_LIST_MAX] = {};
  // Without a map the asked node is its own only neighbour, whatever its number. A null output
  // array gives 0 instead.
  EXPECT_EQ(GetLogicalNodeListAssignedToSamePhysNode(4, same), 1);
  EXPECT_EQ(same[0], 4);
  EXPECT_EQ(GetLogicalNodeListAssignedToSamePhysNode(4, nullptr), 0);
  EXPECT_EQ(GetHostNameFromLogNode(1), nullptr);
  EXPECT_EQ(GetIpAddrFromLogNode(1), nullptr);
  EXPECT_EQ(GetBinIpAddrFromLogNode(1), 0u);
  EXPECT_EQ(GetUhpSettingForLogicalNode(1), 0);
}

TEST_F(NodeMapTest, AThreeEntryMapGivesIndexesBossAndCountsPerHost) {
  // Spaces, tabs and newlines all separate entries, and blanks at either end are ignored.
  hosts(" 1 hostA\t2 hostB\n3 hostA ");
  const VornLogicalNodeList list = GetAllLogicalNodesOfModel();
  EXPECT_EQ(list.unset, 0);
  EXPECT_EQ(nodes(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(VnGetNumSubSys(), 3);
  EXPECT_EQ(VnGetRealTimeLogNodeMax(), 3);
  EXPECT_EQ(VornAllSubsysLocal(), 0);

  struct Expected {
    int node;
    const char* host;
    int boss;
    int index;
    int onHost;
  };
  // hostA has nodes 1 and 3, so node 1 gets index 0 and is boss, node 3 gets index 1 and is not,
  // and both count 2 on their host. Node 2 is alone on hostB, hence boss with index 0 and count 1.
  for (const Expected& e : {Expected{1, "hostA", 1, 0, 2}, Expected{2, "hostB", 1, 0, 1}, Expected{3, "hostA", 0, 1, 2}}) {
    SCOPED_TRACE(e.node);
    EXPECT_EQ(text(GetHostNameFromLogNode(e.node)), e.host);
    EXPECT_EQ(IsBossOfMachine(e.node), e.boss);
    EXPECT_EQ(NthAssignedToPhysNode(e.node), e.index);
    EXPECT_EQ(NumSubsysAssignedToSamePhysNode(e.node), e.onHost);
  }
  int same[VORN_NODE_LIST_MAX] = {};
  // The list holds all nodes of the host, including the asked one, and starts with node 1 although
  // node 3 was asked for.
  ASSERT_EQ(GetLogicalNodeListAssignedToSamePhysNode(3, same), 2);
  EXPECT_EQ(same[0], 1);
  EXPECT_EQ(same[1], 3);
  EXPECT_EQ(GetLogicalNodeListAssignedToSamePhysNode(9, same), 0);
  EXPECT_EQ(GetHostNameFromLogNode(9), nullptr);
}

TEST_F(NodeMapTest, HostNamesCompareWhole) {
  // rt1 is the beginning of rt10. A comparison by prefix would put all three nodes on one host.
  hosts("1 rt10 2 rt1 3 rt1");
  EXPECT_EQ(IsBossOfMachine(2), 1);  // rt10's node 1 is another computer
  EXPECT_EQ(NthAssignedToPhysNode(2), 0);
  EXPECT_EQ(NthAssignedToPhysNode(3), 1);
  EXPECT_EQ(NumSubsysAssignedToSamePhysNode(2), 2);
  EXPECT_EQ(NumSubsysAssignedToSamePhysNode(1), 1);

  mEnv.set("nODE_mAP_nAME_iPaDDR", "rt10 10.0.0.10 rt1 10.0.0.1");
  mEnv.set("nODE_mAP_nAME_vIAnAME", "rt10 fast10 rt1 fast1");
  // Two steps: node 2 leads to host rt1, and rt1 leads to 10.0.0.1. The longer name stands first
  // in the list, so a prefix match would return 10.0.0.10.
  EXPECT_EQ(text(GetIpAddrFromLogNode(2)), "10.0.0.1");
  EXPECT_EQ(text(GetIpAddrFromLogNode(1)), "10.0.0.10");
  EXPECT_EQ(GetBinIpAddrFromLogNode(2), VnInetAddr("10.0.0.1"));
  EXPECT_EQ(text(GetViaNameFromLogNode(2)), "fast1");
  EXPECT_EQ(GetViaNameFromLogNode(7), nullptr);
}

TEST_F(NodeMapTest, ListsEndAtANodeZeroOrAToken) {
  // A leading zero ends the list at once. The variable still exists, so unset is 0, unlike the
  // case with no map, while the subsystem count stays 1.
  hosts("0 hostA 1 hostB");
  EXPECT_EQ(GetAllLogicalNodesOfModel().unset, 0);
  EXPECT_TRUE(nodes(GetAllLogicalNodesOfModel()).empty());
  EXPECT_EQ(VnGetNumSubSys(), 1);
  EXPECT_EQ(GetHostNameFromLogNode(1), nullptr);

  // A word where a number belongs ends the list, so node 3 after it is lost.
  hosts("1 hostA two hostB 3 hostC");
  EXPECT_EQ(nodes(GetAllLogicalNodesOfModel()), (std::vector<int>{1}));

  // A last node without a host is kept, and its name is empty rather than null.
  hosts("1 hostA 2");
  EXPECT_EQ(nodes(GetAllLogicalNodesOfModel()), (std::vector<int>{1, 2}));
  EXPECT_EQ(text(GetHostNameFromLogNode(2)), "");
}

TEST_F(NodeMapTest, NodesOutsideOneTo64AreDroppedWithAWarning) {
  VornTest::LogCapture log;
  // Out-of-range numbers are skipped with a warning and reading goes on, so node 2 at the end is
  // still found. This differs from a zero or a word, which end the list.
  hosts("1 hostA 65 hostB -3 hostC 2 hostA");
  EXPECT_EQ(nodes(GetAllLogicalNodesOfModel()), (std::vector<int>{1, 2}));
  EXPECT_TRUE(log.contains("logical node 65 is outside 1 to 64"));
  EXPECT_TRUE(log.contains("logical node -3 is outside 1 to 64"));
  EXPECT_EQ(NumSubsysAssignedToSamePhysNode(2), 2);
  EXPECT_EQ(GetHostNameFromLogNode(65), nullptr);
}

TEST_F(NodeMapTest, AListOfMoreThan64EntriesKeepsTheFirst64) {
  VornTest::LogCapture log;
  std::string map;
  // Numbers wrap after 64, so the 65th and 66th entries are nodes 1 and 2 again. They are in range
  // and can be refused for the length of the list alone.
  for (int i = 0; i < 66; ++i) map += std::to_string(i % 64 + 1) + " h" + std::to_string(i) + " ";
  hosts(map);
  const VornLogicalNodeList list = GetAllLogicalNodesOfModel();
  EXPECT_EQ(nodes(list).size(), 64u);
  EXPECT_EQ(list.reserved, 0);
  // Counted after a single read of the map and before VnGetNumSubSys is called, so a further read
  // cannot add to the two expected warnings.
  EXPECT_EQ(log.count("more than 64 subsystems"), 2u);
  EXPECT_EQ(VnGetNumSubSys(), 64);
}

TEST_F(NodeMapTest, NamesComeFromTheirOwnLists) {
  hosts("1 hostA 2 hostB");
  mEnv.set("nODE_mAP_lOG_sUBsYSnAME", "1 sm_model 2 ss_slave");
  mEnv.set("nODE_mAP_lOG_eXEnAME", "1 tarn_1_sm_model 2 tarn_2_ss_slave");
  EXPECT_EQ(text(GetSubSysNameFromLogNode(2)), "ss_slave");
  EXPECT_EQ(text(GetExeNameFromLogNode(1)), "tarn_1_sm_model");
  EXPECT_EQ(GetSubSysNameFromLogNode(3), nullptr);
  // The search text may be shorter than the stored name and differ in case, but not longer: sm_mod
  // finds sm_model, while ss_slave_x finds nothing and gives 0.
  EXPECT_EQ(GetLogNodeFromSubSysName("sm_mod"), 1);
  EXPECT_EQ(GetLogNodeFromSubSysName("SS_SLAVE"), 2);
  EXPECT_EQ(GetLogNodeFromSubSysName("ss_slave_x"), 0);
  EXPECT_EQ(GetLogNodeFromSubSysName("nothing"), 0);
}

TEST_F(NodeMapTest, TheHostLookupsShareOneBuffer) {
  hosts("1 hostA 2 hostB");
  mEnv.set("nODE_mAP_nAME_iPaDDR", "hostA 10.1.1.1 hostB 10.1.1.2");
  char* host = GetHostNameFromLogNode(1);
  // The second call returns the same address and overwrites the host name. A caller that needs
  // both results must copy the first before asking for the second.
  EXPECT_EQ(GetIpAddrFromLogNode(2), host);
  EXPECT_STREQ(host, "10.1.1.2");
}

TEST_F(NodeMapTest, UhpSettingFromDisableInt) {
  mEnv.set("nODE_mAP_lOG_eXEnAME", "1 tarn_1_sm_model 2 tarn_2_ss_slave 3 tarn");
  struct Case {
    const char* disableInt;
    int node;
    int expected;
  };
  // The word on, in either case, applies to any node, even node 7, which has no program name.
  // Otherwise the node's program name must appear as a whole word, ignoring case: tarn_2 is too
  // short and tarn_1_sm_modelx too long to match.
  for (const Case& c : {Case{"on", 2, 1}, Case{"ON", 7, 1}, Case{"TARN_2_SS_SLAVE", 2, 1},
                        Case{"x tarn_2_ss_slave y", 2, 1}, Case{"tarn_2_ss_slave", 1, 0}, Case{"tarn_2", 2, 0},
                        Case{"tarn_1_sm_modelx", 1, 0}, Case{"tarn_2_ss_slave", 9, 0}, Case{"", 1, 0}}) {
    SCOPED_TRACE(std::string(c.disableInt) + " / " + std::to_string(c.node));
    mEnv.set("DISABLE_INT", c.disableInt);
    EXPECT_EQ(GetUhpSettingForLogicalNode(c.node), c.expected);
  }
  mEnv.unset("DISABLE_INT");
  EXPECT_EQ(GetUhpSettingForLogicalNode(1), 0);
}

// Fills the stack below the caller's frame with marker text, where the next call's locals lie.
[[gnu::noinline]] void leaveMarkersOnTheStack() {
  // Volatile keeps the compiler from dropping writes that nothing reads, and noinline gives the
  // function a stack frame of its own.
  volatile char area[2 * VORN_NAME_BUFFER_SIZE];
  static const char kPattern[] = "_1_sm_x_";
  // The index leaves out the pattern's terminator, so the area holds no zero byte that could stop
  // a search running past the end of a name.
  for (size_t i = 0; i < sizeof area; ++i) area[i] = kPattern[i % (sizeof kPattern - 1)];
}

// An empty name has nothing after its first character: the search must not look beyond it.
TEST(ModelNameTest, AnEmptyModelNameHasNoSubsystemPart) {
  char out[VORN_NAME_BUFFER_SIZE] = "unchanged";
  leaveMarkersOnTheStack();
  EXPECT_EQ(FindSubSysName("", 1, out), nullptr);
  EXPECT_STREQ(out, "unchanged");
  // One byte, holding just the terminator: whatever follows it is not part of the name.
  char model[1] = "";
  // Laid down again, because the calls in between may have overwritten the first markers.
  leaveMarkersOnTheStack();
  FindOriginalModelName(model, out);
  EXPECT_STREQ(out, "unchanged");
}

TEST(ModelNameTest, SubsystemPartOfAModelName) {
  struct Case {
    const char* model;
    int master;
    const char* expected;  // null: no subsystem name
  };
  // The subsystem name starts after an underscore, a number and another underscore, and master
  // picks sm_ (1) or ss_ (0). In _sm_tarn_2_sm_b the first _sm_ has no number before it, so the
  // result is sm_b. In x1_sm_y the digit does not follow an underscore, so there is no match.
  for (const Case& c : {Case{"tarn_1_sm_model", 1, "sm_model"}, Case{"tarn_12_ss_slave", 0, "ss_slave"},
                        Case{"tarn_1_sm_model", 0, nullptr}, Case{"tarn_sm_x", 1, nullptr},
                        Case{"_sm_tarn_2_sm_b", 1, "sm_b"}, Case{"a_sm_b_3_sm_c", 1, "sm_c"},
                        Case{"x1_sm_y", 1, nullptr}}) {
    SCOPED_TRACE(c.model);
    char out[VORN_NAME_BUFFER_SIZE] = "unchanged";
    char* result = FindSubSysName(c.model, c.master, out);
    if (c.expected == nullptr) {
      EXPECT_EQ(result, nullptr);
    } else {
      ASSERT_EQ(result, out);
      EXPECT_STREQ(out, c.expected);
    }
  }
}

TEST(ModelNameTest, OriginalModelNameLowerCasesTheCallersText) {
  struct Case {
    const char* model;
    const char* lowered;
    const char* expected;
  };
  // The part before the number is the model name: big_model_3_ss_part gives big_model, with its
  // own underscore kept. Plain has no such part, so the output stays untouched, though the input
  // is still lower-cased.
  for (const Case& c : {Case{"TARN_1_SM_Model", "tarn_1_sm_model", "tarn"}, Case{"big_model_3_ss_part", "big_model_3_ss_part", "big_model"},
                        Case{"x_4_sc_controller", "x_4_sc_controller", "x"}, Case{"Plain", "plain", "unchanged"}}) {
    SCOPED_TRACE(c.model);
    char model[64];
    // The function changes its input in place, so it gets a writable copy and not the string
    // literal.
    std::snprintf(model, sizeof model, "%s", c.model);
    char out[VORN_NAME_BUFFER_SIZE] = "unchanged";
    FindOriginalModelName(model, out);
    EXPECT_STREQ(model, c.lowered);
    EXPECT_STREQ(out, c.expected);
  }
}

TEST(NodeMapUtilitiesTest, ActiveGroups) {
  uint8_t flags[10];
  // Filled with 9 so that flags of inactive groups must be written as 0, not just left alone.
  std::fill(std::begin(flags), std::end(flags), 9);
  // The first number is how many groups follow: 2/0/5 means two groups, 0 and 5.
  EXPECT_EQ(GetActiveGroups("2/0/5", 10, flags), 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(flags[i], (i == 0 || i == 5) ? 1 : 0) << i;
  EXPECT_EQ(GetActiveGroups("", 10, flags), 11);
  EXPECT_EQ(GetActiveGroups(nullptr, 10, flags), 11);
  // With 10 flags the valid groups are 0 to 9, so both 10 and -1 are refused with code 7.
  EXPECT_EQ(GetActiveGroups("1/10", 10, flags), 7);
  EXPECT_EQ(GetActiveGroups("1/-1", 10, flags), 7);
  EXPECT_EQ(GetActiveGroups("1/3/4", 10, flags), 0);  // only k groups are read
  EXPECT_EQ(flags[3], 1);
  EXPECT_EQ(flags[4], 0);
}

TEST(NodeMapUtilitiesTest, CaseNumbersAndNames) {
  char text[] = "MiXeD_9";
  EXPECT_STREQ(strlwr(text), "mixed_9");
  EXPECT_STREQ(strupr(text), "MIXED_9");
  char buffer[16];
  EXPECT_STREQ(itoa(-42, buffer, 10), "-42");
  EXPECT_STREQ(itoa(255, buffer, 16), "ff");
  // An unsupported base yields question marks instead of digits.
  EXPECT_STREQ(itoa(5, buffer, 2), "???");
  // A valid name starts with a letter and goes on with letters, digits or underscores.
  for (const char* valid : {"a", "Block_1", "x9_"}) EXPECT_EQ(IsValidVnName(valid), 1) << valid;
  for (const char* invalid : {"", "1abc", "_a", "a-b", "a b"}) EXPECT_EQ(IsValidVnName(invalid), 0) << invalid;
  EXPECT_EQ(IsValidVnName(nullptr), 0);
}

TEST(NodeMapUtilitiesTest, SeparatorsAndEscapes) {
  // The characters are a, backslash, comma, b, comma, c. The comma at index 2 is escaped, so the
  // separator is the one at index 4.
  const char* text = "a\\,b,c";
  EXPECT_EQ(FindSeparator(text), text + 4);
  EXPECT_EQ(FindSeparator("no separator\\,"), nullptr);
  // A backslash as the last character has nothing to escape, and the search must stop at the
  // terminator instead of stepping over it.
  EXPECT_EQ(FindSeparator("trailing\\"), nullptr);
  char out[16];
  // The length counts source characters, escapes included: four are read and three remain.
  UnEscape(out, text, 4);
  EXPECT_STREQ(out, "a,b");
  UnEscape(out, "x\\\\y", 4);
  EXPECT_STREQ(out, "x\\y");
}

TEST(NodeMapUtilitiesTest, ReadLine) {
  VornTest::TempDir dir;
  const std::string path = dir.file("lines.txt");
  FILE* file = std::fopen(path.c_str(), "w+");
  ASSERT_NE(file, nullptr);
  std::fputs("first line\nsecond\n", file);
  // C requires repositioning between writing and reading on the same stream, and the read has to
  // start at the first line anyway.
  std::rewind(file);
  char buffer[6];
  // A buffer size of 0 gives -1 and reads nothing, as the next call still starts at the first
  // line.
  EXPECT_EQ(readLine(file, buffer, 0), -1);
  // Six bytes hold five characters and the terminator, so the line is cut after "first".
  EXPECT_EQ(readLine(file, buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "first");
  std::fclose(file);
}

TEST(NodeMapUtilitiesTest, ConfigurationNamesByTarget) {
  EXPECT_STREQ(VnGetConfigName(VORN_CFG_DRIVE_MAPPING, 2), "DriveMapping_NT");
  EXPECT_STREQ(VnGetConfigName(VORN_CFG_DRIVE_MAPPING, 6), "DriveMapping_LINUX");
  // An unknown target number falls back to the QNXNTO name.
  EXPECT_STREQ(VnGetConfigName(VORN_CFG_DRIVE_MAPPING, 99), "DriveMapping_QNXNTO");
  EXPECT_STREQ(VnGetConfigName(VORN_CFG_USE_GLOBAL_SETTINGS, 5), "Use_Global_Settings_REDHAWK");
  // The suffix depends on the entry as well as the target: target 5 gives REDHAWK for one name and
  // REDHAWK64 for another.
  EXPECT_STREQ(VnGetConfigName(VORN_CFG_EXTRA_PUT_FILES_SAVE, 5), "ExtraPutFiles_Save_REDHAWK64");
  EXPECT_STREQ(VnGetConfigName(VORN_CFG_BIN_PATH, 2), "common\\bin\\");
  EXPECT_STREQ(VnGetConfigName(VORN_CFG_DEFAULT_ROOT, 4), "/usr/corvane/");
  EXPECT_STREQ(VnGetConfigName(VORN_CFG_NODE_MAPPING, 4), "NodeMapping");
}

}  // namespace
