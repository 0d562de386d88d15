/*
 * Links the subsystems of a model for the run: sets up the status exchange between the master and
 * the others, and runs the data and status transfers of a step. Data links come first, through
 * VornSendRtInit and VornRecvRtInit; LienMasterSlave then adds status blocks to them or to links
 * of their own, and VornInitMultiRecvLists gathers the receive links into tables. In a step,
 * VornSendRt sends at once or queues the node, and the first VornRecvRt makes the whole exchange.
 * What arrives lands in RecvStatus, is passed on to forwarded nodes where needed, and is merged
 * into the global status. The lists, counts and links live in RtShMem; gState holds what set-up
 * leaves for the steps.
 */
#include "runtime/status_links.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/io.h>

#include "links/commrt_handles.h"
#include "runtime/callbacks.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "runtime/exec_loop.h"
#include "runtime/multirate.h"
#include "rtcore/monitoring.h"
#include "runtime/startup.h"
#include "runtime/status_merge.h"

// Indexed by the logical node the status comes from. The links are given the addresses of these
// elements, and a forwarder uses one element both as receive target and as send source, so the
// array has to stay in place while links exist.
StatusWords RecvStatus[VORN_MAX_LOGICAL_NODES] = {};
int NeedSendStatus = 0;

namespace {

constexpr uint32_t kStatusSize = sizeof(StatusWords);
constexpr unsigned short kTimingPort = 0x378;

// Set-up results the per-step path needs.
struct StatusLinkState {
  // 0 until LienMasterSlave has run; VornSendRtInit then falls back to the first node of the
  // model.
  int masterNode;
  // Starts at -1 so that no real step count matches it before the first callback.
  double lastPreMultiRecvStep;
  // Number given to the latest new data send link; the first link gets 1.
  int sendOrder;
};
StatusLinkState gState = {0, -1.0, 0};

// outb faults in a process without the I/O privilege, so nothing may reach the port unless
// timing_outp is set.
void timingPulse(unsigned char value) {
  if (timing_outp != 0) outb(value, kTimingPort);
}

// The second bound keeps the scan inside the array even if the stored count is larger than the
// list can hold.
bool inList(const RtNodeList& list, int node) {
  for (uint32_t i = 0; i < list.count && i < RT_NODE_LIST_MAX; ++i) {
    if (static_cast<int>(list.nodes[i]) == node) return true;
  }
  return false;
}

void append(RtNodeList& list, int node) {
  if (list.count < RT_NODE_LIST_MAX) list.nodes[list.count++] = static_cast<uint32_t>(node);
}

// True for a node whose status reaches the master through a forwarder. The list is filled by
// electForwarders, so the answer is meaningful only after the routes were exchanged.
bool toRemove(int node) {
  for (int i = 0; i < nbStatusToRem; ++i) {
    if (listRemoveStatus[i] == node) return true;
  }
  return false;
}

// Distance between a node's normal link slot and its second one: with a highest node of 8, the
// second slot of node 2 is 10. Both ends of a link must get the same value here.
int highestNode() { return logNodeMax > 0 ? logNodeMax : VnGetRealTimeLogNodeMax(); }

// Registers one 24-byte status block on an entry's link.
int registerStatus(RtNodeEntry& entry, int peer, void* address, bool sending) {
  CommRtBlkList* blocks = CommRtBlkList_New(1);
  if (blocks == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Insufficient memory");
    return 12;
  }
  blocks->block[0] = {address, kStatusSize};
  blocks->total = kStatusSize;
  const int result = sending ? CommRtSendInit(&entry.link, peer, blocks) : CommRtRecvInit(&entry.link, peer, blocks);
  // The block list is only an argument of the init call and is freed whether or not that call
  // succeeded.
  std::free(blocks);
  if (result != 0) return result;
  // Marked only after success, since every later pass over the slots takes inUse as proof of an
  // initialised link. An entry that already carries data keeps its link and gains the status
  // block.
  entry.inUse = 1;
  if (sending) {
    entry.statusSend = 1;
  } else {
    entry.statusRecv = 1;
  }
  return 0;
}

// The model's nodes in node-map order; the first is the master.
struct ModelNodes {
  int node[VORN_NODE_LIST_MAX];
  int count;
};

ModelNodes modelNodes() {
  const VornLogicalNodeList list = GetAllLogicalNodesOfModel();
  ModelNodes nodes = {};
  // The list ends at the first 0, or at its full length when no 0 is found.
  for (int i = 0; i < VORN_NODE_LIST_MAX && list.node[i] != 0; ++i) nodes.node[nodes.count++] = list.node[i];
  return nodes;
}

// Tells whether a slot in use, other than the master's, leads to a different host. Peers on the
// own host do not count, because their traffic stays on the machine.
bool remoteDataLink(const RtShMem* links, int master) {
  const uint32_t own = GetBinIpAddrFromLogNode(VornLogicalNode);
  for (int node = 0; node < RT_NODE_SLOTS; ++node) {
    if (node == master) continue;
    if (links->send[node].inUse == 0 && links->recv[node].inUse == 0) continue;
    if (GetBinIpAddrFromLogNode(CommRtRealPeer(node)) != own) return true;
  }
  return false;
}

// Returns 1 when this subsystem asks to have its status relayed by another one on its host. It
// must run before any status link is registered: registerStatus sets inUse, and the link to the
// master would then look like a data link and rule forwarding out.
int forwardFlag(const RtShMem* links, int master) {
  const char* disable = std::getenv("DISABLE_FORWARD_STATUS");
  if (disable != nullptr && std::strcmp(disable, "ON") == 0) {
    VornPrintDebug(VORN_KIND_INFO, "", "Forward status option Disabled.");
    return 0;
  }
  if (links->defaultMedium != COMMRT_MEDIUM_OHCI) return 0;
  // Relaying is wanted only if nothing else ties this subsystem to another host: it is not the
  // master, has no link with the master, is on a different host than the master, has no data link
  // leaving the host, and shares the host with at least one more subsystem.
  const bool wanted = VornMaster == 0 && links->recv[master].inUse == 0 && links->send[master].inUse == 0 &&
                      GetBinIpAddrFromLogNode(master) != GetBinIpAddrFromLogNode(VornLogicalNode) &&
                      !remoteDataLink(links, master) && NumSubsysAssignedToSamePhysNode(VornLogicalNode) >= 2;
  if (!wanted) return 0;
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Forward status option Enabled.");
  return 1;
}

// The route records of every subsystem, by logical node.
struct Routes {
  StatusRouteInfo info[VORN_MAX_LOGICAL_NODES];
  // Tells a received record from an entry that is merely zeroed.
  bool present[VORN_MAX_LOGICAL_NODES];
};

// Returns the error code as well as reporting, so each check in parseRoutes can leave in one
// statement.
int malformedRoutes() {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "Error in initialization data");
  ERROR_STATUS(14, "LienMasterSlave");
  return 5;
}

