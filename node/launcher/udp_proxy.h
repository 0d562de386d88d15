// A UDP relay that loses, duplicates and reorders the packets of the UDP links, for tests. It
// has one port per subsystem, bound at that subsystem's address and published in its place:
// a packet sent to subsystem D's proxy port by subsystem S is forwarded to D's real port from
// S's proxy port, so D sees it come from S's address and S's published port.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VornLauncher {

struct UdpFaults {
  double loss = 0.0;       // probability that a packet is lost
  double duplicate = 0.0;  // that it is sent twice
  double reorder = 0.0;    // that it is held back and sent after the next one of its route
  uint32_t seed = 1;
  uint32_t holdMs = 5;     // a held packet goes out after this at the latest
};

enum class UdpVerdict { kForward, kDrop, kDuplicate, kHold };
// Decides for one packet instead of the random faults (tests that need exact sequences).
using UdpFilter = std::function<UdpVerdict(int from, int to, uint16_t code, uint32_t number)>;

class UdpProxy {
 public:
  explicit UdpProxy(UdpFaults faults);
  ~UdpProxy();
  UdpProxy(const UdpProxy&) = delete;
  UdpProxy& operator=(const UdpProxy&) = delete;

  // The proxy port of node at address, forwarding to realPort there (0: nothing goes to it);
  // 0 when no socket could be bound. Before start.
  uint16_t addNode(int node, const std::string& address, uint16_t realPort);
  void setFilter(UdpFilter filter);  // before start
  int start();                       // 0, or -1
  void stop();

  struct Counts {
    uint64_t forwarded = 0;
    uint64_t dropped = 0;
    uint64_t duplicated = 0;
    uint64_t held = 0;
  };
  Counts counts() const;

 private:
  struct Node {
    int node;
    int socket;
    uint32_t address;  // network order
    uint16_t realPort;  // network order
    uint16_t proxyPort;
  };
  struct Held {
    std::vector<uint8_t> bytes;
    uint64_t sinceNs;
  };
  void run();
  void forward(const Node& from, const Node& to, const uint8_t* bytes, size_t length);
  UdpVerdict decide(int from, int to, uint16_t code, uint32_t number);
  Node* nodeOf(int node);

  UdpFaults mFaults;
  UdpFilter mFilter;
  std::vector<Node> mNodes;
  std::map<std::pair<int, int>, Held> mHeld;  // by (from, to)
  uint32_t mRandom;
  std::thread mThread;
  std::atomic<bool> mStop{false};
  mutable std::mutex mCountsMutex;
  Counts mCounts;
};

}  // namespace VornLauncher
