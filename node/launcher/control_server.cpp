#include "node/launcher/control_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "platform/base/PlatformLog.h"
#include "rtcore/control_messages.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm.h"

namespace VornLauncher {
namespace {

// The largest message a subsystem sends: an information record with a 65535-byte payload.
constexpr uint32_t kMaxMessage = CTRL_MSG_EXTRA_INFO_MIN + 65535u;
constexpr int kBacklog = 64;
constexpr uint64_t kNsPerMs = 1000000u;

using VornPlatform::logFormatted;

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

ControlServer::~ControlServer() {
  for (Connection& connection : mConnections) {
    if (connection.socket > 0) close(connection.socket);
  }
  if (mListener > 0) close(mListener);
}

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
    Connection connection;
    connection.socket = socket;
    mConnections.push_back(std::move(connection));
  }
}

void ControlServer::closeConnection(Connection& connection) {
  if (connection.socket > 0) close(connection.socket);
  connection.socket = -1;
  if (Subsystem* owner = subsystem(connection.node)) {
    owner->gone = true;
    if (!owner->tableSent) abortHandshake(owner->node);
  }
}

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
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    if (!connection.pending.empty()) {
      logFormatted(logWarning, "control: subsystem %d closed its control socket with %zu exchanges unanswered",
                   connection.node, connection.pending.size());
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
    logFormatted(logError, "control: message 24 of %u bytes (expected %zu)", length, sizeof announce);
    return false;
  }
  std::memcpy(&announce, message, sizeof announce);
  Subsystem* owner = subsystem(announce.logicalNode);
  if (owner == nullptr || owner->announced || (connection.node != 0 && connection.node != announce.logicalNode)) {
    logFormatted(logError, "control: unexpected announcement of logical node %u", announce.logicalNode);
    return false;
  }
  connection.node = announce.logicalNode;
  owner->announced = true;
  owner->pid = announce.processId;
  owner->hostRequestPort = announce.hostRequestPort;
  owner->targetRequestPort = announce.targetRequestPort;
  logFormatted(logInfo, "control: subsystem %d pid %u host-request port %u target-request port %u", owner->node,
               owner->pid, owner->hostRequestPort, owner->targetRequestPort);
  return true;
}

bool ControlServer::handleExtraInfo(Connection& connection, const uint8_t* message, uint32_t length) {
  CommRtInfoRecord head;
  if (length < CTRL_MSG_EXTRA_INFO_MIN) {
    logFormatted(logError, "control: message 27 of %u bytes", length);
    return false;
  }
  std::memcpy(&head, message + CTRL_MSG_HEADER_SIZE, sizeof head);
  if (head.length != length - CTRL_MSG_EXTRA_INFO_MIN) {
    logFormatted(logError, "control: message 27 of %u bytes carries a record of %u bytes", length, head.length);
    return false;
  }
  if (connection.node == 0 && subsystem(head.logicalNode) != nullptr && connectionOf(head.logicalNode) == nullptr) {
    connection.node = head.logicalNode;
  }
  if (connection.node == 0 || head.logicalNode != connection.node) {
    logFormatted(logError, "control: record of logical node %u on the control socket of node %d", head.logicalNode,
                 connection.node);
    return false;
  }
  Pending pending;
  pending.kind = head.kind;
  pending.record.assign(message + CTRL_MSG_HEADER_SIZE, message + length);
  connection.pending.push_back(std::move(pending));
  return true;
}