// Reads a 16-bit count followed by that many records, each a head and head.length bytes of
// content. Records are packed without regard to alignment, hence memcpy instead of pointer casts.
// A count of 0 is valid and leaves routes untouched; for a repeated node the last record wins.
int parseRoutes(const uint8_t* reply, uint32_t length, Routes* routes) {
  if (reply == nullptr || length < sizeof(uint16_t)) return malformedRoutes();
  uint16_t count = 0;
  std::memcpy(&count, reply, sizeof count);
  uint32_t offset = sizeof count;
  for (uint16_t i = 0; i < count; ++i) {
    CommRtInfoRecord head;
    // offset cannot pass length, because each advance is checked first; the unsigned subtraction
    // therefore does not wrap.
    if (length - offset < sizeof head) return malformedRoutes();
    std::memcpy(&head, reply + offset, sizeof head);
    offset += sizeof head;
    if (head.length > length - offset) return malformedRoutes();
    if (head.logicalNode == 0) {  // no subsystem's record
      offset += head.length;
      continue;
    }
    // Longer content than StatusRouteInfo is accepted and the surplus skipped, while shorter
    // content would make the copy read into the next record. The node bound protects the two
    // arrays of Routes.
    if (head.length < sizeof(StatusRouteInfo) || head.logicalNode >= VORN_MAX_LOGICAL_NODES) return malformedRoutes();
    std::memcpy(&routes->info[head.logicalNode], reply + offset, sizeof(StatusRouteInfo));
    routes->present[head.logicalNode] = true;
    offset += head.length;
  }
  return 0;
}

struct Forwarding {
  int through;                            // this subsystem's forwarder, 0 when none
  int forwarded[VORN_MAX_LOGICAL_NODES];  // the nodes this subsystem forwards, in node order
  int forwardedCount;
};

// For every subsystem that asks for forwarding, the forwarder of its host: the smallest node
// there that does not ask for it, else the smallest that does.
void electForwarders(Routes* routes, Forwarding* forwarding) {
  // The choice rests on the gathered records and the host addresses alone, so subsystems holding
  // the same records elect the same forwarder without another message. Example: nodes 2, 3 and 4
  // share a host and only 3 and 4 ask; 2 forwards for both. If all three ask, 2 is still chosen
  // and keeps its own direct link to the master.
  const int self = VornLogicalNode;
  for (int b = 1; b < VORN_MAX_LOGICAL_NODES; ++b) {
    if (!routes->present[b] || routes->info[b].forward != 1) continue;
    const uint32_t host = GetBinIpAddrFromLogNode(b);
    int withoutFlag = 0;
    int withFlag = 0;
    for (int n = 1; n < VORN_MAX_LOGICAL_NODES; ++n) {
      if (!routes->present[n] || GetBinIpAddrFromLogNode(n) != host) continue;
      int& smallest = routes->info[n].forward == 0 ? withoutFlag : withFlag;
      if (smallest == 0) smallest = n;
    }
    const int forwarder = withoutFlag != 0 ? withoutFlag : withFlag;
    for (int n = 1; n < VORN_MAX_LOGICAL_NODES; ++n) {
      if (routes->present[n] && GetBinIpAddrFromLogNode(n) == host) routes->info[n].forwarder = forwarder;
    }
    if (b == forwarder) continue;
    // Both branches compare with this subsystem, so it learns either who relays for it or whom it
    // relays for. Walking b upwards gives forwarded and listRemoveStatus the same ascending order,
    // on which the block order of setUpMaster and setUpSlave relies.
    if (b == self) forwarding->through = forwarder;
    if (self == forwarder) forwarding->forwarded[forwarding->forwardedCount++] = b;
    if (!toRemove(b)) listRemoveStatus[nbStatusToRem++] = b;
  }
}

