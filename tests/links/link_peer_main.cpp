// One end of a pair of real-time links, for the tests of the link layer and its media:
//
//   links_test_peer NODE PEER STEPS
//
// registers a send link to PEER and a receive link from PEER (LINK_BYTES bytes each, 24 by
// default), sets them up through CommRtInit (auto-run: no control process, unless LINK_CONTROL
// names one as HOST:PORT; default medium LINK_MEDIUM, else UDP; step LINK_STEP seconds) with the
// node map of the environment, prints "peer ready", then echoes STEPS records: each received record is
// checked (see link_pattern.h), its echo form is sent back. LINK_ROLE "sender" only sends STEPS
// records, "idle" only waits LINK_IDLE_MS before closing. LINK_START_DELAY_MS delays the set-up.
// Exit status: 0 all good, 1 a bad record, 2 usage, 3 set-up failed, 4 a transfer failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "links/commrt.h"
#include "os/vorn_fpu.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/status_words.h"
#include "os/vorn_comm.h"
#include "tests/links/link_pattern.h"

namespace {

int envInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atoi(text) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  setvbuf(stdout, nullptr, _IOLBF, 0);
  VornRegisterPrints();  // PRINT_LOG_LEVEL
  if (argc != 4) return 2;
  VornLogicalNode = std::atoi(argv[1]);
  const int peer = std::atoi(argv[2]);
  const long steps = std::atol(argv[3]);
  VornInstanceId = static_cast<unsigned long>(envInt("LINK_INSTANCE", 1));
  VornLoadId = static_cast<unsigned long>(envInt("LINK_LOAD", 0));
  const char* control = std::getenv("LINK_CONTROL");
  VornAutoRunMode = control == nullptr ? 1 : 0;
  if (control != nullptr) {
    tmpCtrlSock = VornInitializeSend(control, 15);
    if (tmpCtrlSock <= 0) return 3;
  }
  if (const char* step = std::getenv("LINK_STEP")) calcStep = std::atof(step);
  VornCommrtPollingMode = envInt("LINK_POLLING", 0);
  VornExecState = VORN_EXEC_PAUSED;  // every call transfers
  const uint32_t bytes = static_cast<uint32_t>(envInt("LINK_BYTES", 24));
  const std::string role = std::getenv("LINK_ROLE") != nullptr ? std::getenv("LINK_ROLE") : "echo";
  std::this_thread::sleep_for(std::chrono::milliseconds(envInt("LINK_START_DELAY_MS", 0)));

  std::vector<uint8_t> out(bytes);
  std::vector<uint8_t> in(bytes);
  CommRtLink sendLink = {};
  CommRtLink recvLink = {};
  CommRtBlkList* blocks = CommRtBlkList_New(1);
  blocks->block[0] = {out.data(), bytes};
  blocks->total = bytes;
  CommRtSendInit(&sendLink, peer, blocks);
  blocks->block[0] = {in.data(), bytes};
  CommRtRecvInit(&recvLink, peer, blocks);
  std::free(blocks);
  // As in a run, the step count is 0 during the start-up (the IEEE 1394 medium counts its
  // start-up notices only then).
  double startUpStep = 0;
  if (envInt("LINK_MEDIUM", COMMRT_MEDIUM_UDP) == COMMRT_MEDIUM_OHCI) VornActualStep_Point(&startUpStep);
  uint16_t udpPort = 0;
  if (CommRtInit(static_cast<uint16_t>(envInt("LINK_MEDIUM", COMMRT_MEDIUM_UDP)), &udpPort) != 0) {
    std::printf("peer set-up failed: error %d\n", VornErrorStatus);
    CommRtClose();
    return 3;
  }
  std::printf("peer ready\n");

  int status = 0;
  if (role == "idle") {
    std::this_thread::sleep_for(std::chrono::milliseconds(envInt("LINK_IDLE_MS", 1000)));
  } else if (role == "sender") {
    for (long step = 1; step <= steps && status == 0; ++step) {
      LinkPattern_Fill(out.data(), bytes, static_cast<uint32_t>(step), VornLogicalNode);
      if (CommRtSend(&sendLink) != 0) status = 4;
    }
  } else {
    for (long step = 1; step <= steps && status == 0; ++step) {
      if (CommRtRecv(&recvLink) != 0) {
        status = 4;
        break;
      }
      if (!LinkPattern_Check(in.data(), bytes, static_cast<uint32_t>(step), peer)) {
        std::printf("peer: bad record at step %ld\n", step);
        status = 1;
        break;
      }
      LinkPattern_Fill(out.data(), bytes, static_cast<uint32_t>(step), VornLogicalNode);
      if (CommRtSend(&sendLink) != 0) status = 4;
    }
  }
  std::printf("peer done %d\n", status);
  CommRtClose();
  return status;
}
