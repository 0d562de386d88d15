/*
 * Collects the log lines of the process in memory so that a test can search them. The constructor
 * registers a static sink with the object as its context, and the sink appends under the mutex
 * that the readers also take, so threads may log while a test reads.
 */
#include <cstdio>

#include "tests/support/test_support.h"

namespace VornTest {

LogCapture::LogCapture(bool alsoPrint) : mAlsoPrint(alsoPrint) { VornPlatform::setLogSink(&LogCapture::sink, this); }

LogCapture::~LogCapture() { VornPlatform::setLogSink(nullptr, nullptr); }

void LogCapture::sink(void* context, VornPlatform::LogKind kind, const char* text) {
  auto* self = static_cast<LogCapture*>(context);
  {
    std::lock_guard<std::mutex> lock(self->mMutex);
    self->mEntries.push_back({kind, text});
  }
  // Printed after the lock is released, so slow output does not hold up readers or other logging
  // threads.
  if (self->mAlsoPrint) VornPlatform::defaultLogSink(nullptr, kind, text);
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mEntries;
}

std::vector<std::string> LogCapture::texts() const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::vector<std::string> result;
  for (const auto& entry : mEntries) result.push_back(entry.text);
  return result;
}

// Takes no lock itself: count() locks the mutex, which is not recursive.
bool LogCapture::contains(const std::string& fragment) const { return count(fragment) > 0; }

size_t LogCapture::count(const std::string& fragment) const {
  std::lock_guard<std::mutex> lock(mMutex);
  size_t n = 0;
  for (const auto& entry : mEntries) {
    if (entry.text.find(fragment) != std::string::npos) ++n;
  }
  return n;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mMutex);
  mEntries.clear();
}

}  // namespace VornTest