int exchangeRoutes(StatusRouteRecord* record, const ModelNodes& nodes, Routes* routes, Forwarding* forwarding) {
  // With one subsystem or in auto-run mode there is nobody to ask. routes and forwarding stay
  // zeroed, which the set-up functions read as no forwarding.
  if (nodes.count <= 1 || VornAutoRunMode != 0) return 0;
  uint8_t* reply = nullptr;
  uint32_t replyLength = 0;
  if (SendCommrtExtraInfo(COMMRT_INFO_GATHER, record, &reply, &replyLength) != 0) return 5;
  const int result = parseRoutes(reply, replyLength, routes);
  std::free(reply);
  if (result != 0) return result;
  electForwarders(routes, forwarding);
  return 0;
}

int setUpMaster(RtShMem* links, const ModelNodes& nodes, const Routes& routes) {
  // Starts at 1 because entry 0 is the master itself.
  for (int i = 1; i < nodes.count; ++i) {
    const int node = nodes.node[i];
    const bool dataSend = inList(links->dataSendNodes, node);
    // A node that already gets data receives the status request on that same link, so it is left
    // out of statusOnlyNodes; otherwise recvRt would send to it a second time in the step.
    if (dataSend) append(links->statusNodes, node);
    if (toRemove(node)) continue;
    if (!dataSend) {
      append(links->statusOnlyNodes, node);
      append(links->statusNodes, node);
    }
    int result = registerStatus(links->send[node], node, &StatusRequest, true);
    if (result == 0) result = registerStatus(links->recv[node], node, &RecvStatus[node], false);
    if (result != 0) return result;
  }
  // Forwarded statuses arrive on the forwarder's link, each into the element of the node it came
  // from. This loop runs after the direct registrations so that the forwarder's own status comes
  // first and the others follow in ascending order, as setUpSlave registers them on the sending
  // end: forwarder 2 relaying 3 and 4 gives 2, 3, 4.
  for (int i = 0; i < nbStatusToRem; ++i) {
    const int forwarded = listRemoveStatus[i];
    const int forwarder = routes.info[forwarded].forwarder;
    if (forwarder < 1 || forwarder >= VORN_MAX_LOGICAL_NODES) continue;
    const int result = registerStatus(links->recv[forwarder], forwarder, &RecvStatus[forwarded], false);
    if (result != 0) return result;
  }
  return 0;
}

// Set-up of a subsystem that is relayed: it gives its status to the forwarder instead of the
// master, and gets the master's status back from there.
int setUpForwardedSlave(RtShMem* links, int master, int forwarder, const Routes& routes) {
  if (!inList(links->dataSendNodes, forwarder)) append(links->statusOnlyNodes, forwarder);
  append(links->statusNodes, forwarder);
  int result = registerStatus(links->send[forwarder], forwarder, &StatusRequest, true);
  if (result != 0) return result;
  // Asks whether the forwarder sends its data to this node before receiving. That link then leaves
  // before the master's new status is in, so the status comes over the second slot. setUpSlave
  // makes the same choice on the forwarder's side, and the two must agree.
  const bool second = routes.info[forwarder].sendBeforeRecv[VornLogicalNode] != 0;
  const int slot = second ? forwarder + highestNode() : forwarder;
  if (slot >= RT_NODE_SLOTS) return 22;
  return registerStatus(links->recv[slot], slot, &RecvStatus[master], false);
}

