/*
 * Talks to the launcher's control process over one TCP-style connection whose descriptor is shared
 * through tmpCtrlSock. SendPidPorts opens it, waits for both port words and sends the
 * announcement; SendCommrtExtraInfo then reuses the open socket for a request and its answer, so
 * it has to run after a successful SendPidPorts. Waits poll in short sleeps against a deadline and
 * also end on a stop request. Paths that close the socket set tmpCtrlSock back to 0, which
 * SendCommrtExtraInfo reads as no connection.
 */
#include "rtcore/control_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm.h"
#include "os/vorn_sys.h"

int tmpCtrlSock = 0;

namespace {

constexpr uint64_t kNsPerS = 1000000000u;
// Sleep between two tries in both polling loops, and so roughly how late a stop request or a
// deadline is noticed.
constexpr int kPollMs = 5;
// No answer of the control process is larger: 64 subsystems, each with a record of at most
// 65535 + 6 bytes, behind a count.
constexpr uint32_t kAnswerMax = 2 + 64u * (65535u + 6u);

// A null word reads as 0, the same as a port not yet published, so SendPidPorts with a null
// pointer waits until its time-out.
uint16_t loadPort(const uint16_t* word) { return word != nullptr ? __atomic_load_n(word, __ATOMIC_ACQUIRE) : 0; }

void failSendPidPorts(int code) { ERROR_STATUS(code, "SendPidPorts"); }

// Undoes the start of SendPidPorts, including the IP layer it started; forgetBrokenSocket below
// leaves that layer up.
void closeControlSocket(int socket) {
  VornTerminateReceive(socket);
  VornCleanup();
  tmpCtrlSock = 0;
}

// A socket found broken is closed; its number must not stay in tmpCtrlSock, where a later
// exchange would write into whatever descriptor reuses it.
void forgetBrokenSocket(int socket) {
  VornTerminateReceive(socket);
  if (tmpCtrlSock == socket) tmpCtrlSock = 0;
}

// A stop has its own value so that failReceive can tell it from an error.
enum ReceiveResult { kReceived = 0, kBroken = -1, kTimedOut = -2, kStopped = -3 };

// Reads exactly size bytes before the deadline, polling through the run time's clock.
int receiveBounded(int socket, void* buffer, uint32_t size, uint64_t deadlineNs) {
  // The deadline is looked at when nothing is waiting, so bytes that have already arrived are
  // still read after it. A size of 0 succeeds at once, which is how an answer without a body
  // passes.
  auto* bytes = static_cast<char*>(buffer);
  uint32_t received = 0;
  while (received < size) {
    int ready = ReceiveAvail(socket, 0);
    if (ready < 0 && errno != EINTR) return kBroken;
    // An interrupted poll (EINTR) lands here too and is tried again like an empty one.
    if (ready <= 0) {
      if (VornOs_StopRequested()) return kStopped;
      if (VornClock_NowNs() >= deadlineNs) return kTimedOut;
      VornClock_SleepMs(kPollMs);
      continue;
    }
    // A read may bring fewer bytes than asked for, hence the loop; asking for just the rest leaves
    // the bytes of a following message in the socket.
    ssize_t n = VornSys_Read(socket, bytes + received, size - received);
    if (n <= 0) return kBroken;
    received += static_cast<uint32_t>(n);
  }
  return kReceived;
}

// Prints and raises the error of a failed receive; the result of the exchange (5).
int failReceive(int socket, int result) {
  if (result == kTimedOut) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Timeout (%d sec) receiving initialization data", CTRL_ANSWER_TIMEOUT_S);
  }
  // A requested stop prints nothing and raises no error, yet the socket is still closed below,
  // because the answer may have been read halfway.
  if (result != kStopped) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Error receiving initialization data");
    ERROR_STATUS(29, "SendCommrtExtraInfo");
  }
  forgetBrokenSocket(socket);
  return 5;
}

}  // namespace

