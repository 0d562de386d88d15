#include "plugins/devices/iec104/Iec104Device.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "numeric/Conversions.h"
#include "platform/base/Log.h"
#include "plugins/devices/iec104/Iec104Codec.h"

namespace Iec104 {

const char kEmptyHost[] = "IEC-104 device: the host is empty";
const char kBadPort[] = "IEC-104 device: the port is outside 1 to 65535";
const char kBadCommonAddress[] = "IEC-104 device: the common address is outside 0 to 65535";
const char kBadAddress[] = "IEC-104 device: an information object address is beyond 24 bits";

namespace {

const Log::Source kSource("IEC104");

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kK = 12;  // sent I-frames unacknowledged at most
constexpr int kW = 8;   // received I-frames acknowledged at the latest
constexpr Seconds kT1{15.0};
constexpr Seconds kT2{10.0};
constexpr Seconds kT3{20.0};
constexpr double kFirstBackOff = 0.05;
constexpr double kMaxBackOff = 1.0;
// How often the thread looks for new set-points: the step signals nothing (no system call there).
constexpr int kPollMilliseconds = 5;

uint16_t next(uint16_t n) { return static_cast<uint16_t>((n + 1) % kSequenceModulo); }
// How many frames lie from 'from' up to 'to', modulo 2^15.
int distance(uint16_t from, uint16_t to) { return (to - from + kSequenceModulo) % kSequenceModulo; }

// The socket of one connection.
struct Socket {
  int fd = -1;
  ~Socket() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

// One connection's protocol state: sequence numbers, timers and the frames received so far.
class ClientDevice::Session {
 public:
  Session(ClientDevice& device, int fd, std::vector<F64>& values, std::vector<F32>& sent, std::vector<bool>& pending,
          const String& who)
      : mDevice(device),
        mFd(fd),
        mValues(values),
        mSent(sent),
        mPending(pending),
        mWho(who),
        mSentAs(pending.size(), 0),
        mInFlight(pending.size(), false) {}

  // A set-point whose I-frame the outstation had not acknowledged when the connection ended goes
  // again on the next one: it may never have arrived.
  ~Session() {
    for (size_t at = 0; at < mInFlight.size(); ++at) {
      if (mInFlight[at] && distance(mAcked, mSentAs[at]) < distance(mAcked, mSendCount)) mPending[at] = true;
    }
  }

