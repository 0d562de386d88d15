#include "platform/base/LogRouting.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/DateTime.h"
#include "platform/base/Log.h"

namespace {

constexpr int kAllLevels = Log::PLAIN | Log::INFORMATION | Log::WARNING | Log::ERROR;

struct NamedSource {
  String source;
  int levels;
};

struct Target {
  String name;
  int kind = 0;
  Log::WriteDelegate write;
  Log::DateDelegate date;
  Log::FlushDelegate flush;
  int everySource = 0;  // the levels of "*", which every source not named below has
  std::vector<NamedSource> named;

  int levelsFor(const char* source) const {
    if (source != nullptr && source[0] != '\0') {
      for (const NamedSource& each : named) {
        if (each.source == source) return each.levels;
      }
    }
    return everySource;
  }
};

// Recursive: a target that logs, or registers and enables another target, from inside one of its
// own calls must not lock itself out (its own lines are not routed again, see route()).
struct Table {
  std::recursive_mutex lock;
  std::vector<std::unique_ptr<Target>> targets;
  std::atomic<int> wanted{0};  // every level some target enables for some source

  Target* find(const String& name) {
    for (const std::unique_ptr<Target>& each : targets) {
      if (each->name == name) return each.get();
    }
    return nullptr;
  }
  void updateWanted() {
    int levels = 0;
    for (const std::unique_ptr<Target>& each : targets) {
      levels |= each->everySource;
      for (const NamedSource& source : each->named) levels |= source.levels;
    }
    wanted.store(levels, std::memory_order_relaxed);
  }
};

// Never destroyed: lines are logged until the very end of the process.
Table& table() {
  static Table* const instance = new Table;
  return *instance;
}

thread_local bool tRouting = false;

int switched(int levels, int change, bool on) { return on ? (levels | change) : (levels & ~change); }

void change(const String& name, const String& source, int levels, bool on) {
  levels &= kAllLevels;
  if (source.isEmpty()) return;
  Table& routes = table();
  std::lock_guard<std::recursive_mutex> held(routes.lock);
  Target* const target = routes.find(name);
  if (target == nullptr) return;
  if (source == "*") {
    target->everySource = switched(target->everySource, levels, on);
    for (NamedSource& each : target->named) each.levels = switched(each.levels, levels, on);
  } else {
    NamedSource* entry = nullptr;
    for (NamedSource& each : target->named) {
      if (each.source == source) entry = &each;
    }
    if (entry == nullptr) {
      // Until now the source had the levels of "*".
      target->named.push_back({source, target->everySource});
      entry = &target->named.back();
    }
    entry->levels = switched(entry->levels, levels, on);
  }
  routes.updateWanted();
}

}  // namespace

namespace LogRouting {

bool wanted(int level) { return (table().wanted.load(std::memory_order_relaxed) & level) != 0; }

void route(const char* source, int level, const char* text) {
  if (!wanted(level) || tRouting || text == nullptr) return;
  tRouting = true;
  const unsigned int seconds = DateTime::getCurrent().getSeconds();
  const String line(text);
  Table& routes = table();
  {
    std::lock_guard<std::recursive_mutex> held(routes.lock);
    // By index: a target's call may register another one.
    for (size_t i = 0; i < routes.targets.size(); ++i) {
      const Target& target = *routes.targets[i];
      if ((target.levelsFor(source) & level) == 0) continue;
      // What a target answers changes nothing for the line or the other targets.
      (void)target.date(level, seconds);
      (void)target.write(level, seconds, line);
      (void)target.flush();
    }
  }
  tRouting = false;
}

int kindOf(const String& name) {
  Table& routes = table();
  std::lock_guard<std::recursive_mutex> held(routes.lock);
  const Target* const there = routes.find(name);
  return there != nullptr ? there->kind : -1;
}

Registration add(const String& name, int kind, const Log::WriteDelegate& write, const Log::DateDelegate& date,
                 const Log::FlushDelegate& flush) {
  if (name.isEmpty() || !write || !date || !flush) return Registration::Refused;
  Table& routes = table();
  std::lock_guard<std::recursive_mutex> held(routes.lock);
  // One registration per name: a file registered twice would otherwise get every line twice.
  if (const Target* there = routes.find(name)) {
    return there->kind == kind ? Registration::SameKindThere : Registration::OtherKindThere;
  }
  auto target = std::make_unique<Target>();
  target->name = name;
  target->kind = kind;
  target->write = write;
  target->date = date;
  target->flush = flush;
  routes.targets.push_back(std::move(target));
  return Registration::Added;
}

Registration replace(const String& name, int kind, const Log::WriteDelegate& write, const Log::DateDelegate& date,
                     const Log::FlushDelegate& flush) {
  if (name.isEmpty() || !write || !date || !flush) return Registration::Refused;
  Table& routes = table();
  std::lock_guard<std::recursive_mutex> held(routes.lock);
  Target* const there = routes.find(name);
  if (there == nullptr) return add(name, kind, write, date, flush);
  if (there->kind != kind) return Registration::OtherKindThere;
  // Under the routing's lock: no line is being handed to the old delegates on another thread.
  there->write = write;
  there->date = date;
  there->flush = flush;
  return Registration::SameKindThere;
}

}  // namespace LogRouting

Status Log::delegateRegister(const String& name, const WriteDelegate& write, const DateDelegate& date,
                             const FlushDelegate& flush) {
  return LogRouting::add(name, 0, write, date, flush) == LogRouting::Registration::Added ? STATUS_SUCCESS
                                                                                           : STATUS_FAILURE;
}

void Log::enable(const String& target, const String& source, int levels) { change(target, source, levels, true); }

void Log::disable(const String& target, const String& source, int levels) { change(target, source, levels, false); }

bool Log::isRegistered(const String& target) {
  Table& routes = table();
  std::lock_guard<std::recursive_mutex> held(routes.lock);
  return routes.find(target) != nullptr;
}
