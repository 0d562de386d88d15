/*
 * Routes log lines to a block's printMessage through a delegate bound to three log callbacks.
 * Registration first checks that the name is free or already a delegate's, then lists the
 * delegate, binds its callbacks and enables the name.
 */
#include "blocks/simulink/LogSimulink.h"

#include <string>

#include "blocks/simulink/Simulink.h"
#include "platform/base/Log.h"
#include "platform/base/LogRouting.h"

namespace {

constexpr int kEveryLevel = Log::PLAIN | Log::INFORMATION | Log::WARNING | Log::ERROR;
constexpr int kDelegateKind = 0;  // the routing's kind of a delegate target

}  // namespace

LogSimulink::LogSimulinkDelegate::LogSimulinkDelegate(const String& delegateName, Simulink* block)
    : name(delegateName), sim(block) {}

Status LogSimulink::LogSimulinkDelegate::date(int level, unsigned int) {
  if (sim == nullptr) return STATUS_SUCCESS;
  // The level is tested as bits, error first: 12 (8 and 4 together) prints only "Error: ". The
  // prefix is a printMessage of its own, not joined to the line's text.
  if ((level & Log::ERROR) != 0) {
    sim->printMessage("Error: ");
  } else if ((level & Log::WARNING) != 0) {
    sim->printMessage("Warning: ");
  }
  return STATUS_SUCCESS;
}

Status LogSimulink::LogSimulinkDelegate::write(int level, unsigned int, const String& text) {
  if (sim == nullptr || (level & kEveryLevel) == 0) return STATUS_SUCCESS;
  std::string line(text.get(), static_cast<size_t>(text.getCount()));
  // Erasing one character drops the '\r' and leaves '\n' at the same index, so the search resumes
  // one further on: "a\r\nb" is found at 1, becomes "a\nb", and the next search starts at 2.
  for (size_t at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n", at + 1)) line.erase(at, 1);
  sim->printMessage(line.c_str());
  return STATUS_SUCCESS;
}

Status LogSimulink::LogSimulinkDelegate::flush() { return STATUS_SUCCESS; }

Status LogSimulink::registerHandle(const String& name, Simulink* sim) {
  if (sim == nullptr || name.isEmpty()) return STATUS_FAILURE;
  // A log file of that name keeps it: the file must not be switched on for every line.
  const int kind = LogRouting::kindOf(name);
  if (kind != -1 && kind != kDelegateKind) return STATUS_FAILURE;
  Delegates& delegates = *LogSimulinkDelegates.get();
  // The list takes the delegate before the log learns of it, so the callbacks bound below point to
  // an object that is kept.
  delegates.pushBackItem(new LogSimulinkDelegate(name, sim));
  LogSimulinkDelegate* const added = delegates.getBackItem();
  // A name registered before is bound to the newest delegate only: no line is printed twice.
  const LogRouting::Registration registered =
      LogRouting::replace(added->name, kDelegateKind, Log::WriteDelegate(added, &LogSimulinkDelegate::write),
                          Log::DateDelegate(added, &LogSimulinkDelegate::date),
                          Log::FlushDelegate(added, &LogSimulinkDelegate::flush));
  if (registered != LogRouting::Registration::Added && registered != LogRouting::Registration::SameKindThere) {
    return STATUS_FAILURE;
  }
  Log::enable(added->name, "*", kEveryLevel);
  return STATUS_SUCCESS;
}