// Set-up of a subsystem linked directly to the master, including one that forwards for others.
int setUpSlave(RtShMem* links, int master, const Forwarding& forwarding) {
  if (!inList(links->dataSendNodes, master)) append(links->statusOnlyNodes, master);
  append(links->statusNodes, master);
  int result = registerStatus(links->send[master], master, &StatusRequest, true);
  if (result == 0) result = registerStatus(links->recv[master], master, &RecvStatus[master], false);
  if (result != 0) return result;
  for (int i = 0; i < forwarding.forwardedCount; ++i) {
    const int node = forwarding.forwarded[i];
    // RecvStatus[node] is filled by the forwarded node and is also the block sent on to the
    // master, so relaying needs no copy. RecvStatus[master] serves the opposite direction in the
    // same way.
    result = registerStatus(links->recv[node], node, &RecvStatus[node], false);
    if (result == 0) result = registerStatus(links->send[master], master, &RecvStatus[node], true);
    if (result != 0) return result;
    const RtNodeEntry& entry = links->send[node];
    const int slot = entry.inUse != 0 && entry.sendBeforeRecv != 0 ? node + highestNode() : node;
    if (slot >= RT_NODE_SLOTS) return 22;
    result = registerStatus(links->send[slot], slot, &RecvStatus[master], true);
    if (result != 0) return result;
    // VornMultiReceive sends these slots right after its receive, when the master's status is
    // fresh. The slot is stored rather than the node, since it may be the second one.
    append(links->forwardNodes, slot);
  }
  return 0;
}

// One status send with the link's own decimation (not while paused).
void sendStatusTo(RtShMem* links, int node, const char* source) {
  if (node < 0 || node >= RT_NODE_SLOTS) return;
  // An error found locally becomes a stop request before the block leaves, which is how the peers
  // learn of it.
  if (VornErrorStatus != 0) VornStatus_Set(StatusRequest, VORN_STATUS_STATE, VORN_STATE_STOP);
  CommRtLink& link = links->send[node].link;
  if (VornSwitchState != VORN_EXEC_PAUSED) {
    const uint16_t next = static_cast<uint16_t>(link.decimationCounter + 1);
    // With a decimation of 3 the first two calls only count to 1 and 2, and the third sends and
    // restarts from 0. A decimation of 0 or 1 sends on each call.
    if (next < link.decimation) {
      link.decimationCounter = next;
      return;
    }
    link.decimationCounter = 0;
  }
  timingPulse(0x22);
  const int result = CommRtTransfer(&link);
  timingPulse(2);
  // A transfer that breaks off during a reset is expected and not reported.
  if (result != 0 && VornExecState != VORN_EXEC_RESET) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "%s: Cannot send status to logical node %d (rc=%d)", source, node, result);
    ERROR_STATUS(13, source);
  }
}

// One data send; the decimation applies in the run and single-step states.
int sendData(RtShMem* links, int node) {
  RtNodeEntry& entry = links->send[node];
  // The stop request matters only on a link that also carries the status block.
  if (entry.statusSend != 0 && VornErrorStatus != 0) VornStatus_Set(StatusRequest, VORN_STATUS_STATE, VORN_STATE_STOP);
  if (VornExecState == VORN_EXEC_RUNNING || VornExecState == VORN_EXEC_SINGLE_STEP) return CommRtSend(&entry.link);
  return CommRtTransfer(&entry.link);
}

int sampleHitPeriod(double sampleTime) {
  // Rounds to the nearest whole number of base steps: 0.003 over 0.001 gives 3 even if the
  // division yields 2.9999. The result is 0 without a base time or for a sample time below half of
  // it, so callers must test it before using it as a divisor.
  return BaseSampleTime > 0.0 ? static_cast<int>(sampleTime / BaseSampleTime + 0.5) : 0;
}

// The base-rate thread of multitasking moves the count while the status is exchanged.
double stepCount(const RtShMem* links) {
  return std::atomic_ref<const double>(links->stepCounter).load(std::memory_order_relaxed);
}

// The pre-multi-receive callbacks, once per step: false when they already ran in this step.
bool preMultiReceive(const RtShMem* links) {
  if (PreMultiRecv == 0 || VornExecState == VORN_EXEC_PAUSED) return true;
  const double step = stepCount(links);
  // Step 0 is exempt, as the count can stay at 0 over several exchanges. The tolerance is there
  // because the count is a double.
  if (step != 0.0 && std::fabs(step - gState.lastPreMultiRecvStep) < 1e-9) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, " [%f] Funct CB_VornPreMultiRecv has been executed more than once per calc step.",
               step);
    return false;
  }
  gState.lastPreMultiRecvStep = step;
  CB_VornPreMultiRecv(0.0);
  CB_VornPreMultiRecv(BaseSampleTime);
  const long s = static_cast<long>(step + BaseSampleTime);
  for (int i = 0; i < nbSampleTime; ++i) {
    const int n = sampleHitPeriod(sampleTimeInterval[i]);
    // With n = 5 the callback runs when s is 1, 6, 11. For n = 1 the remainder is 0 and the test
    // fails; that rate was already served by the BaseSampleTime call above.
    if (n > 0 && s % n == 1) CB_VornPreMultiRecv(sampleTimeInterval[i]);
  }
  return true;
}

void executeIoAtReception(const RtShMem* links) {
  VornMonitoring_Stamp(2);
  timingPulse(1);
  CB_VornExecuteIO(0.0);
  CB_VornExecuteIO(VornCalculationStep);
  const long s = static_cast<long>(stepCount(links));
  for (int i = 0; i < nbSampleTime; ++i) {
    const int n = sampleHitPeriod(sampleTimeInterval[i]);
    // Unlike the pre-receive callbacks, these run on remainder 0: with n = 5 at 0, 5, 10.
    if (n > 0 && s % n == 0) CB_VornExecuteIO(sampleTimeInterval[i]);
  }
  timingPulse(0);
  timingPulse(2);
  VornMonitoring_Stamp(3);
}

