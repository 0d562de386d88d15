#include "os/vorn_print_queue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

namespace {

using VornPlatform::LogKind;

constexpr uint64_t kSlots = VORN_PRINT_QUEUE_SLOTS;
constexpr long kIdleSleepNs = 2000000;  // the writer looks for new lines every 2 ms
constexpr int kWriterNice = 10;

// A bounded ring of many producers and one consumer: each slot's sequence tells whose turn it
// is (position: free for the producer of that position; position + 1: written, for the writer).
// Slots start on cache lines, so a short line touches as few of them as it can.
struct alignas(64) Slot {
  std::atomic<uint64_t> sequence;
  LogKind kind;
  char text[VORN_PRINT_QUEUE_LINE];
};

struct Queue {
  Slot slots[kSlots];
  alignas(64) std::atomic<uint64_t> tail;  // next position to reserve (producers)
  alignas(64) uint64_t head;               // next position to write (the writer alone)
  alignas(64) std::atomic<uint64_t> dropped;  // since the writer last reported
  std::atomic<uint64_t> droppedTotal;
  std::atomic<bool> active;
  // Prints that may have seen the queue active and not yet published their line: the stop
  // waits for them, so no line is left in the ring behind the writer's last pass.
  alignas(64) std::atomic<int> printing;
  std::atomic<bool> stop;
  std::atomic<bool> exited;
  pthread_t thread;
  bool started;
  bool abandoned;  // a writer that did not stop in time still owns the ring
};

Queue gQueue;

void writeLine(LogKind kind, const char* text) {
  switch (kind) {
    case LogKind::InfoNoEnter: logInfoNoEnter(text); break;
    case LogKind::Warning: logWarning(text); break;
    case LogKind::Error: logError(text); break;
    case LogKind::Info: logInfo(text); break;
  }
}

void formatLine(char* text, const char* prefix, const char* format, va_list args) {
  size_t used = 0;
  if (prefix != nullptr && prefix[0] != '\0') {
    const int n = std::snprintf(text, VORN_PRINT_QUEUE_LINE, "%s", prefix);
    used = n < 0 ? 0 : (n >= VORN_PRINT_QUEUE_LINE ? VORN_PRINT_QUEUE_LINE - 1 : static_cast<size_t>(n));
  }
  std::vsnprintf(text + used, VORN_PRINT_QUEUE_LINE - used, format, args);
}

// The slot of the next position, or null when the ring is full.
Slot* reserve(uint64_t* position) {
  uint64_t at = gQueue.tail.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = gQueue.slots[at % kSlots];
    const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
    const auto lead = static_cast<int64_t>(sequence - at);
    if (lead == 0) {
      if (gQueue.tail.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
        *position = at;
        return &slot;
      }
    } else if (lead < 0) {
      return nullptr;
    } else {
      at = gQueue.tail.load(std::memory_order_relaxed);
    }
  }
}

void publish(Slot* slot, uint64_t position) { slot->sequence.store(position + 1, std::memory_order_release); }

void countDrop() {
  gQueue.dropped.fetch_add(1, std::memory_order_relaxed);
  gQueue.droppedTotal.fetch_add(1, std::memory_order_relaxed);
}

// The writer's side: writes the oldest line if it is complete.
bool writeOldest() {
  Slot& slot = gQueue.slots[gQueue.head % kSlots];
  if (slot.sequence.load(std::memory_order_acquire) != gQueue.head + 1) return false;
  writeLine(slot.kind, slot.text);
  slot.sequence.store(gQueue.head + kSlots, std::memory_order_release);
  ++gQueue.head;
  return true;
}

void reportDrops() {
  const uint64_t dropped = gQueue.dropped.exchange(0, std::memory_order_relaxed);
  if (dropped == 0) return;
  char text[64];
  std::snprintf(text, sizeof text, "%d print lines dropped", static_cast<int>(dropped));
  logWarning(text);
}

void drain() {
  while (writeOldest()) {
  }
  reportDrops();
}

