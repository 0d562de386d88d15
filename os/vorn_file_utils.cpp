/*
 * Reports free disk space, splits paths, strips carriage returns and Ctrl-Z bytes from a file, and
 * reads a processor frequency from a text file. The functions work independently, except that
 * GetCpuSpeedHz passes its fixed path to GetCpuSpeedHzFrom. State kept between calls is limited to
 * the two static buffers in vn_splitpath.
 */
#include "os/vorn_file_utils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libgen.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utime.h>

int VornUtils_Int_GetCurrentFreeDiskSpace(const char* path) {
  if (path == nullptr) return -22;
  struct statvfs info;
  if (statvfs(path, &info) != 0) return -errno;
  // The product is taken in double so that large block counts cannot wrap; the cast then
  // truncates, so 1.9 MB free gives 1.
  double megabytes = static_cast<double>(info.f_bavail) * static_cast<double>(info.f_bsize) / 1048576.0;
  return static_cast<int>(megabytes);
}

void vn_splitpath(const char* path, char* folder, char* name, char* extension) {
  static char pathBuffer[4096];
  static char baseBuffer[256];
  if (name != nullptr) name[0] = '\0';
  if (extension != nullptr) extension[0] = '\0';
  if (path == nullptr) {
    if (folder != nullptr) folder[0] = '\0';
    return;
  }
  if (folder != nullptr) {
    std::snprintf(pathBuffer, sizeof pathBuffer, "%s", path);
    std::sprintf(folder, "%s/", dirname(pathBuffer));
  }
  // dirname may have cut the buffer in place, so the path is copied afresh before basename, which
  // may modify it too.
  std::snprintf(pathBuffer, sizeof pathBuffer, "%s", path);
  std::snprintf(baseBuffer, sizeof baseBuffer, "%s", basename(pathBuffer));
  char* start = baseBuffer;
  while (*start == '.') ++start;
  // For "/a/.x.tar.gz" the search starts at "x.tar.gz": name "x", extension ".tar.gz", folder
  // "/a/". A final lone dot, as in "x.", leaves the extension empty.
  char* dot = std::strchr(start, '.');
  if (dot != nullptr) {
    *dot = '\0';
    if (extension != nullptr && dot[1] != '\0') std::sprintf(extension, ".%s", dot + 1);
  }
  if (name != nullptr) std::strcpy(name, start);
}

int VornDos2Unix(const char* path) {
  if (path == nullptr) return 1;
  char folder[4096];
  std::snprintf(folder, sizeof folder, "%s", path);
  char copyPath[4200];
  // The copy is made in the file's own folder because rename cannot cross file systems.
  std::snprintf(copyPath, sizeof copyPath, "%s/XXXXXX", dirname(folder));
  int copyFd = mkstemp(copyPath);
  if (copyFd < 0) return 1;
  FILE* source = std::fopen(path, "rb");
  FILE* copy = source != nullptr ? fdopen(copyFd, "wb") : nullptr;
  if (source == nullptr || copy == nullptr) {
    if (source != nullptr) std::fclose(source);
    close(copyFd);
    unlink(copyPath);
    return 1;
  }
  fchmod(copyFd, 0644);
  bool failed = false;
  for (int c = std::fgetc(source); c != EOF; c = std::fgetc(source)) {
    if (c == 13 || c == 26) continue;
    if (std::fputc(c, copy) == EOF) {
      failed = true;
      break;
    }
  }
  // fgetc returns EOF for a read error as well as at the end, so a truncated copy is caught here.
  if (std::ferror(source)) failed = true;
  std::fclose(source);
  // Closing flushes the last buffered bytes, so it can still fail, and it must come before utime
  // or that write would change the restored time.
  if (std::fclose(copy) != 0) failed = true;
  struct stat sourceInfo;
  if (!failed && stat(path, &sourceInfo) == 0) {
    utimbuf times = {sourceInfo.st_atime, sourceInfo.st_mtime};
    if (utime(copyPath, &times) != 0) failed = true;
    chmod(copyPath, sourceInfo.st_mode & 07777);
  } else {
    failed = true;
  }
  if (failed) {
    unlink(copyPath);
    return 1;
  }
  unlink(path);
  if (std::rename(copyPath, path) != 0) {
    std::fprintf(stderr, "Dos2Unix: Problems renaming '%s' to '%s'.\n", copyPath, path);
    std::fprintf(stderr, "          However, file '%s' remains.\n", copyPath);
    std::fprintf(stderr, "          '%s'\n", std::strerror(errno));
  }
  return 0;
}

void GetCpuSpeedHzFrom(const char* cpuinfoPath, uint32_t* out) {
  if (out == nullptr) return;
  *out = 0;
  FILE* file = std::fopen(cpuinfoPath, "r");
  if (file == nullptr) return;
  char line[128];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, "cpu MHz", 7) != 0) continue;
    const char* colon = std::strchr(line, ':');
    if (colon == nullptr) continue;
    // Skips the colon and the blank after it: "cpu MHz : 2400.000" gives 2400.0, hence 2400000000
    // Hz.
    double megahertz = std::atof(colon + 2);
    double hertz = megahertz * 1000000.0;
    // A processor beyond 4294.967295 MHz does not fit the 32-bit result: keep the lowest value
    // that still says "fast" rather than a wrapped one. Rounded, since the
    // decimal text rarely has an exact binary value.
    *out = hertz >= 4294967295.0 ? 0xffffffffu : static_cast<uint32_t>(std::llround(hertz));
    break;
  }
  std::fclose(file);
}

void GetCpuSpeedHz(uint32_t* out) { GetCpuSpeedHzFrom("/proc/cpuinfo", out); }
