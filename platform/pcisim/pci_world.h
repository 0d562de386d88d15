// The simulated machine behind the PCI helper device: one POSIX shared memory (named by
// VORN_SIM_WORLD) that every process of a test opens. It holds per fake host (VORN_SIM_HOST) its
// PCI boards with their configuration space, the helper module's state, interrupt attachments,
// and one DMA arena for all processes, so a physical address means the same bytes everywhere.
// Device models (the OHCI controllers) keep their state in the area reserved for them in each
// board and in the world.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace VornSim {

inline constexpr int kMaxHosts = 8;
inline constexpr int kMaxDevices = 8;  // per host
inline constexpr int kMaxAttach = 32;
inline constexpr int kMaxBlocks = 256;
inline constexpr int kMaxModules = 8;  // interrupt-handler modules inserted per host
inline constexpr uint32_t kPageSize = 4096;
inline constexpr uint32_t kArenaPhysBase = 0x20000000;
inline constexpr uint32_t kMaxArenaPages = 16384;     // 64 MiB
inline constexpr uint32_t kDefaultArenaPages = 4096;  // 16 MiB
inline constexpr uint32_t kKernelBlockBase = 0xC0000000;
inline constexpr uint32_t kKernelWindowBase = 0xE0000000;
inline constexpr size_t kDeviceModelBytes = 65536;
inline constexpr size_t kWorldModelBytes = 65536;

// A board as a test describes it.
struct DeviceSpec {
  uint16_t vendor = 0;
  uint16_t device = 0;
  int32_t slot = 0;
  uint8_t irqLine = 11;
  uint8_t revision = 0;
  uint32_t bars[6] = {};
};

struct SimDevice {
  uint16_t vendor;
  uint16_t device;
  int32_t slot;
  uint32_t handle;  // the helper's handle: (host + 1) << 8 | (device + 1)
  uint8_t config[256];
  alignas(64) uint8_t model[kDeviceModelBytes];
};

struct SimHost {
  char name[64];
  int32_t deviceCount;
  int32_t moduleLoaded;   // the helper module as "lsmod" sees it
  int32_t helperMissing;  // knob: opening the helper device fails (ENOENT)
  int32_t refuseAttach;   // knob: request 6 fails (EBUSY)
  int32_t attachesBusy;   // attaches refused because the board's interrupt was attached already
  char modules[kMaxModules][64];  // inserted interrupt-handler modules
  int32_t userId;                 // the effective user id the host's processes see (0: root)
  char procModules[1024];         // what "/proc/modules" lists
  SimDevice devices[kMaxDevices];
};

struct SimAttach {
  int32_t inUse;
  int32_t host;
  uint32_t id;
  uint32_t helperHandle;
  uint32_t handler;
  uint32_t argument;
  char name[256];
  int32_t masked;
  int32_t pendingWhileMasked;
  uint32_t raised;  // interrupts raised, for tests
  sem_t irq;
};

enum BlockKind : int32_t { kBlockFree = 0, kBlockDma = 1, kBlockShared = 2 };

struct SimBlock {
  int32_t kind;
  int32_t host;
  int32_t ownerPid;
  uint32_t physical;
  uint32_t size;
  uint32_t kernel;
  uint32_t argument;
};

struct WorldLayout {
  uint32_t magic;
  uint32_t version;
  uint32_t arenaPages;
  uint32_t arenaOffset;  // of the arena in the segment, page aligned
  uint64_t totalSize;
  pthread_mutex_t lock;  // process-shared, robust
  int32_t hostCount;
  uint32_t nextAttachId;
  uint32_t requestCount;  // helper requests answered, for tests
  SimHost hosts[kMaxHosts];
  SimAttach attach[kMaxAttach];
  SimBlock blocks[kMaxBlocks];
  uint8_t pageUsed[kMaxArenaPages];
  alignas(64) uint8_t model[kWorldModelBytes];
};

// The locks in the world's shared memory: process-shared and robust, so a process that dies
// holding one does not block the others.
void initSharedLock(pthread_mutex_t* lock);
void takeSharedLock(pthread_mutex_t* lock);

class World {
 public:
  // Creates (replacing an older one) or opens the world of that name; null with errno on failure.
  static std::unique_ptr<World> create(const std::string& name, uint32_t arenaPages = kDefaultArenaPages);
  static std::unique_ptr<World> open(const std::string& name);
  static void remove(const std::string& name);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const std::string& name() const { return mName; }
  int fd() const { return mFd; }
  WorldLayout* layout() const { return mLayout; }

  // Test set-up: host and board indices, or -1 when full.
  int addHost(const std::string& hostName);
  int addDevice(int host, const DeviceSpec& spec);
  int hostIndex(const std::string& hostName) const;
  SimHost* host(int index) const;
  SimDevice* deviceByHandle(int host, uint32_t handle) const;
  // The board of this host whose memory BAR covers physical, or null.
  SimDevice* deviceByBar(int host, uint32_t physical, int* deviceIndexOut = nullptr) const;

  // The arena's bytes at a physical address when [physical, physical + length) lies inside it.
  void* arenaAt(uint32_t physical, uint32_t length) const;
  // File offset of a physical address in the segment, -1 outside the arena.
  int64_t fileOffsetOf(uint32_t physical, uint32_t length) const;
  const SimBlock* blockByKernel(uint32_t kernel) const;

  // One helper request of a process on host; 0 or a negative errno.
  int request(int host, unsigned long code, void* argument);

  // The device models raise an attachment's interrupt (the kernel handler's wake-up).
  void raiseInterrupt(uint32_t attachId);
  // The attachment of a board, or null.
  SimAttach* attachOf(int host, uint32_t helperHandle) const;
  SimAttach* attachById(uint32_t id) const;

  class Guard {
   public:
    explicit Guard(const World& world);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    pthread_mutex_t* mLock;
  };

 private:
  // One request as its handler sees it: the caller's host, the request's number and its words.
  struct Call {
    int host;
    SimHost* owner;
    unsigned long code;
    uint32_t* words;
  };
  using Handler = int (World::*)(const Call& call);
  // The handlers of the request numbers (the table in request()), under the world's lock.
  int findBoard(const Call& call);
  int accessConfig(const Call& call);
  int readBar(const Call& call);
  int slotOf(const Call& call);
  int allocDma(const Call& call);
  int allocShared(const Call& call);
  int freeDma(const Call& call);
  int kernelWindow(const Call& call);
  int findSymbol(const Call& call);
  int attachBoard(const Call& call);
  int detachBoard(const Call& call);
  int maskInterrupt(const Call& call);

  World() = default;
  int allocateBlock(int host, int32_t kind, uint32_t size, uint32_t argument, SimBlock** out);
  int freeBlock(uint32_t physical, uint32_t size);
  int waitInterrupt(int host, int32_t id, int32_t timeoutMs);

  std::string mName;
  int mFd = -1;
  WorldLayout* mLayout = nullptr;
  size_t mSize = 0;
};

// The world of this process (VORN_SIM_WORLD) and its host (VORN_SIM_HOST; when unset, the host
// the process was placed on, else the first host); null when the variable is unset or the world
// cannot be opened.
World* processWorld();
int processHost();
// Places the process on the host of that name unless VORN_SIM_HOST names one: a subsystem runs
// on the host its node map gives it.
void placeProcess(const std::string& hostName);
// The name of this process's host; empty outside a simulated world.
std::string processHostName();
// Forgets the process's world, so the next use reads the variables again (tests).
void resetProcessWorld();

}  // namespace VornSim
