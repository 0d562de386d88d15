#include "platform/base/ThreadStorage.h"

#include <cstdio>

#include "platform/base/Check.h"

ThreadStorage::ThreadStorage() : ThreadStorage(nullptr) {}

ThreadStorage::ThreadStorage(void (*release)(void*)) : mKey(), mValid(pthread_key_create(&mKey, release) == 0) {
  // The process is out of thread keys (PTHREAD_KEYS_MAX): nothing can work without one.
  VORN_ASSERT(mValid, "Platform/ThreadStorage");
}

ThreadStorage::~ThreadStorage() {
  if (mValid) pthread_key_delete(mKey);
}

void* ThreadStorage::getValue() const { return pthread_getspecific(mKey); }

void ThreadStorage::setValue(void* value) { pthread_setspecific(mKey, value); }
