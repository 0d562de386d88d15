/*
 * Keeps a simulated PCI machine in a POSIX shared memory segment and answers the helper device's
 * requests against it. A creator lays out the segment and publishes it through its magic word;
 * other processes map the same bytes and so share its hosts, boards, blocks and attachments.
 * request() takes the world's lock, finds the calling host and picks a handler from a table;
 * handlers read their inputs from the caller's word array and write results back into it.
 * Interrupts pass from raiseInterrupt() to waitInterrupt() through a semaphore in the attachment.
 * The free functions at the end keep one lazily opened world and host index per process.
 */
#include "platform/pcisim/pci_world.h"

#include <fcntl.h>
#include <linux/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

namespace VornSim {

namespace {

constexpr uint32_t kMagic = 0x56534D57;  // "VSMW"
constexpr uint32_t kVersion = 1;

// The helper's requests as the device understands them: magic 'o', Linux direction and size.
constexpr unsigned long kFindBoard = _IOC(_IOC_READ | _IOC_WRITE, 'o', 1, 16);
constexpr unsigned long kReadConfig = _IOC(_IOC_READ, 'o', 2, 16);
constexpr unsigned long kWriteConfig = _IOC(_IOC_WRITE, 'o', 3, 16);
constexpr unsigned long kAllocDma = _IOC(_IOC_READ | _IOC_WRITE, 'o', 4, 12);
constexpr unsigned long kFreeDma = _IOC(_IOC_READ, 'o', 5, 8);
// The 272 bytes are 68 words: three inputs, a 256-byte name, then the returned id in word 67.
constexpr unsigned long kAttach = _IOC(_IOC_WRITE, 'o', 6, 272);
constexpr unsigned long kDetach = _IOC(_IOC_WRITE, 'o', 7, 4);
constexpr unsigned long kWaitIrq = _IOC(_IOC_WRITE, 'o', 8, 8);
constexpr unsigned long kMaskIrq = _IOC(_IOC_WRITE, 'o', 9, 4);
constexpr unsigned long kUnmaskIrq = _IOC(_IOC_WRITE, 'o', 10, 4);
// Two 256-byte names fill words 0 to 127, so the resulting address lands in word 128.
constexpr unsigned long kSymbol = _IOC(_IOC_READ | _IOC_WRITE, 'o', 11, 516);
constexpr unsigned long kKernelWindow = _IOC(_IOC_READ | _IOC_WRITE, 'o', 13, 12);
constexpr unsigned long kSlot = _IOC(_IOC_READ | _IOC_WRITE, 'o', 14, 8);
constexpr unsigned long kReadBar = _IOC(_IOC_READ | _IOC_WRITE, 'o', 16, 12);
constexpr unsigned long kAllocShared = _IOC(_IOC_READ | _IOC_WRITE, 'o', 18, 20);

// Rounds up to whole pages: 4096 bytes take one page, 4097 take two.
uint32_t pagesFor(uint32_t size) { return (size + kPageSize - 1) / kPageSize; }

// Stores the low bytes first whatever the machine's own byte order, and needs no alignment: 0x1234
// at width 2 becomes 34 12. Bits above the width are dropped.
void putLe(uint8_t* bytes, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getLe(const uint8_t* bytes, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return value;
}

std::string shmName(const std::string& name) { return name.empty() || name[0] != '/' ? "/" + name : name; }

std::unique_ptr<World> gProcessWorld;
int gProcessHost = 0;
// Set after a failed open too, so a null world is remembered and not retried until
// resetProcessWorld().
bool gProcessWorldTried = false;
std::string gPlacedHost;  // where the process was placed, when VORN_SIM_HOST does not say
// Guards the four above and is the last lock ever taken: the interrupt handler asks for the
// world with a card's lock, often the world's too, held.
std::mutex gProcessMutex;
// Serialises opening the world and placing the process, which read its hosts under its lock.
std::mutex gPlaceMutex;

}  // namespace

void initSharedLock(pthread_mutex_t* lock) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(lock, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

// EOWNERDEAD still means the lock was taken. It must be marked consistent before it is released,
// or the mutex becomes unusable for everyone. Data the dead owner had half written stays as it
// was.
void takeSharedLock(pthread_mutex_t* lock) {
  if (pthread_mutex_lock(lock) == EOWNERDEAD) pthread_mutex_consistent(lock);
}

// The lock is not recursive, so a method that builds a Guard, such as hostIndex() or
// raiseInterrupt(), must not be called by a thread that already holds one on the same world.
World::Guard::Guard(const World& world) : mLock(&world.mLayout->lock) { takeSharedLock(mLock); }

World::Guard::~Guard() { pthread_mutex_unlock(mLock); }

std::unique_ptr<World> World::create(const std::string& name, uint32_t arenaPages) {
  // pageUsed has kMaxArenaPages entries, so a larger arena would run past the page map.
  if (arenaPages == 0 || arenaPages > kMaxArenaPages) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string path = shmName(name);
  // Only the name goes away: processes that mapped the older world keep it. O_EXCL then makes the
  // open fail if another creator takes the name in between.
  shm_unlink(path.c_str());
  int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
  if (fd < 0) return nullptr;
  // Rounded up to a page, because a file offset given to mmap must be page aligned.
  const uint32_t arenaOffset = static_cast<uint32_t>((sizeof(WorldLayout) + kPageSize - 1) / kPageSize * kPageSize);
  const uint64_t total = arenaOffset + static_cast<uint64_t>(arenaPages) * kPageSize;
  // Growing the new file fills it with zeros. The empty tables depend on that: zero means a free
  // block, an unused attachment, a free page and no hosts.
  if (ftruncate(fd, static_cast<off_t>(total)) != 0) {
    // The clean-up calls may overwrite errno, which callers read for the reason of the failure.
    int saved = errno;
    close(fd);
    shm_unlink(path.c_str());
    errno = saved;
    return nullptr;
  }
  void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    int saved = errno;
    close(fd);
    shm_unlink(path.c_str());
    errno = saved;
    return nullptr;
  }
  auto* layout = static_cast<WorldLayout*>(map);
  initSharedLock(&layout->lock);
  layout->arenaPages = arenaPages;
  layout->arenaOffset = arenaOffset;
  layout->totalSize = total;
  layout->nextAttachId = 1;
  layout->version = kVersion;
  // Must stay the last store to the layout: the release pairs with the acquire load in open(), so
  // a process that sees the magic also sees the initialised lock and sizes.
  __atomic_store_n(&layout->magic, kMagic, __ATOMIC_RELEASE);
  std::unique_ptr<World> world(new World());
  world->mName = name;
  world->mFd = fd;
  world->mLayout = layout;
  world->mSize = total;
  return world;
}

std::unique_ptr<World> World::open(const std::string& name) {
  int fd = shm_open(shmName(name).c_str(), O_RDWR, 0);
  if (fd < 0) return nullptr;
  struct stat status {};
  // A segment can exist before its creator has sized it. Touching a mapping past the end of the
  // file would raise SIGBUS, so a short file is turned away with EAGAIN.
  if (fstat(fd, &status) != 0 || static_cast<size_t>(status.st_size) < sizeof(WorldLayout)) {
    close(fd);
    errno = EAGAIN;
    return nullptr;
  }
  const size_t size = static_cast<size_t>(status.st_size);
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    int saved = errno;
    close(fd);
    errno = saved;
    return nullptr;
  }
  auto* layout = static_cast<WorldLayout*>(map);
  // A creator that has not yet published the magic gives EPROTO here, the same as a foreign or
  // differently versioned segment.
  if (__atomic_load_n(&layout->magic, __ATOMIC_ACQUIRE) != kMagic || layout->version != kVersion) {
    munmap(map, size);
    close(fd);
    errno = EPROTO;
    return nullptr;
  }
  std::unique_ptr<World> world(new World());
  world->mName = name;
  world->mFd = fd;
  world->mLayout = layout;
  world->mSize = size;
  return world;
}

void World::remove(const std::string& name) { shm_unlink(shmName(name).c_str()); }

// Drops this process's mapping and descriptor only; the segment and its name live on until
// remove() or a new create().
World::~World() {
  if (mLayout != nullptr) munmap(mLayout, mSize);
  if (mFd >= 0) close(mFd);
}

int World::addHost(const std::string& hostName) {
  Guard guard(*this);
  // A name may have at most 63 characters, so that the zeroed 64-byte field keeps its terminator.
  if (mLayout->hostCount >= kMaxHosts || hostName.size() >= sizeof(SimHost::name)) return -1;
  int index = mLayout->hostCount++;
  SimHost& host = mLayout->hosts[index];
  std::memset(&host, 0, sizeof host);
  std::memcpy(host.name, hostName.c_str(), hostName.size());
  return index;
}

int World::addDevice(int hostIndex, const DeviceSpec& spec) {
  Guard guard(*this);
  // The lock is already held, so the index is checked against a host count that cannot change
  // meanwhile.
  SimHost* owner = hostIndex >= 0 && hostIndex < mLayout->hostCount ? &mLayout->hosts[hostIndex] : nullptr;
  if (owner == nullptr || owner->deviceCount >= kMaxDevices) return -1;
  int index = owner->deviceCount++;
  SimDevice& device = owner->devices[index];
  std::memset(&device, 0, sizeof device);
  device.vendor = spec.vendor;
  device.device = spec.device;
  device.slot = spec.slot;
  // The host is part of the handle, so boards of different hosts differ: host 1, board 2 gives
  // 0x203. Counting from one keeps zero from being a valid handle.
  device.handle = static_cast<uint32_t>((hostIndex + 1) << 8 | (index + 1));
  // The configuration space repeats the identity at the standard PCI offsets, because
  // accessConfig() and readBar() answer from these bytes and not from the fields above.
  putLe(device.config + 0x00, spec.vendor, 2);
  putLe(device.config + 0x02, spec.device, 2);
  device.config[0x08] = spec.revision;
  for (int bar = 0; bar < 6; ++bar) putLe(device.config + 0x10 + 4 * bar, spec.bars[bar], 4);
  device.config[0x3C] = spec.irqLine;
  device.config[0x3D] = 1;
  return index;
}

int World::hostIndex(const std::string& hostName) const {
  Guard guard(*this);
  for (int i = 0; i < mLayout->hostCount; ++i) {
    if (hostName == mLayout->hosts[i].name) return i;
  }
  return -1;
}

// Takes no lock, which lets request() call it with the lock held. The pointer leads into the
// shared segment and lasts only as long as this World.
SimHost* World::host(int index) const {
  return index >= 0 && index < mLayout->hostCount ? &mLayout->hosts[index] : nullptr;
}

SimDevice* World::deviceByHandle(int hostIndex, uint32_t handle) const {
  SimHost* owner = host(hostIndex);
  if (owner == nullptr) return nullptr;
  for (int i = 0; i < owner->deviceCount; ++i) {
    if (owner->devices[i].handle == handle) return &owner->devices[i];
  }
  return nullptr;
}

SimDevice* World::deviceByBar(int hostIndex, uint32_t physical, int* deviceIndexOut) const {
  SimHost* owner = host(hostIndex);
  if (owner == nullptr) return nullptr;
  for (int i = 0; i < owner->deviceCount; ++i) {
    uint32_t bar = getLe(owner->devices[i].config + 0x10, 4);
    // Only the first BAR is looked at, with a window of one page. Bit 0 marks an I/O BAR, which is
    // skipped, and the low four bits are flags. For 0xE1000008 the address 0xE1000FFF matches and
    // 0xE1001000 does not. Checking >= first keeps the subtraction from wrapping.
    if ((bar & 1) == 0 && (bar & ~0xFu) != 0 && physical >= (bar & ~0xFu) && physical - (bar & ~0xFu) < kPageSize) {
      if (deviceIndexOut != nullptr) *deviceIndexOut = i;
      return &owner->devices[i];
    }
  }
  return nullptr;
}

int64_t World::fileOffsetOf(uint32_t physical, uint32_t length) const {
  const uint64_t arenaBytes = static_cast<uint64_t>(mLayout->arenaPages) * kPageSize;
  if (physical < kArenaPhysBase) return -1;
  const uint64_t offset = physical - kArenaPhysBase;
  // Comparing the length with what remains avoids an overflowing sum. In a two-page arena, offset
  // 4096 with length 4096 fits and 4097 is refused.
  if (offset > arenaBytes || length > arenaBytes - offset) return -1;
  return static_cast<int64_t>(mLayout->arenaOffset + offset);
}

void* World::arenaAt(uint32_t physical, uint32_t length) const {
  int64_t fileOffset = fileOffsetOf(physical, length);
  if (fileOffset < 0) return nullptr;
  // The pointer holds in this process only, as others may map the segment elsewhere; what
  // processes can exchange is the physical address.
  return reinterpret_cast<uint8_t*>(mLayout) + fileOffset;
}

const SimBlock* World::blockByKernel(uint32_t kernel) const {
  for (const SimBlock& block : mLayout->blocks) {
    // Matches the bytes that were asked for, not the unused tail of the last page.
    if (block.kind != kBlockFree && kernel >= block.kernel && kernel - block.kernel < block.size) return &block;
  }
  return nullptr;
}

// Changes the shared tables, so the caller must hold the world's lock. The slot is found before
// the pages are searched, and both are marked only once a run fits, so a failure leaves nothing
// behind.
int World::allocateBlock(int hostIndex, int32_t kind, uint32_t size, uint32_t argument, SimBlock** out) {
  if (size == 0) return -EINVAL;
  const uint32_t pages = pagesFor(size);
  SimBlock* slot = nullptr;
  for (SimBlock& block : mLayout->blocks) {
    if (block.kind == kBlockFree) {
      slot = &block;
      break;
    }
  }
  if (slot == nullptr) return -ENOMEM;
  // First fit, so a freed range is handed out again.
  uint32_t run = 0;
  for (uint32_t page = 0; page < mLayout->arenaPages; ++page) {
    // Counts free pages in a row and starts over at a used one. For two pages and a map of 1 0 0
    // the run reaches 2 at page 2, so first is 1, the physical address 0x20001000 and the kernel
    // address 0xC0001000.
    run = mLayout->pageUsed[page] != 0 ? 0 : run + 1;
    if (run == pages) {
      const uint32_t first = page + 1 - pages;
      std::memset(mLayout->pageUsed + first, 1, pages);
      slot->kind = kind;
      slot->host = hostIndex;
      slot->ownerPid = static_cast<int32_t>(getpid());
      slot->physical = kArenaPhysBase + first * kPageSize;
      // The size is kept in bytes, not rounded, because freeBlock() demands the same number back.
      slot->size = size;
      slot->kernel = kKernelBlockBase + first * kPageSize;
      slot->argument = argument;
      void* bytes = arenaAt(slot->physical, pages * kPageSize);
      // Pages are reused, so without this a new block would show the bytes of the previous one.
      if (bytes != nullptr) std::memset(bytes, 0, static_cast<size_t>(pages) * kPageSize);
      *out = slot;
      return 0;
    }
  }
  return -ENOMEM;
}

// The address must be the start of a block and the size the one it was allocated with; part of a
// block cannot be freed. Blocks of both kinds are accepted.
int World::freeBlock(uint32_t physical, uint32_t size) {
  for (SimBlock& block : mLayout->blocks) {
    if (block.kind == kBlockFree || block.physical != physical) continue;
    if (block.size != size) return -EINVAL;
    const uint32_t first = (physical - kArenaPhysBase) / kPageSize;
    std::memset(mLayout->pageUsed + first, 0, pagesFor(size));
    // Zeroing sets the kind to kBlockFree, which returns the slot to allocateBlock().
    std::memset(&block, 0, sizeof block);
    return 0;
  }
  return -EINVAL;
}

SimAttach* World::attachOf(int hostIndex, uint32_t helperHandle) const {
  for (SimAttach& attach : mLayout->attach) {
    if (attach.inUse != 0 && attach.host == hostIndex && attach.helperHandle == helperHandle) return &attach;
  }
  return nullptr;
}

SimAttach* World::attachById(uint32_t id) const {
  for (SimAttach& attach : mLayout->attach) {
    if (attach.inUse != 0 && attach.id == id) return &attach;
  }
  return nullptr;
}

// Takes the world's lock itself. The raised count grows even when the interrupt is masked or
// merged with an earlier one.
void World::raiseInterrupt(uint32_t attachId) {
  Guard guard(*this);
  SimAttach* attach = attachById(attachId);
  if (attach == nullptr) return;
  ++attach->raised;
  if (attach->masked != 0) {
    attach->pendingWhileMasked = 1;
    return;
  }
  int value = 0;
  sem_getvalue(&attach->irq, &value);
  // Posts only at zero, so interrupts that nobody has waited for yet merge: three raises before a
  // wait wake it once. The lock keeps two raisers from both seeing zero.
  if (value == 0) sem_post(&attach->irq);
}

int World::waitInterrupt(int hostIndex, int32_t id, int32_t timeoutMs) {
  sem_t* semaphore = nullptr;
  {
    Guard guard(*this);
    SimAttach* attach = attachById(static_cast<uint32_t>(id));
    if (attach == nullptr || attach->host != hostIndex) return -EINVAL;
    semaphore = &attach->irq;
  }
  // A zero or negative timeout polls once and does not block.
  if (timeoutMs <= 0) return sem_trywait(semaphore) == 0 ? 0 : -ETIMEDOUT;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  // The nanoseconds must stay below one second or the wait is refused. For 1500 ms from 10.7 s the
  // sums are 11 s and 1.2e9 ns, carried over to 12.2 s.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline) != 0) {
    // A signal restarts the wait with the same absolute deadline, so interruptions do not lengthen
    // the timeout.
    if (errno != EINTR) return -ETIMEDOUT;
  }
  return 0;
}

