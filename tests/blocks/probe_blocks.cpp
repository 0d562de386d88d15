/*
 * Every phase of a ProbeBlock that notes itself goes through note, which appends to the static
 * journal and can raise the requested error. The journal, the failure request and the instance
 * counter are shared by all instances, so they carry over from one model to the next until reset
 * clears them. The macros at the end tie each class to its entry-point names.
 */
#include "tests/blocks/probe_blocks.h"

namespace BlocksTest {

std::vector<std::string> ProbeBlock::journal;
std::string ProbeBlock::failIn;
const char* ProbeBlock::failText = "probe failed";
int ProbeBlock::created = 0;
int UnboundBlock::destroyed = 0;

// The next block is numbered 1 again; UnboundBlock::destroyed keeps its count.
void ProbeBlock::reset() {
  journal.clear();
  failIn.clear();
  failText = "probe failed";
  created = 0;
}

ProbeBlock::ProbeBlock() : mNumber(++created) { note("created"); }
ProbeBlock::~ProbeBlock() { note("deleted"); }

void ProbeBlock::note(const std::string& what) {
  journal.push_back(std::to_string(mNumber) + ":" + what);
  // The entry is already written here, so a failing phase still shows in the journal.
  if (what == failIn && simulink != nullptr) simulink->setErrorStatus(failText);
}

void ProbeBlock::initializeSizes() {
  // A refused count ends the set-up with no port declared and no "sizes" entry.
  if (simulink->setParameterCount(0) == STATUS_FAILURE) return;
  simulink->setInputPortCount(1);
  simulink->setInputPortWidth(0, 1);
  simulink->setOutputPortCount(1);
  simulink->setOutputPortWidth(0, 1);
  note("sizes");
}
void ProbeBlock::initializeSampleTimes() { note("sampleTimes"); }
void ProbeBlock::initializeConditions() { note("conditions"); }
void ProbeBlock::start() { note("start"); }
void ProbeBlock::output(int tid) { note("output(" + std::to_string(tid) + ")"); }
void ProbeBlock::update(int tid) { note("update(" + std::to_string(tid) + ")"); }
void ProbeBlock::terminate() { note("terminate"); }

void PlainBlock::initializeSizes() {
  if (simulink->setParameterCount(0) == STATUS_FAILURE) return;
  simulink->setOutputPortCount(0);
}

UnboundBlock::~UnboundBlock() { ++destroyed; }

}  // namespace BlocksTest

VORN_SIMULINK_BLOCK(TestProbe, TestProbe_NS, BlocksTest::ProbeBlock)
VORN_SIMULINK_BLOCK(TestPlain, TestPlain_NS, BlocksTest::PlainBlock)
VORN_SIMULINK_BLOCK(TestUnbound, TestUnbound_NS, BlocksTest::UnboundBlock)
