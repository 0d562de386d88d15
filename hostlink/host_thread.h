// Threads of the host link (receive and send): round-robin at the given priority with a small
// stack. When the kernel refuses the real-time policy the thread runs on the default policy
// and one warning is printed.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <pthread.h>

#include "hostlink/target_comm.h"

inline constexpr int VORN_HOST_THREAD_STACK = 0x8000;

// 0 and the thread (joinable), or the errno of the failed creation.
int VornHostLink_StartThread(pthread_t* thread, void* (*routine)(void*), void* argument, int priority);

// Starts the thread of a host link interface (a record with stopRequest, threadExited,
// threadStarted and thread): 0, or the errno of the failed creation, which leaves the thread
// marked as ended.
template <typename Interface>
int VornHostLink_StartInterfaceThread(Interface* owner, void* (*routine)(void*), void* argument, int priority) {
  owner->stopRequest.store(0);
  owner->threadExited.store(0);
  pthread_t thread;
  int error = VornHostLink_StartThread(&thread, routine, argument, priority);
  if (error != 0) {
    owner->threadExited.store(1);
    return error;
  }
  owner->thread = static_cast<uint64_t>(thread);
  owner->threadStarted = 1;
  return 0;
}

// Waits, in real time whatever clock is installed, at most `seconds` for a thread to flag its
// end, then joins it: the flag.
int VornHostLink_AwaitThread(const std::atomic<uint8_t>& exited, uint64_t thread, int seconds);

// A new host link interface record (one with a link member) that has joined the link state:
// 0 and the record; 12 when it cannot be allocated, 5 when the link state cannot be joined
// (nothing is kept). The caller logs the failure in its own words.
template <typename Interface>
int VornHostLink_NewInterface(Interface** made) {
  auto* record = new (std::nothrow) Interface{};
  if (record == nullptr) return 12;
  record->link = TargetComm_Init();
  if (record->link == nullptr) {
    delete record;
    return 5;
  }
  *made = record;
  return 0;
}
