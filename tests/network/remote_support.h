// What the remote tests share: the peer process (remote_peer), a loopback port where nothing
// listens, and a route seam that counts the requests a server in this process gets and answers
// chosen ones itself.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/http/HttpServer.h"
#include "tests/support/test_support.h"

namespace VornTest {

// The peer process serving root/a, root/b, root/t1 and root/t2; killed with its group when the
// test ends.
class Peer {
 public:
  explicit Peer(int maximumVersion, int port = 0) {
    mProcess = std::make_unique<ChildProcess>(
        std::vector<std::string>{VORN_REMOTE_PEER, std::to_string(maximumVersion), std::to_string(port)});
    std::vector<std::string> groups;
    if (mProcess->waitForMatch("port (\\d+)\n", std::chrono::seconds(30), &groups) && !groups.empty()) {
      mPort = std::stoi(groups[0]);
    }
  }
  int port() const { return mPort; }
  void kill() { mProcess.reset(); }
  void signal(int number) {
    if (mProcess) mProcess->signal(number);
  }
  std::string name(const std::string& relative) const {
    return "127.0.0.1:" + std::to_string(mPort) + "/resources/" + relative;
  }

 private:
  std::unique_ptr<ChildProcess> mProcess;
  int mPort = 0;
};

// A loopback port that nothing listens on (bound, then closed).
inline int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Installed on a server, it counts every request by "<method> <url>" and answers those it was
// told to (once or always); the route table answers the others.
class RequestSeam {
 public:
  void install(HttpServer& server) { server.setRouteSeam(&RequestSeam::route, this); }
  // The request of that key is answered code with body: the next time only, or always.
  void answer(const std::string& key, int code, const std::string& body, bool always = false) {
    std::lock_guard<std::mutex> hold(mLock);
    mAnswers[key] = Answer{code, body, always};
  }
  void stopAnswering(const std::string& key) {
    std::lock_guard<std::mutex> hold(mLock);
    mAnswers.erase(key);
  }
  int count(const std::string& key) {
    std::lock_guard<std::mutex> hold(mLock);
    return mCounts[key];
  }
  // The requests whose key ends with suffix.
  int countEnding(const std::string& suffix) {
    std::lock_guard<std::mutex> hold(mLock);
    int n = 0;
    for (const auto& [key, count] : mCounts) {
      if (key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0) n += count;
    }
    return n;
  }
  int total() { return countEnding(""); }

 private:
  struct Answer {
    int code;
    std::string body;
    bool always;
  };

  static Status route(void* context, const HttpRequestParts& request, Writer* writer) {
    auto* self = static_cast<RequestSeam*>(context);
    const std::string key = std::string(request.method.get()) + " " + request.url.get();
    std::string answer;
    {
      std::lock_guard<std::mutex> hold(self->mLock);
      ++self->mCounts[key];
      const auto found = self->mAnswers.find(key);
      if (found == self->mAnswers.end()) return HttpServer::NOT_ROUTED;
      const Answer& chosen = found->second;
      answer = "HTTP/1.1 " + std::to_string(chosen.code) + " Chosen\r\nContent-Length: " +
               std::to_string(chosen.body.size()) + "\r\n\r\n" + chosen.body;
      if (!chosen.always) self->mAnswers.erase(found);
    }
    (void)writer->writeItems(answer.data(), static_cast<int>(answer.size()));
    (void)writer->flushBuffer();
    return STATUS_SUCCESS;
  }

  std::mutex mLock;
  std::map<std::string, int> mCounts;
  std::map<std::string, Answer> mAnswers;
};

}  // namespace VornTest
