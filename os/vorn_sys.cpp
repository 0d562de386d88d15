/*
 * Sends each system call through a table of function pointers that can be swapped while the
 * program runs. A wrapper fetches the current table through calls(), makes the call and hands back
 * its result with errno untouched. Calls that are to survive a signal go through restarted(),
 * which repeats them while they fail with EINTR; the others are passed straight on. The one shared
 * state is the atomic pointer gCalls, which starts at the system's own table.
 */
#include "os/vorn_sys.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

// open, fcntl and ioctl are variadic, so their addresses do not fit the table's fixed signatures;
// these wrappers do. The int argument of systemFcntl rules out commands that need a pointer, such
// as the record locks.
int systemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int systemFcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int systemIoctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
int systemSetRLimit(int resource, const rlimit* limit) {
  // The C library declares the resource as an enum in C++, hence the cast from the table's int.
  return ::setrlimit(static_cast<__rlimit_resource_t>(resource), limit);
}
int systemShmOpen(const char* name, int flags, mode_t mode) { return ::shm_open(name, flags, mode); }

// The one call of the table that reports its error as its result.
int systemFallocate(int fd, off_t offset, off_t size) {
  // posix_fallocate returns the error number itself. Without this translation a returned EINTR, a
  // positive number, would look like success to restarted(). A full disk becomes -1 with errno
  // ENOSPC.
  const int error = ::posix_fallocate(fd, offset, size);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

// The entries must stay in the order the struct declares them, and one left out would be a null
// pointer that fails when called.
constexpr VornSysCalls kSystem = {
    .open = systemOpen,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .lseek = ::lseek,
    .fsync = ::fsync,
    .ftruncate = ::ftruncate,
    .posix_fallocate = systemFallocate,
    .fstat = ::fstat,
    .stat = ::stat,
    .access = ::access,
    .unlink = ::unlink,
    .rename = ::rename,
    .fcntl = systemFcntl,
    .ioctl = systemIoctl,
    .pipe2 = ::pipe2,
    .dup2 = ::dup2,
    .socket = ::socket,
    .setsockopt = ::setsockopt,
    .bind = ::bind,
    .listen = ::listen,
    .accept4 = ::accept4,
    .connect = ::connect,
    .getsockname = ::getsockname,
    .recv = ::recv,
    .recvfrom = ::recvfrom,
    .send = ::send,
    .sendto = ::sendto,
    .shutdown = ::shutdown,
    .ppoll = ::ppoll,
    .fork = ::fork,
    .execv = ::execv,
    .waitpid = ::waitpid,
    .kill = ::kill,
    .sigaction = ::sigaction,
    .timer_create = ::timer_create,
    .timer_settime = ::timer_settime,
    .timer_delete = ::timer_delete,
    .setrlimit = systemSetRLimit,
    .shm_open = systemShmOpen,
    .shm_unlink = ::shm_unlink,
    .mmap = ::mmap,
    .munmap = ::munmap,
};

// Never null: it starts at kSystem, and VornSys_SetCalls turns null into kSystem. The release
// store there pairs with the acquire load in calls(), so a thread that sees a new table also sees
// its entries.
std::atomic<const VornSysCalls*> gCalls{&kSystem};
static_assert(std::atomic<const VornSysCalls*>::is_always_lock_free, "read from the SIGCHLD handler");

const VornSysCalls& calls() { return *gCalls.load(std::memory_order_acquire); }

// The one place where an interrupted call is made again.
template <typename Call>
auto restarted(Call call) {
  // errno is read only after a negative result, since success leaves an old value in it. The
  // lambdas call calls() on each round, so a table swapped in between takes effect at the next
  // try. A pointer result such as mmap's does not fit this test.
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace

const VornSysCalls* VornSys_SystemCalls() { return &kSystem; }
const VornSysCalls* VornSys_Calls() { return &calls(); }
void VornSys_SetCalls(const VornSysCalls* table) {
  // The pointer is stored, not the contents, and nothing falls back to kSystem for a single entry,
  // so a replacement table needs each entry that will be called.
  gCalls.store(table != nullptr ? table : &kSystem, std::memory_order_release);
}

int VornSys_Open(const char* path, int flags, mode_t mode) {
  return restarted([&] { return calls().open(path, flags, mode); });
}

ssize_t VornSys_Read(int fd, void* buffer, size_t size) {
  // Only EINTR is repeated. A short count is returned as it is: 100 bytes for a request of 4096
  // gives 100, and 0 means end of file.
  return restarted([&] { return calls().read(fd, buffer, size); });
}

ssize_t VornSys_Write(int fd, const void* data, size_t size) {
  // A partial write is a success here, so the caller must write the rest itself.
  return restarted([&] { return calls().write(fd, data, size); });
}

ssize_t VornSys_PRead(int fd, void* buffer, size_t size, off_t offset) {
  // The offset is passed again on a restart and the descriptor's own position does not move.
  return restarted([&] { return calls().pread(fd, buffer, size, offset); });
}

ssize_t VornSys_PWrite(int fd, const void* data, size_t size, off_t offset) {
  return restarted([&] { return calls().pwrite(fd, data, size, offset); });
}

ssize_t VornSys_Recv(int fd, void* buffer, size_t size, int flags) {
  // With a receive time-out set on the socket, each restart begins that time-out anew.
  return restarted([&] { return calls().recv(fd, buffer, size, flags); });
}

ssize_t VornSys_SendTo(int fd, const void* data, size_t size, int flags, const sockaddr* to, socklen_t toLength) {
  return restarted([&] { return calls().sendto(fd, data, size, flags, to, toLength); });
}

pid_t VornSys_WaitPid(pid_t pid, int* status, int options) {
  // With WNOHANG, a 0 for no child ready yet counts as success and is returned without a retry.
  return restarted([&] { return calls().waitpid(pid, status, options); });
}

int VornSys_ShmOpen(const char* name, int flags, mode_t mode) {
  return restarted([&] { return calls().shm_open(name, flags, mode); });
}

int VornSys_Ftruncate(int fd, off_t size) {
  return restarted([&] { return calls().ftruncate(fd, size); });
}

int VornSys_Fallocate(int fd, off_t offset, off_t size) {
  // A restart asks for the whole range again; blocks already allocated stay as they are.
  return restarted([&] { return calls().posix_fallocate(fd, offset, size); });
}

int VornSys_Fsync(int fd) {
  return restarted([&] { return calls().fsync(fd); });
}

int VornSys_Close(int fd) { return calls().close(fd); }
off_t VornSys_Lseek(int fd, off_t offset, int origin) { return calls().lseek(fd, offset, origin); }
int VornSys_Fstat(int fd, struct stat* info) { return calls().fstat(fd, info); }
int VornSys_Stat(const char* path, struct stat* info) { return calls().stat(path, info); }
int VornSys_Access(const char* path, int mode) { return calls().access(path, mode); }
int VornSys_Unlink(const char* path) { return calls().unlink(path); }
int VornSys_Rename(const char* from, const char* to) { return calls().rename(from, to); }
int VornSys_Fcntl(int fd, int command, int argument) { return calls().fcntl(fd, command, argument); }
int VornSys_Ioctl(int fd, unsigned long request, void* argument) { return calls().ioctl(fd, request, argument); }
int VornSys_Pipe2(int ends[2], int flags) { return calls().pipe2(ends, flags); }
int VornSys_Dup2(int fd, int target) { return calls().dup2(fd, target); }
int VornSys_Socket(int domain, int type, int protocol) { return calls().socket(domain, type, protocol); }

int VornSys_SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) {
  return calls().setsockopt(fd, level, name, value, length);
}

int VornSys_Bind(int fd, const sockaddr* address, socklen_t length) { return calls().bind(fd, address, length); }
int VornSys_Listen(int fd, int backlog) { return calls().listen(fd, backlog); }

int VornSys_Accept4(int fd, sockaddr* peer, socklen_t* peerLength, int flags) {
  // peerLength goes both ways: the buffer's size on entry, the address's length on return. An
  // interrupted accept comes back as -1 with EINTR.
  return calls().accept4(fd, peer, peerLength, flags);
}

int VornSys_Connect(int fd, const sockaddr* address, socklen_t length) { return calls().connect(fd, address, length); }

int VornSys_GetSockName(int fd, sockaddr* address, socklen_t* length) {
  return calls().getsockname(fd, address, length);
}

int VornSys_Shutdown(int fd, int how) { return calls().shutdown(fd, how); }
// The child gets a copy of gCalls, so a replaced table stays in use there too.
pid_t VornSys_Fork() { return calls().fork(); }
// Returns only on failure; argv must end with a null pointer.
int VornSys_Execv(const char* path, char* const argv[]) { return calls().execv(path, argv); }
int VornSys_Kill(pid_t pid, int signal) { return calls().kill(pid, signal); }

int VornSys_SigAction(int signal, const struct sigaction* action, struct sigaction* previous) {
  return calls().sigaction(signal, action, previous);
}

int VornSys_TimerCreate(clockid_t clock, sigevent* event, timer_t* timer) {
  return calls().timer_create(clock, event, timer);
}

int VornSys_TimerSetTime(timer_t timer, int flags, const itimerspec* value, itimerspec* previous) {
  // A zero it_value in value disarms the timer.
  return calls().timer_settime(timer, flags, value, previous);
}

int VornSys_TimerDelete(timer_t timer) { return calls().timer_delete(timer); }
int VornSys_SetRLimit(int resource, const rlimit* limit) { return calls().setrlimit(resource, limit); }
int VornSys_ShmUnlink(const char* name) { return calls().shm_unlink(name); }

void* VornSys_Mmap(void* address, size_t size, int protection, int flags, int fd, off_t offset) {
  // Failure is MAP_FAILED, not null, so a null test would miss it.
  return calls().mmap(address, size, protection, flags, fd, offset);
}

void* VornSys_MapShared(int fd, size_t size) {
  // The object must already have its size, for example from VornSys_Ftruncate: touching pages
  // beyond its end raises SIGBUS. fd must be open for reading and writing, and may be closed
  // afterwards without ending the mapping.
  return VornSys_Mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
}

int VornSys_Munmap(void* address, size_t size) { return calls().munmap(address, size); }
