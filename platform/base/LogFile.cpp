#include "platform/base/LogFile.h"

#include "platform/base/DateTime.h"
#include "platform/base/LogRouting.h"

namespace {

// The routing's kind of the file targets.
constexpr int kFileTarget = 1;

const char* kindOf(int level) {
  if (level >= Log::ERROR) return "ERROR   ";
  if (level >= Log::WARNING) return "WARNING ";
  if (level >= Log::INFORMATION) return "INFO    ";
  return "DEBUG   ";
}

}  // namespace

Status LogFile::registerFile(const String& name, int mode) {
  if (mode != File::Mode::OVERWRITE && mode != File::Mode::APPEND) return STATUS_FAILURE;
  // Registered already: opened again, an OVERWRITE would empty what it holds.
  const int there = LogRouting::kindOf(name);
  if (there >= 0) return there == kFileTarget ? STATUS_SUCCESS : STATUS_FAILURE;
  // Opened before it is registered, so the routing never hands a line to a file not open. The
  // file is never deleted once registered: lines are routed until the very end of the process.
  LogFile* const file = new LogFile();
  if (file->mFile.open(Path(name), mode) != STATUS_SUCCESS) {
    delete file;
    return STATUS_FAILURE;
  }
  const LogRouting::Registration added =
      LogRouting::add(name, kFileTarget, Log::WriteDelegate(file, &LogFile::write), Log::DateDelegate(file, &LogFile::date),
                      Log::FlushDelegate(file, &LogFile::flush));
  if (added == LogRouting::Registration::Added) return STATUS_SUCCESS;
  // Another thread registered the name meanwhile.
  delete file;
  return added == LogRouting::Registration::SameKindThere ? STATUS_SUCCESS : STATUS_FAILURE;
}

Status LogFile::date(int level, unsigned int seconds) {
  DateTime(seconds).toString(mLine);
  mLine.append(' ');
  mLine.append(kindOf(level));
  return STATUS_SUCCESS;
}

Status LogFile::write(int, unsigned int, const String& text) {
  mLine.append(text);
  if (!mLine.endsWith('\n')) mLine.append('\n');
  return STATUS_SUCCESS;
}

Status LogFile::flush() {
  // One write for the whole line, so that lines of processes sharing the file stay whole.
  const Status written = mFile.write(mLine.get(), mLine.getCount());
  mLine.clear();
  return written;
}