// Checks the peer stored in each receive link after a multi-receive. One value outside 1 to 64
// makes the caller treat the whole receive as failed and stop.
bool peersValid(const RtShMem* links) {
  for (int node = 0; node < RT_NODE_SLOTS; ++node) {
    const RtNodeEntry& entry = links->recv[node];
    if (entry.inUse == 0) continue;
    if (entry.link.peer >= 1 && entry.link.peer <= 64) continue;
    VORN_ERROR(VORN_LEVEL_ALWAYS, " [%.f] VornMultiReceive received from sourceNode %d", stepCount(links),
               static_cast<int>(entry.link.peer));
    ERROR_STATUS(17, "VornMultiReceive");
    return false;
  }
  return true;
}

void mergeReceived(RtShMem* links, uint32_t controlState) {
  // During a pause the merge happens on each call. Otherwise it waits until the skip count has
  // passed the decimation, and the count then restarts at 1.
  if (controlState != VORN_STATE_PAUSE && VornUpdateSkipCount <= VornStatusDecimation) return;
  if (VornUpdateSkipCount > VornStatusDecimation) VornUpdateSkipCount = 1;
  if (VornMaster == 0) {
    // UpdateStatusGlobal gets the node list as plain 32-bit words, so the layout of masterNodes
    // and slaveNodes is part of the contract. A slave merges just the master's status, the master
    // those of its slaves, and a master without slaves its own.
    UpdateStatusGlobal(RecvStatus, reinterpret_cast<const int32_t*>(&links->masterNodes));
  } else if (links->slaveNodes.count == 0) {
    UpdateStatusGlobal(&StatusLocal, nullptr);
  } else {
    UpdateStatusGlobal(RecvStatus, reinterpret_cast<const int32_t*>(&links->slaveNodes));
  }
}

void freeMultiRecvList(uint32_t* handleRef) {
  // The list owns its tables but not the links in them, which belong to the entries in RtShMem;
  // only the tables and the list are freed.
  auto* list = static_cast<CommRtMultiRecvList*>(CommRtHandle_Get(*handleRef));
  if (list != nullptr) {
    for (uint16_t i = 0; i < list->count; ++i) std::free(list->table[i]);
    std::free(list);
  }
  CommRtHandle_Release(*handleRef);
  *handleRef = 0;
}

// One table per medium with links, in ascending medium order, each in logical-node order.
int buildMultiRecvList(RtShMem* links, bool statusOnly, uint32_t* handleRef) {
  // Drops the previous list first, so a rebuild does not leak it. On any later error the handle
  // therefore stays 0.
  freeMultiRecvList(handleRef);
  uint16_t counts[COMMRT_MEDIUM_SLOTS] = {};
  uint16_t tables = 0;
  for (int node = 0; node < RT_NODE_SLOTS; ++node) {
    const RtNodeEntry& entry = links->recv[node];
    if (entry.inUse == 0) continue;
    const uint16_t medium = entry.link.medium;
    // Tested before the status filter, so an invalid medium fails the status-only list too.
    if (medium < 1 || medium >= COMMRT_MEDIUM_SLOTS) return 22;
    if (statusOnly && entry.statusRecv == 0) continue;
    // The first link on a medium opens its table. Links of nodes 1 and 3 on medium 1 and of node 2
    // on medium 2 give two tables, of two links and one.
    if (counts[medium]++ == 0) ++tables;
  }
  auto* list = static_cast<CommRtMultiRecvList*>(std::calloc(1, CommRtMultiRecvList_Size(tables)));
  if (list == nullptr) return 12;
  for (int medium = 1; medium < COMMRT_MEDIUM_SLOTS; ++medium) {
    if (counts[medium] == 0) continue;
    auto* table = static_cast<CommRtLinkTable*>(std::calloc(1, CommRtLinkTable_Size(counts[medium])));
    if (table == nullptr) {
      for (uint16_t i = 0; i < list->count; ++i) std::free(list->table[i]);
      std::free(list);
      return 12;
    }
    for (int node = 0; node < RT_NODE_SLOTS; ++node) {
      RtNodeEntry& entry = links->recv[node];
      // Must select exactly the entries counted in the first pass; a wider test here would write
      // past the table sized from counts.
      if (entry.inUse == 0 || entry.link.medium != medium || (statusOnly && entry.statusRecv == 0)) continue;
      // Points into the entry itself, so the list holds only links that were registered before it
      // was built.
      table->link[table->count++] = &entry.link;
      const CommRtBlkList* blocks = CommRtLink_Blocks(&entry.link);
      table->total += blocks != nullptr ? blocks->total : 0;
    }
    list->table[list->count++] = table;
  }
  *handleRef = CommRtHandle_Put(list);
  if (*handleRef == 0) {
    for (uint16_t i = 0; i < list->count; ++i) std::free(list->table[i]);
    std::free(list);
    return 12;
  }
  return 0;
}

