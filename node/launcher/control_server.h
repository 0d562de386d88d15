// The launcher's control process: the peer of every subsystem's control socket. It learns each
// subsystem's process id and host ports (message 24) and serves the information exchanges
// (message 27, answered by 28) for all subsystems of the model in step: the k-th exchange of
// every subsystem forms round k, answered once every subsystem has published into it. It also
// serves the initial handshake: every slave's announcement (25) goes to the master as a status
// delivery (23), the master's to every slave, and once all have announced every subsystem gets
// the node table (26). For tests it can inject faults into the handshake of one subsystem.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "node/launcher/udp_proxy.h"

namespace VornLauncher {

struct Subsystem {
  int node = 0;
  bool announced = false;            // message 24 received
  uint32_t pid = 0;
  uint16_t hostRequestPort = 0;
  uint16_t targetRequestPort = 0;
  bool gone = false;                 // its control socket closed, or the process ended
  int exchanges = 0;                 // rounds answered
  bool met = false;                  // handshake announcement (25) received
  uint16_t udpPort = 0;
  uint8_t reserved[6] = {};
  uint32_t status[6] = {};
  bool tableSent = false;            // the node table went out to it
};

// What the control process does wrong with the handshake messages of one subsystem.
enum class HandshakeFault {
  kNone,
  kWrongCode,   // its words are delivered with code 24 instead of 23
  kDelay,       // its words are delivered late
  kSilent,      // its words are never delivered
  kEarlyClose,  // its control socket is closed right after its announcement
};

class ControlServer {
 public:
  // nodes: the logical nodes of the model, the master first.
  explicit ControlServer(std::vector<int> nodes);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Listens on "host:port" (port 0 chooses one): 0, or -1.
  int listen(const std::string& address);
  // The address to hand to the subsystems: the host given to listen and the port in use.
  const std::string& address() const { return mAddress; }

  // Accepts, reads and answers for at most waitMs; returns after the first burst of work.
  void serveOnce(int waitMs);
  // The subsystem's process ended: rounds no longer wait for it.
  void markGone(int node);
  // Every subsystem has announced itself or is gone, and every control socket is closed.
  bool finished() const;

  const std::vector<Subsystem>& subsystems() const { return mSubsystems; }
  int roundsAnswered() const { return mRounds; }
  int protocolErrors() const { return mErrors; }

  // Faults of one subsystem's handshake (delayMs for kDelay). Before serving.
  void setHandshakeFault(int node, HandshakeFault fault, int delayMs = 0);
  // Every subsystem has announced itself and received the node table.
  bool handshakeDone() const;
  // A subsystem left during the handshake: the others were sent away.
  bool handshakeAborted() const { return mHandshakeAborted; }
  // The node table then publishes the ports of a UDP proxy with these faults in place of the
  // subsystems' own (addresses: each subsystem's host address). Before serving.
  void enableUdpProxy(const UdpFaults& faults, std::map<int, std::string> addresses);
  const UdpProxy* udpProxy() const { return mProxy.get(); }

 private:
  struct Pending {
    uint16_t kind;
    std::vector<uint8_t> record;  // as published: 6-byte head and payload
  };
  struct Connection {
    int socket = -1;
    int node = 0;                  // 0 until known
    std::vector<uint8_t> input;
    std::vector<Pending> pending;  // exchanges waiting for their round, oldest first
  };

  void accept();
  bool readFrom(Connection& connection);
  bool handleMessages(Connection& connection);
  bool handlePidPorts(Connection& connection, const uint8_t* message, uint32_t length);
  bool handleExtraInfo(Connection& connection, const uint8_t* message, uint32_t length);
  bool handleAnnounce(Connection& connection, const uint8_t* message, uint32_t length);
  void deliverWords(const Subsystem& from, const std::vector<int>& to);
  void sendNodeTableWhenComplete();
  void abortHandshake(int leavingNode);
  void queueTo(int node, std::vector<uint8_t> bytes, uint64_t delayNs);
  void flushOutbox();
  int nextDueMs(int waitMs) const;
  void answerRounds();
  void abandonRounds(int leavingNode);
  void closeConnection(Connection& connection);
  Subsystem* subsystem(int node);
  Connection* connectionOf(int node);
  bool sendAll(Connection& connection, const std::vector<uint8_t>& message);

  std::vector<Subsystem> mSubsystems;
  std::vector<Connection> mConnections;
  int mListener = -1;
  std::string mAddress;
  int mRounds = 0;
  int mErrors = 0;

  struct Outgoing {
    uint64_t dueNs;
    std::vector<uint8_t> bytes;
  };
  struct Fault {
    HandshakeFault kind = HandshakeFault::kNone;
    int delayMs = 0;
  };
  std::map<int, std::deque<Outgoing>> mOutbox;  // handshake messages by destination node, in order
  std::map<int, Fault> mFaults;
  bool mHandshakeAborted = false;
  int mAbortedBy = 0;
  bool mProxyWanted = false;
  UdpFaults mProxyFaults;
  std::map<int, std::string> mProxyAddresses;
  std::unique_ptr<UdpProxy> mProxy;
};

}  // namespace VornLauncher
