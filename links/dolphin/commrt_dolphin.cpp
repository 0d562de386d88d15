/*
 * Brings up links between nodes over the Dolphin cards of this host, hands out their transfer
 * routines and takes them down again. Set-up has two halves around an exchange between the nodes:
 * CommRtInitDolphin probes the adapters, makes a record per link and returns what this node can
 * reach; DolphinExtraInitFunc receives what the nodes published, finds the path to each peer, then
 * sets up, connects and tests the segments. Only after that do the Prep functions give out usable
 * link records and buffers. The state shared by these steps lies in gDolphin, and
 * CommRtCloseDolphin releases it, also when the second half of the set-up fails.
 */
#include "links/dolphin/commrt_dolphin.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "links/commrt_handles.h"
#include "links/dolphin/dolphin_state.h"
#include "rtcore/command_line.h"
#include "rtcore/control_messages.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"

// Starts zeroed, so CommRtCloseDolphin before any set-up finds empty tables, no open logs and an
// uninitialised library, and does nothing.
DolphinState gDolphin = {};

namespace {

// Cannot collide with an adapter number, since searchAdapters counts from 0.
constexpr int kAdapterSearchAll = -1;
constexpr double kDefaultStepS = 0.001;  // a process that never set its step
constexpr char kSendLogName[] = "send_log.txt";
constexpr char kRecvLogName[] = "recv_log.txt";

// Case does not matter, so "on" and "On" count too; an unset variable or another text such as "1"
// or "true" leaves the switch off.
bool switchOn(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && strcasecmp(value, "ON") == 0;
}

// Set-up failures raise the Dolphin initialisation error unless another one is pending.
int failInit(int result) {
  // Hands the result back unchanged, so that a caller can raise the error and return its own code
  // in one statement.
  ERROR_STATUS(48, "CommRtInitDolphin");
  return result;
}

// Either both logs are open on return or neither is: when one fails to open, the other is closed
// and debugLogs cleared, and the set-up goes on without logging.
void openDebugLogs() {
  VORN_INFO(VORN_LEVEL_ALWAYS, "DOLPHIN_DEBUG_SEND_RECEIVE is enabled.");
  char folder[PATH_MAX] = ".";
  // A failed getcwd leaves the contents of the buffer undefined, so the initial "." has to be
  // written again.
  if (getcwd(folder, sizeof folder) == nullptr) std::strcpy(folder, ".");
  VORN_INFO(VORN_LEVEL_ALWAYS, "Every packet sent and received is logged to %s/%s and %s/%s", folder, kSendLogName,
            folder, kRecvLogName);
  gDolphin.sendLog = std::fopen(kSendLogName, "w");
  gDolphin.recvLog = std::fopen(kRecvLogName, "w");
  if (gDolphin.sendLog == nullptr || gDolphin.recvLog == nullptr) {
    VORN_INFO(VORN_LEVEL_ALWAYS, "Cannot open the log file for send/receive DEBUG; continue without ...");
    if (gDolphin.sendLog != nullptr) std::fclose(gDolphin.sendLog);
    if (gDolphin.recvLog != nullptr) std::fclose(gDolphin.recvLog);
    gDolphin.sendLog = nullptr;
    gDolphin.recvLog = nullptr;
    gDolphin.debugLogs = false;
    return;
  }
  for (FILE* log : {gDolphin.sendLog, gDolphin.recvLog}) {
    std::fputs("Start a new load!!!!!!\n", log);
    // Flushed at once, so the start mark reaches the file even if the process ends abruptly later.
    std::fflush(log);
  }
}

// Runs once per set-up, before the cards are searched. Besides the switches it wipes the receive
// history, which CommRtCloseDolphin leaves in place, so packets of an earlier load do not show up
// in the next dump.
void readSwitches() {
  gDolphin.debugLogs = switchOn("DOLPHIN_DEBUG_SEND_RECEIVE");
  gDolphin.errorCheck = switchOn("ENABLE_ERROR_CHECK");
  gDolphin.verboseInit = switchOn("DOLPHIN_VERBOSE_INIT");
  gDolphin.verboseRecv = switchOn("DOLPHIN_VERBOSE_RECV");
  // Has to follow the assignment of debugLogs, because openDebugLogs clears that flag again when
  // the files cannot be opened.
  if (gDolphin.debugLogs) openDebugLogs();
  if (gDolphin.errorCheck) {
    VORN_INFO(VORN_LEVEL_ALWAYS, "ENABLE_ERROR_CHECK is enabled.");
    VORN_INFO(VORN_LEVEL_ALWAYS, "The mechanism is expensive in term of ressources; use with care!");
  }
  if (gDolphin.verboseRecv) {
    VORN_INFO(VORN_LEVEL_ALWAYS, "DOLPHIN_VERBOSE_RECV is enabled.");
    VORN_INFO(VORN_LEVEL_ALWAYS, "Info about the latest %d packets received will be displayed during model reset!",
              COMMRT_DOLPHIN_RECV_LOG);
  }
  std::memset(gDolphin.received, 0, sizeof gDolphin.received);
  gDolphin.lossRecorded = false;
  gDolphin.recordingStopped = false;
}

// Probes every node id an adapter may reach and lists those that answer.
void probeLinks(SciHandle descriptor, CommRtDolphinAdapter* entry) {
  for (int b = 0; b < 16; ++b) {
    for (int a = 0; a < 16; ++a) {
      // Yields each multiple of 4 from 4 to 1024 once: a = 0, b = 0 gives 4, a = 1, b = 2 gives 64
      // + 8 + 4 = 76, and a = b = 15 gives 1024. As a runs fastest, the order is 4, 68, 132 and so
      // on, then 8, 72; links are stored and published in that order.
      const int32_t id = 64 * a + 4 * b + 4;
      // The second condition guards the write to entry->link below: once the array is full, the
      // remaining ids are passed over without a probe.
      if (id == entry->localNodeId || entry->activeLinks >= COMMRT_DOLPHIN_MAX_LINKS) continue;
      sci_error_t error = SCI_ERROR_OK;
      gDolphin.sci.SCIProbeNode(descriptor, static_cast<uint32_t>(entry->adapterNumber), static_cast<uint32_t>(id), 0,
                                &error);
      // No answer just means that no node with this id can be reached; it is not an error of the
      // set-up.
      if (error != SCI_ERROR_OK) continue;
      entry->link[entry->activeLinks++].remoteNodeId = id;
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "active link from local node %d to remote %d", entry->localNodeId, id);
    }
  }
}