void* writerThread(void*) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);  // signals are for the threads that wait for them
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kWriterNice);
  const timespec idle = {0, kIdleSleepNs};
  while (!gQueue.stop.load(std::memory_order_acquire)) {
    drain();
    nanosleep(&idle, nullptr);
  }
  // A print that saw the queue active just before the stop publishes within moments.
  drain();
  nanosleep(&idle, nullptr);
  drain();
  gQueue.exited.store(true, std::memory_order_release);
  return nullptr;
}

}  // namespace

int VornPrintQueue_Start() {
  if (gQueue.started || gQueue.abandoned) return gQueue.started ? 0 : EBUSY;
  for (uint64_t i = 0; i < kSlots; ++i) gQueue.slots[i].sequence.store(i, std::memory_order_relaxed);
  gQueue.head = 0;
  gQueue.tail.store(0, std::memory_order_relaxed);
  gQueue.dropped.store(0, std::memory_order_relaxed);
  gQueue.stop.store(false, std::memory_order_relaxed);
  gQueue.exited.store(false, std::memory_order_relaxed);

  // The default policy whatever the starting thread runs with: the writer must never take the
  // step's CPU time.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attributes, SCHED_OTHER);
  sched_param parameters = {};
  parameters.sched_priority = 0;
  pthread_attr_setschedparam(&attributes, &parameters);
  const int error = pthread_create(&gQueue.thread, &attributes, writerThread, nullptr);
  pthread_attr_destroy(&attributes);
  if (error != 0) return error;
  gQueue.started = true;
  gQueue.active.store(true, std::memory_order_release);
  return 0;
}

void VornPrintQueue_Stop(int waitMs) {
  if (!gQueue.started) return;
  gQueue.active.store(false, std::memory_order_seq_cst);
  const timespec slice = {0, 1000000};
  int waited = 0;
  // Prints that saw the queue active finish queueing before the writer's last pass.
  for (; waited < waitMs && gQueue.printing.load(std::memory_order_seq_cst) != 0; ++waited) {
    nanosleep(&slice, nullptr);
  }
  gQueue.stop.store(true, std::memory_order_release);
  for (; waited < waitMs && !gQueue.exited.load(std::memory_order_acquire); ++waited) {
    nanosleep(&slice, nullptr);
  }
  gQueue.started = false;
  if (!gQueue.exited.load(std::memory_order_acquire)) {
    pthread_detach(gQueue.thread);
    gQueue.abandoned = true;
    return;
  }
  pthread_join(gQueue.thread, nullptr);
  drain();  // the writer has gone: this thread is the ring's only reader now
}

bool VornPrintQueue_Active() { return gQueue.active.load(std::memory_order_acquire); }

void VornPrintQueue_Format(LogKind kind, const char* prefix, const char* format, va_list args) {
  // Counted before `active` is read: either the stop sees this print, or this print sees the stop.
  gQueue.printing.fetch_add(1, std::memory_order_seq_cst);
  if (!gQueue.active.load(std::memory_order_seq_cst)) {
    gQueue.printing.fetch_sub(1, std::memory_order_release);
    char text[VORN_PRINT_QUEUE_LINE];
    formatLine(text, prefix, format, args);
    writeLine(kind, text);
    return;
  }
  uint64_t position = 0;
  Slot* slot = reserve(&position);
  if (slot == nullptr) {
    countDrop();
  } else {
    slot->kind = kind;
    formatLine(slot->text, prefix, format, args);
    publish(slot, position);
  }
  gQueue.printing.fetch_sub(1, std::memory_order_release);
}

namespace {
void formatted(LogKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void formatted(LogKind kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VornPrintQueue_Format(kind, nullptr, format, args);
  va_end(args);
}
}  // namespace

void VornPrintQueue_Text(LogKind kind, const char* text) { formatted(kind, "%s", text); }

uint64_t VornPrintQueue_DroppedTotal() { return gQueue.droppedTotal.load(std::memory_order_relaxed); }
