// Lock: a mutex with a short spin before it sleeps. It has no owner, so it may be released by
// another thread than the one that acquired it. acquire(timeout) waits at most timeout
// milliseconds (0 only tries, -1 waits without limit) and returns STATUS_SUCCESS or, on
// time-out, STATUS_FAILURE. Process-local: not for shared memory.
#pragma once

#include "platform/base/Status.h"

// Test seam: a program that defines this function (tests/support/lock_counter.cpp) learns of
// every acquire, on the acquiring thread, before the lock is tried; elsewhere it stays
// undefined and acquire pays one test of its address.
extern "C" void VornLock_AcquireCalled(const void* lock) __attribute__((weak));

class Lock {
 public:
  Lock() : mState(0) {}
  // A copy is a fresh, free lock: locks are never copied with the object that holds them.
  Lock(const Lock&) : mState(0) {}
  Lock& operator=(const Lock&) { return *this; }
  ~Lock() = default;

  Status acquire(long long timeoutMs = -1);
  void release();

 private:
  int mState;  // 0 free, 1 held, 2 held and someone may sleep on it
};

// Holds a lock for one scope, acquired without time limit.
class LockHolder {
 public:
  explicit LockHolder(Lock& lock) : mLock(lock) { (void)mLock.acquire(-1); }
  ~LockHolder() { mLock.release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  Lock& mLock;
};
