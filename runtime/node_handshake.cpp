/*
 * Exchanges the first status words over one control socket and leaves them in RecvStatus, from
 * where the merge takes them. A single Handshake record goes through the steps: a step that fails
 * marks it, and WaitAllNodeOk then starts no further one. The master collects, merges, announces
 * and reads the node table; a slave announces first, then reads the master's words, merges and
 * reads the table. Outside auto-run mode a valid socket is closed at the end whatever happened,
 * and a failure leaves the stop state. In auto-run mode no message is exchanged and only the merge
 * is done.
 */
#include "runtime/node_handshake.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "links/commrt.h"
#include "rtcore/command_line.h"
#include "rtcore/control_messages.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/status_words.h"
#include "runtime/multirate.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm.h"
#include "os/vorn_sys.h"
#include "os/vorn_wait_notice.h"
#include "runtime/status_links.h"
#include "runtime/status_merge.h"

namespace {

constexpr uint64_t kNsPerS = 1000000000u;
constexpr int kAvailWaitMs = 60;
constexpr uint64_t kIdleSleepMs = 500;
// One slice of a longer wait: it bounds how late readExactly notices a stop request or the
// deadline.
constexpr int kReadPollMs = 50;
// Room for the largest table that can be asked for: a full slave list and the master.
constexpr size_t kNodeTableMax = CtrlNodeTable_Length(RT_NODE_LIST_MAX + 1);

enum class Read { kDone, kBroken, kTimedOut, kStopped };

// Reads exactly size bytes before the deadline; a closed or broken socket ends it at once.
Read readExactly(int socket, void* buffer, size_t size, uint64_t deadlineNs) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t received = 0;
  while (received < size) {
    const int ready = ReceiveAvail(socket, kReadPollMs);
    if (ready < 0 && errno != EINTR) return Read::kBroken;
    // The stop and the deadline are looked at only when nothing is ready, so bytes that have
    // arrived are still read after the deadline. An interrupted wait (EINTR) counts as nothing
    // ready.
    if (ready <= 0) {
      if (VornOs_StopRequested()) return Read::kStopped;
      if (VornClock_NowNs() >= deadlineNs) return Read::kTimedOut;
      continue;
    }
    const ssize_t n = VornSys_Recv(socket, bytes + received, size - received, 0);
    if (n <= 0) return Read::kBroken;
    // A stream can deliver a message in pieces, so the next read goes on behind the bytes already
    // held.
    received += static_cast<size_t>(n);
  }
  return Read::kDone;
}

struct Handshake {
  int socket;
  RtShMem* links;
  uint16_t udpPort;
  // Once set, the remaining steps are skipped and the local state ends as stop. A stop request
  // sets it without an error status.
  bool failed;
  bool closed;  // a failed send closed the socket already
};

void fail(Handshake& run, int code, const char* message) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "%s", message);
  ERROR_STATUS(code, "WaitAllNodeOk");
  run.failed = true;
}

void failTimeout(Handshake& run, int seconds) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "Timeout (%d sec) receiving initialization data", seconds);
  ERROR_STATUS(8, "WaitAllNodeOk");
  run.failed = true;
}

// A stop request ends the handshake without an error of its own: the run is stopping anyway.
void failRead(Handshake& run, Read result, int timeoutS) {
  if (result == Read::kStopped) {
    run.failed = true;
  } else if (result == Read::kTimedOut) {
    failTimeout(run, timeoutS);
  } else {
    fail(run, 29, "Error receiving initialization data");
  }
}

// An absolute time, so that several reads can share one limit, as the header and the body of the
// node table do.
uint64_t deadlineIn(int seconds) { return VornClock_NowNs() + static_cast<uint64_t>(seconds) * kNsPerS; }

void mergeWith(const RtNodeList& list) {
  // Outside the pause the merge waits until the skip count has passed the decimation. With a
  // decimation of 1, a count of 1 returns here, while a count of 2 merges and starts again at 1. A
  // merge in the pause leaves a lower count as it is.
  if (VornStatus_Get(StatusLocal, VORN_STATUS_STATE) != VORN_STATE_PAUSE &&
      VornUpdateSkipCount <= VornStatusDecimation) {
    return;
  }
  if (VornUpdateSkipCount > VornStatusDecimation) VornUpdateSkipCount = 1;
  UpdateStatusGlobal(RecvStatus, reinterpret_cast<const int32_t*>(&list));
}

// The links hold the master as one node and not as a list, so a list of that node is built for the
// merge.
void mergeWithMaster(const RtShMem* links) {
  RtNodeList list = {};
  list.count = links->masterNodes.count;
  list.nodes[0] = links->masterNodes.node;
  mergeWith(list);
}

bool listed(const RtNodeList& list, int node) {
  // Bounded by the array size as well as by the count, so a count above RT_NODE_LIST_MAX does not
  // lead past the nodes.
  for (uint32_t i = 0; i < list.count && i < RT_NODE_LIST_MAX; ++i) {
    if (static_cast<int>(list.nodes[i]) == node) return true;
  }
  return false;
}