// Words 0 and 1 select vendor and device, and word 2 counts among the matching boards only: 1 asks
// for the second match. Word 3 returns the handle and stays 0 when there is none.
int World::findBoard(const Call& call) {
  uint32_t* words = call.words;
  words[3] = 0;
  uint32_t seen = 0;
  for (int i = 0; i < call.owner->deviceCount; ++i) {
    const SimDevice& device = call.owner->devices[i];
    if (device.vendor != words[0] || device.device != words[1]) continue;
    if (seen++ == words[2]) {
      words[3] = device.handle;
      return 0;
    }
  }
  return -ENODEV;
}

int World::accessConfig(const Call& call) {
  uint32_t* words = call.words;
  SimDevice* device = deviceByHandle(call.host, words[0]);
  const uint32_t offset = words[1], width = words[2];
  if (device == nullptr) return -ENODEV;
  // The offset is bounded before the sum is formed, as a huge offset plus the width could wrap to
  // a small number. Unaligned access is allowed: offset 254 with width 2 passes, 255 with width 2
  // does not.
  if ((width != 1 && width != 2 && width != 4) || offset > 255 || offset + width > 256) return -EINVAL;
  if (call.code == kReadConfig) {
    words[3] = getLe(device->config + offset, static_cast<int>(width));
  } else if (offset >= 4) {  // identifiers are read-only
    putLe(device->config + offset, words[3], static_cast<int>(width));
  }
  return 0;
}