// Appends to gDolphin.cards without clearing it, so the caller must have reset the cards first, as
// CommRtInitDolphin does. Returns 0 only when at least one adapter was found and at least one node
// answered, otherwise 3.
int searchAdapters(SciHandle descriptor, int only) {
  CommRtDolphinCards& cards = gDolphin.cards;
  for (int adapter = 0; adapter < COMMRT_DOLPHIN_MAX_ADAPTERS; ++adapter) {
    if (only != kAdapterSearchAll && adapter != only) continue;
    uint32_t localId = 0;
    sci_error_t error = SCI_ERROR_OK;
    gDolphin.sci.SCIGetLocalNodeId(static_cast<uint32_t>(adapter), &localId, 0, &error);
    if (error != SCI_ERROR_OK) {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Could not find the local adapter %d", adapter);
      continue;
    }
    // Each adapter number adds at most one entry, so a count that started at 0 stays within
    // COMMRT_DOLPHIN_MAX_ADAPTERS.
    CommRtDolphinAdapter& entry = cards.adapter[cards.count++];
    // Also sets activeLinks to 0, which probeLinks uses as its write index.
    entry = {};
    entry.logicalNode = VornLogicalNode;
    entry.localNodeId = static_cast<int32_t>(localId);
    entry.adapterNumber = adapter;
    probeLinks(descriptor, &entry);
  }
  if (cards.count == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "No local Dolphin board identified!");
    return 3;
  }
  // Summed over the adapters, because one without any link is acceptable as long as another has
  // one.
  uint32_t links = 0;
  for (uint32_t i = 0; i < cards.count; ++i) links += cards.adapter[i].activeLinks;
  if (links == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "No active links identified!");
    return 3;
  }
  for (uint32_t i = 0; i < cards.count; ++i) {
    const CommRtDolphinAdapter& entry = cards.adapter[i];
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "local board %d: adapterNb %d localNodeId %d (physical %d)", static_cast<int>(i + 1),
              entry.adapterNumber, entry.logicalNode, entry.localNodeId);
    for (uint32_t k = 0; k < entry.activeLinks; ++k) {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "            linked to remote %d: nodeId %d", static_cast<int>(k + 1),
                entry.link[k].remoteNodeId);
    }
  }
  return 0;
}

