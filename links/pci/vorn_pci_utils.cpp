// The small utilities of the PCI access module: detached threads, hexadecimal texts and the
// raw terminal mode.
#include <pthread.h>
#include <sched.h>
#include <termios.h>

#include <cstdio>
#include <cstring>

#include "links/pci/vorn_pci.h"
#include "platform/base/PlatformLog.h"

namespace {

int startDetached(VnThreadStart start, void* argument, pthread_t* threadOut) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return -1;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  int error = pthread_create(threadOut, &attributes, start, argument);
  pthread_attr_destroy(&attributes);
  return error == 0 ? 0 : -1;
}

}  // namespace

int vn_begin_thread(VnThreadStart start, void* argument) {
  pthread_t thread;
  return startDetached(start, argument, &thread);
}

int vn_begin_thread2(VnThreadStart start, void*, void* argument, int priority) {
  pthread_t thread;
  if (startDetached(start, argument, &thread) != 0) return 1;
  if (priority == -1) return 0;
  int policy;
  sched_param parameters{};
  if (pthread_getschedparam(thread, &policy, &parameters) != 0) return 0;
  if (priority == -2) {
    parameters.sched_priority = sched_get_priority_max(SCHED_FIFO);
    int error = pthread_setschedparam(thread, SCHED_FIFO, &parameters);
    if (error != 0) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "vn_begin_thread2: real-time policy %d with priority %d refused (%s); the thread runs with the "
                    "default policy.",
                    SCHED_FIFO, parameters.sched_priority, std::strerror(error));
      logWarning(text);
    }
    return 0;
  }
  parameters.sched_priority = priority;
  pthread_setschedparam(thread, policy, &parameters);
  return 0;
}

uint32_t atoh(const char* text) {
  unsigned int value = 0;
  if (text == nullptr || std::sscanf(text, "%x", &value) != 1) return 0;
  return value;
}

uint32_t ascii_to_hexa(const char* text) {
  if (text == nullptr) return 0;
  const char* digits = std::strchr(text, 'x');
  if (digits == nullptr) digits = std::strchr(text, 'X');
  return atoh(digits != nullptr ? digits + 1 : text);
}

namespace {

constexpr tcflag_t kRawLocalFlags = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL;

}  // namespace

int term_raw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return -1;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  settings.c_lflag &= ~kRawLocalFlags;
  settings.c_oflag &= ~OPOST;
  return tcsetattr(fd, TCSADRAIN, &settings);
}

int term_unraw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return -1;
  settings.c_lflag |= kRawLocalFlags;
  settings.c_oflag |= OPOST;
  return tcsetattr(fd, TCSADRAIN, &settings);
}