const char* subsystemName(int node, char* buffer, size_t size) {
  const char* name = GetSubSysNameFromLogNode(node);
  std::snprintf(buffer, size, "%s", name != nullptr ? name : "unknow");
  return buffer;
}

}  // namespace

// Builds the status links on top of the data links, which must be registered by then, because
// dataSendNodes and sendBeforeRecv decide the layout. Returns 0, or 1 when some node needs a
// separate status send; other values are error codes.
int LienMasterSlave(RtShMem* links) {
  VORN_TRACE_FUNCTION();
  nbStatusToRem = 0;
  std::memset(listRemoveStatus, 0, sizeof listRemoveStatus);
  auto* record = static_cast<StatusRouteRecord*>(std::calloc(1, sizeof(StatusRouteRecord)));
  if (record == nullptr) {
    ERROR_STATUS(23, "LienMasterSlave");
    return 12;
  }
  const ModelNodes nodes = modelNodes();
  const int master = nodes.count > 0 ? nodes.node[0] : VornLogicalNode;
  gState.masterNode = master;
  record->length = sizeof(StatusRouteInfo);
  record->logicalNode = static_cast<uint16_t>(VornLogicalNode);
  record->info.subsysOnHost = NumSubsysAssignedToSamePhysNode(VornLogicalNode);
  record->info.logicalNode = VornLogicalNode;
  // Taken while only data links exist; see forwardFlag.
  record->info.forward = forwardFlag(links, master);
  for (int node = 0; node < RT_NODE_SLOTS; ++node) {
    record->info.sendBeforeRecv[node] = static_cast<int32_t>(links->send[node].sendBeforeRecv);
  }

  auto* routes = static_cast<Routes*>(std::calloc(1, sizeof(Routes)));
  if (routes == nullptr) {
    std::free(record);
    ERROR_STATUS(23, "LienMasterSlave");
    return 12;
  }
  Forwarding forwarding = {};
  int result = exchangeRoutes(record, nodes, routes, &forwarding);
  std::free(record);
  if (result == 0) {
    if (VornMaster != 0) {
      result = setUpMaster(links, nodes, *routes);
    } else if (forwarding.through != 0) {
      result = setUpForwardedSlave(links, master, forwarding.through, *routes);
    } else {
      result = setUpSlave(links, master, forwarding);
    }
  }
  std::free(routes);
  if (result != 0) return result;

  // Done on the master and the slaves alike: every node of the model but the first goes in, once,
  // including those whose status is forwarded.
  for (int i = 1; i < nodes.count; ++i) {
    if (!inList(links->slaveNodes, nodes.node[i])) append(links->slaveNodes, nodes.node[i]);
  }
  links->masterNodes.count = 1;
  links->masterNodes.node = static_cast<uint32_t>(master);
  return links->statusOnlyNodes.count != 0 ? 1 : 0;
}

// Must follow LienMasterSlave. The lists are snapshots, and a status link registered later would
// be missing from both.
int VornInitMultiRecvLists(RtShMem* links) {
  int result = buildMultiRecvList(links, false, &links->recvListAll);
  if (result == 0) result = buildMultiRecvList(links, true, &links->recvListStatus);
  // The caller tests only the error state: without a list the run would receive nothing.
  if (result != 0) ERROR_STATUS(result == 12 ? 23 : 2, "VornInitMultiRecvLists");
  return result;
}

// The result still belongs to the handle; a rebuild or VornStatusLinks_Reset frees it.
CommRtMultiRecvList* VornStatusLinks_RecvListAll(const RtShMem* links) {
  return static_cast<CommRtMultiRecvList*>(CommRtHandle_Get(links->recvListAll));
}

CommRtMultiRecvList* VornStatusLinks_RecvListStatus(const RtShMem* links) {
  return static_cast<CommRtMultiRecvList*>(CommRtHandle_Get(links->recvListStatus));
}

void VornSendStatus(RtShMem* links, const RtNodeList* list) {
  if (links == nullptr || list == nullptr) return;
  VornMonitoring_Stamp(14);
  for (uint32_t i = 0; i < list->count && i < RT_NODE_LIST_MAX; ++i) {
    sendStatusTo(links, static_cast<int>(list->nodes[i]), "VornSendStatus");
  }
  VornMonitoring_Stamp(15);
}

