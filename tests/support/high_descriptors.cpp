/*
 * Fills the free descriptor numbers from 3 to the floor with copies of one /dev/null descriptor;
 * destruction closes them and restores the old limit.
 */
#include "tests/support/high_descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace VornTest {

HighDescriptors::HighDescriptors(int floor) {
  rlimit limit = {};
  getrlimit(RLIMIT_NOFILE, &limit);
  mSaved = limit;
  // A floor of 1000 asks for 1512, which leaves numbers above the floor to open.
  const rlim_t wanted = static_cast<rlim_t>(floor) + 512;
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    if (limit.rlim_max < wanted) limit.rlim_max = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  }
  const int filler = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (filler < 0) return;
  for (int fd = 3; fd <= floor; ++fd) {
    // An open number is skipped, since dup2 would close it first.
    if (fcntl(fd, F_GETFD) != -1) continue;
    if (dup2(filler, fd) == fd) mTaken.push_back(fd);
  }
  if (filler > floor) {
    close(filler);
  } else {
    mTaken.push_back(filler);
  }
  mReady = true;
}

HighDescriptors::~HighDescriptors() {
  for (int fd : mTaken) close(fd);
  setrlimit(RLIMIT_NOFILE, &mSaved);
}

}  // namespace VornTest