  // Runs the connection until it fails (false, logged) or the device stops (true).
  bool run() {
    if (!sendU(STARTDT_ACT)) return false;
    mStartSent = Clock::now();
    mLastReceived = Clock::now();
    std::vector<F32> inputs(static_cast<size_t>(mDevice.mSetpointCount) + 1);
    pollfd waits[2] = {{mFd, POLLIN, 0}, {mDevice.mWake, POLLIN, 0}};
    while (!mDevice.mStopping.load(std::memory_order_acquire)) {
      const int ready = poll(waits, 2, kPollMilliseconds);
      if (ready < 0 && errno != EINTR) return fail("poll failed (%0)", std::strerror(errno));
      if (waits[1].revents != 0) return true;
      if (ready > 0 && (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (!receive()) return false;
      }
      if (!timers()) return false;
      if (mStarted) {
        takeSetpoints(inputs);
        if (!sendSetpoints()) return false;
      }
    }
    return true;
  }

 private:
  template <class... Arguments>
  bool fail(const char* format, const Arguments&... arguments) {
    const String text = String::format(format, arguments...);
    Log::warning(kSource, "%0: %1, closing the connection", mWho, text);
    return false;
  }

  bool sendAll(const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
      const ssize_t n = ::send(mFd, data + done, length - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd wait{mFd, POLLOUT, 0};
        if (poll(&wait, 1, 1000) <= 0) return fail("the outstation takes no data");
        continue;
      }
      if (n <= 0) return fail("send failed (%0)", std::strerror(errno));
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool sendU(uint8_t function) {
    uint8_t frame[kMaxFrame];
    return sendAll(frame, writeU(frame, function));
  }
  bool acknowledge() {
    uint8_t frame[kMaxFrame];
    mUnacknowledged = 0;
    return sendAll(frame, writeS(frame, mReceived));
  }

  bool receive() {
    const ssize_t n = ::recv(mFd, mBuffer + mFill, sizeof mBuffer - mFill, 0);
    if (n == 0) return fail("the outstation closed the connection");
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return true;
      return fail("receive failed (%0)", std::strerror(errno));
    }
    mFill += static_cast<size_t>(n);
    mLastReceived = Clock::now();
    mTestSent.reset();
    size_t at = 0;
    while (at < mFill) {
      Frame frame;
      size_t consumed = 0;
      const char* error = nullptr;
      const ParseResult result = parseFrame(mBuffer + at, mFill - at, frame, consumed, error);
      if (result == ParseResult::Incomplete) break;
      if (result == ParseResult::Invalid) return fail("%0", error);
      if (!handle(frame)) return false;
      at += consumed;
    }
    std::memmove(mBuffer, mBuffer + at, mFill - at);
    mFill -= at;
    return true;
  }

  // The outstation acknowledges our I-frames up to receive: it may not acknowledge one not sent.
  bool acknowledged(uint16_t receive) {
    if (distance(mAcked, receive) > distance(mAcked, mSendCount)) {
      return fail("an acknowledgement of I-frame %0 that was never sent", receive);
    }
    mAcked = receive;
    if (mAcked == mSendCount) mOldestUnacked.reset();
    else mOldestUnacked = Clock::now();
    return true;
  }

  bool handle(const Frame& frame) {
    switch (frame.kind) {
      case FrameKind::U:
        return handleU(frame.function);
      case FrameKind::S:
        return acknowledged(frame.receive);
      case FrameKind::I:
        break;
    }
    if (!mStarted) return fail("an I-frame before data transfer was confirmed");
    if (frame.send != mReceived) return fail("I-frame number %0 where %1 was due", frame.send, mReceived);
    mReceived = next(mReceived);
    if (!acknowledged(frame.receive)) return false;
    if (mUnacknowledged++ == 0) mFirstUnacknowledged = Clock::now();
    if (!handleAsdu(frame.asdu, frame.asduLength)) return false;
    if (mUnacknowledged >= kW) return acknowledge();
    return true;
  }

  bool handleU(uint8_t function) {
    switch (function) {
      case STARTDT_CON:
        if (mStarted || !mStartSent) return true;
        mStarted = true;
        mStartSent.reset();
        return interrogate();
      case TESTFR_ACT:
        return sendU(TESTFR_CON);
      case TESTFR_CON:
        return true;  // any frame received already cleared the test
      default:
        if (!mDevice.mReportedFunction) {
          Log::info(kSource, "%0: U-frame 0x%1 ignored", mWho, static_cast<int>(function));
          mDevice.mReportedFunction = true;
        }
        return true;
    }
  }

  bool interrogate() {
    if (distance(mAcked, mSendCount) >= kK) return true;
    uint8_t frame[kMaxFrame];
    const size_t length = writeInterrogation(frame, mSendCount, mReceived, static_cast<uint16_t>(mDevice.commonAddress));
    return sendI(frame, length);
  }

  bool sendI(const uint8_t* frame, size_t length) {
    if (!sendAll(frame, length)) return false;
    if (mSendCount == mAcked) mOldestUnacked = Clock::now();
    mSendCount = next(mSendCount);
    // An I-frame acknowledges what was received.
    mUnacknowledged = 0;
    return true;
  }

  bool handleAsdu(const uint8_t* asdu, size_t length) {
    AsduHeader header;
    const char* error = nullptr;
    if (!parseAsduHeader(asdu, length, header, error)) return fail("%0", error);
    switch (header.type) {
      case M_ME_NC_1:
      case M_ME_TF_1: {
        if (header.commonAddress != mDevice.commonAddress) return true;
        bool changed = false;
        for (int i = 0; i < header.count; ++i) {
          const Element e = element(asdu, header, i);
          for (I32 j = 0; j < mDevice.mMeasurementCount; ++j) {
            if (mDevice.measurements[j] == e.address) {
              mValues[static_cast<size_t>(j)] = e.value;
              changed = true;
            }
          }
        }
        if (changed) mDevice.mMeasured.publish(mValues.data());
        return true;
      }
      case C_IC_NA_1:
      case C_SE_NC_1:
        if (header.negative) {
          Log::warning(kSource, "%0: the outstation refused a command of type %1 (cause %2)", mWho,
                       static_cast<int>(header.type), static_cast<int>(header.cause));
        }
        return true;
      default:
        if (!mDevice.mReportedType) {
          Log::info(kSource, "%0: ASDU type %1 ignored", mWho, static_cast<int>(header.type));
          mDevice.mReportedType = true;
        }
        return true;
    }
  }

  void takeSetpoints(std::vector<F32>& inputs) {
    if (mDevice.mSetpointCount == 0) return;
    const uint32_t published = mDevice.mSetpoints.published();
    if (published == mSeen || mDevice.mSetpoints.take(inputs.data()) < 0) return;
    mSeen = published;
    for (I32 i = 0; i < mDevice.mSetpointCount; ++i) {
      const size_t at = static_cast<size_t>(i);
      // Compared as bits: a NaN set-point is sent once, not at every look.
      if (std::memcmp(&inputs[at], &mSent[at], sizeof(F32)) != 0) {
        mSent[at] = inputs[at];
        mPending[at] = true;
      }
    }
  }

  bool sendSetpoints() {
    for (I32 i = 0; i < mDevice.mSetpointCount; ++i) {
      const size_t at = static_cast<size_t>(i);
      if (!mPending[at]) continue;
      if (distance(mAcked, mSendCount) >= kK) return true;  // the rest once acknowledged
      uint8_t frame[kMaxFrame];
      const size_t length = writeSetpoint(frame, mSendCount, mReceived, static_cast<uint16_t>(mDevice.commonAddress),
                                          mDevice.setpoints[i], mSent[at]);
      const uint16_t number = mSendCount;
      if (!sendI(frame, length)) return false;
      mPending[at] = false;
      mSentAs[at] = number;
      mInFlight[at] = true;
    }
    return true;
  }

  bool timers() {
    const auto now = Clock::now();
    if (mStartSent && now - *mStartSent > kT1) return fail("no confirmation of STARTDT within t1");
    if (mOldestUnacked && now - *mOldestUnacked > kT1) return fail("I-frames unacknowledged past t1");
    if (mTestSent && now - *mTestSent > kT1) return fail("no answer to TESTFR within t1");
    if (mUnacknowledged > 0 && now - mFirstUnacknowledged > kT2 && !acknowledge()) return false;
    if (!mTestSent && now - mLastReceived > kT3) {
      if (!sendU(TESTFR_ACT)) return false;
      mTestSent = now;
    }
    return true;
  }

  ClientDevice& mDevice;
  int mFd;
  std::vector<F64>& mValues;
  std::vector<F32>& mSent;
  std::vector<bool>& mPending;
  const String& mWho;
  std::vector<uint16_t> mSentAs;  // of each set-point, the send number of its last I-frame here
  std::vector<bool> mInFlight;    // sent on this connection

  bool mStarted = false;
  uint16_t mSendCount = 0;  // V(S)
  uint16_t mAcked = 0;      // the oldest of ours not acknowledged
  uint16_t mReceived = 0;   // V(R)
  int mUnacknowledged = 0;  // received I-frames not yet acknowledged
  uint32_t mSeen = 0;       // the set-points' publication last taken
  Clock::time_point mFirstUnacknowledged{};
  Clock::time_point mLastReceived{};
  std::optional<Clock::time_point> mStartSent;
  std::optional<Clock::time_point> mOldestUnacked;
  std::optional<Clock::time_point> mTestSent;
  uint8_t mBuffer[2 * kMaxFrame];
  size_t mFill = 0;
};

ClientDevice::~ClientDevice() {
  stop();
  if (mWake >= 0) ::close(mWake);
}

const Descriptor* ClientDevice::getClassDescriptor() {
  return ClassDescriptor<ClientDevice>::get("Iec104::ClientDevice", &AsyncBlock::getClassDescriptor, [](Descriptor& d) {
    d.addField("host", VORN_FIELD_PLACE(ClientDevice, host));
    d.addField("port", VORN_FIELD_PLACE(ClientDevice, port));
    d.addField("commonAddress", VORN_FIELD_PLACE(ClientDevice, commonAddress));
    d.addField("measurements", VORN_FIELD_PLACE(ClientDevice, measurements));
    d.addField("setpoints", VORN_FIELD_PLACE(ClientDevice, setpoints));
  });
}

const char* ClientDevice::refusal() const {
  if (host.isEmpty()) return kEmptyHost;
  if (port < 1 || port > 65535) return kBadPort;
  if (commonAddress < 0 || commonAddress > 65535) return kBadCommonAddress;
  for (Integer i = 0; i < measurements.getCount(); ++i) {
    if (measurements[i] > kMaxAddress) return kBadAddress;
  }
  for (Integer i = 0; i < setpoints.getCount(); ++i) {
    if (setpoints[i] > kMaxAddress) return kBadAddress;
  }
  return nullptr;
}

void ClientDevice::initialize(Simulink* simulink) {
  if (const char* const refused = refusal()) {
    mReady = false;
    Log::error(kSource, "%0: %1", getName().getFullName(), refused);
    simulink->setErrorStatus(refused);
    return;
  }
  mMeasurementCount = static_cast<I32>(measurements.getCount());
  mSetpointCount = static_cast<I32>(setpoints.getCount());
  simulink->setInputPortCount(mSetpointCount > 0 ? 1 : 0);
  if (mSetpointCount > 0) simulink->setInputPortWidth(0, mSetpointCount);
  simulink->setOutputPortCount(mMeasurementCount > 0 ? 1 : 0);
  if (mMeasurementCount > 0) simulink->setOutputPortWidth(0, mMeasurementCount);
  mMeasured.reset(mMeasurementCount, 0.0);
  mSetpoints.reset(mSetpointCount, 0.0f);
  mStepMeasured = std::make_unique<F64[]>(static_cast<size_t>(mMeasurementCount) + 1);
  mStepSetpoints = std::make_unique<F32[]>(static_cast<size_t>(mSetpointCount) + 1);
  mReady = true;
}

void ClientDevice::start() {
  if (!mReady || mThread.joinable()) return;
  if (mWake < 0) mWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (mWake < 0) {
    Log::error(kSource, "%0: no wake-up descriptor (%1), the device does not start", getName().getFullName(),
               std::strerror(errno));
    return;
  }
  mStopping.store(false, std::memory_order_release);
  mThread = std::thread([this] { run(); });
}

void ClientDevice::stop() {
  if (!mThread.joinable()) return;
  mStopping.store(true, std::memory_order_release);
  const uint64_t one = 1;
  (void)!::write(mWake, &one, sizeof one);
  mThread.join();
}

void ClientDevice::update(Simulink* simulink) {
  if (!mReady) [[unlikely]] return;
  if (mMeasurementCount > 0 && mMeasured.take(mStepMeasured.get()) >= 0) {
    F64* const out = simulink->getOutputPort(0);
    for (I32 i = 0; i < mMeasurementCount; ++i) out[i] = mStepMeasured[i];
  }
  if (mSetpointCount > 0) {
    const F64* const in = simulink->getInputPort(0);
    for (I32 i = 0; i < mSetpointCount; ++i) mStepSetpoints[i] = VornNumeric::Conversions::toF32(in[i]);
    mSetpoints.publish(mStepSetpoints.get());
  }
}

void ClientDevice::run() {
  const String who = getName().getFullName();
  std::vector<F64> values(static_cast<size_t>(mMeasurementCount) + 1, 0.0);
  // The set-points last handed to a connection, and those still to send.
  std::vector<F32> sent(static_cast<size_t>(mSetpointCount) + 1, std::nanf(""));
  std::vector<bool> pending(static_cast<size_t>(mSetpointCount) + 1, false);
  char service[8];
  std::snprintf(service, sizeof service, "%d", static_cast<int>(port));
  double backOff = kFirstBackOff;
  bool reportedDown = false;
  pollfd wake{mWake, POLLIN, 0};

  while (!mStopping.load(std::memory_order_acquire)) {
    Socket link;
    // Connect without blocking past a stop: the address is the file's host and port alone.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int error = getaddrinfo(host.get(), service, &hints, &found);
    bool connected = false;
    if (error == 0) {
      for (addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) {
        link.fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (link.fd < 0) continue;
        if (connect(link.fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
          pollfd waits[2] = {{link.fd, POLLOUT, 0}, wake};
          const auto deadline = Clock::now() + kT1;
          while (!connected && Clock::now() < deadline && !mStopping.load(std::memory_order_acquire)) {
            const int ready = poll(waits, 2, 100);
            if (ready < 0 && errno != EINTR) break;
            if (waits[1].revents != 0) break;
            if (ready > 0 && waits[0].revents != 0) {
              int soError = 0;
              socklen_t size = sizeof soError;
              (void)getsockopt(link.fd, SOL_SOCKET, SO_ERROR, &soError, &size);
              connected = soError == 0;
              error = soError;
              break;
            }
          }
        } else {
          error = errno;
        }
        if (!connected) link.close();
      }
      freeaddrinfo(found);
    }
    if (mStopping.load(std::memory_order_acquire)) break;
    if (!connected) {
      if (!reportedDown) {
        Log::warning(kSource, "%0: cannot connect to %1:%2, retrying", who, host, port);
        reportedDown = true;
      }
      if (poll(&wake, 1, static_cast<int>(backOff * 1000)) > 0) break;
      backOff = std::min(backOff * 2.0, kMaxBackOff);
      continue;
    }
    if (reportedDown) Log::info(kSource, "%0: connected to %1:%2", who, host, port);
    reportedDown = false;
    backOff = kFirstBackOff;
    // What was not sent on the last connection goes after the next STARTDT.
    Session session(*this, link.fd, values, sent, pending, who);
    if (session.run()) break;
    if (!reportedDown) {
      Log::warning(kSource, "%0: connection to %1:%2 lost, outputs hold their last values", who, host, port);
      reportedDown = true;
    }
    if (poll(&wake, 1, static_cast<int>(backOff * 1000)) > 0) break;
  }
}

}  // namespace Iec104
