// Two pinned threads for the handover benchmarks: the processors they run on, a guard that pins
// the calling thread, and the floor they are measured against, a raw ping-pong over two plain
// atomic flags between the same two processors.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace VornBench {

// The n-th processor the process may run on (the last one when there are fewer).
inline int allowedCpu(int n) {
  cpu_set_t set;
  CPU_ZERO(&set);
  pthread_getaffinity_np(pthread_self(), sizeof set, &set);
  int last = 0;
  for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    last = cpu;
    if (seen++ == n) return cpu;
  }
  return last;
}

// Pins the calling thread for the object's life.
class Pinned {
 public:
  explicit Pinned(int cpu) {
    pthread_getaffinity_np(pthread_self(), sizeof mSaved, &mSaved);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  }
  ~Pinned() { pthread_setaffinity_np(pthread_self(), sizeof mSaved, &mSaved); }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

 private:
  cpu_set_t mSaved;
};

// Nanoseconds per round trip of the raw two-flag ping-pong, over a short fixed count.
inline double rawRoundTripNs() {
  alignas(128) std::atomic<int> ping{0};
  alignas(128) std::atomic<int> pong{0};
  constexpr int kTrips = 1000000;
  std::thread partner([&] {
    Pinned pin(allowedCpu(1));
    for (int i = 0; i < kTrips; ++i) {
      while (ping.load(std::memory_order_acquire) == 0) {
      }
      ping.store(0, std::memory_order_relaxed);
      pong.store(1, std::memory_order_release);
    }
  });
  Pinned pin(allowedCpu(0));
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < kTrips; ++i) {
    ping.store(1, std::memory_order_release);
    while (pong.load(std::memory_order_acquire) == 0) {
    }
    pong.store(0, std::memory_order_relaxed);
  }
  const auto end = std::chrono::steady_clock::now();
  partner.join();
  return std::chrono::duration<double, std::nano>(end - begin).count() / kTrips;
}

}  // namespace VornBench
