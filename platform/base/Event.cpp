#include "platform/base/Event.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/base/MappingGuard.h"
#include "platform/base/vorn_clock.h"

// The wait of one waitForFirst call: the events it registered with wake it here.
class MultiplePosixEvents {
 public:
  std::mutex mutex;
  std::condition_variable condition;
  bool fired = false;

  void wake() {
    std::lock_guard<std::mutex> lock(mutex);
    fired = true;
    condition.notify_one();
  }
};

namespace {

// Timed waits end on the process's monotonic clock (vorn_clock.h). On the system clock one wait
// covers the time left; a test's clock runs at its own pace, so under it a wait looks again after
// a short slice of real time.
constexpr uint64_t kForeignClockSliceNs = 2000000;

uint64_t deadlineAfter(long long milliseconds) {
  const uint64_t now = VornClock_NowNs();
  const uint64_t span = milliseconds <= 0 ? 0u : static_cast<uint64_t>(milliseconds) * 1000000u;
  return span > UINT64_MAX - now ? UINT64_MAX : now + span;
}

// The real time to wait next for the deadline; zero once it has passed.
std::chrono::nanoseconds nextWait(uint64_t deadline) {
  const uint64_t now = VornClock_NowNs();
  if (now >= deadline) return std::chrono::nanoseconds(0);
  uint64_t left = deadline - now;
  if (!VornClock_IsSystem() && left > kForeignClockSliceNs) left = kForeignClockSliceNs;
  // Far deadlines wait in steps of a day: the count of nanoseconds stays well inside its type.
  constexpr uint64_t kLongestNs = 86400ull * 1000000000ull;
  return std::chrono::nanoseconds(static_cast<long long>(left < kLongestNs ? left : kLongestNs));
}

}  // namespace

Event::Event(bool autoReset, bool signalled) : mAutoReset(autoReset), mSignalled(signalled) {}

Event::~Event() = default;

void Event::setSignal() {
  std::lock_guard<std::mutex> lock(mMutex);
  mSignalled = true;
  mCondition.notify_all();
  for (const MultiplePosixEventsInfo* info = mWaiters.getBegin(); info != mWaiters.getEnd(); ++info) {
    info->waiter->wake();
  }
}

void Event::clearSignal() {
  std::lock_guard<std::mutex> lock(mMutex);
  mSignalled = false;
}

bool Event::isSignalled() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mSignalled;
}

bool Event::takeIfSignalled() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (!mSignalled) return false;
  if (mAutoReset) mSignalled = false;
  return true;
}

Status Event::waitForSignal(long long milliseconds) {
  std::unique_lock<std::mutex> lock(mMutex);
  if (milliseconds < 0) {
    mCondition.wait(lock, [this] { return mSignalled; });
  } else {
    const uint64_t deadline = deadlineAfter(milliseconds);
    while (!mSignalled) {
      const std::chrono::nanoseconds wait = nextWait(deadline);
      if (wait.count() == 0) return STATUS_FAILURE;
      mCondition.wait_for(lock, wait);
    }
  }
  if (mAutoReset) mSignalled = false;
  return STATUS_SUCCESS;
}

Integer Event::waitForFirst(const List<Event*>& events, long long milliseconds) {
  return waitForFirst(events.getBegin(), events.getCount(), milliseconds);
}

