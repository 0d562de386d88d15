/*
 * Drives the request receiver over loopback as a host would, once with a receive thread and once
 * polled from the main loop. A framed request written to the socket is read into the receive
 * buffer, answered with one ack byte and queued; VornHostRequest_Handle then takes it off the
 * queue and calls the client's handler, which records it in gReceived. An ack therefore proves
 * reception, not handling, and the tests check the two apart. The handler table, the recorded
 * requests and the connection state are global, so set-up refills or clears them and tear-down
 * closes the receiver.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/host_recv.h"
#include "hostlink/host_request.h"
#include "node/hosttool/host_link.h"
#include "rtcore/print.h"
#include "tests/hostlink/shared_fake_clock.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using VornHostTool::RequestLink;

// Both values serve as the test parameter and, unchanged, as the thread location in the settings;
// a location of 2 is refused with 22.
constexpr int kMainLoop = 0;
constexpr int kThread = 1;

// The payload is a copy, while where keeps the address inside the receive buffer. That space is
// reused once the request has been handled, so compare where but do not read through it.
struct Received {
  int32_t clientId;
  std::vector<uint8_t> payload;
  const uint8_t* where;
};

// Filled from within VornHostRequest_Handle, which the tests call on their own thread, so it needs
// no lock in thread mode either.
std::vector<Received> gReceived;

// The id is compiled into each instance because the callback is not told which client it serves; a
// request sent to the wrong handler shows up as a wrong clientId. The returned 0 is what
// handleNext passes on.
template <int Id>
int recordHandler(void*, void* payload, uint32_t length) {
  auto* bytes = static_cast<const uint8_t*>(payload);
  gReceived.push_back({Id, std::vector<uint8_t>(bytes, bytes + length), bytes});
  return 0;
}

// The position in the table equals the client id. handlerDataList keeps pointers to these entries,
// so they need static lifetime.
HostRequestClient gTestClients[VORN_HOST_CLIENTS] = {
    {0, recordHandler<0>, nullptr}, {1, recordHandler<1>, nullptr}, {2, recordHandler<2>, nullptr},
    {3, recordHandler<3>, nullptr}, {4, recordHandler<4>, nullptr}, {5, recordHandler<5>, nullptr},
};

// Byte i is seed + 7 * i modulo 256: seed 3 gives 3, 10, 17, and wraps from 255 at i = 36 to 6 at
// i = 37. The pattern repeats only after 256 bytes, so a payload shifted by a few bytes does not
// compare equal.
std::vector<uint8_t> bytesOf(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// A target's request side in this process, and a host connected to it.
class HostRequestTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { gReceived.clear(); }

  // Runs even when a fatal assertion ended the test body, so no receiver is left over for the next
  // test.
  void TearDown() override {
    host.close();
    VornHostRequest_Close();
  }

  bool mainLoop() const { return GetParam() == kMainLoop; }

  // Set loopStarted before calling this if the test needs it. The handler table is refilled on
  // each start, which also undoes the entry that MissingHandlerIsReported clears.
  void start(uint8_t extendedTimeout = 0) {
    // The values are positional: protocol, thread location, an unvaried 12, auto-run off, extended
    // timeout, the address of loopStarted, and 1000.
    HostRequestSettings settings = {1, GetParam(), 12, 0, extendedTimeout, &loopStarted, 1000};
    ASSERT_EQ(VornHostRequest_Init(&settings), 0);
    port = VornGetHostRequestPort();
    ASSERT_GT(port, 0);
    for (int id = 0; id < VORN_HOST_CLIENTS; ++id) handlerDataList[id] = &gTestClients[id];
  }

  // The host connects first, since without auto-run FinishInit may wait for it. The connect
  // succeeds before the receiver accepts, because the kernel completes it for a listening socket;
  // main-loop mode depends on that, as nothing polls yet.
  void connectHost() {
    ASSERT_TRUE(host.connect("127.0.0.1", port, 3000)) << host.lastError();
    ASSERT_EQ(VornHostRequest_FinishInit(), 1);
  }

  // Lets the receiver work: in main-loop mode by polling it, in thread mode by waiting.
  void pump() {
    if (mainLoop()) {
      VornFromHost_Request();
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }

  // The ack byte once it arrives (the receiver is pumped meanwhile), or -1.
  int awaitAck(std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pump();
      if (VornHostTool::waitReadable(host.fd(), 1) > 0) return host.readAck(100);
    }
    return -1;
  }

  // Returning true takes the whole limit. The receiver is pumped throughout, or silence in
  // main-loop mode would prove nothing, and a closed connection counts as a failure just as an ack
  // byte does.
  bool noAckWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pump();
      if (VornHostTool::waitReadable(host.fd(), 1) != 0) return false;
    }
    return true;
  }

  // Returns -1 if the write fails or no ack comes. 0 is a valid ack (a 256-byte payload gives it),
  // so callers that only need delivery test for >= 0.
  int send(int32_t clientId, const std::vector<uint8_t>& payload) {
    auto frame = VornHostTool::frameRequest(clientId, payload.data(), static_cast<uint32_t>(payload.size()));
    if (!host.sendRaw(frame.data(), frame.size())) return -1;
    return awaitAck();
  }

  // Handles the next request; in thread mode waits for it to be queued.
  int handleNext(std::chrono::milliseconds limit = 3000ms) {
    // This loop does not poll the receiver. In main-loop mode the request must already have been
    // read, which send ensures by waiting for the ack. Result 11 means nothing is queued; any
    // other result, errors included, is returned at once.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int result = 11;
    do {
      result = VornHostRequest_Handle(-1, nullptr);
      if (result != 11) return result;
      std::this_thread::sleep_for(1ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return result;
  }

  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      pump();
    }
    // One more look after the deadline, so that a change made by the last pump still counts.
    return condition();
  }

  // A recv of 0 bytes is the orderly end of the stream. An ack still waiting would be swallowed
  // here and the wait would go on, so read outstanding acks first.
  bool peerClosed(std::chrono::milliseconds limit = 3000ms) {
    return waitFor([&] {
      if (VornHostTool::waitReadable(host.fd(), 1) <= 0) return false;
      char byte;
      return ::recv(host.fd(), &byte, 1, MSG_DONTWAIT) == 0;
    }, limit);
  }

  VornTest::LogCapture log;
  // The receiver is given this address, so it must stay valid until VornHostRequest_Close;
  // TearDown calls that before the members are destroyed.
  uint8_t loopStarted = 0;
  int port = 0;
  RequestLink host;
};

INSTANTIATE_TEST_SUITE_P(Modes, HostRequestTest, ::testing::Values(kThread, kMainLoop),
                         [](const auto& info) { return info.param == kThread ? "Thread" : "MainLoop"; });

// The frame has 8 header and 100 payload bytes, sent as 4 + 4 + 10 + 90. The pauses keep the
// pieces in separate reads, so the ack is 90, the size of the last one, and neither 100 nor 108.
TEST_P(HostRequestTest, SplitRequestIsAcknowledgedOnceWithTheLastReadSize) {
  start();
  connectHost();
  const std::vector<uint8_t> payload = bytesOf(100, 3);
  const std::vector<uint8_t> frame = VornHostTool::frameRequest(3, payload.data(), 100);
  ASSERT_TRUE(host.sendRaw(frame.data(), 4));
  EXPECT_TRUE(noAckWithin(60ms));
  ASSERT_TRUE(host.sendRaw(frame.data() + 4, 4));
  EXPECT_TRUE(noAckWithin(60ms));
  ASSERT_TRUE(host.sendRaw(frame.data() + 8, 10));
  EXPECT_TRUE(noAckWithin(60ms));
  ASSERT_TRUE(host.sendRaw(frame.data() + 18, 90));
  EXPECT_EQ(awaitAck(), 90);
  EXPECT_TRUE(noAckWithin(60ms)) << "exactly one ack byte per request";

  ASSERT_EQ(handleNext(), 0);
  ASSERT_EQ(gReceived.size(), 1u);
  EXPECT_EQ(gReceived[0].clientId, 3);
  EXPECT_EQ(gReceived[0].payload, payload);
}

TEST_P(HostRequestTest, AckIsTheLowByteOfTheFinalRead) {
  start();
  connectHost();
  // 300 % 256 is 44. The header is not part of the final read, or the ack would be 308 % 256 = 52.
  EXPECT_EQ(send(1, bytesOf(300, 1)), 300 % 256);
  EXPECT_EQ(send(1, bytesOf(256, 1)), 0);
  EXPECT_EQ(send(1, {}), 0) << "a zero-length payload is acknowledged";
  ASSERT_EQ(handleNext(), 0);
  ASSERT_EQ(handleNext(), 0);
  ASSERT_EQ(handleNext(), 0);
  ASSERT_EQ(gReceived.size(), 3u);
  EXPECT_TRUE(gReceived[2].payload.empty());
}

TEST_P(HostRequestTest, DispatchesOneRequestPerCallToItsClient) {
  start();
  connectHost();
  const int clients[] = {0, 3, 5, 1};
  // All four requests are queued before the first is handled, so the loop below checks the order
  // of the queue as well as the dispatch.
  for (int client : clients) ASSERT_GE(send(client, bytesOf(12, static_cast<uint8_t>(client))), 0);
  for (size_t i = 0; i < std::size(clients); ++i) {
    ASSERT_EQ(handleNext(), 0);
    ASSERT_EQ(gReceived.size(), i + 1) << "one request per call";
    EXPECT_EQ(gReceived[i].clientId, clients[i]);
    EXPECT_EQ(gReceived[i].payload, bytesOf(12, static_cast<uint8_t>(clients[i])));
  }
  EXPECT_EQ(VornHostRequest_Handle(-1, nullptr), 11);
  EXPECT_EQ(VornHostRequest_IsPending(), 0);
}

// Ids 0 to 5 exist, so 6 is the first one past the table and -1 lies just before it. Bad ids are
// still acknowledged and queued; the error comes only when they are handled. The valid request at
// the end shows that the queue moves on.
TEST_P(HostRequestTest, InvalidClientIdsAreReportedAndTheLinkGoesOn) {
  start();
  connectHost();
  struct Case {
    int32_t id;
    int result;
    const char* message;
  } cases[] = {
      {6, 22, "handleReq: received invalid client id 6."},
      {-1, 22, "handleReq: received invalid client id -1."},
      {2, 0, nullptr},
  };
  for (const auto& c : cases) ASSERT_GE(send(c.id, bytesOf(5, 0)), 0);
  for (const auto& c : cases) {
    EXPECT_EQ(handleNext(), c.result) << c.id;
    if (c.message != nullptr) {
      EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
  }
  ASSERT_EQ(gReceived.size(), 1u);
  EXPECT_EQ(gReceived[0].clientId, 2);
}

TEST_P(HostRequestTest, MissingHandlerIsReported) {
  start();
  connectHost();
  // Must follow start, which fills the entry. The request is acknowledged all the same, and only
  // its handling reports the gap.
  handlerDataList[4] = nullptr;
  ASSERT_GE(send(4, bytesOf(3, 0)), 0);
  EXPECT_EQ(handleNext(), 4);
  EXPECT_TRUE(log.contains("handleReq: client 4 handler not initialized. Please report error."));
  ASSERT_GE(send(0, bytesOf(7, 0)), 0);
  EXPECT_EQ(handleNext(), 0);
}

TEST_P(HostRequestTest, Command13StopsTheReceiverAfterItIsQueued) {
  start();
  connectHost();
  // The ack 7 is the payload size, not the second argument: command 14 in the next test is sent
  // with 9 and also gets 7.
  EXPECT_EQ(send(0, VornHostTool::systemPayload(13, 7)), 7);
  ASSERT_EQ(handleNext(), 0);
  ASSERT_EQ(gReceived.size(), 1u);
  EXPECT_EQ(gReceived[0].payload[4], 13);
  EXPECT_NE(pSendRecvConn->stop.load(), 0);
  // The temporary payload lives until the end of this statement, long enough for the frame to be
  // built from it. Its byte 4 is 28, so it is no stop command itself.
  const auto frame = VornHostTool::frameRequest(0, bytesOf(7, 0).data(), 7);
  // The write succeeds although nobody reads, because the kernel buffers the bytes; only the
  // missing ack shows that the receiver has stopped.
  ASSERT_TRUE(host.sendRaw(frame.data(), frame.size()));
  EXPECT_TRUE(noAckWithin(300ms)) << "nothing is read after command 13";
  EXPECT_EQ(VornHostRequest_Handle(-1, nullptr), 11);
  EXPECT_FALSE(log.contains("Recv Thread exit"));
}

TEST_P(HostRequestTest, Command14DropsTheConnectionAndANewOneIsAccepted) {
  start();
  connectHost();
  EXPECT_TRUE(waitFor([&] { return log.contains("RECV: connection to host established"); }));
  // send consumes the ack, which leaves the end of the stream as the next thing for peerClosed to
  // see.
  EXPECT_EQ(send(0, VornHostTool::systemPayload(14, 9)), 7);
  EXPECT_TRUE(peerClosed());
  EXPECT_TRUE(waitFor([&] { return log.contains("RECV: connection to host closed"); }));
  // The request outlives its connection: it is handled after the receiver has already closed the
  // socket.
  ASSERT_EQ(handleNext(), 0) << "command 14 is queued too";
  EXPECT_EQ(gReceived.back().payload[4], 14);

  host.close();
  ASSERT_TRUE(host.connect("127.0.0.1", port, 3000));
  // The log is not cleared in between, so the count of 2 waits for the new connection rather than
  // matching the first one's line.
  EXPECT_TRUE(waitFor([&] { return log.count("RECV: connection to host established") == 2; }));
  EXPECT_EQ(send(5, bytesOf(20, 2)), 20);
  ASSERT_EQ(handleNext(), 0);
  EXPECT_EQ(gReceived.back().clientId, 5);
}

// A host that writes part of a header and closes: the end of the stream is seen and the next host
// is served (the receiver used to test readable for ever on the bytes it could not take).
TEST_P(HostRequestTest, APartialHeaderThenACloseLetsTheNextHostIn) {
  start();
  // 1 and 7 bytes are the two ends of an incomplete 8-byte header.
  for (size_t bytes : {1u, 7u}) {
    SCOPED_TRACE(bytes);
    connectHost();
    const auto frame = VornHostTool::frameRequest(0, VornHostTool::systemPayload(16, 1).data(), 7);
    ASSERT_TRUE(host.sendRaw(frame.data(), bytes));
    EXPECT_TRUE(waitFor([&] { return log.contains("RECV: connection to host established"); }));
    host.close();
    ASSERT_TRUE(waitFor([&] { return log.contains("RECV: connection to host closed"); }));
    // Without this the wait for the closing line further down would be met by the line already
    // logged.
    log.clear();
    ASSERT_TRUE(host.connect("127.0.0.1", port, 3000));
    EXPECT_EQ(send(0, VornHostTool::systemPayload(16, 2)), 7) << "the next host is served";
    ASSERT_EQ(handleNext(), 0);
    EXPECT_EQ(gReceived.back().payload[4], 16);
    host.close();
    ASSERT_TRUE(waitFor([&] { return log.contains("RECV: connection to host closed"); }));
    log.clear();
  }
}

// Part of a header and then silence: the seven-second rule drops such a host like a silent one.
TEST_P(HostRequestTest, APartialHeaderAndSilenceIsDroppedAfterSevenSeconds) {
  SharedFakeClock clock;
  loopStarted = 1;
  start();
  connectHost();
  ASSERT_EQ(send(0, VornHostTool::systemPayload(16, 1)), 7);
  const auto frame = VornHostTool::frameRequest(0, VornHostTool::systemPayload(16, 2).data(), 7);
  ASSERT_TRUE(host.sendRaw(frame.data(), 3));
  // With the fake clock standing still, an incomplete header alone is no reason to drop the host.
  EXPECT_FALSE(peerClosed(300ms));
  // The clock counts nanoseconds: 7.1 s, just past the limit.
  clock.advance(7'100'000'000);
  EXPECT_TRUE(peerClosed());
  host.close();
  ASSERT_TRUE(host.connect("127.0.0.1", port, 3000));
  EXPECT_EQ(send(0, VornHostTool::systemPayload(16, 3)), 7);
}

// A client-0 frame too short for its handler (13 or 14 at byte 4 of a 5- or 6-byte payload) is
// refused and changes nothing: the receiver goes on taking requests on the same connection.
TEST_P(HostRequestTest, ASystemFrameTooShortForItsHandlerChangesNoState) {
  start();
  connectHost();
  for (uint8_t code : {13, 14}) {
    // A complete system payload has 7 bytes. With 5 the code is the last byte, with 6 one byte
    // follows it.
    for (size_t length : {5u, 6u}) {
      SCOPED_TRACE(std::to_string(code) + " in " + std::to_string(length));
      std::vector<uint8_t> payload(length, 0);
      payload[4] = code;
      EXPECT_GE(send(0, payload), 0);
      ASSERT_EQ(handleNext(), 0);
      EXPECT_EQ(pSendRecvConn->stop.load(), 0);
      EXPECT_EQ(send(0, VornHostTool::systemPayload(16, 1)), 7) << "the receiver still takes requests";
      ASSERT_EQ(handleNext(), 0);
    }
  }
  // One connection line over all four rounds proves that no round made the receiver drop the host
  // and accept it again.
  EXPECT_TRUE(waitFor([&] { return log.count("RECV: connection to host established") == 1; }));
  EXPECT_FALSE(log.contains("RECV: connection to host closed"));
}

TEST_P(HostRequestTest, RequestLargerThanTheBufferDropsOnlyTheConnection) {
  start();
  connectHost();
  // Together with the 8-byte header this is 8 bytes more than the buffer holds.
  const uint32_t tooLarge = VORN_RECV_BUFFER_SIZE;  // header + payload can never fit
  uint8_t header[8];
  const int32_t client = 1;
  std::memcpy(header, &client, 4);
  std::memcpy(header + 4, &tooLarge, 4);
  // Only the header is sent, so the refusal has to come from the announced length and not from
  // payload bytes arriving.
  ASSERT_TRUE(host.sendRaw(header, sizeof header));
  EXPECT_TRUE(peerClosed());
  EXPECT_TRUE(log.contains("exceeds the receive buffer"));

  host.close();
  ASSERT_TRUE(host.connect("127.0.0.1", port, 3000));
  EXPECT_EQ(send(1, bytesOf(40, 1)), 40) << "the receiver stays ready";
  ASSERT_EQ(handleNext(), 0);
  ASSERT_EQ(gReceived.size(), 1u);
  EXPECT_EQ(gReceived[0].payload.size(), 40u);
  EXPECT_FALSE(log.contains("Recv Thread exit"));
}

TEST_P(HostRequestTest, LargestRequestThatFitsIsTaken) {
  start();
  connectHost();
  // Header and payload together fill the buffer to its last byte.
  const auto payload = bytesOf(VORN_RECV_BUFFER_SIZE - VORN_HOST_HEADER_SIZE, 9);
  // A payload this large may arrive in several reads, and the ack depends on the size of the last
  // one, so its value is left open.
  EXPECT_EQ(send(2, payload) >= 0, true);
  ASSERT_EQ(handleNext(), 0);
  ASSERT_EQ(gReceived.size(), 1u);
  EXPECT_EQ(gReceived[0].payload, payload);
}

// Thirteen requests of 10008 bytes leave 969 bytes before the buffer end: the fourteenth waits,
// then goes to the start once the first one is handled, header and payload together.
TEST_P(HostRequestTest, PayloadThatDoesNotFitBeforeTheEndGoesToTheStart) {
  start();
  connectHost();
  const uint8_t* buffer = VornHostRecv_Interface()->tcp.buffer;
  // Each ack is 10000 % 256 = 16. None of the thirteen is handled yet, so their space stays
  // occupied.
  for (int i = 0; i < 13; ++i) ASSERT_EQ(send(1, bytesOf(10000, static_cast<uint8_t>(i))), 10000 % 256) << i;
  const auto last = bytesOf(10000, 99);
  const auto frame = VornHostTool::frameRequest(1, last.data(), 10000);
  ASSERT_TRUE(host.sendRaw(frame.data(), frame.size()));
  EXPECT_TRUE(noAckWithin(200ms)) << "no room until a request is handled";

  // Handling the first request frees its 10008 bytes at the start of the buffer, exactly what the
  // waiting frame needs.
  ASSERT_EQ(handleNext(), 0);
  EXPECT_EQ(awaitAck(), 10000 % 256);
  // Twelve of the old requests are still queued, and the one that waited makes thirteen.
  for (int i = 0; i < 13; ++i) ASSERT_EQ(handleNext(), 0);
  ASSERT_EQ(gReceived.size(), 14u);
  EXPECT_EQ(gReceived[13].payload, last);
  // The payload lies right behind a header at offset 0, so the header did not stay behind at the
  // end of the buffer.
  EXPECT_EQ(gReceived[13].where, buffer + VORN_HOST_HEADER_SIZE);
  for (const auto& request : gReceived) {
    EXPECT_LE(request.where + request.payload.size(), buffer + VORN_RECV_BUFFER_SIZE) << "never split at the end";
  }
}

TEST_P(HostRequestTest, SilentHostIsDroppedAfterSevenSeconds) {
  SharedFakeClock clock;
  loopStarted = 1;
  start();
  connectHost();
  ASSERT_EQ(send(0, VornHostTool::systemPayload(16, 1)), 7);
  // 6.9 s of silence is still allowed; the further 0.2 s makes 7.1 s and crosses the limit.
  clock.advance(6'900'000'000);
  EXPECT_FALSE(peerClosed(300ms));
  clock.advance(200'000'000);
  EXPECT_TRUE(peerClosed());
  EXPECT_TRUE(waitFor([&] { return log.contains("RECV: connection to host closed"); }));
}

TEST_P(HostRequestTest, SilenceIsAllowedWithTheExtendedTimeout) {
  SharedFakeClock clock;
  loopStarted = 1;
  start(1);
  connectHost();
  ASSERT_EQ(send(0, VornHostTool::systemPayload(16, 1)), 7);
  // 60 s is far beyond the seven-second limit, and the request after it shows that the connection
  // is still served as well as open.
  clock.advance(60'000'000'000);
  EXPECT_FALSE(peerClosed(500ms));
  EXPECT_EQ(send(0, VornHostTool::systemPayload(16, 2)), 7);
}

TEST_P(HostRequestTest, SilenceTimingRestartsOnANewConnection) {
  SharedFakeClock clock;
  loopStarted = 1;
  start();
  connectHost();
  ASSERT_EQ(send(0, VornHostTool::systemPayload(16, 1)), 7);
  clock.advance(7'500'000'000);
  ASSERT_TRUE(peerClosed());
  host.close();
  ASSERT_TRUE(host.connect("127.0.0.1", port, 3000));
  // The new connection must be accepted before the clock moves on, or the 3 s would not be
  // measured against it.
  ASSERT_TRUE(waitFor([&] { return log.count("RECV: connection to host established") == 2; }));
  // 10.5 s have now passed since the last request on the old connection but only 3 s on the new
  // one, so a timer carried over would drop this host.
  clock.advance(3'000'000'000);
  EXPECT_FALSE(peerClosed(300ms)) << "3 s after the new connection";
  EXPECT_EQ(send(0, VornHostTool::systemPayload(16, 2)), 7);
}

TEST(HostRequestSetup, RefusesBadSettingsAndClosesCleanly) {
  VornTest::LogCapture log;
  // 14 is the answer while no request side exists; the same value after the failed set-ups shows
  // that they were undone.
  EXPECT_EQ(VornHostRequest_Handle(-1, nullptr), 14);
  VornHostRequest_Close();  // nothing was created

  HostRequestSettings badLocation = {1, 2, 12, 0, 0, nullptr, 1000};
  EXPECT_EQ(VornHostRequest_Init(&badLocation), 22);
  EXPECT_TRUE(log.contains("host request: invalid thread location"));

  HostRequestSettings badProtocol = {7, 0, 12, 0, 0, nullptr, 1000};
  EXPECT_EQ(VornHostRequest_Init(&badProtocol), 3);
  EXPECT_TRUE(log.contains("VornFromHost_Init: Protocol type 7 not supported."));
  EXPECT_EQ(VornHostRequest_Handle(-1, nullptr), 14) << "a failed set-up leaves nothing behind";
}

// A listener that cannot be opened is the receiver's first error: the start-up reports that
// error (not what a poll without a listener would make of it) and fails.
TEST(HostRequestSetup, ListenerThatCannotBeOpenedIsReported) {
  VornTest::LogCapture log;
  rlimit saved = {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // open returns the lowest free descriptor number. Used as the limit, it rules out new
  // descriptors: if 5 is free, a limit of 5 allows 0 to 4, which are all taken. Descriptors
  // already open keep working.
  const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(lowestFree);  // no new descriptor for the listener
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  HostRequestSettings settings = {1, 1, 12, 0, 0, nullptr, 1000};
  const int result = VornHostRequest_Init(&settings);
  // Restored before the checks, so that reporting a failure and the tests that follow can open
  // files again.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(result, 10);
  EXPECT_TRUE(log.contains("Recv Host error 5 : Initialize socket failed."));
  EXPECT_TRUE(log.contains("Recv Thread exit, err 5 : Initialize socket failed."));
  EXPECT_EQ(VornHostRequest_Handle(-1, nullptr), 14) << "a failed set-up leaves nothing behind";
}

TEST(HostRequestSetup, AutoRunDoesNotWaitForTheHost) {
  // The fourth value turns auto-run on. No host connects in this test, so a FinishInit that waited
  // for one would miss the 1 s bound.
  HostRequestSettings settings = {1, 1, 12, 1, 0, nullptr, 1000};
  ASSERT_EQ(VornHostRequest_Init(&settings), 0);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(VornHostRequest_FinishInit(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
  VornHostRequest_Close();
}

// The queue cannot fill up from the wire (the buffer runs out first), so the test occupies
// every slot itself: the next complete request is dropped with error 14.
TEST(HostRequestQueue, FullQueueDropsTheRequest) {
  VornTest::LogCapture log;
  // Main-loop mode keeps a receive thread away from the slots while the test writes them; the
  // receiver works only when polled below.
  HostRequestSettings settings = {1, kMainLoop, 12, 0, 0, nullptr, 1000};
  ASSERT_EQ(VornHostRequest_Init(&settings), 0);
  RequestLink host;
  ASSERT_TRUE(host.connect("127.0.0.1", VornGetHostRequestPort(), 3000));
  ASSERT_EQ(VornHostRequest_FinishInit(), 1);
  VnHostReqIf* queue = VornHostRequest_Queue();
  // A non-null slot counts as occupied. The address lies far from the start of the buffer, which
  // leaves room there for the 11-byte frame, so it is the queue and not the buffer that refuses
  // the request.
  uint8_t* farAway = VornHostRecv_Interface()->tcp.buffer + 120000;
  for (int i = 0; i < VORN_HOST_QUEUE_SIZE; ++i) queue->slots[i].store(farAway);

  const auto frame = VornHostTool::frameRequest(1, "abc", 3);
  ASSERT_TRUE(host.sendRaw(frame.data(), frame.size()));
  int error = 0;
  // The bytes may need several polls to arrive and be read. The loop stops at the first error, so
  // that no later poll overwrites it.
  for (int i = 0; i < 300 && error == 0; ++i) {
    error = VornFromHost_Request();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(error, 14);
  EXPECT_TRUE(log.contains("Internal error: request list full. Request dropped."));
  char text[VORN_RECV_ERROR_TEXT_SIZE];
  EXPECT_EQ(VornFromHost_LastErr(text), 14);
  EXPECT_STREQ(text, "Internal error: request list full. Request dropped.");
  // The slots hold invented addresses, so they are emptied before the receiver is closed.
  for (int i = 0; i < VORN_HOST_QUEUE_SIZE; ++i) queue->slots[i].store(nullptr);
  VornHostRequest_Close();
}

}  // namespace
