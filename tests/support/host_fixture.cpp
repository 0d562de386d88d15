/*
 * Supports end-to-end tests with a node registry per test, an orderly launcher stop, port parsing
 * and a receiver thread. The thread reassembles chunks into messages and files them in two lists
 * under one mutex; the waiting methods search those lists and sleep on the condition variable
 * until a match or the timeout.
 */
#include "tests/support/host_fixture.h"

#include <csignal>

#include "hostlink/node_registry.h"

namespace VornTest {

void StopLauncher::operator()(ChildProcess* launcher) const {
  if (launcher->running()) {
    launcher->signal(SIGINT);
    // A launcher still running after these 15 seconds is killed with its process group by the
    // ChildProcess destructor.
    launcher->wait(std::chrono::seconds(15));
  }
  delete launcher;
}

void DaemonRegistryTest::SetUp() {
  NodeShMem* memory = nullptr;
  int handle = 0;
  ASSERT_EQ(CreateVornSharedMem(&memory, &handle, nullptr, -1), 0);
  VornSharedMem_Unmap(memory, handle);
}

void DaemonRegistryTest::TearDown() { VornSharedMem_Remove(); }

bool waitForPorts(ChildProcess& launcher, int node, SubsystemPorts* out, std::chrono::milliseconds timeout) {
  std::vector<std::string> match;
  // The closing newline keeps a half-received line from matching with its last port cut short.
  if (!launcher.waitForMatch("control: subsystem " + std::to_string(node) +
                                 " pid ([0-9]+) host-request port ([0-9]+) target-request port ([0-9]+)\n",
                             timeout, &match)) {
    return false;
  }
  *out = {std::stoi(match[0]), std::stoi(match[1]), std::stoi(match[2])};
  return out->request > 0 && out->send > 0;
}

// mThread is declared last, so the mutex, the lists and the stop flag exist before run() starts.
HostReceiver::HostReceiver(VornHostTool::SendLink& link) : mLink(link), mThread([this] { run(); }) {}

HostReceiver::~HostReceiver() {
  mStop = true;
  mThread.join();
}

bool HostReceiver::wait(int command, int origin, VornHostTool::SystemMessage* out, int skip,
                        std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mMutex);
  return mChanged.wait_for(lock, timeout, [&] {
    int seen = 0;
    for (const VornHostTool::SystemMessage& message : mMessages) {
      // seen counts only full matches, so skip = 1 returns the second one. Messages are never
      // removed, so a repeated call with the same arguments finds the same message again.
      if (message.command == command && message.origin == origin && seen++ == skip) {
        if (out != nullptr) *out = message;
        return true;
      }
    }
    return false;
  });
}

bool HostReceiver::heard(int command, const std::string& fragment, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mMutex);
  return mChanged.wait_for(lock, timeout, [&] {
    for (const VornHostTool::SystemMessage& message : mMessages) {
      if (message.command == command && message.text.find(fragment) != std::string::npos) return true;
    }
    return false;
  });
}

bool HostReceiver::waitMessage(int kind, int command, VornHostTool::Message* out, int skip,
                               std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mMutex);
  return mChanged.wait_for(lock, timeout, [&] {
    int seen = 0;
    for (const VornHostTool::Message& message : mOthers) {
      if (message.kind == kind && message.header.command == command && seen++ == skip) {
        if (out != nullptr) *out = message;
        return true;
      }
    }
    return false;
  });
}

size_t HostReceiver::messageCount(int kind) {
  std::lock_guard<std::mutex> lock(mMutex);
  size_t count = 0;
  for (const VornHostTool::Message& message : mOthers) count += message.kind == kind ? 1 : 0;
  return count;
}

void HostReceiver::run() {
  VornHostTool::Reassembler reassembler;
  while (!mStop) {
    VornHostTool::Chunk chunk;
    if (!mLink.readChunk(&chunk, 100)) {
      // A timeout only gives the loop a chance to see mStop; any other error ends the thread, and
      // later waits can find only what already came.
      if (mLink.lastError() == "timeout") continue;
      return;
    }
    VornHostTool::Message message;
    VornHostTool::SystemMessage system;
    // A message may span several chunks, and nothing is filed until add() returns true.
    if (!reassembler.add(chunk, &message)) continue;
    std::lock_guard<std::mutex> lock(mMutex);
    if (message.kind == 0) {
      if (VornHostTool::decodeSystem(message, &system)) mMessages.push_back(system);
    } else {
      mOthers.push_back(std::move(message));
    }
    mChanged.notify_all();
  }
}

}  // namespace VornTest
