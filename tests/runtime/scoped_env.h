// Sets and unsets environment variables for one test and puts them back afterwards.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Changes environment variables of the process and restores them when the object is destroyed.
// Both ways of changing a variable first pass through save, which records its value on first
// contact; the destructor walks that record and puts each name back.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  // Unsets every variable of names for the test's lifetime.
  explicit ScopedEnv(const std::vector<std::string>& names) {
    for (const std::string& name : names) unset(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : mSaved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& name, const std::string& value) {
    save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    save(name);
    unsetenv(name.c_str());
  }

 private:
  void save(const std::string& name) {
    // The first record wins: after set("A", "1") and set("A", "2") the saved value is still the
    // one from before the first call, so the destructor does not restore "1".
    if (mSaved.count(name) != 0) return;
    const char* value = std::getenv(name.c_str());
    // nullopt stands for a variable that did not exist, which the destructor must remove instead
    // of setting it to an empty text. The value is copied because a later setenv may invalidate
    // the pointer from getenv.
    mSaved[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> mSaved;
};

// Every variable the run options read.
inline const std::vector<std::string> kRunOptionVariables = {
    "PRINT_LOG_LEVEL",   "SIMULATION_HIGH_PRIO",     "FREE_DISK_SPACE_LIMIT",   "VORN_FILE_DESC_MAX",
    "VORN_DEBUG",        "VoRnAuToRuN",              "MONITORING",              "MONITORING_BLOCK",
    "MONITORING_DISPLAY", "MONITORING_LOGSTEP",      "MONITORING_DISPLAY_MODE", "RECV_FROM_HOST",
    "SEND_TO_HOST",      "SEND_TO_FILE",             "COMM_RT",                 "MODEL_STOP_TIME",
    "MODEL_PAUSE_TIME",  "SNAPSHOT",                 "MAX_OVERRUNS",            "DETECT_OVERRUNS",
    "DELAY_STOP_PAUSE_OVERRUNS", "ACTION_AFTER_N_OVERRUNS", "ACTION_ON_OVERRUNS", "NB_STEP_WITHOUT_OVERRUNS",
    "TIMING_OUTP",       "NO_ACQ",                   "MODEL_PAUSE_SLEEP",       "MSG_PRECISION_FACTOR",
    "DISPLAY_PRINTF",
};