// The adapters of this host and the nodes they reach (only the given adapter unless -1).
int FindConnectedDolphinCards(int only) {
  // The descriptor serves only this search and is closed whether or not it succeeds. SCIInitialize
  // must have succeeded before. The result is 22 when the open fails, otherwise that of
  // searchAdapters; the outcome of the close does not change it.
  SciHandle descriptor = nullptr;
  sci_error_t error = SCI_ERROR_OK;
  gDolphin.sci.SCIOpen(&descriptor, 0, &error);
  if (error != SCI_ERROR_OK) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "SCIOpen failed - Error code 0x%x", error);
    return 22;
  }
  const int result = searchAdapters(descriptor, only);
  gDolphin.sci.SCIClose(descriptor, 0, &error);
  return result;
}

// An unset or empty variable means all adapters, and so does "-1", which equals kAdapterSearchAll.
// A number past the last adapter matches none in searchAdapters and ends the set-up with 3.
int adapterChoice() {
  const char* text = std::getenv("DOLPHIN_USE_BOARD_NB");
  if (text == nullptr || *text == '\0') return kAdapterSearchAll;
  const int adapter = std::atoi(text);
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "CommRtInitDolphin: using adapter number %d, specified by env var DOLPHIN_USE_BOARD_NB",
            adapter);
  return adapter;
}

// A null or empty link list counts as success and leaves the table as it was; false means only
// that memory ran out. remoteNodeId and adapter are not known yet: findPeer fills them in once the
// answer of the exchange is there.
bool buildTable(CommRtDolphinTable* table, const CommRtLinkTable* links, int direction) {
  if (links == nullptr || links->count == 0) return true;
  // Zeroed memory matters: a null buffer is how CommRtBufPrepDolphin recognises a link that was
  // never set up.
  table->record = static_cast<CommRtDolphinLink*>(std::calloc(links->count, sizeof(CommRtDolphinLink)));
  if (table->record == nullptr) return false;
  // Set only after the allocation succeeded, so count never promises records that do not exist.
  table->count = links->count;
  for (uint16_t i = 0; i < links->count; ++i) {
    CommRtDolphinLink& record = table->record[i];
    record.direction = direction;
    record.thisNode = VornLogicalNode;
    record.peer = links->link[i]->peer;
    record.blocks = CommRtLink_Blocks(links->link[i]);
    record.dataLength = record.blocks != nullptr ? record.blocks->total : 0;
  }
  return true;
}

// The start-up record {u16 4 + 12 N, u16 node, u16 kind 0, u32 N, N items}, one item per link
// found, adapter by adapter.
void* buildInformation() {
  const CommRtDolphinCards& cards = gDolphin.cards;
  uint32_t items = 0;
  for (uint32_t i = 0; i < cards.count; ++i) items += cards.adapter[i].activeLinks;
  // The 4 bytes are the item count, each item takes 12: three links give 4 + 36 = 40. The head is
  // not part of this length, and readAnswer relies on that when it steps from record to record.
  const uint32_t payload = 4 + 12 * items;
  auto* record = static_cast<uint8_t*>(std::calloc(1, sizeof(CommRtInfoRecord) + payload));
  if (record == nullptr) return nullptr;
  const CommRtInfoRecord head = {static_cast<uint16_t>(payload), static_cast<uint16_t>(VornLogicalNode),
                                 COMMRT_INFO_GATHER};
  // Copied with memcpy because the head is three 16-bit words: the 32-bit count lands at offset 6
  // and the items start at offset 10, neither aligned for a direct store.
  std::memcpy(record, &head, sizeof head);
  std::memcpy(record + sizeof head, &items, sizeof items);
  uint8_t* cursor = record + sizeof head + sizeof items;
  if (gDolphin.verboseInit) {
    VORN_INFO(VORN_LEVEL_ALWAYS, "CommRtInitDolphin: node %d, publishing %d items:", VornLogicalNode,
              static_cast<int>(items));
  }
  for (uint32_t i = 0; i < cards.count; ++i) {
    const CommRtDolphinAdapter& entry = cards.adapter[i];
    for (uint32_t k = 0; k < entry.activeLinks; ++k) {
      // Written from this node's point of view. The peer reads it mirrored: it looks for
      // remoteNodeId among its own adapters and takes localNodeId as the address of this node.
      const CommRtDolphinItem item = {VornLogicalNode, entry.localNodeId, entry.link[k].remoteNodeId};
      std::memcpy(cursor, &item, sizeof item);
      cursor += sizeof item;
      if (gDolphin.verboseInit) {
        VORN_INFO(VORN_LEVEL_ALWAYS,
                  "CommRtInitDolphin:  connection between local phys %d (vorn assigned %d) and remote phys %d",
                  item.localNodeId, item.logicalNode, item.remoteNodeId);
      }
    }
  }
  return record;
}