// Receives from the links of the chosen list, relays, then merges. flag 0 takes every receive
// link, any other value the status links only. A receive failure is not in the return value: it
// shows in the status, which goes to stop.
int VornMultiReceive(RtShMem* links, int flag) {
  const uint32_t controlState = VornStatus_Get(StatusLocal, VORN_STATUS_STATE);
  if (controlState == VORN_STATE_RESET) {
    VornExecState = VORN_EXEC_RESET;
    return VORN_STATE_RESET;
  }
  // A slave told to stop no longer receives, while the master carries on and still collects the
  // statuses of its slaves.
  if (controlState == VORN_STATE_STOP && VornMaster == 0) {
    VornExecState = VORN_EXEC_STOP;
    return VORN_STATE_STOP;
  }
  if (links == nullptr) return 0;
  const CommRtMultiRecvList* list =
      flag == 0 ? VornStatusLinks_RecvListAll(links) : VornStatusLinks_RecvListStatus(links);
  if (!preMultiReceive(links)) return 0;

  VornMonitoring_Stamp(16);
  timingPulse(0x12);
  bool failed = CommRtMultiRecv(list) != 0;
  timingPulse(2);
  VornMonitoring_Stamp(17);
  if (failed && VornExecState == VORN_EXEC_RESET) {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, " [%.f] Was blocked on MultiReceive during Reset command", stepCount(links));
  }

  // Has to come after the multi-receive, since the blocks sent here are the RecvStatus elements it
  // has just filled.
  if (links->forwardNodes.count != 0) {
    VornMonitoring_Stamp(14);
    for (uint32_t i = 0; i < links->forwardNodes.count && i < RT_NODE_LIST_MAX; ++i) {
      sendStatusTo(links, static_cast<int>(links->forwardNodes.nodes[i]), "VornSendStatus");
    }
    VornMonitoring_Stamp(15);
  }
  if (flag == 0 && TrigIOAtReception != 0) executeIoAtReception(links);

  if (!failed && !peersValid(links)) failed = true;
  if (!failed) {
    mergeReceived(links, controlState);
  } else if (VornExecState != VORN_EXEC_RESET) {
    // The master also puts the stop into StatusRequest, the block its slaves receive, so that its
    // failure stops the whole model.
    if (VornMaster != 0) {
      VornExecState = VORN_EXEC_STOP;
      VornStatus_Set(StatusRequest, VORN_STATUS_STATE, VORN_STATE_STOP);
    }
    VornStatus_Set(StatusLocal, VORN_STATUS_STATE, VORN_STATE_STOP);
  }
  return 0;
}

void VornMultiSend(RtShMem* links) {
  if (links == nullptr) return;
  for (int32_t i = 0; i < links->stepSendCount && i < RT_NODE_SLOTS; ++i) {
    const int node = links->stepSendNodes[i];
    if (node < 0 || node >= RT_NODE_SLOTS) continue;
    const int result = sendData(links, node);
    if (result != 0 && VornExecState != VORN_EXEC_RESET) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "VornMultiSend: Cannot send data to logical node %d", node);
      ERROR_STATUS(13, "VornMultiSend");
    }
  }
  // Cleared even if a send failed, so nodes of this step are not sent again in the next.
  links->stepSendCount = 0;
}

int VornSendRtInit(RtShMem* links, int node, int check, double period, const CommRtBlkList* blocks) {
  if (node < 0 || node > 64) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid logical node (%d)", node);
    return 22;
  }
  RtNodeEntry& entry = links->send[node];
  // A further registration on the same node adds blocks but must not count the link or change its
  // order again.
  const bool fresh = entry.inUse == 0;
  const int result = CommRtSendInit(&entry.link, node, blocks);
  if (result != 0) return result;
  entry.link.period = period;
  entry.inUse = 1;
  if (!inList(links->dataSendNodes, node)) append(links->dataSendNodes, node);
  if (fresh) {
    entry.sendOrder = static_cast<uint32_t>(++gState.sendOrder);
    // Depends on the order of the registration calls. Send to 2, receive from 3, send to 4: node 2
    // gets 1, node 4 gets 0, because a receive link existed by then.
    entry.sendBeforeRecv = links->dataRecvCount == 0 ? 1 : 0;
    ++links->dataSendCount;
  }
  // From here on a receive comes before this send. For an ordinary peer that is only a risk and
  // gives a warning; for the master it is an error that sets the error state.
  if (check == 0 || links->dataRecvCount == 0) return 0;
  char self[VORN_NAME_BUFFER_SIZE];
  char peer[VORN_NAME_BUFFER_SIZE];
  subsystemName(VornLogicalNode, self, sizeof self);
  subsystemName(node, peer, sizeof peer);
  // Data links are normally registered before LienMasterSlave sets masterNode, hence the fallback
  // to the first node of the model.
  const int master = gState.masterNode != 0 ? gState.masterNode : modelNodes().node[0];
  if (node != master) {
    VORN_WARNING(VORN_LEVEL_ALWAYS,
                 "Risk of Deadlock.\n          '%s' must currently wait for data from another subsystem before\n"
                 "          it can send data to subsystem '%s'. To maximize parallel communication,\n"
                 "          have '%s' send data to '%s' before receiving data from other subsystem.\n"
                 "          Just adding an _s to the outport name does not create a state variable.\n"
                 "          The model should be modified accordingly.",
                 self, peer, self, peer);
    return 0;
  }
  char masterName[VORN_NAME_BUFFER_SIZE];
  subsystemName(master, masterName, sizeof masterName);
  VORN_ERROR(VORN_LEVEL_ALWAYS,
             "'%s' must send data to the Master before receiving its input.\n"
             "          '%s' must currently wait for data from another subsystem before it can send data to '%s'.\n"
             "          The model should be modified accordingly.",
             self, self, masterName);
  ERROR_STATUS(42, "VornSendRtInit");
  return 1;
}

