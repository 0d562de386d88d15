// Helpers of the shared-memory client tests: the peer process (remote_peer with its
// shared-memory server), and a raw session server in the test process, which publishes its own
// "shared_memory" object under an HTTP-served root and hands the test the two rings of the
// session it opens, so the test reads the client's bytes and writes replies as bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "network/shm/SharedMemoryStream.h"
#include "platform/base/MonotonicDeadline.h"
#include "platform/base/NetworkInterfaceManager.h"
#include "tests/network/http_test_root.h"
#include "tests/network/served_root.h"
#include "tests/support/test_support.h"

namespace VornTest {

inline void useLoopbackOnly() {
  List<String> loopback;
  loopback.pushBackItem(String("127.0.0.1"));
  NetworkInterfaceManager::edit()->setPublicIpList(loopback);
}

// remote_peer serving root/a, root/b and root/stall over HTTP and shared memory.
class ShmPeer {
 public:
  explicit ShmPeer(int port = 0) {
    mProcess = std::make_unique<ChildProcess>(std::vector<std::string>{VORN_REMOTE_PEER, "2", std::to_string(port), "shm"});
    std::vector<std::string> groups;
    if (mProcess->waitForMatch("port (\\d+)\n", std::chrono::seconds(30), &groups) && !groups.empty()) {
      mPort = std::stoi(groups[0]);
    }
  }
  int port() const { return mPort; }
  void kill() {
    if (mProcess) mProcess->kill();
  }
  void forget() { mProcess.reset(); }
  std::string name(const std::string& relative) const {
    return "127.0.0.1:" + std::to_string(mPort) + "/resources/" + relative;
  }
  std::string output() const { return mProcess ? mProcess->output() : std::string(); }

 private:
  std::unique_ptr<ChildProcess> mProcess;
  int mPort = 0;
};

inline List<String> words(const std::vector<std::string>& items) {
  List<String> list;
  for (const std::string& item : items) list.pushBackItem(String(item.c_str(), static_cast<int>(item.size())));
  return list;
}

inline long long millisecondsSince(long long startNs) { return (MonotonicDeadline::nowNs() - startNs) / 1000000LL; }

// The "shared_memory" of the raw server: "connect" makes the two rings that the test then reads
// and writes, or answers what the test told it to.
class RawSharedMemory : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<RawSharedMemory>::get("ShmClientTest::RawSharedMemory", &Object::getClassDescriptor,
                                                 [](Descriptor& d) {
                                                   MethodBuilder connect;
                                                   connect.create(&RawSharedMemory::connect);
                                                   d.addMethod("connect", connect);
                                                 });
  }

  Status connect(int version, unsigned int* id, Guid* tx, Guid* rx, String* error) {
    versionAsked = version;
    if (refusal.getCount() > 0) {
      error->set(refusal);
      return STATUS_FAILURE;
    }
    *id = 77;
    *tx = Guid::getNew();
    *rx = Guid::getNew();
    if (requests.create(*tx) != STATUS_SUCCESS || replies.create(*rx) != STATUS_SUCCESS) return STATUS_FAILURE;
    opened = true;
    return STATUS_SUCCESS;
  }

  String refusal;  // the error text "connect" answers with -1, when not empty
  int versionAsked = 0;
  std::atomic<bool> opened{false};  // the rings exist
  SharedMemoryStream requests;  // the client writes here
  SharedMemoryStream replies;
};

// An HTTP-served root of this process with a RawSharedMemory as its "shared_memory".
class RawServer {
 public:
  RawServer() : mRoot([](const String& name) -> Objects* { return new ServedRoot(name); }) {
    memory = mRoot.root->createChildObject<RawSharedMemory>(Name("shared_memory"));
  }
  int port() const { return mRoot.port(); }
  DeferredDelegates& delegates() { return mRoot.delegates; }

  // Exactly count bytes of the client's requests, or fewer when none come within timeoutMs.
  std::string readBytes(size_t count, int timeoutMs = 5000) {
    std::string bytes;
    const long long start = MonotonicDeadline::nowNs();
    while (bytes.size() < count && millisecondsSince(start) < timeoutMs) {
      if (!memory->opened) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      if (!memory->requests.hasUnreadData()) {
        if (!memory->requests.isOpen()) break;  // closed: nothing more comes
        memory->requests.waitData(50);
        continue;
      }
      char chunk[4096];
      const int n = memory->requests.read(chunk, static_cast<int>(std::min<size_t>(sizeof chunk, count - bytes.size())));
      if (n <= 0) break;
      bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
  }
  // Whether any request byte comes within timeoutMs.
  bool quiet(int timeoutMs) {
    const long long start = MonotonicDeadline::nowNs();
    while (millisecondsSince(start) < timeoutMs) {
      if (memory->requests.hasUnreadData()) return false;
      memory->requests.waitData(20);
    }
    return !memory->requests.hasUnreadData();
  }
  // One request as its strings (flags first, as a number); empty when none came.
  std::vector<std::string> readRequest(int timeoutMs = 5000) {
    const std::string head = readBytes(2, timeoutMs);
    if (head.size() != 2) return {};
    std::vector<std::string> items{std::to_string(static_cast<unsigned char>(head[0]))};
    for (int i = 0; i < static_cast<unsigned char>(head[1]); ++i) {
      const std::string length = readBytes(2, timeoutMs);
      if (length.size() != 2) return {};
      uint16_t n = 0;
      std::memcpy(&n, length.data(), 2);
      items.push_back(readBytes(n, timeoutMs));
    }
    return items;
  }
  // A reply as the server writes it, or any bytes.
  void replyBytes(const std::string& bytes) {
    memory->replies.write(bytes.data(), static_cast<int>(bytes.size()));
    (void)memory->replies.flush();
  }
  void reply(uint8_t status, const std::string& text) {
    std::string bytes(1, static_cast<char>(status));
    const int32_t length = static_cast<int32_t>(text.size());
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    replyBytes(bytes + text);
  }

  RawSharedMemory* memory = nullptr;

 private:
  TestRoot mRoot;
};

}  // namespace VornTest