int World::readBar(const Call& call) {
  uint32_t* words = call.words;
  SimDevice* device = deviceByHandle(call.host, words[0]);
  if (device == nullptr) return -ENODEV;
  if (words[1] > 5) return -EINVAL;
  // Read from the configuration space, so a BAR changed through kWriteConfig shows up here.
  words[2] = getLe(device->config + 0x10 + 4 * words[1], 4);
  return 0;
}

int World::slotOf(const Call& call) {
  SimDevice* device = deviceByHandle(call.host, call.words[0]);
  if (device == nullptr) return -ENODEV;
  call.words[1] = static_cast<uint32_t>(device->slot);
  return 0;
}

int World::allocDma(const Call& call) {
  SimBlock* block = nullptr;
  const int result = allocateBlock(call.host, kBlockDma, call.words[0], 0, &block);
  if (result != 0) return result;
  call.words[1] = block->physical;
  call.words[2] = block->kernel;
  return 0;
}

// Word 0 is stored with the block as its argument, and the size comes in word 2.
int World::allocShared(const Call& call) {
  uint32_t* words = call.words;
  SimBlock* block = nullptr;
  const int result = allocateBlock(call.host, kBlockShared, words[2], words[0], &block);
  if (result != 0) return result;
  words[1] = block->physical;  // the mapping offset of the helper device
  words[3] = block->physical;
  words[4] = block->kernel;
  return 0;
}

