/*
 * Lets an access to a registered range survive SIGBUS by swapping zero pages under it. add claims
 * a slot in a static table, fills it and publishes it through its begin address; onBusError
 * searches the same table for the faulting address, and wasCut reports afterwards what it did. The
 * begin field doubles as the slot's state: free, claimed or live. The handler may interrupt a
 * thread inside add or remove, so the table relies on lock-free atomics where a mutex could
 * deadlock.
 */
#include "platform/base/MappingGuard.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>

namespace {

constexpr uintptr_t kFree = 0;
constexpr uintptr_t kClaimed = 1;  // taken, not yet filled in

struct Guard {
  std::atomic<uintptr_t> begin{kFree};
  std::atomic<size_t> size{0};
  std::atomic<bool> cut{false};
};

Guard gGuards[MappingGuard::CAPACITY];
struct sigaction gPrevious;
std::once_flag gInstalled;

static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handler reads the table: its atomics must be lock-free");

// Only async-signal-safe work: lock-free loads and stores, mmap, sigaction.
void onBusError(int number, siginfo_t* info, void* context) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Guard& guard : gGuards) {
    const uintptr_t begin = guard.begin.load(std::memory_order_acquire);
    if (begin == kFree || begin == kClaimed) continue;
    const size_t size = guard.size.load(std::memory_order_relaxed);
    // Subtracting after the lower-bound test cannot wrap, and no begin + size is formed that could
    // overflow. With begin 0x1000 and size 0x2000, 0x2fff matches and 0x3000 does not.
    if (address < begin || address - begin >= size) continue;
    // MAP_FIXED swaps the pages in place, so pointers into the mapping stay valid, but what the
    // shared object still held is no longer visible through them.
    void* const zeros = mmap(reinterpret_cast<void*>(begin), size, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) break;
    guard.cut.store(true, std::memory_order_release);
    return;  // the access runs again, on the zero pages
  }
  if ((gPrevious.sa_flags & SA_SIGINFO) != 0 && gPrevious.sa_sigaction != nullptr) {
    gPrevious.sa_sigaction(number, info, context);
    return;
  }
  if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN && gPrevious.sa_handler != nullptr) {
    gPrevious.sa_handler(number);
    return;
  }
  // Not ours: the previous action, which for the default one ends the process at the fault.
  sigaction(SIGBUS, &gPrevious, nullptr);
}

void install() {
  struct sigaction action {};
  action.sa_sigaction = &onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &gPrevious);
}

}  // namespace

int MappingGuard::add(void* begin, size_t size) {
  if (begin == nullptr || size == 0) return -1;
  std::call_once(gInstalled, install);
  for (int i = 0; i < CAPACITY; ++i) {
    Guard& guard = gGuards[i];
    uintptr_t expected = kFree;
    // The load skips taken slots cheaply; the exchange decides between threads racing for one free
    // slot, and the loser tries the next.
    if (guard.begin.load(std::memory_order_relaxed) != kFree ||
        !guard.begin.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) {
      continue;
    }
    // Filled in before the handler can see the slot by its begin.
    guard.size.store(size, std::memory_order_relaxed);
    guard.cut.store(false, std::memory_order_relaxed);
    // Pairs with the handler's acquire load: whoever sees this address also sees its size and the
    // cleared mark.
    guard.begin.store(reinterpret_cast<uintptr_t>(begin), std::memory_order_release);
    return i;
  }
  return -1;
}

void MappingGuard::remove(int slot) {
  if (slot < 0 || slot >= CAPACITY) return;
  // The cut mark is left as it is until add reuses the slot.
  gGuards[slot].begin.store(kFree, std::memory_order_release);
}

bool MappingGuard::wasCut(int slot) {
  if (slot < 0 || slot >= CAPACITY) return false;
  return gGuards[slot].cut.load(std::memory_order_acquire);
}
