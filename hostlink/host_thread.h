// Threads of the host link (receive and send): round-robin at the given priority with a small
// stack. When the kernel refuses the real-time policy the thread runs on the default policy
// and one warning is printed.
#pragma once

#include <pthread.h>

inline constexpr int VORN_HOST_THREAD_STACK = 0x8000;

// 0 and the thread (joinable), or the errno of the failed creation.
int VornHostLink_StartThread(pthread_t* thread, void* (*routine)(void*), void* argument, int priority);
