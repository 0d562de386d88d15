// A subsystem's start-up meetings, as the launcher's tests need them: parses the seven arguments,
// reports its pid and ports to the control process, creates its real-time memory, meets the
// other subsystems in the multirate memory and the clock election, then closes the exchanges.
// VORN_TEST_SUBSYSTEMS gives, per logical node, "node:sampleTime:io" (white-space separated).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "os/vorn_fpu.h"
#include "runtime/callbacks.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/node_map.h"
#include "rtcore/rt_shmem.h"
#include "runtime/multirate.h"

namespace {

void noIo(void*) {}

bool ownSettings(double* sampleTime, bool* io) {
  const char* text = std::getenv("VORN_TEST_SUBSYSTEMS");
  if (text == nullptr) return false;
  std::istringstream list(text);
  std::string item;
  while (list >> item) {
    int node = 0;
    double step = 0.0;
    int withIo = 0;
    if (std::sscanf(item.c_str(), "%d:%lf:%d", &node, &step, &withIo) == 3 && node == VornLogicalNode) {
      *sampleTime = step;
      *io = withIo != 0;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  if (_parse_args(argc, argv) != 0) return 2;
  _set_simulation_mode();
  _set_auto_run_mode();
  double sampleTime = initialCalcStep;
  bool io = false;
  ownSettings(&sampleTime, &io);
  if (io) Register_CB_ExecuteIO(nullptr, noIo);

  // The host-link threads publish their ports a little later.
  uint16_t ports[2] = {0, 0};
  std::thread publisher([&ports] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    __atomic_store_n(&ports[0], static_cast<uint16_t>(40000 + 2 * VornLogicalNode), __ATOMIC_RELEASE);
    __atomic_store_n(&ports[1], static_cast<uint16_t>(40001 + 2 * VornLogicalNode), __ATOMIC_RELEASE);
  });
  int control = SendPidPorts(getpid(), 0, 0, &ports[0], &ports[1], argv[7]);
  publisher.join();
  if (control <= 0) return 3;

  char rtName[128];
  std::snprintf(rtName, sizeof rtName, "RT_tarn_1_sm_test_%d", getpid());
  RtShMem* rt = nullptr;
  int rtHandle = 0;
  RT_Init(rtName, &rt, &rtHandle);
  if (rt == nullptr) return 4;

  char mrateName[128];
  std::snprintf(mrateName, sizeof mrateName, "MRATE_tarn_%lu_%lu", VornInstanceId, VornLoadId);
  MRateShMem* mrate = nullptr;
  int mrateHandle = 0;
  int result = VornSubSysRateInit(mrateName, &mrate, &mrateHandle, VornLogicalNode, sampleTime, initialCalcStep, 0);
  if (result == 0) {
    const SubSysRateInfo& own = mrate->records[VornLogicalNode];
    std::printf("node %d clock %d factor %d by '%s' status %g decimation %d\n", VornLogicalNode, own.typeOfClock,
                own.clockFactor, own.clockName, mrate->StatusST, VornStatusDecimation);
    std::fflush(stdout);
  }
  uint8_t* answer = nullptr;
  uint32_t length = 0;
  int closing = result == 0 ? SendCommrtExtraInfo(COMMRT_INFO_DONE, nullptr, &answer, &length) : -1;
  std::free(answer);
  RT_Stop(&rt, &rtHandle);
  if (IsBossOfMachine(VornLogicalNode)) VornSubSysRateClose(mrateName, &mrate, &mrateHandle);
  if (tmpCtrlSock > 0) close(tmpCtrlSock);
  if (result != 0) return 5;
  return closing == 0 && length == 0 ? 0 : 6;
}
