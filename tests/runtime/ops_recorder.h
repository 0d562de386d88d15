// Recording fakes for the tables of calls of the run sequence (start-up, main-loop start-up,
// shutdown). Each entry of a table becomes a recorder that notes its name, then either plays
// what the test scripted for it (a result, at every call or at the n-th, with an action before)
// or calls the entry of the module's default table.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace VornTest {

struct OpsScript {
  struct Fake {
    int atCall = 0;  // 0: every call; n: the n-th call only
    long result = 0;
    std::function<void()> action;
  };
  std::vector<std::string> calls;
  std::map<std::string, int> counts;
  std::map<std::string, Fake> fakes;
  std::map<std::string, std::deque<long>> sequences;  // results of the next calls, in order
  bool fakeAll = false;  // entries without a script return 0 (or null) instead of the default

  void fake(const std::string& name, long result, std::function<void()> action = nullptr, int atCall = 0) {
    fakes[name] = Fake{atCall, result, std::move(action)};
  }
  bool called(const std::string& name) const { return counts.count(name) != 0; }
  // Position of the first call of name, or -1.
  long indexOf(const std::string& name) const {
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == name) return static_cast<long>(i);
    }
    return -1;
  }
  void clear() { *this = OpsScript{}; }
};

inline OpsScript& opsScript() {
  static OpsScript script;
  return script;
}

template <typename R>
R scriptedResult(long value) {
  if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(value);
  } else {
    return static_cast<R>(value);
  }
}

template <auto Member, const char* Name, auto Defaults, typename R, typename... A>
R recordedCall(A... args) {
  OpsScript& script = opsScript();
  script.calls.push_back(Name);
  const int count = ++script.counts[Name];
  auto fake = script.fakes.find(Name);
  if (fake != script.fakes.end() && (fake->second.atCall == 0 || fake->second.atCall == count)) {
    if (fake->second.action) fake->second.action();
    if constexpr (!std::is_void_v<R>) return scriptedResult<R>(fake->second.result);
    else return;
  }
  auto sequence = script.sequences.find(Name);
  if (sequence != script.sequences.end() && !sequence->second.empty()) {
    const long value = sequence->second.front();
    sequence->second.pop_front();
    if constexpr (!std::is_void_v<R>) return scriptedResult<R>(value);
    else return;
  }
  if (script.fakeAll) {
    if constexpr (!std::is_void_v<R>) return R{};
    else return;
  }
  return (Defaults()->*Member)(args...);
}

template <auto Member, const char* Name, auto Defaults, typename R, typename... A>
constexpr auto recorderFor(R (*)(A...)) {
  return &recordedCall<Member, Name, Defaults, R, A...>;
}

}  // namespace VornTest

// Replaces ops.field by its recorder; Type is the table's type, defaults its default-table getter.
#define VORN_RECORD_OP(ops, Type, field, defaults)                                                        \
  do {                                                                                                     \
    static constexpr char kOpName[] = #field;                                                              \
    (ops).field = VornTest::recorderFor<&Type::field, kOpName, defaults>(decltype(Type::field){});        \
  } while (0)
