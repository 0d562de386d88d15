#include "platform/base/FileDelegate.h"

#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace {

// Holds the lock for one call.
class Held {
 public:
  explicit Held(Lock& lock) : mLock(lock) { (void)mLock.acquire(); }
  ~Held() { mLock.release(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  Lock& mLock;
};

}  // namespace

FileDelegate::FileDelegate(const String& path, unsigned int maxSize)
    : file(std::fopen(path.get(), "a")), fpath(path), fileMaxSize(maxSize), dateBuffer{} {}

FileDelegate::~FileDelegate() {
  if (file != nullptr) std::fclose(file);
}

String FileDelegate::rotatedName(const String& path) {
  std::string name = path.get();
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1 || dot == 0) {
    return String((name + ".old").c_str());
  }
  return String((name.substr(0, dot) + ".old" + name.substr(dot)).c_str());
}

void FileDelegate::rotateIfFull() {
  if (fileMaxSize == 0 || file == nullptr) return;
  std::fflush(file);  // the size counts what the stream still holds
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || info.st_size <= static_cast<off_t>(fileMaxSize)) return;
  std::fclose(file);
  String old = rotatedName(fpath);
  std::remove(old.get());
  std::rename(fpath.get(), old.get());
  file = std::fopen(fpath.get(), "a");
}

Status FileDelegate::write(int level, unsigned int category, const String& text) {
  (void)level;
  (void)category;
  Held held(_lock);
  rotateIfFull();
  if (file == nullptr) return STATUS_FAILURE;
  if (dateBuffer[0] != '\0') std::fputs(dateBuffer, file);
  std::fputs(text.get(), file);
  return STATUS_SUCCESS;
}

Status FileDelegate::date(int level, unsigned int category) {
  (void)level;
  (void)category;
  Held held(_lock);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  size_t length = std::strftime(dateBuffer, 65, "%Y-%m-%d %H:%M:%S", &local);
  dateBuffer[length] = ':';
  dateBuffer[length + 1] = '\0';
  return STATUS_SUCCESS;
}

Status FileDelegate::flush() {
  Held held(_lock);
  if (file != nullptr) std::fflush(file);
  return STATUS_SUCCESS;
}
