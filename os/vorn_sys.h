// The system calls of the real-time tower, in one place. Files, descriptors, sockets, children,
// signals, timers and shared memory are reached through here: an interrupted call is restarted
// here and nowhere else, every failure is -1 (MAP_FAILED for a mapping) with errno as the kernel
// set it, and a test can put its own function in place of any call (VornSys_SetCalls) to see how
// the code above takes a failure.
//
// The few callers whose answer to a signal is to stop or to shorten their work (the waits that
// look at the stop request, a receive that hands back what it has) call the current table
// directly through VornSys_Calls(), where nothing is restarted.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

// One entry per call, each with the system call's own contract; posix_fallocate here reports as
// the others do (-1 and errno).
struct VornSysCalls {
  // Files and descriptors.
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* data, size_t size);
  ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
  ssize_t (*pwrite)(int fd, const void* data, size_t size, off_t offset);
  off_t (*lseek)(int fd, off_t offset, int origin);
  int (*fsync)(int fd);
  int (*ftruncate)(int fd, off_t size);
  int (*posix_fallocate)(int fd, off_t offset, off_t size);
  int (*fstat)(int fd, struct stat* info);
  int (*stat)(const char* path, struct stat* info);
  int (*access)(const char* path, int mode);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
  int (*fcntl)(int fd, int command, int argument);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  int (*pipe2)(int ends[2], int flags);
  int (*dup2)(int fd, int target);
  // Sockets.
  int (*socket)(int domain, int type, int protocol);
  int (*setsockopt)(int fd, int level, int name, const void* value, socklen_t length);
  int (*bind)(int fd, const sockaddr* address, socklen_t length);
  int (*listen)(int fd, int backlog);
  int (*accept4)(int fd, sockaddr* peer, socklen_t* peerLength, int flags);
  int (*connect)(int fd, const sockaddr* address, socklen_t length);
  int (*getsockname)(int fd, sockaddr* address, socklen_t* length);
  ssize_t (*recv)(int fd, void* buffer, size_t size, int flags);
  ssize_t (*recvfrom)(int fd, void* buffer, size_t size, int flags, sockaddr* from, socklen_t* fromLength);
  ssize_t (*send)(int fd, const void* data, size_t size, int flags);
  ssize_t (*sendto)(int fd, const void* data, size_t size, int flags, const sockaddr* to, socklen_t toLength);
  int (*shutdown)(int fd, int how);
  // Waits, children, signals and timers.
  int (*ppoll)(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask);
  pid_t (*fork)();
  int (*execv)(const char* path, char* const argv[]);
  pid_t (*waitpid)(pid_t pid, int* status, int options);
  int (*kill)(pid_t pid, int signal);
  int (*sigaction)(int signal, const struct sigaction* action, struct sigaction* previous);
  int (*timer_create)(clockid_t clock, sigevent* event, timer_t* timer);
  int (*timer_settime)(timer_t timer, int flags, const itimerspec* value, itimerspec* previous);
  int (*timer_delete)(timer_t timer);
  int (*setrlimit)(int resource, const rlimit* limit);
  // Shared memory and mappings.
  int (*shm_open)(const char* name, int flags, mode_t mode);
  int (*shm_unlink)(const char* name);
  void* (*mmap)(void* address, size_t size, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, size_t size);
};

// The operating system's own calls.
const VornSysCalls* VornSys_SystemCalls();
// The calls in use: the system's unless a test replaced them. Async-signal-safe.
const VornSysCalls* VornSys_Calls();
// Puts a table in place of the calls in use (tests); null puts the system's back. The table must
// outlive its use.
void VornSys_SetCalls(const VornSysCalls* calls);

// Restarted when a signal interrupts them.
int VornSys_Open(const char* path, int flags, mode_t mode = 0);
ssize_t VornSys_Read(int fd, void* buffer, size_t size);
ssize_t VornSys_Write(int fd, const void* data, size_t size);
ssize_t VornSys_PRead(int fd, void* buffer, size_t size, off_t offset);
ssize_t VornSys_PWrite(int fd, const void* data, size_t size, off_t offset);
int VornSys_Fsync(int fd);
int VornSys_Ftruncate(int fd, off_t size);
int VornSys_Fallocate(int fd, off_t offset, off_t size);
ssize_t VornSys_Recv(int fd, void* buffer, size_t size, int flags);
ssize_t VornSys_SendTo(int fd, const void* data, size_t size, int flags, const sockaddr* to, socklen_t toLength);
// Async-signal-safe (the SIGCHLD handler reaps through it).
pid_t VornSys_WaitPid(pid_t pid, int* status, int options);
int VornSys_ShmOpen(const char* name, int flags, mode_t mode);

// Not restarted. Signals do not interrupt most of these; close must not be repeated (Linux frees
// the descriptor even when the close is interrupted, and a second close could end a descriptor
// that another thread has just been given); an interrupted connect goes on in the kernel, and its
// callers try again with a new socket.
int VornSys_Close(int fd);
off_t VornSys_Lseek(int fd, off_t offset, int origin);
int VornSys_Fstat(int fd, struct stat* info);
int VornSys_Stat(const char* path, struct stat* info);
int VornSys_Access(const char* path, int mode);
int VornSys_Unlink(const char* path);
int VornSys_Rename(const char* from, const char* to);
int VornSys_Fcntl(int fd, int command, int argument);
int VornSys_Ioctl(int fd, unsigned long request, void* argument);
int VornSys_Pipe2(int ends[2], int flags);
int VornSys_Dup2(int fd, int target);
int VornSys_Socket(int domain, int type, int protocol);
int VornSys_SetSockOpt(int fd, int level, int name, const void* value, socklen_t length);
int VornSys_Bind(int fd, const sockaddr* address, socklen_t length);
int VornSys_Listen(int fd, int backlog);
int VornSys_Accept4(int fd, sockaddr* peer, socklen_t* peerLength, int flags);
int VornSys_Connect(int fd, const sockaddr* address, socklen_t length);
int VornSys_GetSockName(int fd, sockaddr* address, socklen_t* length);
int VornSys_Shutdown(int fd, int how);
pid_t VornSys_Fork();
int VornSys_Execv(const char* path, char* const argv[]);
int VornSys_Kill(pid_t pid, int signal);
int VornSys_SigAction(int signal, const struct sigaction* action, struct sigaction* previous);
int VornSys_TimerCreate(clockid_t clock, sigevent* event, timer_t* timer);
int VornSys_TimerSetTime(timer_t timer, int flags, const itimerspec* value, itimerspec* previous);
int VornSys_TimerDelete(timer_t timer);
int VornSys_SetRLimit(int resource, const rlimit* limit);
int VornSys_ShmUnlink(const char* name);
void* VornSys_Mmap(void* address, size_t size, int protection, int flags, int fd, off_t offset);
// The whole object of fd from its start, readable and writable, shared with the other processes.
void* VornSys_MapShared(int fd, size_t size);
int VornSys_Munmap(void* address, size_t size);