// --- the answer of the information exchange ---

struct PublishedItem {
  // Taken from the head of the record. Only dumpAnswer uses it, to group its lines; findPeer goes
  // by the logicalNode inside the item.
  uint16_t publisher;
  CommRtDolphinItem item;
};

// Every item of every record, walked with bounds checks: false when a record or its item count
// runs past the bytes received.
bool readAnswer(const uint8_t* answer, uint32_t length, std::vector<PublishedItem>* items) {
  // The answer is a 16-bit record count followed by the records back to back, so one record with
  // two items takes 2 + 6 + 28 = 36 bytes. A count of 0 is valid and gives an empty list. On false
  // the list may already hold the items read so far, and the caller must not use them.
  if (answer == nullptr || length < sizeof(uint16_t)) return false;
  uint16_t records = 0;
  std::memcpy(&records, answer, sizeof records);
  size_t at = sizeof records;
  for (uint16_t r = 0; r < records; ++r) {
    CommRtInfoRecord head;
    if (at + sizeof head > length) return false;
    std::memcpy(&head, answer + at, sizeof head);
    const size_t payload = at + sizeof head;
    if (payload + head.length > length) return false;
    // A payload too short for an item count is skipped, not refused. The test also keeps the
    // subtraction below from wrapping around.
    if (head.length >= sizeof(uint32_t)) {
      uint32_t count = 0;
      std::memcpy(&count, answer + payload, sizeof count);
      // Divides rather than multiplies, so a huge count cannot overflow the check: a length of 28
      // allows (28 - 4) / 12 = 2 items, and a count of 3 is refused.
      if (count > (head.length - sizeof count) / sizeof(CommRtDolphinItem)) return false;
      for (uint32_t k = 0; k < count; ++k) {
        PublishedItem published = {head.logicalNode, {}};
        std::memcpy(&published.item, answer + payload + sizeof count + k * sizeof(CommRtDolphinItem),
                    sizeof published.item);
        items->push_back(published);
      }
    }
    // Steps by the stated length and not by the items read, so extra bytes after the last item do
    // not shift the next record.
    at = payload + head.length;
  }
  return true;
}

// Prints a heading whenever the publisher changes, and stops listing a publisher at its first item
// with logical node 0. Nodes that published no items do not appear, so there can be fewer groups
// than the record count in the first line.
void dumpAnswer(const std::vector<PublishedItem>& items, uint16_t records) {
  VORN_INFO(VORN_LEVEL_ALWAYS, "DolphinExtraInitFunc: dumping info from %d nodes:", static_cast<int>(records));
  uint16_t current = 0;
  bool ended = false;
  for (const PublishedItem& published : items) {
    if (published.publisher != current) {
      current = published.publisher;
      ended = false;
      VORN_INFO(VORN_LEVEL_ALWAYS, "DolphinExtraInitFunc:   node %hu published:", current);
    }
    if (ended || published.item.logicalNode == 0) {
      ended = true;
      continue;
    }
    VORN_INFO(VORN_LEVEL_ALWAYS,
              "DolphinExtraInitFunc:   link between localPhysNode %d (vorn assigned %d) and remotePhys %d",
              published.item.localNodeId, published.item.logicalNode, published.item.remoteNodeId);
  }
}

// This host's adapter whose node id is id, or null.
const CommRtDolphinAdapter* adapterWithId(int32_t id) {
  for (uint32_t i = 0; i < gDolphin.cards.count; ++i) {
    if (gDolphin.cards.adapter[i].localNodeId == id) return &gDolphin.cards.adapter[i];
  }
  return nullptr;
}

