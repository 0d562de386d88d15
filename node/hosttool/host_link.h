// Host tool stand-in: the host side of the two TCP connections of a running target.
//
// Request link: the host connects to the target's request port and sends framed requests
// {i32 client id, u32 payload length, payload}; the target answers each with one byte (the
// low eight bits of the size of the last read of the payload). System commands (client 0) carry
// the command code at payload byte 4 and the request id at bytes 5-6; command 16 keeps the link
// alive, since the target drops a host that stays silent for more than 7 s.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace VornHostTool {

// System command codes the host sends (client 0).
enum SystemCommand : uint8_t {
  kPause = 7,
  kStepSize = 8,
  kExecute = 9,
  kSingleStep = 10,
  kStopReceiving = 13,  // reset: the target stops receiving requests
  kDisconnect = 14,
  kKeepAlive = 16,
  kModelInfo = 17,
  kTimeInfo = 32,
};

// {client id, payload length, payload}.
std::vector<uint8_t> frameRequest(int32_t clientId, const void* payload, uint32_t length);

// Client-0 payloads: bytes 0-3 unused, byte 4 the code, bytes 5-6 the request id, then the
// command's arguments.
std::vector<uint8_t> systemPayload(uint8_t code, uint16_t requestId);
std::vector<uint8_t> executePayload(uint16_t requestId, double stopTime, double pauseTime);
std::vector<uint8_t> timeInfoPayload(uint16_t requestId, double stopTime, double pauseTime);
std::vector<uint8_t> stepSizePayload(uint16_t requestId, float stepSeconds);

// Client-4 payloads (return signals): the u16 code at 0; 53 sets control values {u16 index,
// double}, 54 and 55 ask for the control values and their number, 56 for acquisition values
// {i32 signal number from 1, i32 group index}, 57 for block outputs {i32 index, unused}.
std::vector<uint8_t> signalsPayload(uint16_t code);
std::vector<uint8_t> signalsPairsPayload(uint16_t code, const std::vector<std::pair<int32_t, int32_t>>& pairs);
std::vector<uint8_t> controlValuesPayload(const std::vector<std::pair<uint16_t, double>>& values);

// Client-3 payloads (probe control): a 20-byte header {i32 group index, u32 count, i32
// subsystems, i32 synchronised, i32 master only} and the subcommands, each its i32 code and its
// fields, laid out to the position of the next one.
using ProbeSubcommand = std::vector<uint8_t>;
std::vector<uint8_t> probePayload(int32_t groupIndex, const std::vector<ProbeSubcommand>& subcommands,
                                  bool synchronised = false, int32_t subsystems = 1, bool masterOnly = false);
// 34 decimation, 35 samples, 36 low-water mark (first), 37 repeat factor and status decimation,
// 40 trigger enable and hold-off; 38, 39, 42 to 45 and 48 carry nothing.
ProbeSubcommand probeValues(int32_t code, int32_t first = 0, int32_t second = 0);
// 41: dynamic signal ids (block-output indexes) and the header id pairs.
ProbeSubcommand probeSignalList(const std::vector<int32_t>& ids, const std::vector<std::pair<int32_t, int32_t>>& pairs);
// 46: log to a file (name completed on the target) or, with an empty name, back to the host.
ProbeSubcommand probeFile(bool toFile, int32_t sizeLimit, const std::string& fileName, const std::string& variable);
// 47: a trigger of this type on the block output `signal` of node, against a constant level or,
// with levelSignal >= 0, the block output levelSignal.
ProbeSubcommand probeTrigger(int32_t type, double level, int32_t offset, int32_t signal, int32_t node,
                             int32_t levelSignal = -1);
// 47 kind 0: the block's own trigger back (its node), or the free-running trigger (node -1).
ProbeSubcommand probeTriggerRestore(int32_t node);

// Client-2 payloads (snapshots): u16 numbered at 0, u16 command (51 take, 52 restore) at 2,
// u16 requested number at 6, the file name from 8, the comment from 311.
std::vector<uint8_t> snapshotPayload(uint16_t command, const std::string& name, const std::string& comment = "",
                                     bool numbered = false, uint16_t number = 0);

// Client-5 payloads (blobs): {i16 command, i32 request id, u8 master-sync-only, 256-byte id,
// u32 data length, data}; 58 writes, 59 reads, 60 and 61 ask for the number and list of ids.
std::vector<uint8_t> blobPayload(int16_t command, int32_t requestId, const std::string& id,
                                 const std::vector<uint8_t>& data = {}, bool masterSyncOnly = false);

