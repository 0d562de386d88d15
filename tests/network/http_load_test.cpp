// Many clients at once: GET, PUT and the "name" read on kept-alive connections beside push
// streams, each answer checked against its own request.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/reflection/DescriptorHelper.h"
#include "tests/network/http_test_root.h"
#include "tests/network/raw_client.h"

namespace {

using namespace VornTest;

TEST(HttpLoad, SixteenClientsMixingRequestsAndPushStreamsEachGetTheirOwnAnswers) {
  TestRoot root;
  RecordingCommands commands;
  constexpr int kClients = 16;
  constexpr int kRequests = 10000 / kClients;
  std::vector<Natural> pushIds;
  std::vector<Gauge*> gauges;
  for (int i = 0; i < kClients; ++i) {
    const std::string name = "c" + std::to_string(i);
    gauges.push_back(root.addGauge(name));
    pushIds.push_back(root.openPush("root/" + name, "level", DescriptorHelper<F64>::getDescriptor()));
    ASSERT_NE(pushIds.back(), 0u);
  }
  const std::string prefix = root.fullName("");
  std::atomic<int> mismatches{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      const std::string object = "root/c" + std::to_string(i);
      Client client(root.port());
      Client push(root.port());
      if (!client.isOpen() || !push.isOpen() || !push.send("PUT /push/ HTTP/1.1\r\n\r\n")) {
        ++mismatches;
        return;
      }
      push.read(64, std::chrono::milliseconds(20000));  // the fixed 200 (shorter than 64 bytes)
      for (int j = 0; j < kRequests; ++j) {
        std::string request;
        std::string expected;
        switch (j % 3) {
          case 0:
            request = "GET /resources/" + object + "/" + std::to_string(j) + " HTTP/1.1\r\n\r\n";
            expected = "get|" + prefix + object + "/" + std::to_string(j) + "|/|html";
            break;
          case 1: {
            const std::string body = std::to_string(j);
            request = "PUT /resources/" + object + "&count HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body;
            expected = "set|" + prefix + object + "|count|" + body;
            break;
          }
          default:
            request = "GET /resources/" + object + "&name?format=text HTTP/1.1\r\n\r\n";
            expected = prefix + object;
            break;
        }
        if (!client.send(request)) {
          ++mismatches;
          return;
        }
        const std::string answer = client.readAnswer();
        if (answer.rfind("HTTP/1.1 200 OK\r\n", 0) != 0 || answer.find(expected) == std::string::npos) ++mismatches;
        if (j % 5 == 0) {
          std::string frame(16, '\0');
          const Natural header[2] = {pushIds[static_cast<size_t>(i)], 1};
          const F64 value = i * 100000.0 + j;
          std::memcpy(&frame[0], header, sizeof header);
          std::memcpy(&frame[8], &value, sizeof value);
          if (!push.send(frame)) ++mismatches;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Every stream ended with its client: the registry's lock orders the pushed values first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (root.server->getConnectionCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(root.server->getConnectionCount(), 0);
  const int lastPushed = (kRequests - 1) / 5 * 5;
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(gauges[static_cast<size_t>(i)]->level, i * 100000.0 + lastPushed);
  EXPECT_EQ(commands.count(), static_cast<size_t>(kClients) * ((kRequests + 2) / 3 + (kRequests + 1) / 3));
}

}  // namespace
