#include "platform/sisci/sisci_fabric.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace VornSisci {
namespace {

constexpr uint32_t kReady = 2;
constexpr int kReadyWaitMs = 5000;

void sleepMs(long ms) {
  timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

void initialise(Fabric* fabric) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&fabric->lock, &attributes);
  pthread_mutexattr_destroy(&attributes);
  fabric->state.store(kReady, std::memory_order_release);
}

bool parseNumber(const char*& text, uint32_t* out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (end == text || errno != 0 || value > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(value);
  text = end;
  return true;
}

}  // namespace

std::string Fabric_Name() {
  const char* name = std::getenv("VORN_SISCI_FABRIC");
  return name != nullptr && name[0] == '/' ? name : "/VORN_SISCI_FABRIC";
}

Fabric* Fabric_Open(const char* name) {
  const int fd = shm_open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  if (fd < 0) return nullptr;
  struct stat info = {};
  if (fstat(fd, &info) != 0 ||
      (info.st_size < static_cast<off_t>(sizeof(Fabric)) && ftruncate(fd, sizeof(Fabric)) != 0)) {
    close(fd);
    return nullptr;
  }
  void* address = mmap(nullptr, sizeof(Fabric), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (address == MAP_FAILED) return nullptr;
  auto* fabric = static_cast<Fabric*>(address);
  uint32_t expected = 0;
  if (fabric->state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    initialise(fabric);
    return fabric;
  }
  for (int waited = 0; fabric->state.load(std::memory_order_acquire) != kReady; ++waited) {
    if (waited >= kReadyWaitMs) {
      munmap(address, sizeof(Fabric));
      return nullptr;
    }
    sleepMs(1);
  }
  return fabric;
}

void Fabric_Close(Fabric* fabric) {
  if (fabric != nullptr) munmap(fabric, sizeof(Fabric));
}

FabricLock::FabricLock(Fabric* fabric) : mFabric(fabric) {
  if (pthread_mutex_lock(&mFabric->lock) == EOWNERDEAD) pthread_mutex_consistent(&mFabric->lock);
}

FabricLock::~FabricLock() { pthread_mutex_unlock(&mFabric->lock); }

bool Fabric_Live(const FabricSegment& segment) {
  if (segment.inUse == 0) return false;
  return kill(segment.ownerPid, 0) == 0 || errno == EPERM;
}

int Fabric_Find(Fabric* fabric, uint32_t nodeId, uint32_t segmentId) {
  for (uint32_t i = 0; i < kMaxSegments; ++i) {
    const FabricSegment& segment = fabric->segment[i];
    if (segment.nodeId == nodeId && segment.segmentId == segmentId && Fabric_Live(segment)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void Fabric_Reclaim(Fabric* fabric) {
  for (FabricSegment& segment : fabric->segment) {
    if (segment.inUse == 0 || Fabric_Live(segment)) continue;
    shm_unlink(segment.memoryName);
    segment.available.store(0, std::memory_order_release);
    segment.generation.fetch_add(1, std::memory_order_acq_rel);
    segment.inUse = 0;
  }
}

std::vector<SegmentView> Fabric_SegmentsOf(const char* name, int pid) {
  std::vector<SegmentView> found;
  const int fd = shm_open(name, O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return found;
  void* address = mmap(nullptr, sizeof(Fabric), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (address == MAP_FAILED) return found;
  auto* fabric = static_cast<Fabric*>(address);
  if (fabric->state.load(std::memory_order_acquire) == kReady) {
    FabricLock lock(fabric);
    for (const FabricSegment& segment : fabric->segment) {
      if (segment.inUse != 0 && segment.ownerPid == pid) {
        found.push_back({segment.nodeId, segment.segmentId, segment.size,
                         segment.available.load(std::memory_order_acquire) != 0});
      }
    }
  }
  munmap(address, sizeof(Fabric));
  return found;
}

bool Adapters_Parse(const char* text, std::vector<Adapter>* adapters) {
  adapters->clear();
  if (text == nullptr) return true;
  while (*text != '\0') {
    Adapter adapter;
    if (!parseNumber(text, &adapter.number) || *text++ != ':' || !parseNumber(text, &adapter.localId)) return false;
    if (*text == '=') {
      ++text;
      for (;;) {
        uint32_t reached = 0;
        if (!parseNumber(text, &reached)) return false;
        adapter.reaches.push_back(reached);
        if (*text != ',') break;
        ++text;
      }
    }
    for (const Adapter& other : *adapters) {
      if (other.number == adapter.number) return false;
    }
    adapters->push_back(adapter);
    if (*text == ';') {
      ++text;
    } else if (*text != '\0') {
      return false;
    }
  }
  return true;
}

}  // namespace VornSisci