// A connected TCP socket to a target port (loopback or a test bench address). A refused
// connection is tried again until timeoutMs has passed.
int connectTo(const std::string& host, int port, int timeoutMs, std::string* error);
// Receives a line when a connection is first refused and once a second while it is retried
// (the command-line tool prints them); none by default.
void setConnectRetryReport(void (*report)(const std::string& line));
// Waits until fd is readable: 1 readable, 0 time-out, -1 error.
int waitReadable(int fd, int timeoutMs);
// Reads exactly size bytes within timeoutMs: true when all arrived.
bool readExact(int fd, void* buffer, size_t size, int timeoutMs);
bool writeAll(int fd, const void* data, size_t size);

class RequestLink {
 public:
  RequestLink() = default;
  ~RequestLink();
  RequestLink(const RequestLink&) = delete;
  RequestLink& operator=(const RequestLink&) = delete;

  bool connect(const std::string& host, int port, int timeoutMs = 5000);
  void close();
  bool connected() const { return mFd >= 0; }
  const std::string& lastError() const { return mError; }
  int fd() const { return mFd; }

  // Sends one framed request and waits for its acknowledgement: the ack byte, or -1.
  int request(int32_t clientId, const void* payload, uint32_t length, int ackTimeoutMs = 5000);
  int request(int32_t clientId, const std::vector<uint8_t>& payload, int ackTimeoutMs = 5000) {
    return request(clientId, payload.data(), static_cast<uint32_t>(payload.size()), ackTimeoutMs);
  }
  int systemCommand(uint8_t code, uint16_t requestId, int ackTimeoutMs = 5000) {
    return request(0, systemPayload(code, requestId), ackTimeoutMs);
  }

  // Raw access, for hosts that split a request over several writes.
  bool sendRaw(const void* data, size_t size);
  int readAck(int timeoutMs);  // the ack byte, or -1

  // Waits for acknowledgements by polling the socket without sleeping (benchmarks: the host's own
  // wake-up time then does not count against the target).
  void setBusyWaitAck(bool busy) { mBusyWaitAck = busy; }

  // Sends system command 16 every intervalMs from a thread of its own until stopped.
  void startKeepAlive(int intervalMs);
  void stopKeepAlive();
  int keepAlivesSent() const { return mKeepAlives.load(); }

 private:
  int mFd = -1;
  std::string mError;
  std::mutex mSendMutex;  // one request on the wire at a time (keep-alive and callers)
  std::thread mKeepAlive;
  std::atomic<bool> mKeepAliveStop{false};
  std::atomic<int> mKeepAlives{0};
  uint16_t mKeepAliveId = 0;
  bool mBusyWaitAck = false;
};

// Message 24 of the control socket: the process id and the two host ports of a target.
struct PidPorts {
  uint16_t logicalNode = 0;
  uint32_t pid = 0;
  uint16_t requestPort = 0;
  uint16_t sendPort = 0;
};
bool decodePidPorts(const uint8_t* bytes, size_t size, PidPorts* out);
// Listens on port (0: ephemeral, written back) of the loopback address for one control connection
// and reads message 24 from it; the connection stays open in *controlFd so the target's later
// control messages do not fail.
int listenControl(int* port);
bool acceptPidPorts(int listener, int timeoutMs, PidPorts* out, int* controlFd, std::string* error);

// The launcher's control process for a model of one subsystem, on the control connection that
// acceptPidPorts kept: the subsystem waits for an answer (28) to each of its information records
// (27) and for the node table (26) after its handshake announcement (25) before it serves its
// host. A record to gather is answered with the one record; the node table lists the one node.
// Runs on a thread of its own until stop() or the connection's end; the fd stays the caller's.
class ControlPeer {
 public:
  ControlPeer() = default;
  ~ControlPeer() { stop(); }
  ControlPeer(const ControlPeer&) = delete;
  ControlPeer& operator=(const ControlPeer&) = delete;
  void start(int fd);
  void stop();
  int exchanges() const { return mExchanges.load(); }

  // The answer to one whole control message, empty when none is due; false for a message that
  // cannot be read (its length does not hold its parts).
  static bool answer(const uint8_t* message, size_t size, std::vector<uint8_t>* out);

 private:
  void serve();
  int mFd = -1;
  std::atomic<bool> mStop{false};
  std::atomic<int> mExchanges{0};
  std::thread mThread;
};

}  // namespace VornHostTool
