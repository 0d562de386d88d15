// The base library's locks besides Lock: Posix::Mutex, an ordinary mutex released by the thread
// that holds it, and SpinLock, a busy-waiting lock without owner for very short sections.
// acquire(timeout) takes milliseconds (0 only tries, -1 without limit) and returns
// STATUS_SUCCESS or, on time-out, STATUS_FAILURE.
#pragma once

#include <pthread.h>

#include "platform/base/Status.h"

namespace Posix {

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) : Mutex() {}
  Mutex& operator=(const Mutex&) { return *this; }

  Status acquire(long long timeoutMs = -1);
  void release();

 private:
  pthread_mutex_t mMutex;
};

}  // namespace Posix

class SpinLock {
 public:
  SpinLock() : mState(0) {}
  SpinLock(const SpinLock&) : mState(0) {}
  SpinLock& operator=(const SpinLock&) { return *this; }

  Status acquire(long long timeoutMs = -1);
  void release() { __atomic_store_n(&mState, 0, __ATOMIC_RELEASE); }

 private:
  int mState;
};
