// Host system commands (client 0). A command that fits the current state is recorded and,
// for the state commands, turned into ButtonCommand; its feedback then comes with the state
// change. A command that does not fit, and the commands without a state change, are answered
// at once.
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostlink/host_request.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "rtcore/command_line.h"
#include "rtcore/rtmain_print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/host_request_handlers.h"
#include "runtime/multirate.h"
#include "platform/base/vorn_clock.h"
#include "runtime/signals.h"
#include "runtime/sync_os.h"

double modelStopTime = 0.0;
double modelPauseTime = 0.0;

namespace {

// Payload offsets.
inline constexpr uint32_t kAtCode = 4;
inline constexpr uint32_t kAtRequestId = 5;
inline constexpr uint32_t kAtStepSize = 7;
inline constexpr uint32_t kAtTimeInfoStop = 7;
inline constexpr uint32_t kAtExecuteStop = 11;
inline constexpr uint32_t kHeadSize = VORN_SYS_REQUEST_HEAD_SIZE;

template <typename T>
T read(const uint8_t* payload, uint32_t at) {
  T value;
  std::memcpy(&value, payload + at, sizeof value);
  return value;
}

// Bytes a command needs beyond its head (code and request id).
uint32_t requiredLength(int code) {
  switch (code) {
    case VORN_SYS_CALC_STEP:
      return kAtStepSize + sizeof(float);
    case VORN_SYS_EXECUTE:
      return kAtExecuteStop + 2 * sizeof(double);
    case VORN_SYS_TIME_INFO:
      return kAtTimeInfoStop + 2 * sizeof(double);
    default:
      return kHeadSize;
  }
}

void record(int code, uint16_t requestId) {
  gLastSysCmd.command = static_cast<uint16_t>(code);
  gLastSysCmd.requestId = requestId;
  gSysFeedbackSent = 0;
}

// The feedback of a state command is owed until the state changes. A command answered at once
// in the meantime (a keep-alive, every second) must not take its place, or the host never
// hears that its execute, pause or reset was done.
struct OwedFeedback {
  bool owed;
  VornLastSysCmd command;
};

void recordAndAnswer(int code, uint16_t requestId, const OwedFeedback& earlier) {
  record(code, requestId);
  VornSystemCtrl_Feedback(nullptr);
  if (earlier.owed) {
    gLastSysCmd = earlier.command;
    gSysFeedbackSent = 0;
  }
}

void takeTimes(double stopTime, double pauseTime) {
  if (stopTime > 0.0) modelStopTime = stopTime;
  if (pauseTime > 0.0) modelPauseTime = pauseTime;
}

// The received float is rounded to whole microseconds through its "%.6f" text.
void changeStepSize(float received) {
  if (speedFactor == 0) speedFactor = 1;
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(received));
  const double step = std::strtod(text, nullptr) * speedFactor;
  // The loop keeps the step in whole microseconds in an int.
  if (!(step > 0.0) || !(step * 1000000.0 + 0.5 < static_cast<double>(INT_MAX))) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "SYS_CALC_STEP: invalid step size %f refused", step);
    gLastSysCmd.error = 22;
    return;
  }
  if (subSysInfo.typeOfClock == MRATE_CLOCK_BOSS) {
    const int stepUs = static_cast<int>(step * 1000000.0 + 0.5);
    if (VornCheckStepSize(sync_OS_ld, stepUs) < 0) {
      gLastSysCmd.error = 22;
      return;
    }
  }
  calcStep = step;
}

}  // namespace

int VornSystemCtrl_Recv(void* /*clientData*/, void* payload, uint32_t length) {
  const OwedFeedback owed = {gSysFeedbackSent == 0, gLastSysCmd};
  gLastSysCmd.error = 0;
  if (payload == nullptr || length < kHeadSize) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "System control: request of %u bytes is too short (at least %u expected)",
                 payload == nullptr ? 0u : length, kHeadSize);
    return 22;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(payload);
  const int code = bytes[kAtCode];
  const uint16_t requestId = read<uint16_t>(bytes, kAtRequestId);
  if (length < requiredLength(code)) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "System control: command %d of %u bytes is too short (%u expected)", code, length,
                 requiredLength(code));
    gLastSysCmd.error = 22;
    recordAndAnswer(code, requestId, owed);
    return 22;
  }

  const bool running = VornExecState == VORN_EXEC_RUNNING;
  const bool paused = VornExecState == VORN_EXEC_PAUSED;
  switch (code) {
    case VORN_SYS_PAUSE:
      if (running) {
        RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "SYS_PAUSE Command");
        record(code, requestId);
        ButtonCommand = VORN_STATE_PAUSE;
      } else {
        RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "PAUSE command ignored. Model is already paused.");
        recordAndAnswer(code, requestId, owed);
      }
      break;
    case VORN_SYS_CALC_STEP: {
      const float received = read<float>(bytes, kAtStepSize);
      RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "SYS_CALC_STEP Command (%f)", static_cast<double>(received));
      changeStepSize(received);
      recordAndAnswer(code, requestId, owed);
      break;
    }
    case VORN_SYS_EXECUTE:
      if (paused) {
        const double stopTime = read<double>(bytes, kAtExecuteStop);
        const double pauseTime = read<double>(bytes, kAtExecuteStop + sizeof(double));
        RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "SYS_EXECUTE Command");
        RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "Calculation step set to %f, stopTime = %f, pauseTime = %f",
                    calcStep * speedFactor, stopTime, pauseTime);
        takeTimes(stopTime, pauseTime);
        record(code, requestId);
        if (VornMaster != 0) ButtonCommand = VORN_STATE_EXECUTE;
      } else {
        RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "CONTINUE command ignored. Model is not paused.");
        recordAndAnswer(code, requestId, owed);
      }
      break;
    case VORN_SYS_SINGLE_STEP:
      if (paused) {
        RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "SYS_SINGLE_STEP Command");
        record(code, requestId);
        ButtonCommand = VORN_STATE_SINGLE_STEP;
      } else {
        RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "SINGLE_STEP command ignored. Model is not paused.");
        recordAndAnswer(code, requestId, owed);
      }
      break;
    case VORN_SYS_TRIM:
      RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "SYS_TRIM Command ignored: KALDOR is not supported anymore.");
      record(code, requestId);
      break;
    case VORN_SYS_SET_TIME_VECTOR:
      RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "SYS_SET_TIME_VECTOR Command ignored: KALDOR is not supported anymore.");
      record(code, requestId);
      break;
    case VORN_SYS_RESET:
      RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "SYS_RESET Command");
      record(code, requestId);
      ButtonCommand = VORN_STATE_RESET;
      break;
    case VORN_SYS_DISCONNECT:
      RTMAIN_INFO(VORN_LEVEL_DEBUG_ALL, "Received disconnect request from host.");
      break;
    case VORN_SYS_KEEP_ALIVE:
      recordAndAnswer(code, requestId, owed);
      break;
    case VORN_SYS_INFOS:
      RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "SYS_INFOS Command");
      VornSystemCtrl_SendModelInfos();
      break;
    case VORN_SYS_TIME_INFO: {
      RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "SYS_TIME_INFO Command");
      takeTimes(read<double>(bytes, kAtTimeInfoStop), read<double>(bytes, kAtTimeInfoStop + sizeof(double)));
      recordAndAnswer(code, requestId, owed);
      break;
    }
    default:
      // Answered with an error and nothing else: the host must not read its code as news.
      RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "Invalid system control command received: %d", code);
      gLastSysCmd.error = 22;
      recordAndAnswer(code, requestId, owed);
      break;
  }
  return 0;
}
