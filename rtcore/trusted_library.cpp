/*
 * Checks a library's path, ownership and write permissions. VornLibrary_HasParentStep looks only
 * at the text of a path, while VornLibrary_TrustedPath resolves it on disk and tests the real file
 * and then its folder.
 */
#include "rtcore/trusted_library.h"
#include "os/vorn_sys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Owned by root or by this process's user, and writable by nobody else.
bool trusted(const std::string& path, bool directory, std::string* reason) {
  struct stat info = {};
  if (VornSys_Stat(path.c_str(), &info) != 0) {
    *reason = path + ": " + std::strerror(errno);
    return false;
  }
  if (directory ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
    *reason = path + (directory ? " is not a folder" : " is not a regular file");
    return false;
  }
  if (info.st_uid != 0 && info.st_uid != geteuid()) {
    *reason = path + " belongs to user " + std::to_string(info.st_uid) + ", neither root nor this process's user";
    return false;
  }
  // Write access to the folder matters as much as to the file, since it allows the file to be
  // replaced.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *reason = path + " may be written by group or others";
    return false;
  }
  return true;
}

}  // namespace

bool VornLibrary_HasParentStep(const std::string& path) {
  for (size_t start = 0; start <= path.size();) {
    // The minimum turns "not found" into the end of the text, so the last part is compared too.
    // "a/../b" matches at its second part; "a..b" is a single part and does not.
    const size_t end = std::min(path.find('/', start), path.size());
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

bool VornLibrary_TrustedPath(const std::string& wanted, std::string* resolved, std::string* reason) {
  char real[PATH_MAX];
  if (realpath(wanted.c_str(), real) == nullptr) {
    *reason = wanted + ": " + std::strerror(errno);
    return false;
  }
  *resolved = real;
  const std::string directory = resolved->substr(0, resolved->rfind('/'));
  // A file directly under the root, such as "/x.so", leaves an empty folder name, so "/" is
  // checked instead.
  return trusted(*resolved, false, reason) && trusted(directory.empty() ? "/" : directory, true, reason);
}