bool ControlServer::handleMessages(Connection& connection) {
  size_t used = 0;
  bool ok = true;
  while (ok && connection.socket > 0 && connection.input.size() - used >= CTRL_MSG_HEADER_SIZE) {
    const uint8_t* message = connection.input.data() + used;
    CtrlMsgHeader header;
    std::memcpy(&header, message, sizeof header);
    if (header.length < CTRL_MSG_HEADER_SIZE || header.length > kMaxMessage) {
      logFormatted(logError, "control: message of %u bytes from subsystem %d", header.length, connection.node);
      ok = false;
      break;
    }
    if (connection.input.size() - used < header.length) break;
    switch (header.code) {
      case CTRL_MSG_PID_PORTS: ok = handlePidPorts(connection, message, header.length); break;
      case CTRL_MSG_EXTRA_INFO: ok = handleExtraInfo(connection, message, header.length); break;
      case CTRL_MSG_NODE_ANNOUNCE: ok = handleAnnounce(connection, message, header.length); break;
      default:
        logFormatted(logError, "control: message %u (%u bytes) from subsystem %d is not served", header.code,
                     header.length, connection.node);
        break;
    }
    used += header.length;
  }
  if (connection.socket <= 0) {
    connection.input.clear();
    return ok;
  }
  connection.input.erase(connection.input.begin(), connection.input.begin() + static_cast<long>(used));
  if (!ok) {
    ++mErrors;
    closeConnection(connection);
  }
  return ok;
}

void ControlServer::abandonRounds(int leavingNode) {
  for (Connection& connection : mConnections) {
    if (connection.socket <= 0 || connection.pending.empty()) continue;
    logFormatted(logError, "control: exchange %d of subsystem %d cannot be answered: subsystem %d is gone",
                 (subsystem(connection.node) != nullptr ? subsystem(connection.node)->exchanges : 0) + 1,
                 connection.node, leavingNode);
    ++mErrors;
    closeConnection(connection);
  }
}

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
    if (round.empty()) return;
    std::sort(round.begin(), round.end(), [](const Connection* a, const Connection* b) { return a->node < b->node; });
    std::vector<uint8_t> gathered(sizeof(uint16_t));
    const uint16_t count = static_cast<uint16_t>(round.size());
    std::memcpy(gathered.data(), &count, sizeof count);
    for (const Connection* connection : round) {
      const std::vector<uint8_t>& record = connection->pending.front().record;
      gathered.insert(gathered.end(), record.begin(), record.end());
    }
    const std::vector<uint8_t> gatherAnswer = answerMessage(gathered);
    const std::vector<uint8_t> emptyAnswer = answerMessage({});
    // The first member's kind is read before any record of the round is consumed.
    const uint16_t firstKind = round.front()->pending.front().kind;
    bool kindsAgree = true;
    for (Connection* connection : round) {
      const uint16_t kind = connection->pending.front().kind;
      kindsAgree = kindsAgree && kind == firstKind;
      connection->pending.erase(connection->pending.begin());
      if (sendAll(*connection, kind == COMMRT_INFO_GATHER ? gatherAnswer : emptyAnswer)) {
        if (Subsystem* owner = subsystem(connection->node)) owner->exchanges += 1;
      }
    }
    ++mRounds;
    if (!kindsAgree) logFormatted(logWarning, "control: the subsystems disagree on the kind of exchange %d", mRounds);
  }
}

void ControlServer::serveOnce(int waitMs) {
  std::vector<pollfd> watched;
  watched.push_back({mListener, POLLIN, 0});
  for (const Connection& connection : mConnections) watched.push_back({connection.socket, POLLIN, 0});
  int ready = poll(watched.data(), watched.size(), nextDueMs(waitMs));
  if (ready > 0) {
    // Connections first: accept() may grow the list that watched mirrors.
    for (size_t i = 1; i < watched.size(); ++i) {
      if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      Connection& connection = mConnections[i - 1];
      if (connection.socket > 0 && readFrom(connection)) handleMessages(connection);
    }
    if ((watched[0].revents & POLLIN) != 0) accept();
  }
  flushOutbox();
  answerRounds();
  mConnections.erase(std::remove_if(mConnections.begin(), mConnections.end(),
                                    [](const Connection& connection) { return connection.socket <= 0; }),
                     mConnections.end());
}