void announce(Handshake& run, const StatusWords& words) {
  CtrlMsgNodeAnnounce message = {};
  message.header = {sizeof message, CTRL_MSG_NODE_ANNOUNCE, 0};
  message.logicalNode = static_cast<uint16_t>(VornLogicalNode);
  message.udpPort = run.udpPort;
  std::memcpy(message.status, words.word, sizeof message.status);
  const int sent = VornSend(run.socket, sizeof message, &message);
  // After -1 the socket must not be ended a second time by closeControlSocket. A short count is a
  // failure too, but leaves the socket to be closed there.
  if (sent == -1) run.closed = true;
  if (sent != static_cast<int>(sizeof message)) fail(run, 28, "Error sending initialization data");
}

// The node number is the index, so both callers compare the sender with the links before they
// store.
void storeDelivery(const CtrlMsgStatusDelivery& delivery) {
  std::memcpy(RecvStatus[delivery.logicalNode].word, delivery.status, sizeof delivery.status);
}

void reportStoppedSlave(const CtrlMsgStatusDelivery& delivery) {
  // Only a message: the words of a stopped slave are stored and counted like the others, and the
  // merge takes them up.
  if ((delivery.status[0] & VORN_STATUS_STATE.mask) != VORN_STATE_STOP) return;
  const char* name = GetSubSysNameFromLogNode(delivery.logicalNode);
  VORN_ERROR(VORN_LEVEL_ALWAYS, "Initialisation error on subsystem '%s'. (logical node %d)",
             name != nullptr ? name : "unknow", static_cast<int>(delivery.logicalNode));
}

// Beside the time-out of the wait: the slaves that have not announced themselves yet.
void reportMissingSlaves(const RtNodeList& slaves, const bool* seen, int waitedS) {
  // Four characters for each node: a space and up to three digits.
  char list[RT_NODE_LIST_MAX * 4] = "";
  size_t used = 0;
  for (uint32_t i = 0; i < slaves.count && i < RT_NODE_LIST_MAX && used < sizeof list; ++i) {
    const uint32_t node = slaves.nodes[i];
    if (node < VORN_MAX_LOGICAL_NODES && seen[node]) continue;
    // snprintf returns the length it wanted and not what it wrote, so used can pass the end of the
    // buffer. The test in the loop head then ends the loop before the size left could wrap round.
    used += static_cast<size_t>(std::snprintf(list + used, sizeof list - used, " %u", node));
  }
  VORN_INFO(VORN_LEVEL_ALWAYS, "WaitAllNodeOk: the master waits for logical node%s (%d s of %d s)", list, waitedS,
            HANDSHAKE_SLAVES_TIMEOUT_S);
}

// Counts slaves and not messages: a repeated delivery replaces the stored words but does not count
// again. With slaves 2 and 3, deliveries from 2, 2 and 3 bring the count to 1, 1 and 2. An empty
// list returns at once.
void collectSlaves(Handshake& run) {
  const RtNodeList& slaves = run.links->slaveNodes;
  bool seen[VORN_MAX_LOGICAL_NODES] = {};
  VornWaitNotice notice;
  uint32_t delivered = 0;
  const uint64_t start = VornClock_NowNs();
  while (delivered < slaves.count) {
    // -1: the control process is gone, or a stop interrupted the wait (a closed socket leaves
    // errno as it was, so it cannot tell the two apart).
    const int available = VornRecvAvailLenWait(run.socket, kAvailWaitMs);
    if (available < 0) {
      if (VornOs_StopRequested()) {
        run.failed = true;
      } else {
        fail(run, 29, "Error receiving initialization data");
      }
      return;
    }
    // Read only when a whole delivery is waiting; a part of one is left in the socket and handled
    // as an idle pass.
    if (available >= static_cast<int>(sizeof(CtrlMsgStatusDelivery))) {
      CtrlMsgStatusDelivery delivery;
      const Read result = readExactly(run.socket, &delivery, sizeof delivery, deadlineIn(HANDSHAKE_ANSWER_TIMEOUT_S));
      if (result != Read::kDone) return failRead(run, result, HANDSHAKE_ANSWER_TIMEOUT_S);
      if (delivery.header.length != sizeof delivery || delivery.header.code != CTRL_MSG_STATUS ||
          !listed(slaves, delivery.logicalNode)) {
        return fail(run, 29, "Error receiving initialization data");
      }
      storeDelivery(delivery);
      reportStoppedSlave(delivery);
      if (!seen[delivery.logicalNode]) {
        seen[delivery.logicalNode] = true;
        ++delivered;
      }
      // Deliveries already queued are taken one after the other, without the time-out test and the
      // sleep.
      continue;
    }
    if (VornOs_StopRequested()) {
      run.failed = true;
      return;
    }
    // The limit runs from the start of the collection, for all slaves together.
    if (VornClock_NowNs() - start > static_cast<uint64_t>(HANDSHAKE_SLAVES_TIMEOUT_S) * kNsPerS) {
      return failTimeout(run, HANDSHAKE_SLAVES_TIMEOUT_S);
    }
    int waitedS = 0;
    if (VornWaitNotice_Due(&notice, &waitedS)) reportMissingSlaves(slaves, seen, waitedS);
    VornClock_SleepMs(kIdleSleepMs);
  }
}

