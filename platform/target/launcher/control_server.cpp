/*
 * Runs the launcher's end of the control sockets: it accepts subsystem connections, cuts their
 * byte streams into messages and answers information exchanges in rounds, one record from each
 * subsystem per round. Everything advances through serveOnce, which polls, reads, dispatches
 * complete messages, accepts newcomers, answers full rounds and then drops closed connections. A
 * connection is tied to its subsystem by node number, learned from its messages. Once a subsystem
 * is gone no further round can complete, so waiting connections are closed instead of answered.
 * listen must succeed before serveOnce is called.
 */
#include "platform/target/launcher/control_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "links/control_messages.h"
#include "platform/base/PlatformLog.h"
#include "runtime/os/vorn_comm.h"

namespace VornLauncher {
namespace {

// The largest message a subsystem sends: an information record with a 65535-byte payload.
constexpr uint32_t kMaxMessage = CTRL_MSG_EXTRA_INFO_MIN + 65535u;
constexpr int kBacklog = 64;

void report(void (*log)(const char*), const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer, so a text longer than 511 characters reaches the log cut off, not
// overflowing.
void report(void (*log)(const char*), const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log(text);
}

// The length field counts the header as well as the body, so an empty body gives a message that is
// the header alone.
std::vector<uint8_t> answerMessage(const std::vector<uint8_t>& body) {
  CtrlMsgHeader header = {static_cast<uint32_t>(CTRL_MSG_HEADER_SIZE + body.size()), CTRL_MSG_EXTRA_ANSWER, 0};
  std::vector<uint8_t> message(sizeof header);
  std::memcpy(message.data(), &header, sizeof header);
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

}  // namespace

ControlServer::ControlServer(std::vector<int> nodes) {
  for (int node : nodes) {
    Subsystem subsystem;
    subsystem.node = node;
    mSubsystems.push_back(subsystem);
  }
}

// Closed connections hold -1, so the test keeps a descriptor from being closed twice.
ControlServer::~ControlServer() {
  for (Connection& connection : mConnections) {
    if (connection.socket > 0) close(connection.socket);
  }
  if (mListener > 0) close(mListener);
}

// Splits at the last colon, so ":7000" gets the loopback host. A port reported back in the buffer
// wins over the one asked for: "box:0" with "41233" reported becomes "box:41233". The address is
// stored and published only once listening has succeeded; on failure -1 is returned and neither
// happens.
int ControlServer::listen(const std::string& address) {
  size_t colon = address.rfind(':');
  std::string host = colon == std::string::npos ? address : address.substr(0, colon);
  if (host.empty()) host = "127.0.0.1";
  char port[16] = "";
  mListener = VornListenEx(address.c_str(), port, kBacklog, 1);
  if (mListener < 0) return -1;
  std::string chosen = port[0] != '\0' ? port : (colon == std::string::npos ? "" : address.substr(colon + 1));
  mAddress = host + ":" + chosen;
  VornPeer_SetLauncherAddress(mAddress.c_str());
  return 0;
}

Subsystem* ControlServer::subsystem(int node) {
  for (Subsystem& candidate : mSubsystems) {
    if (candidate.node == node) return &candidate;
  }
  return nullptr;
}

// Skips closed entries, which stay in the list until serveOnce ends. The pointer holds only until
// mConnections grows or shrinks.
ControlServer::Connection* ControlServer::connectionOf(int node) {
  for (Connection& connection : mConnections) {
    if (connection.socket > 0 && connection.node == node) return &connection;
  }
  return nullptr;
}

void ControlServer::accept() {
  for (;;) {
    int socket = VornAcceptAllowed(mListener, 0);
    if (socket == -2) return;
    if (socket < 0) continue;  // refused peer (logged) or a failed accept
    // A new connection has no subsystem yet; handlePidPorts or handleExtraInfo sets its node from
    // the first message that names one.
    Connection connection;
    connection.socket = socket;
    mConnections.push_back(std::move(connection));
  }
}

// Only marks the entry closed and its subsystem gone. The entry must stay in mConnections, because
// callers still hold references to it and serveOnce is walking the list by index.
void ControlServer::closeConnection(Connection& connection) {
  if (connection.socket > 0) close(connection.socket);
  connection.socket = -1;
  if (Subsystem* owner = subsystem(connection.node)) owner->gone = true;
}

// Repeats until the whole message is out, as one send may take only part of it. After a result of
// -1 the descriptor is already closed, so it is forgotten before closeConnection could close the
// same number again. On false the connection is closed and its subsystem gone.
bool ControlServer::sendAll(Connection& connection, const std::vector<uint8_t>& message) {
  size_t sent = 0;
  while (sent < message.size()) {
    int n = VornSend(connection.socket, static_cast<int>(message.size() - sent), message.data() + sent);
    if (n <= 0) {
      if (n == -1) connection.socket = -1;  // closed by the send
      closeConnection(connection);
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool ControlServer::readFrom(Connection& connection) {
  uint8_t buffer[4096];
  ssize_t n = ::read(connection.socket, buffer, sizeof buffer);
  // An interrupted or empty read is no failure: the connection stays open and is tried again at a
  // later poll.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    if (!connection.pending.empty()) {
      report(logWarning, "control: subsystem %d closed its control socket with %zu exchanges unanswered", connection.node,
             connection.pending.size());
    }
    closeConnection(connection);
    return false;
  }
  connection.input.insert(connection.input.end(), buffer, buffer + n);
  return true;
}

bool ControlServer::handlePidPorts(Connection& connection, const uint8_t* message, uint32_t length) {
  CtrlMsgPidPorts announce;
  if (length != sizeof announce) {
    report(logError, "control: message 24 of %u bytes (expected %zu)", length, sizeof announce);
    return false;
  }
  std::memcpy(&announce, message, sizeof announce);
  Subsystem* owner = subsystem(announce.logicalNode);
  // The node must be one given to the constructor, must not have announced itself before, and must
  // match the node this connection already carries, if any.
  if (owner == nullptr || owner->announced || (connection.node != 0 && connection.node != announce.logicalNode)) {
    report(logError, "control: unexpected announcement of logical node %u", announce.logicalNode);
    return false;
  }
  connection.node = announce.logicalNode;
  owner->announced = true;
  owner->pid = announce.processId;
  owner->hostRequestPort = announce.hostRequestPort;
  owner->targetRequestPort = announce.targetRequestPort;
  report(logInfo, "control: subsystem %d pid %u host-request port %u target-request port %u", owner->node, owner->pid,
         owner->hostRequestPort, owner->targetRequestPort);
  return true;
}

bool ControlServer::handleExtraInfo(Connection& connection, const uint8_t* message, uint32_t length) {
  CommRtInfoRecord head;
  if (length < CTRL_MSG_EXTRA_INFO_MIN) {
    report(logError, "control: message 27 of %u bytes", length);
    return false;
  }
  std::memcpy(&head, message + CTRL_MSG_HEADER_SIZE, sizeof head);
  // The record's own payload length must account for every byte after the fixed part: a payload of
  // 10 bytes needs a message of CTRL_MSG_EXTRA_INFO_MIN + 10. The minimum check above keeps this
  // unsigned subtraction from wrapping.
  if (head.length != length - CTRL_MSG_EXTRA_INFO_MIN) {
    report(logError, "control: message 27 of %u bytes carries a record of %u bytes", length, head.length);
    return false;
  }
  // A record may arrive before any announcement. It then ties the connection to its node, provided
  // that node is known and has no other open connection.
  if (connection.node == 0 && subsystem(head.logicalNode) != nullptr && connectionOf(head.logicalNode) == nullptr) {
    connection.node = head.logicalNode;
  }
  if (connection.node == 0 || head.logicalNode != connection.node) {
    report(logError, "control: record of logical node %u on the control socket of node %d", head.logicalNode,
           connection.node);
    return false;
  }
  Pending pending;
  pending.kind = head.kind;
  // Kept without the message header, since answerRounds joins the records byte for byte into the
  // gathered answer.
  pending.record.assign(message + CTRL_MSG_HEADER_SIZE, message + length);
  connection.pending.push_back(std::move(pending));
  return true;
}

// Handles every complete message in the input and leaves a partial one for the next read. With
// messages of 100 and 120 bytes and 130 bytes received, the first is handled and 30 bytes remain.
// A bad length or a failing handler closes the connection, since the stream can't be followed
// further; an unknown code is only logged and skipped.
bool ControlServer::handleMessages(Connection& connection) {
  size_t used = 0;
  bool ok = true;
  while (ok && connection.input.size() - used >= CTRL_MSG_HEADER_SIZE) {
    const uint8_t* message = connection.input.data() + used;
    CtrlMsgHeader header;
    std::memcpy(&header, message, sizeof header);
    if (header.length < CTRL_MSG_HEADER_SIZE || header.length > kMaxMessage) {
      report(logError, "control: message of %u bytes from subsystem %d", header.length, connection.node);
      ok = false;
      break;
    }
    if (connection.input.size() - used < header.length) break;
    switch (header.code) {
      case CTRL_MSG_PID_PORTS: ok = handlePidPorts(connection, message, header.length); break;
      case CTRL_MSG_EXTRA_INFO: ok = handleExtraInfo(connection, message, header.length); break;
      default:
        report(logError, "control: message %u (%u bytes) from subsystem %d is not served", header.code, header.length,
               connection.node);
        break;
    }
    used += header.length;
  }
  connection.input.erase(connection.input.begin(), connection.input.begin() + static_cast<long>(used));
  if (!ok) {
    ++mErrors;
    closeConnection(connection);
  }
  return ok;
}

// Closes the connections that wait for an answer, which marks their subsystems gone too.
// Connections without a queued exchange stay open.
void ControlServer::abandonRounds(int leavingNode) {
  for (Connection& connection : mConnections) {
    if (connection.socket <= 0 || connection.pending.empty()) continue;
    report(logError, "control: exchange %d of subsystem %d cannot be answered: subsystem %d is gone",
           (subsystem(connection.node) != nullptr ? subsystem(connection.node)->exchanges : 0) + 1, connection.node,
           leavingNode);
    ++mErrors;
    closeConnection(connection);
  }
}

// Each pass takes the oldest queued exchange of every subsystem, and the loop repeats because
// subsystems may have queued several. It stops at the first one with nothing queued.
void ControlServer::answerRounds() {
  for (;;) {
    std::vector<Connection*> round;
    for (const Subsystem& member : mSubsystems) {
      if (member.gone) {
        // No round can be complete any more: the waiting subsystems learn it at once.
        abandonRounds(member.node);
        return;
      }
      Connection* connection = connectionOf(member.node);
      if (connection == nullptr || connection->pending.empty()) return;
      round.push_back(connection);
    }
    // With no subsystems configured the loop above finds nothing missing, and without this return
    // it would answer empty rounds forever.
    if (round.empty()) return;
    // Records go out in ascending node order, whatever the order given to the constructor.
    std::sort(round.begin(), round.end(), [](const Connection* a, const Connection* b) { return a->node < b->node; });
    // The body is a 16-bit count followed by the records: two records of 40 and 60 bytes give 2 +
    // 40 + 60 = 102 bytes.
    std::vector<uint8_t> gathered(sizeof(uint16_t));
    const uint16_t count = static_cast<uint16_t>(round.size());
    std::memcpy(gathered.data(), &count, sizeof count);
    for (const Connection* connection : round) {
      const std::vector<uint8_t>& record = connection->pending.front().record;
      gathered.insert(gathered.end(), record.begin(), record.end());
    }
    const std::vector<uint8_t> gatherAnswer = answerMessage(gathered);
    const std::vector<uint8_t> emptyAnswer = answerMessage({});
    bool kindsAgree = true;
    for (Connection* connection : round) {
      const uint16_t kind = connection->pending.front().kind;
      kindsAgree = kindsAgree && kind == round.front()->pending.front().kind;
      connection->pending.erase(connection->pending.begin());
      // A gather gets all the records, any other kind an empty answer that only tells it everyone
      // arrived. A failed send doesn't stop the answers to the rest of the round.
      if (sendAll(*connection, kind == COMMRT_INFO_GATHER ? gatherAnswer : emptyAnswer)) {
        if (Subsystem* owner = subsystem(connection->node)) owner->exchanges += 1;
      }
    }
    ++mRounds;
    if (!kindsAgree) report(logWarning, "control: the subsystems disagree on the kind of exchange %d", mRounds);
  }
}

// Entry i of watched belongs to mConnections[i - 1], so nothing may be added or erased before the
// loop ends. Rounds are looked at even after a timeout, so that a markGone made between calls
// takes effect.
void ControlServer::serveOnce(int waitMs) {
  std::vector<pollfd> watched;
  watched.push_back({mListener, POLLIN, 0});
  for (const Connection& connection : mConnections) watched.push_back({connection.socket, POLLIN, 0});
  int ready = poll(watched.data(), watched.size(), waitMs);
  if (ready > 0) {
    // Connections first: accept() may grow the list that watched mirrors.
    for (size_t i = 1; i < watched.size(); ++i) {
      if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      Connection& connection = mConnections[i - 1];
      if (connection.socket > 0 && readFrom(connection)) handleMessages(connection);
    }
    if ((watched[0].revents & POLLIN) != 0) accept();
  }
  answerRounds();
  mConnections.erase(std::remove_if(mConnections.begin(), mConnections.end(),
                                    [](const Connection& connection) { return connection.socket <= 0; }),
                     mConnections.end());
}

// Leaves any socket open, and works for a subsystem that never connected.
void ControlServer::markGone(int node) {
  if (Subsystem* owner = subsystem(node)) owner->gone = true;
}

// Needs both: all subsystems gone and no socket open, as markGone alone closes none.
bool ControlServer::finished() const {
  for (const Subsystem& member : mSubsystems) {
    if (!member.gone) return false;
  }
  for (const Connection& connection : mConnections) {
    if (connection.socket > 0) return false;
  }
  return true;
}

}  // namespace VornLauncher
