// Fuzz target: the host-request side as a host reaches it, over a real loopback connection: the
// input is the byte stream a host writes to the request port before it closes. The receiver
// frames it (polled as from the main loop) and the dispatcher hands each request to its client:
// the system-control handler of the run time for client 0, counting handlers for the others.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hostlink/host_recv.h"
#include "hostlink/host_request.h"
#include "hostlink/sys_ctrl.h"
#include "platform/base/PlatformLog.h"
#include "runtime/host_request_handlers.h"

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

uint64_t gHandled = 0;
int countRequest(void*, void*, uint32_t) { return ++gHandled, 0; }

HostRequestClient gClients[VORN_HOST_CLIENTS] = {
    {0, VornSystemCtrl_Recv, nullptr}, {1, countRequest, nullptr}, {2, countRequest, nullptr},
    {3, countRequest, nullptr},        {4, countRequest, nullptr}, {5, countRequest, nullptr},
};

uint8_t gLoopStarted = 1;

SysCtrlShm* gMemory = nullptr;
int gHandle = -1;

// The system-control memory that the handler's answers go to, removed when the process ends.
void setUpOnce() {
  VornPlatform::setLogSink(quiet, nullptr);
  const std::string name = "VN_TR_SYS_fuzz_" + std::to_string(getpid());
  if (VornSystemCtrl_Init(name.c_str(), &gMemory, &gHandle, 1000) == 0) {
    std::atexit([] { VornSystemCtrl_Stop(&gMemory, &gHandle); });
  }
}

int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  int buffer = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  return fd;
}

// The request side, set up again only when an input stopped it (command 13) or left an error.
bool gOpen = false;

void openRequests() {
  HostRequestSettings settings = {1, 0, 12, 1, 0, &gLoopStarted, 1000};
  gOpen = VornHostRequest_Init(&settings) == 0;
  if (!gOpen) return;
  VornHostRequest_FinishInit();
  for (int id = 0; id < VORN_HOST_CLIENTS; ++id) handlerDataList[id] = &gClients[id];
}

void closeRequests() {
  VornHostRequest_Close();
  gOpen = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (setUpOnce(), std::atexit(closeRequests), true);
  (void)ready;
  if (size > 60000) return 0;
  if (!gOpen) openRequests();
  if (!gOpen) return 0;
  const int host = connectTo(VornGetHostRequestPort());
  if (host < 0) {
    closeRequests();
    return 0;
  }
  size_t written = 0;
  while (written < size) {
    const ssize_t n = send(host, data + written, size - written, MSG_NOSIGNAL);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  shutdown(host, SHUT_WR);
  // Main-loop passes until the receiver has seen the end of the stream and the queue is empty.
  const TargetCommLink* link = VornHostRecv_Interface() != nullptr ? VornHostRecv_Interface()->link : nullptr;
  bool joined = false;
  bool stopped = false;
  for (int pass = 0; pass < 20000; ++pass) {
    const int result = VornHostRequest_Handle(-1, nullptr);
    const bool connected = link != nullptr && link->recvConnected.load() != 0;
    joined = joined || connected;
    stopped = link != nullptr && link->stop.load() != 0;
    if (((joined && !connected) || stopped) && result == 11 && VornHostRequest_IsPending() == 0) break;
  }
  close(host);
  char text[VORN_RECV_ERROR_TEXT_SIZE];
  if (stopped || !joined || VornFromHost_LastErr(text) != 0) closeRequests();
  return 0;
}