void receiveMaster(Handshake& run) {
  CtrlMsgStatusDelivery delivery;
  const Read result = readExactly(run.socket, &delivery, sizeof delivery, deadlineIn(HANDSHAKE_ANSWER_TIMEOUT_S));
  if (result != Read::kDone) return failRead(run, result, HANDSHAKE_ANSWER_TIMEOUT_S);
  if (delivery.header.length != sizeof delivery) return fail(run, 29, "Error receiving initialization data");
  // A message of the right length but of another kind or sender gets its own error code, 14
  // instead of 29.
  if (delivery.header.code != CTRL_MSG_STATUS || delivery.logicalNode != run.links->masterNodes.node) {
    return fail(run, 14, "Error in initialization data");
  }
  storeDelivery(delivery);
}

void receiveNodeTable(Handshake& run) {
  // One entry for each slave and one for the master, so 3 slaves give 4. A slave computes this
  // too, from the slave list in its own links.
  const uint32_t entries = run.links->slaveNodes.count + 1;
  const uint32_t expected = CtrlNodeTable_Length(entries);
  uint8_t table[kNodeTableMax];
  const uint64_t deadline = deadlineIn(HANDSHAKE_ANSWER_TIMEOUT_S);
  CtrlMsgHeader header;
  Read result = readExactly(run.socket, &header, sizeof header, deadline);
  if (result != Read::kDone) return failRead(run, result, HANDSHAKE_ANSWER_TIMEOUT_S);
  // Tested before the body is read, because the expected length decides how many bytes go into the
  // table.
  if (header.length != expected || header.code != CTRL_MSG_NODE_TABLE || expected > sizeof table) {
    return fail(run, 29, "Error receiving initialization data");
  }
  // The header goes back in front of the body, since CTRL_NODE_TABLE_OFFSET counts from the start
  // of the message.
  std::memcpy(table, &header, sizeof header);
  result = readExactly(run.socket, table + sizeof header, expected - sizeof header, deadline);
  if (result != Read::kDone) return failRead(run, result, HANDSHAKE_ANSWER_TIMEOUT_S);
  uint16_t count = 0;
  std::memcpy(&count, table + CTRL_NODE_TABLE_OFFSET, sizeof count);
  if (count != entries) return fail(run, 29, "Error receiving initialization data");
  CommRtSetNodeAddresses(table + CTRL_NODE_TABLE_OFFSET);
}

void closeControlSocket(int socket, bool closed) {
  if (!closed) VornTerminateReceive(socket);
  VornCleanup();
  // Cleared only while it still names this socket; another value belongs to someone else.
  if (tmpCtrlSock == socket) tmpCtrlSock = 0;
}

}  // namespace

void WaitAllNodeOk(int controlSocket, RtShMem* links, uint16_t udpPort, const uint8_t* /*reserved*/,
                   const char* /*modelName*/) {
  VORN_TRACE_FUNCTION();
  if (VornAutoRunMode != 0) {
    // Nothing arrives without a control process: the peers' records stand as this subsystem's
    // own words, so that the merge leaves the state as it is (merging the empty records would
    // take a slave out of the pause into no state at all, where it never merges again).
    const RtNodeList& peers = VornMaster != 0 ? links->slaveNodes : RtNodeList{1, {links->masterNodes.node}};
    for (uint32_t i = 0; i < peers.count && i < RT_NODE_LIST_MAX; ++i) {
      if (peers.nodes[i] < VORN_MAX_LOGICAL_NODES) RecvStatus[peers.nodes[i]] = StatusLocal;
    }
    if (VornMaster != 0) {
      mergeWith(links->slaveNodes);
    } else {
      mergeWithMaster(links);
    }
    return;
  }
  Handshake run = {controlSocket, links, udpPort, false, false};
  if (controlSocket <= 0) {
    fail(run, 29, "Error receiving initialization data");
  } else if (VornMaster != 0) {
    // The slaves wait in receiveMaster for this announcement, which goes out only once all of them
    // are collected and merged.
    collectSlaves(run);
    if (!run.failed) mergeWith(links->slaveNodes);
    if (!run.failed) announce(run, StatusRequest);
    if (!run.failed) receiveNodeTable(run);
  } else {
    // A slave has to speak first: the master answers only after it has heard every slave, so
    // waiting here first would hold up both sides until a time-out.
    announce(run, StatusLocal);
    if (!run.failed) receiveMaster(run);
    if (!run.failed) mergeWithMaster(links);
    if (!run.failed) receiveNodeTable(run);
  }
  if (controlSocket > 0) closeControlSocket(controlSocket, run.closed);
  // The error status also brings in errors raised outside these steps, which leave run.failed
  // unset.
  if (VornErrorStatus != 0 || run.failed) VornStatus_Set(StatusLocal, VORN_STATUS_STATE, VORN_STATE_STOP);
}
