// The system calls of the real-time tower, in one place. Files, descriptors, children and shared
// memory are reached through here: an interrupted call is restarted here and nowhere else, every
// failure is -1 (MAP_FAILED for a mapping) with errno as the kernel set it, and a test can put its
// own function in place of any call (VornSys_SetCalls) to see how the code above takes a failure.
//
// The few callers whose answer to a signal is to stop or to shorten their work (the waits that
// look at the stop request, a receive that hands back what it has) call the current table
// directly through VornSys_Calls(), where nothing is restarted.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// One entry per call, each with the system call's own contract; posix_fallocate here reports as
// the others do (-1 and errno).
struct VornSysCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  int (*fcntl)(int fd, int command, int argument);
  int (*fsync)(int fd);
  off_t (*lseek)(int fd, off_t offset, int origin);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  int (*pipe2)(int ends[2], int flags);
  int (*dup2)(int fd, int target);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* data, size_t size);
  ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
  ssize_t (*pwrite)(int fd, const void* data, size_t size, off_t offset);
  ssize_t (*recv)(int fd, void* buffer, size_t size, int flags);
  ssize_t (*recvfrom)(int fd, void* buffer, size_t size, int flags, sockaddr* from, socklen_t* fromLength);
  ssize_t (*sendto)(int fd, const void* data, size_t size, int flags, const sockaddr* to, socklen_t toLength);
  int (*shutdown)(int fd, int how);
  int (*ppoll)(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask);
  pid_t (*waitpid)(pid_t pid, int* status, int options);
  int (*shm_open)(const char* name, int flags, mode_t mode);
  int (*shm_unlink)(const char* name);
  int (*ftruncate)(int fd, off_t size);
  int (*posix_fallocate)(int fd, off_t offset, off_t size);
  int (*fstat)(int fd, struct stat* info);
  void* (*mmap)(void* address, size_t size, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, size_t size);
  int (*kill)(pid_t pid, int signal);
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
ssize_t VornSys_Recv(int fd, void* buffer, size_t size, int flags);
ssize_t VornSys_SendTo(int fd, const void* data, size_t size, int flags, const sockaddr* to, socklen_t toLength);
// Async-signal-safe (the SIGCHLD handler reaps through it).
pid_t VornSys_WaitPid(pid_t pid, int* status, int options);
int VornSys_ShmOpen(const char* name, int flags, mode_t mode);
int VornSys_Ftruncate(int fd, off_t size);
int VornSys_Fallocate(int fd, off_t offset, off_t size);
int VornSys_Fsync(int fd);

// Not restarted: signals do not interrupt these, and close must not be repeated (Linux frees the
// descriptor even when the close is interrupted; a second close could end a descriptor that
// another thread has just been given).
int VornSys_Close(int fd);
int VornSys_Fcntl(int fd, int command, int argument);
off_t VornSys_Lseek(int fd, off_t offset, int origin);
int VornSys_Unlink(const char* path);
int VornSys_Rename(const char* from, const char* to);
int VornSys_Ioctl(int fd, unsigned long request, void* argument);
int VornSys_Pipe2(int ends[2], int flags);
int VornSys_Dup2(int fd, int target);
int VornSys_Shutdown(int fd, int how);
int VornSys_ShmUnlink(const char* name);
int VornSys_Fstat(int fd, struct stat* info);
void* VornSys_Mmap(void* address, size_t size, int protection, int flags, int fd, off_t offset);
// The whole object of fd from its start, readable and writable, shared with the other processes.
void* VornSys_MapShared(int fd, size_t size);
int VornSys_Munmap(void* address, size_t size);
int VornSys_Kill(pid_t pid, int signal);