// The peer's item that reaches one of this host's adapters gives the peer's node id and the
// adapter that reaches it.
bool findPeer(CommRtDolphinLink* link, const std::vector<PublishedItem>& items) {
  // The link's stored peer is translated to the logical node it stands for, since that is what the
  // items carry. Example: if the peer is node 2 and published {2, 8, 4}, and an adapter here has
  // id 4, the link gets remoteNodeId 8 and that adapter's number. With several paths the first in
  // the answer wins.
  const int32_t peer = CommRtRealPeer(link->peer);
  for (const PublishedItem& published : items) {
    if (published.item.logicalNode != peer) continue;
    const CommRtDolphinAdapter* adapter = adapterWithId(published.item.remoteNodeId);
    if (adapter == nullptr) continue;
    link->remoteNodeId = published.item.localNodeId;
    link->adapter = adapter->adapterNumber;
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "DolphinExtraInitFunc:   identified remote physical ID %d for vorn assigned ID %d",
              link->remoteNodeId, peer);
    if (gDolphin.verboseInit) {
      VORN_INFO(VORN_LEVEL_ALWAYS, "   found connection between node IDs %d and %d", published.item.remoteNodeId,
                link->remoteNodeId);
    }
    return true;
  }
  return false;
}

// Stops at the first link that fails, leaving the earlier ones set up; DolphinExtraInitFunc then
// closes them all.
int searchAndSetUp(CommRtDolphinTable& table, const std::vector<PublishedItem>& items) {
  for (int32_t i = 0; i < table.count; ++i) {
    CommRtDolphinLink* link = &table.record[i];
    const bool sending = link->direction == 1;
    VORN_INFO(VORN_LEVEL_DEBUG_INIT,
              sending ? "S: search connection between local %d and remote %d." : "R: search connection between local %d and remote %d",
              link->thisNode, link->peer);
    if (!findPeer(link, items)) {
      if (sending) {
        VORN_ERROR(VORN_LEVEL_ALWAYS,
                   "DolphinExtraInitFunc: there is no physical connection between local node ID %d and remote %d",
                   link->thisNode, link->peer);
      } else {
        VORN_ERROR(VORN_LEVEL_ALWAYS,
                   "DolphinExtraInitFunc: there is no physical connection between remote node ID %d and local %d",
                   link->peer, link->thisNode);
      }
      ERROR_STATUS(48, "DolphinExtraInitFunc");
      return 22;
    }
    // Comes after findPeer, so that the link already carries its remoteNodeId and adapter.
    const int result = DolphinSegments_Setup(link);
    if (result != 0) return result;
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, sending ? "Local and remote segments are ready for ->."
                                             : "Local and remote segments are ready for <-.");
  }
  return 0;
}

// Expects every link of the table to have passed searchAndSetUp. As there, the first failure ends
// the loop and the clean-up is left to the caller.
int connectAll(CommRtDolphinTable& table) {
  for (int32_t i = 0; i < table.count; ++i) {
    CommRtDolphinLink* link = &table.record[i];
    if (gDolphin.verboseInit) {
      VORN_INFO(VORN_LEVEL_ALWAYS,
                link->direction == 1 ? "Call InternalBufPrep for %d -> %d (%d)" : "Call InternalBufPrep for %d <- %d (%d)",
                link->thisNode, link->peer, link->remoteNodeId);
    }
    const int result = DolphinSegments_Connect(link);
    if (result != 0) return result;
  }
  return 0;
}

// Each receive link's test block, written by its sender into slot 0 of this side's segment.
void checkTestBlocks() {
  // Polls the word at byte 124 of the segment until it is not zero, then judges the transfer by
  // the word at byte 0. The outcome is only logged and does not fail the set-up. The budget is per
  // link, because the clock is restarted for each: three silent links can take three budgets.
  const uint64_t budget = DolphinSetupBudgetNs();
  for (int32_t i = 0; i < gDolphin.recv.count; ++i) {
    CommRtDolphinLink& link = gDolphin.recv.record[i];
    auto last = std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(link.localAddress + 124));
    const uint64_t start = VornClock_NowNs();
    int reads = 0;
    for (;;) {
      ++reads;
      // The acquire load keeps the read of the first word below from being moved ahead of it. A
      // stop request ends the wait early for this link and, in the same way, for those after it.
      if (last.load(std::memory_order_acquire) != 0 || DolphinStopRequested()) break;
      if (VornClock_NowNs() - start >= budget) break;
      VornClock_SleepUs(10);
    }
    const uint32_t first = std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(link.localAddress))
                               .load(std::memory_order_acquire);
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "CHECK successful data transfer from node %d: res = %d", link.peer,
              static_cast<int>(first));
    if (first != 0) {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "OK! (read %d times)", reads);
    } else {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Data transfer from node %d FAILED (read %d times)!", link.peer, reads);
    }
    // Cleared whether or not the block arrived, so the test value does not stay behind for a later
    // poll of the same word.
    last.store(0, std::memory_order_relaxed);
  }
}

