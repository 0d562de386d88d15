#include "node/hosttool/host_link.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace VornHostTool {

namespace {

using Clock = std::chrono::steady_clock;

template <typename T>
void put(std::vector<uint8_t>& bytes, size_t offset, T value) {
  if (bytes.size() < offset + sizeof value) bytes.resize(offset + sizeof value);
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

std::vector<uint8_t> frameRequest(int32_t clientId, const void* payload, uint32_t length) {
  std::vector<uint8_t> bytes(8 + length);
  std::memcpy(bytes.data(), &clientId, 4);
  std::memcpy(bytes.data() + 4, &length, 4);
  if (length > 0) std::memcpy(bytes.data() + 8, payload, length);
  return bytes;
}

std::vector<uint8_t> systemPayload(uint8_t code, uint16_t requestId) {
  std::vector<uint8_t> payload(7, 0);
  payload[4] = code;
  put(payload, 5, requestId);
  return payload;
}

std::vector<uint8_t> executePayload(uint16_t requestId, double stopTime, double pauseTime) {
  std::vector<uint8_t> payload = systemPayload(kExecute, requestId);
  payload.resize(27, 0);
  put(payload, 11, stopTime);
  put(payload, 19, pauseTime);
  return payload;
}

std::vector<uint8_t> timeInfoPayload(uint16_t requestId, double stopTime, double pauseTime) {
  std::vector<uint8_t> payload = systemPayload(kTimeInfo, requestId);
  put(payload, 7, stopTime);
  put(payload, 15, pauseTime);
  return payload;
}

std::vector<uint8_t> stepSizePayload(uint16_t requestId, float stepSeconds) {
  std::vector<uint8_t> payload = systemPayload(kStepSize, requestId);
  put(payload, 7, stepSeconds);
  return payload;
}

std::vector<uint8_t> signalsPayload(uint16_t code) {
  std::vector<uint8_t> payload(4, 0);
  put(payload, 0, code);
  return payload;
}

std::vector<uint8_t> signalsPairsPayload(uint16_t code, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  std::vector<uint8_t> payload = signalsPayload(code);
  put(payload, 4, static_cast<uint16_t>(pairs.size()));
  payload.resize(8 + 8 * pairs.size(), 0);
  for (size_t i = 0; i < pairs.size(); ++i) {
    put(payload, 8 + 8 * i, pairs[i].first);
    put(payload, 12 + 8 * i, pairs[i].second);
  }
  return payload;
}

std::vector<uint8_t> controlValuesPayload(const std::vector<std::pair<uint16_t, double>>& values) {
  std::vector<uint8_t> payload = signalsPayload(53);
  put(payload, 4, static_cast<uint16_t>(values.size()));
  put(payload, 6, static_cast<uint16_t>(10 * values.size() + 4));
  payload.resize(8 + 10 * values.size(), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    put(payload, 8 + 10 * i, values[i].first);
    put(payload, 10 + 10 * i, values[i].second);
  }
  return payload;
}

namespace {
size_t probeNext(int32_t code) {
  switch (code) {
    case 37: case 40: return 28;
    case 39: case 47: return 55;
    case 42: case 43: case 44: return 4;  // the target reads the next code at the same place again
    case 45: return 22;
    case 46: return 361;
    default: return 24;
  }
}
}  // namespace

std::vector<uint8_t> probePayload(int32_t groupIndex, const std::vector<ProbeSubcommand>& subcommands,
                                  bool synchronised, int32_t subsystems, bool masterOnly) {
  std::vector<uint8_t> payload(20, 0);
  put(payload, 0, groupIndex);
  put(payload, 4, static_cast<uint32_t>(subcommands.size()));
  put(payload, 8, subsystems);
  put(payload, 12, static_cast<int32_t>(synchronised ? 1 : 0));
  put(payload, 16, static_cast<int32_t>(masterOnly ? 1 : 0));
  for (const ProbeSubcommand& subcommand : subcommands) payload.insert(payload.end(), subcommand.begin(), subcommand.end());
  return payload;
}

ProbeSubcommand probeValues(int32_t code, int32_t first, int32_t second) {
  ProbeSubcommand bytes(probeNext(code), 0);
  put(bytes, 0, code);
  if (bytes.size() >= 12) {
    put(bytes, 4, first);
    put(bytes, 8, second);
  }
  return bytes;
}

ProbeSubcommand probeSignalList(const std::vector<int32_t>& ids, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  ProbeSubcommand bytes(28 + 4 * ids.size() + 8 * pairs.size(), 0);
  put(bytes, 0, static_cast<int32_t>(41));
  put(bytes, 4, static_cast<uint16_t>(ids.size()));
  put(bytes, 8, static_cast<uint16_t>(pairs.size()));
  for (size_t i = 0; i < ids.size(); ++i) put(bytes, 12 + 4 * i, ids[i]);
  for (size_t i = 0; i < pairs.size(); ++i) {
    put(bytes, 12 + 4 * ids.size() + 8 * i, pairs[i].first);
    put(bytes, 16 + 4 * ids.size() + 8 * i, pairs[i].second);
  }
  return bytes;
}

ProbeSubcommand probeFile(bool toFile, int32_t sizeLimit, const std::string& fileName, const std::string& variable) {
  ProbeSubcommand bytes(361, 0);
  put(bytes, 0, static_cast<int32_t>(46));
  bytes[4] = toFile ? 1 : 0;
  put(bytes, 5, sizeLimit);
  std::memcpy(bytes.data() + 9, fileName.data(), std::min<size_t>(fileName.size(), 303));
  std::memcpy(bytes.data() + 313, variable.data(), std::min<size_t>(variable.size(), 31));
  return bytes;
}

ProbeSubcommand probeTrigger(int32_t type, double level, int32_t offset, int32_t signal, int32_t node,
                             int32_t levelSignal) {
  ProbeSubcommand bytes(55, 0);
  put(bytes, 0, static_cast<int32_t>(47));
  bytes[4] = 1;
  put(bytes, 5, level);
  put(bytes, 13, offset);
  put(bytes, 17, type);
  put(bytes, 21, static_cast<uint16_t>(levelSignal >= 0 ? 1 : 0));
  put(bytes, 23, signal);
  put(bytes, 27, levelSignal);
  put(bytes, 31, node);
  return bytes;
}

ProbeSubcommand probeTriggerRestore(int32_t node) {
  ProbeSubcommand bytes(55, 0);
  put(bytes, 0, static_cast<int32_t>(47));
  put(bytes, 35, node);
  return bytes;
}

std::vector<uint8_t> snapshotPayload(uint16_t command, const std::string& name, const std::string& comment,
                                     bool numbered, uint16_t number) {
  std::vector<uint8_t> payload(311 + std::min<size_t>(comment.size(), 2047) + 1, 0);
  put(payload, 0, static_cast<uint16_t>(numbered ? 1 : 0));
  put(payload, 2, command);
  put(payload, 6, number);
  std::memcpy(payload.data() + 8, name.data(), std::min<size_t>(name.size(), 302));
  std::memcpy(payload.data() + 311, comment.data(), std::min<size_t>(comment.size(), 2047));
  return payload;
}

std::vector<uint8_t> blobPayload(int16_t command, int32_t requestId, const std::string& id,
                                 const std::vector<uint8_t>& data, bool masterSyncOnly) {
  constexpr size_t kIdSize = 256, kHead = 267;
  std::vector<uint8_t> payload(kHead + data.size(), 0);
  put(payload, 0, command);
  put(payload, 2, requestId);
  payload[6] = masterSyncOnly ? 1 : 0;
  std::memcpy(payload.data() + 7, id.data(), std::min(id.size(), kIdSize - 1));
  put(payload, 263, static_cast<uint32_t>(data.size()));
  if (!data.empty()) std::memcpy(payload.data() + kHead, data.data(), data.size());
  return payload;
}

namespace {
void (*gRetryReport)(const std::string& line) = nullptr;
}  // namespace

void setConnectRetryReport(void (*report)(const std::string& line)) { gRetryReport = report; }

int connectTo(const std::string& host, int port, int timeoutMs, std::string* error) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    if (error != nullptr) *error = "cannot resolve " + host;
    return -1;
  }
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  auto nextReport = start;
  const std::string target = host + ":" + std::to_string(port);
  int fd = -1;
  for (;;) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (::connect(fd, found->ai_addr, found->ai_addrlen) == 0) break;
    const int reason = errno;
    ::close(fd);
    fd = -1;
    const auto now = Clock::now();
    if (now >= deadline) {
      if (error != nullptr) *error = "cannot connect to " + target + ": " + std::strerror(reason);
      break;
    }
    if (gRetryReport != nullptr && now >= nextReport) {
      const long waitedS = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
      gRetryReport(waitedS == 0 ? "cannot connect to " + target + " yet (" + std::strerror(reason) +
                                      "); retrying for up to " + std::to_string(timeoutMs / 1000) + " s"
                                : "still retrying " + target + " (" + std::to_string(waitedS) + " s)");
      nextReport = now + std::chrono::seconds(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  freeaddrinfo(found);
  if (fd >= 0) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

int waitReadable(int fd, int timeoutMs) {
  pollfd entry = {fd, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&entry, 1, timeoutMs);
    if (ready >= 0) return ready > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

bool readExact(int fd, void* buffer, size_t size, int timeoutMs) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < size) {
    if (waitReadable(fd, remainingMs(deadline)) <= 0) return false;
    ssize_t n = ::recv(fd, bytes + done, size - done, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

RequestLink::~RequestLink() { close(); }

bool RequestLink::connect(const std::string& host, int port, int timeoutMs) {
  close();
  mFd = connectTo(host, port, timeoutMs, &mError);
  return mFd >= 0;
}

void RequestLink::close() {
  stopKeepAlive();
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
}

int RequestLink::request(int32_t clientId, const void* payload, uint32_t length, int ackTimeoutMs) {
  std::lock_guard<std::mutex> lock(mSendMutex);
  if (mFd < 0) {
    mError = "not connected";
    return -1;
  }
  std::vector<uint8_t> bytes = frameRequest(clientId, payload, length);
  if (!writeAll(mFd, bytes.data(), bytes.size())) {
    mError = std::string("send failed: ") + std::strerror(errno);
    return -1;
  }
  return readAck(ackTimeoutMs);
}

bool RequestLink::sendRaw(const void* data, size_t size) { return mFd >= 0 && writeAll(mFd, data, size); }

int RequestLink::readAck(int timeoutMs) {
  uint8_t ack = 0;
  if (mBusyWaitAck && mFd >= 0) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      ssize_t n = ::recv(mFd, &ack, 1, MSG_DONTWAIT);
      if (n == 1) return ack;
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    } while (Clock::now() < deadline);
    mError = "no acknowledgement";
    return -1;
  }
  if (mFd < 0 || !readExact(mFd, &ack, 1, timeoutMs)) {
    mError = "no acknowledgement";
    return -1;
  }
  return ack;
}

void RequestLink::startKeepAlive(int intervalMs) {
  stopKeepAlive();
  mKeepAliveStop = false;
  mKeepAlive = std::thread([this, intervalMs] {
    while (!mKeepAliveStop.load()) {
      const auto next = Clock::now() + std::chrono::milliseconds(intervalMs);
      while (!mKeepAliveStop.load() && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (mKeepAliveStop.load()) break;
      if (systemCommand(kKeepAlive, ++mKeepAliveId) >= 0) ++mKeepAlives;
    }
  });
}

void RequestLink::stopKeepAlive() {
  mKeepAliveStop = true;
  if (mKeepAlive.joinable()) mKeepAlive.join();
}

bool decodePidPorts(const uint8_t* bytes, size_t size, PidPorts* out) {
  if (bytes == nullptr || size < 25) return false;
  uint32_t length;
  std::memcpy(&length, bytes, 4);
  if (length != 25 || bytes[4] != 24) return false;
  std::memcpy(&out->logicalNode, bytes + 7, 2);
  std::memcpy(&out->pid, bytes + 9, 4);
  std::memcpy(&out->requestPort, bytes + 21, 2);
  std::memcpy(&out->sendPort, bytes + 23, 2);
  return true;
}

int listenControl(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(static_cast<uint16_t>(*port));
  socklen_t length = sizeof local;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(local.sin_port);
  return fd;
}

bool acceptPidPorts(int listener, int timeoutMs, PidPorts* out, int* controlFd, std::string* error) {
  if (waitReadable(listener, timeoutMs) <= 0) {
    if (error != nullptr) *error = "no control connection";
    return false;
  }
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = std::string("accept failed: ") + std::strerror(errno);
    return false;
  }
  uint8_t message[25];
  if (!readExact(fd, message, sizeof message, timeoutMs) || !decodePidPorts(message, sizeof message, out)) {
    if (error != nullptr) *error = "no process-id and ports message";
    ::close(fd);
    return false;
  }
  if (controlFd != nullptr) {
    *controlFd = fd;
  } else {
    ::close(fd);
  }
  return true;
}

namespace {

// The control messages' codes and sizes (all little-endian and packed): a header {u32 length
// of the whole message, u8 code, u16 spare}; message 27 carries a record {u16 payload length,
// u16 logical node, u16 kind (0 gather, 1 done)} and its payload; message 25 {u16 node, u16 UDP
// port, 6 reserved bytes, 6 status words}; message 26 {u16 count, entries of 10 bytes: the
// node, its UDP port and the reserved bytes of its announcement}.
constexpr size_t kControlHeader = 7;
constexpr uint8_t kAnnounce = 25, kNodeTable = 26, kExtraInfo = 27, kExtraAnswer = 28;
constexpr size_t kRecordHead = 6, kAnnounceSize = 41, kTableEntry = 10;
constexpr uint32_t kControlMessageMax = 1u << 20;

std::vector<uint8_t> controlMessage(uint8_t code, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> message(kControlHeader, 0);
  put(message, 0, static_cast<uint32_t>(kControlHeader + body.size()));
  message[4] = code;
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

}  // namespace

bool ControlPeer::answer(const uint8_t* message, size_t size, std::vector<uint8_t>* out) {
  out->clear();
  if (size < kControlHeader) return false;
  uint32_t length = 0;
  std::memcpy(&length, message, sizeof length);
  if (length != size) return false;
  const uint8_t code = message[4];
  if (code == kExtraInfo) {
    if (size < kControlHeader + kRecordHead) return false;
    uint16_t payload = 0, kind = 0;
    std::memcpy(&payload, message + kControlHeader, sizeof payload);
    std::memcpy(&kind, message + kControlHeader + 4, sizeof kind);
    if (size != kControlHeader + kRecordHead + payload) return false;
    std::vector<uint8_t> body;
    if (kind == 0) {  // the records of every subsystem: this one's
      body.assign(2, 0);
      put(body, 0, static_cast<uint16_t>(1));
      body.insert(body.end(), message + kControlHeader, message + size);
    }
    *out = controlMessage(kExtraAnswer, body);
    return true;
  }
  if (code == kAnnounce) {
    if (size != kAnnounceSize) return false;
    std::vector<uint8_t> body(2, 0);
    put(body, 0, static_cast<uint16_t>(1));
    body.insert(body.end(), message + kControlHeader, message + kControlHeader + kTableEntry);
    *out = controlMessage(kNodeTable, body);
    return true;
  }
  return true;  // nothing else asks for an answer
}

void ControlPeer::start(int fd) {
  stop();
  mFd = fd;
  mStop = false;
  mThread = std::thread([this] { serve(); });
}

void ControlPeer::stop() {
  mStop = true;
  if (mThread.joinable()) mThread.join();
}

void ControlPeer::serve() {
  std::vector<uint8_t> input;
  uint8_t buffer[4096];
  while (!mStop) {
    const int ready = waitReadable(mFd, 100);
    if (ready < 0) return;
    if (ready == 0) continue;
    const ssize_t got = ::recv(mFd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // the subsystem closed its control socket
    input.insert(input.end(), buffer, buffer + got);
    while (input.size() >= kControlHeader) {
      uint32_t length = 0;
      std::memcpy(&length, input.data(), sizeof length);
      if (length < kControlHeader || length > kControlMessageMax) {
        std::fprintf(stderr, "vorn_hosttool: control message of %u bytes; the control connection is not served further\n",
                     length);
        return;
      }
      if (input.size() < length) break;
      std::vector<uint8_t> reply;
      if (!answer(input.data(), length, &reply)) {
        std::fprintf(stderr, "vorn_hosttool: control message %u of %u bytes does not read; not answered\n", input[4],
                     length);
      } else if (!reply.empty()) {
        if (!writeAll(mFd, reply.data(), reply.size())) return;
        if (input[4] == kExtraInfo) mExchanges.fetch_add(1);
      }
      input.erase(input.begin(), input.begin() + length);
    }
  }
}

}  // namespace VornHostTool
