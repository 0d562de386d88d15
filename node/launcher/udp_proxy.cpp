/*
 * Relays UDP packets between nodes on one background thread, losing, doubling or delaying some on
 * the way. Each node gets a bound socket; a packet arriving on it is meant for that node, and its
 * header names the sender. The thread asks for a verdict per packet, then sends from the sender's
 * own proxy socket. Nodes and filter are read without a lock, so they must be set before the
 * thread starts; only the counters are guarded by the mutex.
 */
#include "node/launcher/udp_proxy.h"

#include <arpa/inet.h>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "links/commrt_udp.h"

namespace VornLauncher {
namespace {

constexpr int kPollMs = 2;
constexpr size_t kDatagramMax = 2048;

uint64_t nowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

// Zero is a fixed point of the shift-and-xor generator: every draw would be 0, so seed 0 becomes
// 1.
UdpProxy::UdpProxy(UdpFaults faults) : mFaults(faults), mRandom(faults.seed != 0 ? faults.seed : 1) {}

UdpProxy::~UdpProxy() {
  // The thread must be joined before the sockets it polls are closed.
  stop();
  for (const Node& node : mNodes) close(node.socket);
}

uint16_t UdpProxy::addNode(int node, const std::string& address, uint16_t realPort) {
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return 0;
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return 0;
  if (bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(socket);
    return 0;
  }
  // The bind asked for port 0, so the system chose one; read it back to publish it.
  socklen_t length = sizeof local;
  getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
  mNodes.push_back({node, socket, local.sin_addr.s_addr, htons(realPort), ntohs(local.sin_port)});
  return ntohs(local.sin_port);
}

void UdpProxy::setFilter(UdpFilter filter) { mFilter = std::move(filter); }

int UdpProxy::start() {
  if (mThread.joinable()) return 0;
  mStop.store(false);
  mThread = std::thread([this] { run(); });
  return 0;
}

void UdpProxy::stop() {
  mStop.store(true);
  if (mThread.joinable()) mThread.join();
}

UdpProxy::Counts UdpProxy::counts() const {
  std::lock_guard<std::mutex> lock(mCountsMutex);
  return mCounts;
}

UdpProxy::Node* UdpProxy::nodeOf(int node) {
  for (Node& candidate : mNodes) {
    if (candidate.node == node) return &candidate;
  }
  return nullptr;
}

// A small generator of our own, so that a seed gives the same faults on every platform.
UdpVerdict UdpProxy::decide(int from, int to, uint16_t code, uint32_t number) {
  if (mFilter) return mFilter(from, to, code, number);
  // The state is never 0, so a draw lies strictly between 0 and 1: probability 0.0 never hits and
  // 1.0 always does.
  auto draw = [this] {
    mRandom ^= mRandom << 13;
    mRandom ^= mRandom >> 17;
    mRandom ^= mRandom << 5;
    return static_cast<double>(mRandom) / 4294967296.0;
  };
  // Each test applies only to packets that passed the ones before: with loss 0.2 and duplicate
  // 0.5, 0.8 * 0.5 = 40 % are doubled.
  if (draw() < mFaults.loss) return UdpVerdict::kDrop;
  if (draw() < mFaults.duplicate) return UdpVerdict::kDuplicate;
  if (draw() < mFaults.reorder) return UdpVerdict::kHold;
  return UdpVerdict::kForward;
}

void UdpProxy::forward(const Node& from, const Node& to, const uint8_t* bytes, size_t length) {
  if (to.realPort == 0) return;
  sockaddr_in target = {};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = to.address;
  target.sin_port = to.realPort;
  sendto(from.socket, bytes, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target), sizeof target);
}

void UdpProxy::run() {
  std::vector<pollfd> watched;
  for (const Node& node : mNodes) watched.push_back({node.socket, POLLIN, 0});
  uint8_t buffer[kDatagramMax];
  while (!mStop.load()) {
    const int ready = poll(watched.data(), watched.size(), kPollMs);
    const uint64_t now = nowNs();
    // Runs even when poll reports nothing, so a held packet on a quiet route still leaves once
    // holdMs has passed.
    for (auto it = mHeld.begin(); it != mHeld.end();) {
      if (now - it->second.sinceNs < static_cast<uint64_t>(mFaults.holdMs) * 1000000u) {
        ++it;
        continue;
      }
      const Node* from = nodeOf(it->first.first);
      const Node* to = nodeOf(it->first.second);
      if (from != nullptr && to != nullptr) forward(*from, *to, it->second.bytes.data(), it->second.bytes.size());
      it = mHeld.erase(it);
    }
    if (ready <= 0) continue;
    for (size_t i = 0; i < watched.size(); ++i) {
      if ((watched[i].revents & POLLIN) == 0) continue;
      const ssize_t received = recv(watched[i].fd, buffer, sizeof buffer, 0);
      // The signed comparison also skips a failed recv, which returns -1.
      if (received < static_cast<ssize_t>(sizeof(CommRtUdpHeader))) continue;
      CommRtUdpHeader header;
      std::memcpy(&header, buffer, sizeof header);
      // watched was built from mNodes in order, so the index identifies the destination.
      const Node& to = mNodes[i];
      const Node* from = nodeOf(header.node);
      if (from == nullptr) continue;  // a sender the proxy does not know cannot be relayed
      const UdpVerdict verdict = decide(header.node, to.node, header.code, header.number);
      const auto route = std::make_pair(from->node, to.node);
      std::lock_guard<std::mutex> lock(mCountsMutex);
      switch (verdict) {
        case UdpVerdict::kDrop:
          ++mCounts.dropped;
          continue;
        case UdpVerdict::kHold:
          // A route holds at most one packet. A second one to be held is forwarded instead, and
          // releases the first behind it.
          if (mHeld.count(route) == 0) {
            ++mCounts.held;
            mHeld[route] = {std::vector<uint8_t>(buffer, buffer + received), now};
            continue;
          }
          break;
        case UdpVerdict::kDuplicate:
          ++mCounts.duplicated;
          // This is the extra copy; the common path below sends the other, so the packet counts
          // once as duplicated and once as forwarded.
          forward(*from, to, buffer, static_cast<size_t>(received));
          break;
        case UdpVerdict::kForward:
          break;
      }
      forward(*from, to, buffer, static_cast<size_t>(received));
      ++mCounts.forwarded;
      // A packet held on this route goes out behind the one that overtook it.
      auto held = mHeld.find(route);
      if (held != mHeld.end()) {
        forward(*from, to, held->second.bytes.data(), held->second.bytes.size());
        mHeld.erase(held);
      }
    }
  }
}

}  // namespace VornLauncher