// Segments are closed first because DolphinSegments_Close works on the records about to be freed.
// After a failed set-up this includes records that searchAndSetUp never reached, holding only what
// buildTable wrote. Null and 0 at the end make a second call harmless.
void freeTable(CommRtDolphinTable* table) {
  for (int32_t i = 0; i < table->count; ++i) DolphinSegments_Close(&table->record[i]);
  std::free(table->record);
  table->record = nullptr;
  table->count = 0;
}

// Entries are printed in index order from 1, including any that were never filled, which show
// zeros. After a recorded loss the whole list goes out as errors instead of information.
void printReceiveLog() {
  VORN_INFO(VORN_LEVEL_ALWAYS, "Latest 100 packets received:");
  for (uint32_t n = 1; n <= COMMRT_DOLPHIN_LAST_PACKET; ++n) {
    const DolphinRecvLogEntry& entry = gDolphin.received[n];
    if (gDolphin.lossRecorded) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Recv packet %d: %x Step %10.1f Waited for %6.4f (loop %d times)", static_cast<int>(n), entry.word,
                 entry.step, entry.waitedUs, static_cast<int>(entry.polls));
    } else {
      VORN_INFO(VORN_LEVEL_ALWAYS, "Recv packet %d: %x Step %10.1f Waited for %6.4f (loop %d times)", static_cast<int>(n), entry.word,
                entry.step, entry.waitedUs, static_cast<int>(entry.polls));
    }
  }
}

// Compares with the peer as stored in the link, not the translated node that findPeer uses. The
// pointer handed out leads into the table's own array, so it is valid only until
// CommRtCloseDolphin frees it. When no link matches, the outputs stay untouched and the result is
// 22.
int prepare(CommRtDolphinTable& table, uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut, bool sending) {
  const char* source = sending ? "CommRtSendPrepDolphin" : "CommRtRecvPrepDolphin";
  for (int32_t i = 0; i < table.count; ++i) {
    if (table.record[i].peer != peer) continue;
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "%s: found logical node %d.", source, static_cast<int>(peer));
    *firstArgOut = &table.record[i];
    *routineOut = sending ? CommRtSendDolphin : CommRtRecvDolphin;
    return 0;
  }
  VORN_ERROR(VORN_LEVEL_ALWAYS, "%s: cannot find logical node %d.", source, static_cast<int>(peer));
  ERROR_STATUS(14, source);
  return 22;
}

// Callback texts, by reason: the remote segment's, the local one's (with the node id), whether
// it is an error, the answer to the library.
struct CallbackText {
  uint32_t reason;
  const char* remote;
  const char* local;
  bool error;
  // Disconnect, loss and any unlisted reason answer 1, the other reasons 2.
  uint32_t result;
};
constexpr CallbackText kCallbackTexts[] = {
    {1, "\nSCI_CB_CONNECT:The previous call to SCIConnectSegment() has succeded.",
     "SCI_CB_CONNECT: Connection to nodeID %d is established.", false, 2},
    {2, "SCI_CB_DISCONNECT:Segment removed on the other node disconnecting.....",
     "SCI_CB_DISCONNECT: NodeID %d has been disconnected.", true, 1},
    {3, "SCI_CB_NOT_OPERATIONAL:Wait for the connection to recover.",
     "SCI_CB_NOT_OPERATIONAL: Connection to nodeID %d is not operational: Wait for the connection to recover.", true,
     2},
    {4, "SCI_CB_OPERATIONAL:The connection is established (or re-established).",
     "SCI_CB_OPERATIONAL: Connection to nodeID %d is operational.", false, 2},
    {5, "SCI_CB_LOST:The connection is lost.\nThe segment is not usable any more.",
     "SCI_CB_LOST:Connection to nodeID %d is lost.", true, 1},
};
// Its reason 0 is never compared: callbackText falls back to this entry when no listed reason
// matches.
constexpr CallbackText kOtherReason = {0, "Severe error. How did this happen (reason %d)? Recover.",
                                       "Should not happen. Trying to Recover.", true, 1};

const CallbackText& callbackText(uint32_t reason) {
  for (const CallbackText& text : kCallbackTexts) {
    if (text.reason == reason) return text;
  }
  return kOtherReason;
}