void ControlServer::markGone(int node) {
  if (Subsystem* owner = subsystem(node)) {
    owner->gone = true;
    if (!owner->tableSent) abortHandshake(node);
  }
}

void ControlServer::enableUdpProxy(const UdpFaults& faults, std::map<int, std::string> addresses) {
  mProxyWanted = true;
  mProxyFaults = faults;
  mProxyAddresses = std::move(addresses);
}

void ControlServer::setHandshakeFault(int node, HandshakeFault fault, int delayMs) {
  mFaults[node] = {fault, delayMs};
}

bool ControlServer::handshakeDone() const {
  for (const Subsystem& member : mSubsystems) {
    if (!member.met || !member.tableSent) return false;
  }
  for (const auto& [node, queue] : mOutbox) {
    if (!queue.empty()) return false;
  }
  return true;
}

bool ControlServer::handleAnnounce(Connection& connection, const uint8_t* message, uint32_t length) {
  CtrlMsgNodeAnnounce announce;
  if (length != sizeof announce) {
    logFormatted(logError, "control: message 25 of %u bytes (expected %zu)", length, sizeof announce);
    return false;
  }
  std::memcpy(&announce, message, sizeof announce);
  Subsystem* owner = subsystem(announce.logicalNode);
  if (connection.node == 0 && owner != nullptr && connectionOf(announce.logicalNode) == nullptr) {
    connection.node = announce.logicalNode;
  }
  if (owner == nullptr || owner->met || connection.node != announce.logicalNode) {
    logFormatted(logError, "control: unexpected handshake of logical node %u on the control socket of node %d",
                 announce.logicalNode, connection.node);
    return false;
  }
  owner->met = true;
  owner->udpPort = announce.udpPort;
  std::memcpy(owner->reserved, announce.reserved, sizeof owner->reserved);
  std::memcpy(owner->status, announce.status, sizeof owner->status);
  logFormatted(logInfo, "control: subsystem %d met, UDP receive port %u", owner->node, owner->udpPort);
  if (mHandshakeAborted) {
    abortHandshake(mAbortedBy);  // it learns at once that the handshake cannot complete
    return true;
  }
  if (mFaults[owner->node].kind == HandshakeFault::kEarlyClose) {
    closeConnection(connection);
    return true;
  }
  std::vector<int> to;
  const int master = mSubsystems.front().node;
  for (const Subsystem& member : mSubsystems) {
    if (owner->node == master ? member.node != master : member.node == master) to.push_back(member.node);
  }
  deliverWords(*owner, to);
  sendNodeTableWhenComplete();
  return true;
}

void ControlServer::deliverWords(const Subsystem& from, const std::vector<int>& to) {
  const Fault fault = mFaults[from.node];
  if (fault.kind == HandshakeFault::kSilent) return;
  CtrlMsgStatusDelivery delivery = {};
  delivery.header = {sizeof delivery, fault.kind == HandshakeFault::kWrongCode ? CTRL_MSG_PID_PORTS : CTRL_MSG_STATUS, 0};
  delivery.logicalNode = static_cast<uint16_t>(from.node);
  std::memcpy(delivery.status, from.status, sizeof delivery.status);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&delivery);
  const uint64_t delayNs = fault.kind == HandshakeFault::kDelay ? static_cast<uint64_t>(fault.delayMs) * kNsPerMs : 0;
  for (int node : to) queueTo(node, std::vector<uint8_t>(bytes, bytes + sizeof delivery), delayNs);
}