// The request carries the size first and the address second, the reverse of freeBlock().
int World::freeDma(const Call& call) { return freeBlock(call.words[1], call.words[0]); }

int World::kernelWindow(const Call& call) {
  if (call.words[1] == 0) return -EINVAL;
  // Keeps the low 28 bits and moves them into the window: 0xFE001000 becomes 0xEE001000. Addresses
  // that differ only in the top four bits give the same result.
  call.words[2] = kKernelWindowBase + (call.words[0] & 0x0FFFFFFFu);
  return 0;
}

// A symbol of an inserted module: its address is a hash of the name inside the module area.
int World::findSymbol(const Call& call) {
  auto* bytes = reinterpret_cast<char*>(call.words);
  const char* symbol = bytes;
  const char* module = bytes + 256;
  // Both names come from the caller's buffer, so each must end within its 256 bytes before strcmp
  // and the hash loop may run over it.
  if (memchr(symbol, 0, 256) == nullptr || memchr(module, 0, 256) == nullptr || symbol[0] == '\0') return -EINVAL;
  for (const auto& inserted : call.owner->modules) {
    // Unused module entries are empty strings and would match an empty name, hence the second
    // test.
    if (std::strcmp(inserted, module) == 0 && module[0] != '\0') {
      // This is 32-bit FNV-1a, so a name gets the same address in every process. The mask below
      // keeps results 16-byte aligned between 0xF8000000 and 0xF8FFFFF0; whether the module really
      // has such a symbol is not checked.
      uint32_t hash = 2166136261u;
      for (const char* c = symbol; *c != '\0'; ++c) hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
      call.words[128] = 0xF8000000u | (hash & 0x00FFFFF0u);
      return 0;
    }
  }
  return -ENOENT;
}