int VornRecvRtInit(RtShMem* links, int node, double period, const CommRtBlkList* blocks) {
  if (node < 0 || node > 64) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid logical node (%d)", node);
    return 22;
  }
  RtNodeEntry& entry = links->recv[node];
  const bool fresh = entry.inUse == 0;
  const int result = CommRtRecvInit(&entry.link, node, blocks);
  if (result != 0) return result;
  entry.link.period = period;
  entry.inUse = 1;
  // Counted once per node. The count decides sendBeforeRecv for send links registered afterwards,
  // so the order of the init calls matters.
  if (fresh) ++links->dataRecvCount;
  return 0;
}

namespace {

// The real-time send or receive of a node between the stamps of its monitoring probe.
template <typename Body>
int stampedForNode(int node, bool receive, Body body) {
  // The probe only brackets the call; the result of body is passed on unchanged, with or without
  // one.
  const uint16_t probe = VornMonitoring_NodeProbe(node, receive);
  if (probe == VORN_MON_NO_PROBE) return body();
  VornMonitoring_LogStart(probe);
  const int result = body();
  VornMonitoring_LogStop(probe);
  return result;
}

int sendRt(RtShMem* links, int node) {
  if (node < 0 || node >= RT_NODE_SLOTS) return 0;
  const RtNodeEntry& entry = links->send[node];
  const int master = gState.masterNode;
  // A slave sends at once, except for the send-first link to the master in a model of more than
  // two subsystems. The master sends at once only on links registered after a receive link, and
  // queues the rest. The queue is emptied by the VornMultiSend call in recvRt.
  const bool immediate = VornMaster == 0
                             ? !(node == master && entry.sendBeforeRecv != 0 && nbSubSys > 2)
                             : entry.sendBeforeRecv == 0 && links->dataRecvCount != 0;
  if (!immediate) {
    if (links->stepSendCount < RT_NODE_SLOTS) links->stepSendNodes[links->stepSendCount++] = node;
    return 0;
  }
  const int result = sendData(links, node);
  // The failure is reported through the error state; the function still returns 0.
  if (result != 0 && VornExecState != VORN_EXEC_RESET) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornSendRt: Cannot send data to logical node %d", node);
    ERROR_STATUS(13, "VornSendRt");
  }
  return 0;
}

int recvRt(RtShMem* links) {
  // The first call of a step makes the whole exchange; its multi-receive takes every link.
  if (links->newStep == 0) return 0;
  // The two orders complement each other: slaves send first, which feeds the master's receive, and
  // the master's sends then feed theirs. If both sides received first, each would wait for the
  // other.
  if (VornMaster == 0) {
    VornMultiSend(links);
    VornSendStatus(links, &links->statusOnlyNodes);
    VornMultiReceive(links, 0);
  } else {
    VornMultiReceive(links, 0);
    VornMultiSend(links);
    VornSendStatus(links, &links->statusOnlyNodes);
  }
  // Cleared last; the remaining VornRecvRt calls of the step then return at once, their data
  // having come with the first.
  links->newStep = 0;
  return 0;
}

}  // namespace

int VornSendRt(RtShMem* links, int node) {
  return stampedForNode(node, false, [links, node] { return sendRt(links, node); });
}

int VornRecvRt(RtShMem* links, int node) {
  return stampedForNode(node, true, [links] { return recvRt(links); });
}

// 1 only for a subsystem that sends data and receives none; a null memory gives 0.
int VornCommRt_DataLinksReady(const RtShMem* links) {
  return links != nullptr && links->dataSendCount != 0 && links->dataRecvCount == 0 ? 1 : 0;
}

// Call it while the real-time memory is still mapped, because the list handles are stored there.
// With null only the process's own state is cleared and the lists are not freed.
void VornStatusLinks_Reset(RtShMem* links) {
  if (links != nullptr) {
    freeMultiRecvList(&links->recvListAll);
    freeMultiRecvList(&links->recvListStatus);
  }
  std::memset(RecvStatus, 0, sizeof RecvStatus);
  std::memset(listRemoveStatus, 0, sizeof listRemoveStatus);
  nbStatusToRem = 0;
  NeedSendStatus = 0;
  // Restores the starting values, so the next set-up numbers its send links from 1 and looks up
  // the master again.
  gState = {0, -1.0, 0};
}