// The value is passed for every text, and those without a %d simply ignore it. Only the entries
// marked as errors are shown at any print level.
uint32_t report(const CallbackText& text, const char* format, int value) {
  if (text.error) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, format, value);
  } else {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, format, value);
  }
  return text.result;
}

}  // namespace

// Both ends compute the same two ids from the node pair, so none need to be exchanged. Sender 2
// and receiver 3 give 3 * 65536 + 2 * 256 = 197120 and 2 * 65536 + 3 * 256 = 131840; the opposite
// direction gives 196610 and 131075. The shift by 256 is what keeps the two directions apart, and
// it needs node numbers below 256 to stay within the lower half.
void CommRtDolphin_SegmentIds(int sender, int receiver, uint32_t* receiverSegment, uint32_t* senderSegment) {
  const auto s = static_cast<uint32_t>(sender);
  const auto r = static_cast<uint32_t>(receiver);
  if (s < r) {
    *receiverSegment = r * 65536u + s * 256u;
    *senderSegment = s * 65536u + r * 256u;
  } else {
    *receiverSegment = s * 65536u + r;
    *senderSegment = r * 65536u + s;
  }
}

// Null outputs with result 0 mean that there is nothing to exchange: no tables were given or the
// links are already up. Otherwise the caller gets the record to publish and the function to call
// with the answer.
int CommRtInitDolphin(CommRtLinkTable* sendTable, CommRtLinkTable* recvTable, void** information,
                      CommRtExtraInitFn* extraFunction) {
  *information = nullptr;
  *extraFunction = nullptr;
  if ((sendTable == nullptr && recvTable == nullptr) || gDolphin.setUpDone) return 0;
  if (DolphinLibrary_Load() != 0) return failInit(5);
  readSwitches();
  // Needed before the search, which appends to the cards and would otherwise count those of an
  // earlier set-up again.
  gDolphin.cards = {};
  const double step = calcStep > 0.0 ? calcStep : kDefaultStepS;
  // Seconds to nanoseconds: a step of 0.001 makes one period 1,000,000 ns, times
  // COMMRT_DOLPHIN_STEP_PERIODS.
  gDolphin.stepLimitNs = static_cast<uint64_t>(COMMRT_DOLPHIN_STEP_PERIODS * step * 1e9);

  sci_error_t error = SCI_ERROR_OK;
  gDolphin.sci.SCIInitialize(0, &error);
  if (error != SCI_ERROR_OK) {
    if (error == SCI_ERROR_VERSION_MISMATCH) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "SCIInitialize failed - Version mismatch between SISCI user library and SISCI driver.");
    } else {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "SCIInitialize failed - Error code: 0x%x", error);
    }
    return failInit(22);
  }
  // Tells CommRtCloseDolphin that SCITerminate is due. The error returns below release nothing
  // themselves; the library and any table built so far stay until that close.
  gDolphin.initialised = true;
  const int found = FindConnectedDolphinCards(adapterChoice());
  if (found != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitDolphin: error initializing local dolphin adapters.");
    return failInit(found);
  }
  // Running out of memory raises status 23 and returns 12, instead of the initialisation error
  // that failInit raises.
  if (!buildTable(&gDolphin.send, sendTable, 1) || !buildTable(&gDolphin.recv, recvTable, 0)) {
    ERROR_STATUS(23, "CommRtInitDolphin");
    return 12;
  }
  void* record = buildInformation();
  if (record == nullptr) {
    ERROR_STATUS(23, "CommRtInitDolphin");
    return 12;
  }
  *information = record;
  *extraFunction = DolphinExtraInitFunc;
  return 0;
}

