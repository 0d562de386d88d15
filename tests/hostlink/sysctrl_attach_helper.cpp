// A process of the model that attaches to a subsystem's system-control memory and queues
// prints for the host, as the asynchronous process does.
//   sysctrl_attach_helper NAME TEXT...   exit 0 queued, 1 cannot attach, 2 dropped
#include <cstdio>
#include <cstring>

#include "hostlink/sys_ctrl.h"
#include "os/vorn_fpu.h"

int main(int argc, char** argv) {
  VornFpu_Init();
  if (argc < 3) {
    std::fprintf(stderr, "usage: sysctrl_attach_helper NAME TEXT...\n");
    return 64;
  }
  if (VornSystemCtrl_Register(argv[1]) != 0) return 1;
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    SysRequestRecord record = {};
    record.head.head.command = VORN_SYSMSG_PRINT;
    record.head.head.origin = -1;
    record.head.head.marker = 1;
    if (CS_RequestSysSendData(argv[i], static_cast<int>(std::strlen(argv[i])) + 1, &record) != 0) status = 2;
  }
  VornSystemCtrl_UnRegister(argv[1]);
  return status;
}