int World::attachBoard(const Call& call) {
  uint32_t* words = call.words;
  if (call.owner->refuseAttach != 0) return -EBUSY;
  SimDevice* device = deviceByHandle(call.host, words[0]);
  auto* name = reinterpret_cast<char*>(words + 3);
  if (device == nullptr || words[1] == 0 || memchr(name, 0, 256) == nullptr) return -EINVAL;
  // A board has at most one attachment; detachBoard() must release it before the next attach
  // succeeds.
  if (attachOf(call.host, words[0]) != nullptr) {
    ++call.owner->attachesBusy;  // a second opener of the board
    return -EBUSY;
  }
  for (SimAttach& attach : mLayout->attach) {
    if (attach.inUse != 0) continue;
    std::memset(&attach, 0, sizeof attach);
    attach.inUse = 1;
    attach.host = call.host;
    // Ids come from a running counter and not from the slot, so the id of a detached board does
    // not match the slot's next user.
    attach.id = mLayout->nextAttachId++;
    attach.helperHandle = words[0];
    attach.handler = words[1];
    attach.argument = words[2];
    std::memcpy(attach.name, name, sizeof attach.name);
    // The second argument makes the semaphore usable across processes, as raiser and waiter may be
    // different ones.
    sem_init(&attach.irq, 1, 0);
    words[67] = attach.id;
    return 0;
  }
  return -ENOSPC;
}