// The steps are chained through result: after a failure the remaining ones are skipped and a
// single branch cleans up. *done is 0 on every path.
int DolphinExtraInitFunc(const uint8_t* answer, uint32_t answerLength, int* done) {
  *done = 0;
  if (gDolphin.send.count == 0 && gDolphin.recv.count == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Nothing to do here");
    return 0;
  }
  std::vector<PublishedItem> items;
  int result = 0;
  if (!readAnswer(answer, answerLength, &items)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "DolphinExtraInitFunc: the answer of the information exchange is malformed "
                                  "(%u bytes)", answerLength);
    ERROR_STATUS(48, "DolphinExtraInitFunc");
    result = 22;
  }
  if (result == 0 && gDolphin.verboseInit) {
    uint16_t records = 0;
    // Reading the count again needs no length check, since readAnswer has already refused an
    // answer of fewer than two bytes.
    std::memcpy(&records, answer, sizeof records);
    dumpAnswer(items, records);
  }
  // Both tables pass through set-up before either is connected; keep these four steps in this
  // order.
  if (result == 0) result = searchAndSetUp(gDolphin.send, items);
  if (result == 0) result = searchAndSetUp(gDolphin.recv, items);
  if (result == 0) result = connectAll(gDolphin.send);
  if (result == 0) result = connectAll(gDolphin.recv);
  if (result != 0) {
    ERROR_STATUS(48, "DolphinExtraInitFunc");
    VORN_ERROR(VORN_LEVEL_ALWAYS, "ExtraInit returns error %d (Disconnect all Dolphin connections)", result);
    // Frees both tables and terminates the library, so another attempt has to start again from
    // CommRtInitDolphin.
    CommRtCloseDolphin();
    return result;
  }
  checkTestBlocks();
  // Set last, so only a complete set-up makes a further CommRtInitDolphin return at once;
  // CommRtCloseDolphin clears it.
  gDolphin.setUpDone = true;
  return 0;
}

int CommRtSendPrepDolphin(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut) {
  return prepare(gDolphin.send, peer, firstArgOut, routineOut, true);
}

int CommRtRecvPrepDolphin(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut) {
  return prepare(gDolphin.recv, peer, firstArgOut, routineOut, false);
}

// The record is the pointer that the Prep functions gave out. Block list and direction go unused
// because buildTable has already stored both in the link. The second argument is always null, the
// third is the link's buffer.
int CommRtBufPrepDolphin(void* record, CommRtBlkList* /*blocks*/, int /*direction*/, void** secondArgOut,
                         void** thirdArgOut) {
  auto* link = static_cast<CommRtDolphinLink*>(record);
  if (link->buffer == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtBufPrepDolphin: the link with logical node %d was never set up", link->peer);
    ERROR_STATUS(48, "CommRtBufPrepDolphin");
    return 22;
  }
  *secondArgOut = nullptr;
  *thirdArgOut = link->buffer;
  return 0;
}

void CommRtCloseDolphin() {
  // Has to be read before freeTable sets the record pointers to null, or the receive log below
  // would be skipped for a close without an initialised library.
  const bool wasUsed = gDolphin.send.record != nullptr || gDolphin.recv.record != nullptr || gDolphin.initialised;
  freeTable(&gDolphin.send);
  freeTable(&gDolphin.recv);
  // After both freeTable calls, so the segments are closed while the library is still initialised.
  if (gDolphin.initialised) gDolphin.sci.SCITerminate();
  gDolphin.initialised = false;
  for (FILE** log : {&gDolphin.sendLog, &gDolphin.recvLog}) {
    if (*log != nullptr) std::fclose(*log);
    *log = nullptr;
  }
  if (wasUsed && gDolphin.verboseRecv) printReceiveLog();
  // Keeps a second close from printing the receive log again; readSwitches sets the flag anew at
  // the next set-up.
  gDolphin.verboseRecv = false;
  gDolphin.setUpDone = false;
}

// Its value for the text is the reason, which only the fallback text prints: an unlisted reason 9
// appears as "reason 9".
uint32_t remoteSegment_cb(void*, SciHandle, uint32_t reason, uint32_t, uint32_t, sci_error_t) {
  const CallbackText& text = callbackText(reason);
  return report(text, text.remote, static_cast<int>(reason));
}

// Unlike the remote callback it passes the node id, which the local texts name; the fallback text
// has no place for it.
uint32_t localSegment_cb(void*, SciHandle, uint32_t reason, uint32_t nodeId, uint32_t, sci_error_t) {
  const CallbackText& text = callbackText(reason);
  return report(text, text.local, static_cast<int>(nodeId));
}

// Null both before the table is built and after a close, and also when this side has no links.
const CommRtDolphinTable* CommRtDolphin_SendTable() { return gDolphin.send.record != nullptr ? &gDolphin.send : nullptr; }
const CommRtDolphinTable* CommRtDolphin_RecvTable() { return gDolphin.recv.record != nullptr ? &gDolphin.recv : nullptr; }
// Never null, and still holds the last search after a close; only the next set-up clears it.
const CommRtDolphinCards* CommRtDolphin_Cards() { return &gDolphin.cards; }
