// Qorlink: the asynchronous process of the example model. Started by the model's controller with
// the region's name, its size and the name of the model's system-control memory, it follows the
// model through the region: it takes each send block's data and acknowledges it, fills every
// receive area with an echo of the first send area, and ends when the model's run ends: on the
// model's closing post, or on the state stop, reset or a stop the model asked for. It also ends
// with its parent.
//
// Behaviours for tests, from the environment: QORLINK_MODE = echo (default) | noack (takes but
// never acknowledges) | stall (keeps the lock of receive area 0) | linger:<ms> (waits before it
// ends) | exit (ends right after its summary, status 3); QORLINK_TRACE=<file> appends one line
// per event.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "async/async_region.h"
#include "os/vorn_fpu.h"
#include "os/vorn_sys.h"

using namespace AsyncRegion;

namespace {

constexpr uint64_t kMainWaitNs = 100'000'000;  // the loop looks at the region at least this often
constexpr uint64_t kLockWaitNs = 2'000'000'000;
// The states in which the model's loop ends: stop, reset and a stop the model asked for.
constexpr int kExecStop = 0;
constexpr int kExecReset = 5;
constexpr int kExecModelStop = 6;

enum class Mode { Echo, NoAck, Stall, Linger, Exit };

struct Options {
  Mode mode = Mode::Echo;
  int lingerMs = 0;
  FILE* trace = nullptr;
};

struct SendState {
  uint8_t* area;
  int width;
  int lastCount;  // optimised mode: the sendCount last taken
  int taken;
};

Options gOptions;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
  if (gOptions.trace == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(gOptions.trace, format, args);
  va_end(args);
  std::fputc('\n', gOptions.trace);
  std::fflush(gOptions.trace);
}

Options readOptions() {
  Options options;
  const char* mode = std::getenv("QORLINK_MODE");
  if (mode != nullptr) {
    if (std::strcmp(mode, "noack") == 0) options.mode = Mode::NoAck;
    if (std::strcmp(mode, "stall") == 0) options.mode = Mode::Stall;
    if (std::strcmp(mode, "exit") == 0) options.mode = Mode::Exit;
    if (std::strncmp(mode, "linger:", 7) == 0) {
      options.mode = Mode::Linger;
      options.lingerMs = std::atoi(mode + 7);
    }
  }
  const char* file = std::getenv("QORLINK_TRACE");
  if (file != nullptr && *file != '\0') options.trace = std::fopen(file, "a");
  return options;
}

std::string values(const uint8_t* data, int count) {
  std::string text;
  char number[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(number, sizeof number, " %.17g", load<double>(data, 8 * static_cast<size_t>(i)));
    text += number;
  }
  return text;
}

void acknowledge(SendState& send, int index, int count) {
  uint8_t mode = send.area[kSendMode];
  if (gOptions.mode == Mode::NoAck || mode > 1) return;
  for (int i = 0; i < count; ++i) VornSemPost(sem(send.area, kSendAckSem));
  trace("ack %d %d", index, count);
}

// Takes the sends of one area; the number taken.
int takeSends(SendState& send, int index) {
  uint8_t* area = send.area;
  if (load<int32_t>(area, kSendOptimized) == 1) {
    int count = load<int32_t>(area, kSendCount);
    if (count == send.lastCount) return 0;
    if (VornMutexSlot_Lock(mutex(area, kSendMutex), kLockWaitNs) != 0) return 0;
    int fresh = count - send.lastCount;
    send.lastCount = count;
    send.taken += fresh;
    store<double>(area, kSendOutputValue, static_cast<double>(send.taken));
    trace("send %d %d%s", index, send.taken, values(area + kSendData, send.width).c_str());
    VornMutexSlot_Unlock(mutex(area, kSendMutex));
    acknowledge(send, index, fresh);
    return fresh;
  }
  int fresh = 0;
  while (VornSemTryWait(sem(area, kSendDataReady)) == 0) {
    if (VornSemTimedWait(sem(area, kSendAreaLock), kLockWaitNs) != 0) break;
    ++send.taken;
    ++fresh;
    store<double>(area, kSendOutputValue, static_cast<double>(send.taken));
    trace("send %d %d%s", index, send.taken, values(area + kSendData, send.width).c_str());
    VornSemPost(sem(area, kSendAreaLock));
    acknowledge(send, index, 1);
  }
  return fresh;
}

// Echo of send area 0 (what fits, the rest 0.0), the total send count, and the new-data flag.
void fillReceive(uint8_t* area, int index, int width, const SendState* first, int total) {
  if (VornSemTimedWait(sem(area, kRecvAreaLock), kLockWaitNs) != 0) return;
  for (int i = 0; i < width; ++i) {
    double value = 0.0;
    if (first != nullptr && i < first->width) value = load<double>(first->area + kSendData, 8 * static_cast<size_t>(i));
    store<double>(area, kRecvData + 8 * static_cast<size_t>(i), value);
  }
  store<double>(area, kRecvOutputValue, static_cast<double>(total));
  store<double>(area, kRecvDataFlag, kNewData);
  trace("recv %d %d input %.17g", index, total, load<double>(area, kRecvInputValue));
  VornSemPost(sem(area, kRecvAreaLock));
}

uint8_t* openRegion(const char* name, size_t size) {
  std::string path = std::string("/") + name;
  int fd = VornSys_ShmOpen(path.c_str(), O_RDWR, 0);
  if (fd < 0) {
    std::fprintf(stderr, "Qorlink: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  struct stat info {};
  if (VornSys_Fstat(fd, &info) != 0 || static_cast<size_t>(info.st_size) != size) {
    std::fprintf(stderr, "Qorlink: %s is %lld bytes, not %zu\n", path.c_str(), static_cast<long long>(info.st_size), size);
    VornSys_Close(fd);
    return nullptr;
  }
  void* base = VornSys_MapShared(fd, size);
  VornSys_Close(fd);
  if (base == MAP_FAILED) {
    std::fprintf(stderr, "Qorlink: cannot map %s: %s\n", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  return static_cast<uint8_t*>(base);
}

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  if (argc != 4) {
    std::fprintf(stderr, "usage: Qorlink REGION SIZE SYSTEM_CONTROL\n");
    return 2;
  }
  pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent || parent == 1) return 1;  // the model ended before we could follow it

  char* end = nullptr;
  long size = std::strtol(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || size <= 0) {
    std::fprintf(stderr, "Qorlink: bad region size '%s'\n", argv[2]);
    return 2;
  }
  gOptions = readOptions();
  uint8_t* base = openRegion(argv[1], static_cast<size_t>(size));
  if (base == nullptr) return 1;
  char why[128];
  if (check(base, static_cast<size_t>(size), why, sizeof why) != 0) {
    std::fprintf(stderr, "Qorlink: region %s does not hold together: %s\n", argv[1], why);
    return 1;
  }
  int sends = load<int32_t>(base, kNumSend);
  int recvs = load<int32_t>(base, kNumRecv);
  std::printf("Qorlink: region %s of %ld bytes, %d send and %d receive areas, system %s\n", argv[1], size, sends,
              recvs, argv[3]);
  std::fflush(stdout);
  trace("start %s %ld %d %d", argv[1], size, sends, recvs);
  if (gOptions.mode == Mode::Exit) {
    trace("exit 3");
    return 3;
  }

  std::vector<SendState> sendAreas;
  for (int i = 0; i < sends; ++i) {
    uint8_t* area = base + load<int32_t>(base, kAreaOffsets + 4 * static_cast<size_t>(i));
    sendAreas.push_back({area, load<int32_t>(area, kSendDataSize) / 8, 0, 0});
  }
  std::vector<uint8_t*> recvAreas;
  for (int i = 0; i < recvs; ++i) recvAreas.push_back(base + load<int32_t>(base, kAreaOffsets + 4 * static_cast<size_t>(sends + i)));
  if (gOptions.mode == Mode::Stall && !recvAreas.empty()) {
    if (VornSemTimedWait(sem(recvAreas[0], kRecvAreaLock), kLockWaitNs) == 0) trace("stall");
  }

  // Every post of asyncMainSend stands for one send, made visible before the post, or for the
  // close. A post with no send behind it is therefore the model telling the process to end, even
  // when its final state is still "running" (a run stopped by a signal).
  int total = 0;
  long unmatchedSends = 0;
  for (;;) {
    bool posted = VornSemTimedWait(sem(base, kMainSend), kMainWaitNs) == 0;
    if (getppid() != parent) return 1;
    // Read before the sends are taken: the model writes an ending state only after its last
    // send, so every send is taken before the loop ends on that state.
    const int state = __atomic_load_n(reinterpret_cast<const int32_t*>(base + kExecState), __ATOMIC_ACQUIRE);
    int fresh = 0;
    for (size_t i = 0; i < sendAreas.size(); ++i) fresh += takeSends(sendAreas[i], static_cast<int>(i));
    total += fresh;
    unmatchedSends += fresh;
    if (fresh > 0) {
      for (size_t i = 0; i < recvAreas.size(); ++i) {
        if (gOptions.mode == Mode::Stall && i == 0) continue;
        int width = load<int32_t>(recvAreas[i], kRecvDataSize) / 8;
        fillReceive(recvAreas[i], static_cast<int>(i), width, sendAreas.empty() ? nullptr : &sendAreas[0], total);
      }
    }
    bool closing = false;
    if (posted) {
      if (unmatchedSends > 0) {
        --unmatchedSends;
      } else {
        closing = true;
      }
    }
    if (closing || state == kExecStop || state == kExecReset || state == kExecModelStop) {
      trace("state %d", state);
      if (gOptions.mode == Mode::Linger) usleep(static_cast<useconds_t>(gOptions.lingerMs) * 1000u);
      trace("exit 0");
      return 0;
    }
  }
}