int World::detachBoard(const Call& call) {
  SimAttach* attach = attachById(call.words[0]);
  // An id is unique in the whole world, so the host is compared to keep one host from detaching
  // another's board.
  if (attach == nullptr || attach->host != call.host) return -EINVAL;
  sem_destroy(&attach->irq);
  std::memset(attach, 0, sizeof *attach);
  return 0;
}

// An interrupt that came while masked is delivered at the unmask.
int World::maskInterrupt(const Call& call) {
  SimAttach* attach = attachById(call.words[0]);
  if (attach == nullptr || attach->host != call.host) return -EINVAL;
  // Masking holds back later interrupts only; one already posted to the semaphore still wakes a
  // waiter.
  attach->masked = call.code == kMaskIrq ? 1 : 0;
  if (call.code == kUnmaskIrq && attach->pendingWhileMasked != 0) {
    // The flag holds one interrupt however many came while masked, so an unmask posts at most
    // once.
    attach->pendingWhileMasked = 0;
    sem_post(&attach->irq);
  }
  return 0;
}

int World::request(int hostIndex, unsigned long code, void* argument) {
  if (argument == nullptr) return -EFAULT;
  auto* words = static_cast<uint32_t*>(argument);
  // The interrupt wait blocks, so it holds the world's lock only to find its semaphore.
  if (code == kWaitIrq) {
    return waitInterrupt(hostIndex, static_cast<int32_t>(words[0]), static_cast<int32_t>(words[1]));
  }
  static constexpr struct {
    unsigned long code;
    Handler handler;
  } kHandlers[] = {
      {kFindBoard, &World::findBoard},       {kReadConfig, &World::accessConfig},  {kWriteConfig, &World::accessConfig},
      {kReadBar, &World::readBar},           {kSlot, &World::slotOf},              {kAllocDma, &World::allocDma},
      {kAllocShared, &World::allocShared},   {kFreeDma, &World::freeDma},          {kKernelWindow, &World::kernelWindow},
      {kSymbol, &World::findSymbol},         {kAttach, &World::attachBoard},       {kDetach, &World::detachBoard},
      {kMaskIrq, &World::maskInterrupt},     {kUnmaskIrq, &World::maskInterrupt},
  };
  // Held until the handler returns. Handlers therefore use the lookups that take no lock; building
  // a second Guard in one would deadlock.
  Guard guard(*this);
  // Refused requests count as well, but interrupt waits, which left above, do not.
  ++mLayout->requestCount;
  SimHost* owner = host(hostIndex);
  if (owner == nullptr) return -ENODEV;
  for (const auto& entry : kHandlers) {
    if (entry.code == code) return (this->*entry.handler)(Call{hostIndex, owner, code, words});
  }
  return -EINVAL;  // an unknown number, direction or size
}