int SendPidPorts(int processId, int second, int third, const uint16_t* hostRequestPort,
                 const uint16_t* targetRequestPort, const char* address) {
  if (VornAutoRunMode != 0) return tmpCtrlSock;
  if (VornStartup() != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Cannot initialize IP layer.");
    failSendPidPorts(27);
    return tmpCtrlSock;
  }
  int socket = address != nullptr ? VornInitializeSend(address, CTRL_CONNECT_BUDGET_S) : -1;
  // 0 counts as a failure as well, since 0 stands for no socket in tmpCtrlSock.
  if (socket <= 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Cannot connect to address %s for initialization exchanges.",
               address != nullptr ? address : "(none)");
    failSendPidPorts(27);
    VornCleanup();
    tmpCtrlSock = 0;
    return 0;
  }
  tmpCtrlSock = socket;

  // The clock starts after the connection is made, so time spent connecting does not count against
  // the port time-out.
  const uint64_t start = VornClock_NowNs();
  while (loadPort(hostRequestPort) == 0 || loadPort(targetRequestPort) == 0) {
    if (VornOs_StopRequested()) {
      closeControlSocket(socket);
      return 0;
    }
    if (VornClock_NowNs() - start > static_cast<uint64_t>(CTRL_PORTS_TIMEOUT_S) * kNsPerS) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Timeout (%d sec) waiting for ports from RECV_Proc and SEND_Proc",
                 CTRL_PORTS_TIMEOUT_S);
      failSendPidPorts(7);
      closeControlSocket(socket);
      return 0;
    }
    VornClock_SleepMs(kPollMs);
  }

  // Fields not assigned below go out as zero.
  CtrlMsgPidPorts message = {};
  message.header.length = sizeof message;
  message.header.code = CTRL_MSG_PID_PORTS;
  message.logicalNode = static_cast<uint16_t>(VornLogicalNode);
  message.processId = static_cast<uint32_t>(processId);
  message.third = static_cast<uint32_t>(third);
  message.second = static_cast<uint32_t>(second);
  message.hostRequestPort = loadPort(hostRequestPort);
  message.targetRequestPort = loadPort(targetRequestPort);
  // A partly sent message is a failure too. On success the socket and the IP layer stay up for
  // SendCommrtExtraInfo.
  if (VornSend(socket, sizeof message, &message) == static_cast<int>(sizeof message)) return socket;
  VORN_ERROR(VORN_LEVEL_ALWAYS, "Error sending initialization data to %s", address);
  failSendPidPorts(28);
  closeControlSocket(socket);
  return 0;
}

// Builds one message from header, record head and record data, sends it and reads the answer in
// two steps, header then body. The two out parameters are written on success alone.
int SendCommrtExtraInfo(int kind, const void* record, uint8_t** answerOut, uint32_t* answerLength) {
  const int socket = tmpCtrlSock;
  if (socket <= 0) return 22;
  CommRtInfoRecord head = {0, static_cast<uint16_t>(VornLogicalNode), 0};
  // The head is copied out first because its length decides the size of the message. A record must
  // therefore hold the head and head.length further bytes.
  if (record != nullptr) std::memcpy(&head, record, sizeof head);
  const uint32_t total = CTRL_MSG_EXTRA_INFO_MIN + head.length;
  auto* message = static_cast<uint8_t*>(std::malloc(total));
  if (message == nullptr) return 12;
  CtrlMsgHeader header = {total, CTRL_MSG_EXTRA_INFO, 0};
  std::memcpy(message, &header, sizeof header);
  if (record != nullptr) std::memcpy(message + sizeof header, record, sizeof head + head.length);
  // The kind is set after the record is copied in; the other way round the record's own kind would
  // overwrite it. The caller's record stays unchanged.
  head.kind = static_cast<uint16_t>(kind);
  std::memcpy(message + sizeof header, &head, sizeof head);
  int sent = VornSend(socket, static_cast<int>(total), message);
  std::free(message);
  if (sent != static_cast<int>(total)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Error sending initialization data");
    ERROR_STATUS(28, "SendCommrtExtraInfo");
    if (sent == -1) tmpCtrlSock = 0;  // closed by the send
    return 5;
  }

  // The control process answers a gathering once every subsystem has published.
  const uint64_t deadline = VornClock_NowNs() + static_cast<uint64_t>(CTRL_ANSWER_TIMEOUT_S) * kNsPerS;
  // Header and body share the one deadline, so a slow header leaves less time for the body.
  CtrlMsgHeader answer = {};
  int received = receiveBounded(socket, &answer, sizeof answer, deadline);
  if (received != kReceived) return failReceive(socket, received);
  // The length is compared with the header size before the subtraction, which would wrap to a huge
  // number on a shorter length.
  if (answer.code != CTRL_MSG_EXTRA_ANSWER || answer.length < sizeof answer ||
      answer.length - sizeof answer > kAnswerMax) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Error in initialization data");
    ERROR_STATUS(14, "SendCommrtExtraInfo");
    return 5;
  }
  const uint32_t bodyLength = answer.length - static_cast<uint32_t>(sizeof answer);
  // malloc(0) may return null, which would look like lack of memory; one byte keeps an empty
  // answer distinct and gives the caller a pointer to free.
  auto* body = static_cast<uint8_t*>(std::malloc(bodyLength > 0 ? bodyLength : 1));
  if (body == nullptr) return 12;
  received = receiveBounded(socket, body, bodyLength, deadline);
  if (received != kReceived) {
    std::free(body);
    return failReceive(socket, received);
  }
  if (answerOut != nullptr) {
    *answerOut = body;
  } else {
    std::free(body);
  }
  if (answerLength != nullptr) *answerLength = bodyLength;
  return 0;
}
