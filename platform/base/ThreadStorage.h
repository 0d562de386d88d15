// ThreadStorage: one pointer per thread under one key; every thread starts with null. The
// value is not owned: nothing is freed when a thread ends or the storage goes, unless a release
// function is given for the values of ending threads.
#pragma once

#include <pthread.h>

class ThreadStorage {
 public:
  ThreadStorage();
  // release(value) runs when a thread that holds a value ends.
  explicit ThreadStorage(void (*release)(void*));
  ~ThreadStorage();
  ThreadStorage(const ThreadStorage&) = delete;
  ThreadStorage& operator=(const ThreadStorage&) = delete;

  void* getValue() const;
  void setValue(void* value);

 private:
  pthread_key_t mKey;
  bool mValid;
};

namespace Posix {
using ThreadStorage = ::ThreadStorage;
}
