// A mount in the test process's own mount namespace (root: tests/support/test_main.cpp makes
// it), undone when the object goes: a small tmpfs to play a full disk or a full /dev/shm, or a
// folder made read-only.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/test_support.h"

namespace VornTest {

class ScopedMount {
 public:
  // A tmpfs of size ("16m", "64k") on where.
  static ScopedMount tmpfs(const std::string& where, const std::string& size) {
    const std::string options = "size=" + size + ",mode=1777";
    return ScopedMount(where, mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0);
  }
  // The folder where, bound onto itself read-only: even root cannot write into it.
  static ScopedMount readOnly(const std::string& where) {
    const bool bound = mount(where.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) == 0;
    const bool made = bound && mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    if (bound && !made) umount2(where.c_str(), MNT_DETACH);
    return ScopedMount(where, made);
  }
  // Mounts are the test's own only in a namespace of its own.
  static bool possible() { return hasPrivateShm(); }

  ScopedMount(ScopedMount&& other) noexcept : mWhere(other.mWhere), mMounted(other.mMounted), mError(other.mError) {
    other.mMounted = false;
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  ScopedMount& operator=(ScopedMount&&) = delete;
  ~ScopedMount() {
    if (mMounted) umount2(mWhere.c_str(), MNT_DETACH);
  }

  bool ok() const { return mMounted; }
  std::string error() const { return std::strerror(mError); }

 private:
  ScopedMount(const std::string& where, bool mounted) : mWhere(where), mMounted(mounted), mError(mounted ? 0 : errno) {}

  std::string mWhere;
  bool mMounted;
  int mError;
};

}  // namespace VornTest