void ControlServer::sendNodeTableWhenComplete() {
  if (mHandshakeAborted) return;
  for (const Subsystem& member : mSubsystems) {
    if (!member.met || member.tableSent) return;
  }
  std::vector<uint8_t> table(CtrlNodeTable_Length(static_cast<uint32_t>(mSubsystems.size())));
  CtrlMsgHeader header = {static_cast<uint32_t>(table.size()), CTRL_MSG_NODE_TABLE, 0};
  std::memcpy(table.data(), &header, sizeof header);
  const uint16_t count = static_cast<uint16_t>(mSubsystems.size());
  std::memcpy(table.data() + CTRL_NODE_TABLE_OFFSET, &count, sizeof count);
  size_t offset = CTRL_NODE_TABLE_OFFSET + sizeof count;
  if (mProxyWanted) mProxy = std::make_unique<UdpProxy>(mProxyFaults);
  for (const Subsystem& member : mSubsystems) {
    uint16_t port = member.udpPort;
    if (mProxy != nullptr) {
      const auto address = mProxyAddresses.find(member.node);
      const uint16_t proxyPort =
          mProxy->addNode(member.node, address != mProxyAddresses.end() ? address->second : "127.0.0.1", member.udpPort);
      if (proxyPort == 0) logFormatted(logError, "control: no UDP proxy port for subsystem %d", member.node);
      if (member.udpPort != 0) port = proxyPort;
    }
    CtrlNodeTableEntry entry = {static_cast<uint16_t>(member.node), port, {}};
    std::memcpy(entry.reserved, member.reserved, sizeof entry.reserved);
    std::memcpy(table.data() + offset, &entry, sizeof entry);
    offset += sizeof entry;
  }
  if (mProxy != nullptr) mProxy->start();
  for (Subsystem& member : mSubsystems) {
    queueTo(member.node, table, 0);
    member.tableSent = true;
  }
  logFormatted(logInfo, "control: handshake of %zu subsystems complete", mSubsystems.size());
}

// A subsystem left before it had the node table: the handshake cannot complete. Once it has
// begun (someone announced itself) every subsystem still waiting in it is sent away at once.
void ControlServer::abortHandshake(int leavingNode) {
  if (!mHandshakeAborted) {
    mHandshakeAborted = true;
    mAbortedBy = leavingNode;
  }
  bool begun = false;
  for (const Subsystem& member : mSubsystems) begun = begun || member.met;
  if (!begun) return;
  bool anyWaiting = false;
  for (Connection& connection : mConnections) {
    Subsystem* member = subsystem(connection.node);
    if (connection.socket <= 0 || member == nullptr || member->tableSent) continue;
    anyWaiting = true;
    closeConnection(connection);
  }
  if (anyWaiting) logFormatted(logError, "control: subsystem %d left before the handshake completed", mAbortedBy);
}

void ControlServer::queueTo(int node, std::vector<uint8_t> bytes, uint64_t delayNs) {
  std::deque<Outgoing>& queue = mOutbox[node];
  uint64_t due = VornClock_NowNs() + delayNs;
  if (!queue.empty() && queue.back().dueNs > due) due = queue.back().dueNs;  // keep the order
  queue.push_back({due, std::move(bytes)});
}

void ControlServer::flushOutbox() {
  const uint64_t now = VornClock_NowNs();
  for (auto& [node, queue] : mOutbox) {
    Subsystem* member = subsystem(node);
    if (member != nullptr && member->gone) {
      queue.clear();
      continue;
    }
    Connection* connection = connectionOf(node);
    while (connection != nullptr && !queue.empty() && queue.front().dueNs <= now) {
      if (!sendAll(*connection, queue.front().bytes)) break;
      queue.pop_front();
    }
  }
}

int ControlServer::nextDueMs(int waitMs) const {
  const uint64_t now = VornClock_NowNs();
  int wait = waitMs;
  for (const auto& [node, queue] : mOutbox) {
    if (queue.empty()) continue;
    bool connected = false;
    for (const Connection& connection : mConnections) connected = connected || (connection.socket > 0 && connection.node == node);
    if (!connected) continue;  // flushed once its subsystem has connected
    const uint64_t dueNs = queue.front().dueNs;
    const int ms = dueNs <= now ? 0 : static_cast<int>((dueNs - now + kNsPerMs - 1) / kNsPerMs);
    if (wait < 0 || ms < wait) wait = ms;
  }
  return wait;
}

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