// Opens the world on first use and then returns the stored result. gProcessMutex is released
// during the opening because hostIndex() takes the world's lock, which must come before
// gProcessMutex.
World* processWorld() {
  {
    std::lock_guard<std::mutex> lock(gProcessMutex);
    if (gProcessWorldTried) return gProcessWorld.get();
  }
  std::lock_guard<std::mutex> placing(gPlaceMutex);
  std::string placed;
  {
    std::lock_guard<std::mutex> lock(gProcessMutex);
    // Another thread may have finished the opening while this one waited for gPlaceMutex.
    if (gProcessWorldTried) return gProcessWorld.get();
    placed = gPlacedHost;
  }
  std::unique_ptr<World> world;
  int host = 0;
  const char* name = std::getenv("VORN_SIM_WORLD");
  if (name != nullptr && name[0] != '\0') {
    world = World::open(name);
    const char* hostName = std::getenv("VORN_SIM_HOST");
    if (hostName == nullptr && !placed.empty()) hostName = placed.c_str();
    // An unknown host name gives -1, for which request() answers ENODEV; with no name at all the
    // index stays 0.
    if (world && hostName != nullptr) host = world->hostIndex(hostName);
  }
  std::lock_guard<std::mutex> lock(gProcessMutex);
  gProcessWorld = std::move(world);
  gProcessHost = host;
  gProcessWorldTried = true;
  return gProcessWorld.get();
}

int processHost() {
  // Opening the world is what settles the host index, so it has to come first.
  processWorld();
  std::lock_guard<std::mutex> lock(gProcessMutex);
  return gProcessHost;
}

void placeProcess(const std::string& hostName) {
  std::lock_guard<std::mutex> placing(gPlaceMutex);
  World* world = nullptr;
  {
    std::lock_guard<std::mutex> lock(gProcessMutex);
    // Recorded even when no world is open yet, as processWorld() reads it when it opens one.
    gPlacedHost = hostName;
    world = gProcessWorld.get();
  }
  if (world == nullptr || std::getenv("VORN_SIM_HOST") != nullptr) return;
  const int host = world->hostIndex(hostName);  // the world stays: a reset waits for gPlaceMutex
  std::lock_guard<std::mutex> lock(gProcessMutex);
  gProcessHost = host;
}

std::string processHostName() {
  World* world = processWorld();
  const SimHost* host = world != nullptr ? world->host(processHost()) : nullptr;
  return host != nullptr ? std::string(host->name, strnlen(host->name, sizeof host->name)) : std::string();
}

// Unmaps the world, so pointers obtained earlier from processWorld() or into its layout must no
// longer be used.
void resetProcessWorld() {
  std::lock_guard<std::mutex> placing(gPlaceMutex);
  std::lock_guard<std::mutex> lock(gProcessMutex);
  gPlacedHost.clear();
  gProcessWorld.reset();
  gProcessWorldTried = false;
  gProcessHost = 0;
}

}  // namespace VornSim
