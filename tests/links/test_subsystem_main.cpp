// A subsystem as far as the links are concerned, for the tests that run several of them under
// the launcher stand-in: it parses the seven arguments, reports to the control process, builds
// its status links, sets the media up, shakes hands with every node, then exchanges its status
// words pass after pass the way the execution loop does, without a model. The master executes
// after VORN_TEST_RUN_AT paused passes and resets after VORN_TEST_RESET_AT running steps; every
// subsystem prints its state changes and ends when the merged state says reset or stop.
// Exit status: 0 after a reset, 3 when the start-up failed, 4 when the run ended otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "links/commrt.h"
#include "os/vorn_fpu.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/node_map.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/exec_loop.h"
#include "runtime/multirate.h"
#include "runtime/node_handshake.h"
#include "runtime/signals.h"
#include "runtime/startup.h"
#include "runtime/status_links.h"
#include "runtime/status_merge.h"

namespace {

long envLong(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atol(text) : fallback;
}

uint16_t mediumFromEnvironment() {
  const char* text = std::getenv("COMM_RT");
  return text != nullptr && std::strcmp(text, "UDP/IP") == 0 ? COMMRT_MEDIUM_UDP : COMMRT_MEDIUM_OHCI;
}

bool ended() {
  return VornExecState == VORN_EXEC_RESET || VornExecState == VORN_EXEC_STOP || VornExecState == VORN_EXEC_MODEL_STOP;
}

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (_parse_args(argc, argv) != 0) return 2;
  _set_simulation_mode();
  _set_auto_run_mode();
  VornSetSignalHandlers();
  VornStatus_Init();
  nbSubSys = VnGetNumSubSys();
  logNodeMax = VnGetRealTimeLogNodeMax();
  subSysSampleTime = calcStep;
  BaseSampleTime = calcStep;
  VornStatusDecimation = 1;
  VornUpdateSkipCount = 1;
  sendStateFirst = 1;

  uint16_t ports[2] = {static_cast<uint16_t>(42000 + 2 * VornLogicalNode), static_cast<uint16_t>(42001 + 2 * VornLogicalNode)};
  const int control = SendPidPorts(getpid(), 0, 0, &ports[0], &ports[1], argv[7]);
  if (control <= 0 && VornAutoRunMode == 0) return 3;

  auto* links = static_cast<RtShMem*>(std::calloc(1, sizeof(RtShMem)));
  memRT = links;
  VornActualStep_Point(&links->stepCounter);  // as the run's start-up does
  links->defaultMedium = mediumFromEnvironment();
  NeedSendStatus = LienMasterSlave(links);
  uint16_t udpPort = 0;
  CommRtInit(links->defaultMedium, &udpPort);
  VornInitMultiRecvLists(links);
  if (VornErrorStatus != 0) VornStatus_Set(StatusLocal, VORN_STATUS_STATE, VORN_STATE_STOP);
  StatusRequest = StatusLocal;
  WaitAllNodeOk(tmpCtrlSock, links, udpPort, nullptr, "");
  if (VornStatus_Get(StatusLocal, VORN_STATUS_STATE) == VORN_STATE_STOP ||
      VornStatus_Get(StatusRequest, VORN_STATUS_STATE) == VORN_STATE_STOP) {
    VornExecState = VORN_EXEC_STOP;
  }
  std::printf("node %d handshake done, error %d, udp port %u\n", VornLogicalNode, VornErrorStatus, udpPort);
  if (VornExecState == VORN_EXEC_STOP) {
    CommRtClose();
    return 3;
  }

  const long runAt = envLong("VORN_TEST_RUN_AT", 20);
  const long resetAt = envLong("VORN_TEST_RESET_AT", 200);
  const long stepUs = envLong("VORN_TEST_STEP_US", 0);
  long pausedPasses = 0;
  int32_t lastState = -1;
  while (!ended() && TestStop() == 0) {
    if (VornExecState != lastState) {
      std::printf("node %d state %d at step %.0f\n", VornLogicalNode, VornExecState, links->stepCounter);
      lastState = VornExecState;
    }
    if (VornExecState == VORN_EXEC_RUNNING) {
      VornSwitchState = VORN_EXEC_RUNNING;
      links->stepCounter += 1.0;
      VornUpdateSkipCount++;
      if (VornMaster != 0 && static_cast<long>(links->stepCounter) == resetAt) ButtonCommand = VORN_STATE_RESET;
      VornSendStatus(links, &links->statusOnlyNodes);
      VornMultiReceive(links, 0);
    } else {
      VornSwitchState = VORN_EXEC_PAUSED;
      if (VornMaster != 0 && ++pausedPasses == runAt) ButtonCommand = VORN_STATE_EXECUTE;
      VornSendStatus(links, &links->statusNodes);
      VornMultiReceive(links, VornMaster != 0 ? 1 : 2);
    }
    if (stepUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(stepUs));
  }
  std::printf("node %d ended in state %d after %.0f steps, error %d\n", VornLogicalNode, VornExecState,
              links->stepCounter, VornErrorStatus);
  CommRtClose();
  VornStatusLinks_Reset(links);
  std::free(links);
  return VornExecState == VORN_EXEC_RESET ? 0 : 4;
}