Integer Event::waitForFirst(Event* const* events, int count, long long milliseconds) {
  if (events == nullptr || count <= 0) return -1;
  MultiplePosixEvents waiter;
  // Registered before the first look, so that no signal given after the look is missed.
  for (int i = 0; i < count; ++i) {
    std::lock_guard<std::mutex> lock(events[i]->mMutex);
    events[i]->mWaiters.pushBackItem(MultiplePosixEventsInfo{&waiter, i});
  }
  const uint64_t deadline = deadlineAfter(milliseconds);
  Integer result = -1;
  for (;;) {
    for (int i = 0; i < count && result < 0; ++i) {
      if (events[i]->takeIfSignalled()) result = i;
    }
    if (result >= 0) break;
    std::unique_lock<std::mutex> lock(waiter.mutex);
    if (milliseconds < 0) {
      waiter.condition.wait(lock, [&waiter] { return waiter.fired; });
    } else {
      bool timedOut = false;
      while (!waiter.fired && !timedOut) {
        const std::chrono::nanoseconds wait = nextWait(deadline);
        if (wait.count() == 0) {
          timedOut = true;
        } else {
          waiter.condition.wait_for(lock, wait);
        }
      }
      if (timedOut) break;
    }
    waiter.fired = false;
  }
  for (int i = 0; i < count; ++i) {
    std::lock_guard<std::mutex> lock(events[i]->mMutex);
    for (MultiplePosixEventsInfo* info = events[i]->mWaiters.getBegin(); info != events[i]->mWaiters.getEnd();) {
      if (info->waiter == &waiter) {
        info = events[i]->mWaiters.lessItems(info, 1);
      } else {
        ++info;
      }
    }
  }
  return result;
}

// ---- NamedEventPosix ----------------------------------------------------------------------------

namespace {

long sharedFutex(int* word, int operation, int value, const timespec* timeout) {
  return syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

}  // namespace

namespace {

// One system name per event name: '/' and other characters a name may not hold become '_'.
String eventSystemName(const String& name) {
  String system("/vorn_event_");
  for (int i = 0; i < name.getCount() && system.getCount() < 240; ++i) {
    const char c = name[i];
    system.append(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '_');
  }
  return system;
}

}  // namespace

Status NamedEventPosix::remove(const String& name) {
  return shm_unlink(eventSystemName(name).get()) == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
}

NamedEventPosix::NamedEventPosix(const String& name, bool create) : mWord(nullptr), mSystemName(), mCreator(false) {
  const String system = eventSystemName(name);
  std::memcpy(mSystemName, system.get(), static_cast<MemSize>(system.getCount()) + 1);
  const int fd = shm_open(mSystemName, O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0660);
  if (fd < 0) return;
  struct stat status;
  // The word's page reserved (a full /dev/shm fails here, not at the first access), and guarded
  // against a peer that cuts the object short.
  if ((create && (ftruncate(fd, sizeof(int)) != 0 || posix_fallocate(fd, 0, sizeof(int)) != 0)) ||
      fstat(fd, &status) != 0 || status.st_size < static_cast<off_t>(sizeof(int))) {
    ::close(fd);
    return;
  }
  void* memory = mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (memory == MAP_FAILED) return;
  mWord = static_cast<int*>(memory);
  mGuard = MappingGuard::add(memory, sizeof(int));
  mCreator = create;
}

NamedEventPosix::~NamedEventPosix() {
  MappingGuard::remove(mGuard);
  if (mWord != nullptr) munmap(mWord, sizeof(int));
  if (mCreator) shm_unlink(mSystemName);
}

void NamedEventPosix::setSignal() {
  if (mWord == nullptr) return;
  if (__atomic_exchange_n(mWord, 1, __ATOMIC_RELEASE) == 0) sharedFutex(mWord, FUTEX_WAKE, 1, nullptr);
}

void NamedEventPosix::clearSignal() {
  if (mWord != nullptr) __atomic_store_n(mWord, 0, __ATOMIC_RELEASE);
}

Status NamedEventPosix::waitForSignal(long long milliseconds) {
  if (mWord == nullptr) return STATUS_FAILURE;
  const uint64_t deadline = deadlineAfter(milliseconds);
  for (;;) {
    int expected = 1;
    if (__atomic_compare_exchange_n(mWord, &expected, 0, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
      return STATUS_SUCCESS;
    }
    if (milliseconds == 0) return STATUS_FAILURE;
    timespec remaining;
    const timespec* wait = nullptr;
    if (milliseconds > 0) {
      const long long left = nextWait(deadline).count();
      if (left == 0) return STATUS_FAILURE;
      remaining.tv_sec = static_cast<time_t>(left / 1000000000LL);
      remaining.tv_nsec = static_cast<long>(left % 1000000000LL);
      wait = &remaining;
    }
    sharedFutex(mWord, FUTEX_WAIT, 0, wait);  // returns at once when the word is no longer 0
  }
}
