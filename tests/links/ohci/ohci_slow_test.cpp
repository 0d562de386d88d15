// The map exchange in real time: the passes of 750 ms and the bosses' own clocks unscaled.
#include "tests/links/ohci/medium_fixture.h"

using namespace std::chrono_literals;

// The boss of host B starts its exchange 5 s after the master: the master asks it again in every
// pass until it answers, and both end on the notice.
TEST_F(OhciBossesTest, ABossThatStartsFiveSecondsLateIsServedInALaterPass) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB");
  card("hostA", 0xA0);
  card("hostB", 0xB0);
  ASSERT_GE(cable("hostA", 0, 0, "hostB", 0, 0), 0);
  const std::vector<uint8_t> list = guidList({{1, {{kGuidHi, 0xA0}}}, {2, {{kGuidHi, 0xB0}}}});
  VornTest::ChildProcess& a = peer("hostA", with(upToProbe(1, {"send", "2", "recv", "2"}, list), {"collect", "distribute"}));
  VornTest::ChildProcess& b =
      peer("hostB", with(upToProbe(2, {"send", "1", "recv", "1"}, list), {"sleep", "5000", "answer", "maps"}));
  go({&a, &b});
  ASSERT_EQ(a.wait(60s), 0) << a.output();
  ASSERT_EQ(b.wait(60s), 0) << b.output();
  const std::string master = a.output();
  EXPECT_GE(occurrences(master, "GetAllLocalMaps: sending request through local card # 0 to remote ip 127.0.0.2"), 5u) << master;
  EXPECT_NE(master.find("GetAllLocalMaps: (card # 0 ) got map from remote IP 127.0.0.2"), std::string::npos) << master;
  EXPECT_NE(master.find("step distribute result 0 error 0"), std::string::npos) << master;
  EXPECT_NE(b.output().find("received notification that all Local Maps are done"), std::string::npos) << b.output();
  EXPECT_NE(b.output().find("conn 2 1 15 0 0 0 0\n"), std::string::npos) << b.output();
}
