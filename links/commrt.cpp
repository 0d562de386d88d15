#include "links/commrt.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "links/commrt_handles.h"
#include "links/commrt_media.h"
#include "links/commrt_shmem.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/monitoring.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"

CommRtLinkTable* pSends = nullptr;
CommRtLinkTable* pRecvs = nullptr;
CommRtLinkTable* pSendLists[COMMRT_MEDIUM_SLOTS] = {};
CommRtLinkTable* pRecvLists[COMMRT_MEDIUM_SLOTS] = {};
CommRtUserLayer* pUserCommRtLayer = nullptr;
int VornCommrtPollingMode = 0;

namespace {

constexpr double kMinPeriod = 1e-6;
constexpr double kNoReferencePeriod = 999999.99;
constexpr int kHostNameMax = 4096;

int currentLogNodeMax() { return logNodeMax > 0 ? logNodeMax : VnGetRealTimeLogNodeMax(); }

bool isNodeOfModel(int node) {
  const VornLogicalNodeList nodes = GetAllLogicalNodesOfModel();
  for (int i = 0; i < VORN_NODE_LIST_MAX && nodes.node[i] != 0; ++i) {
    if (nodes.node[i] == node) return true;
  }
  return false;
}

int insufficientMemory() {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "Insufficient memory");
  return 12;
}

// Merges, in one pass from the first block, every block with the successors that begin where
// it ends. Only neighbours in list order merge; the list is never sorted.
bool mergeNeighbours(CommRtBlkList* list) {
  bool merged = false;
  uint32_t i = 0;
  while (i + 1 < list->count) {
    CommRtBlock& block = list->block[i];
    const CommRtBlock& next = list->block[i + 1];
    if (reinterpret_cast<uintptr_t>(block.address) + block.length == reinterpret_cast<uintptr_t>(next.address)) {
      block.length += next.length;
      std::memmove(&list->block[i + 1], &list->block[i + 2], (list->count - i - 2) * sizeof(CommRtBlock));
      list->count = static_cast<uint16_t>(list->count - 1);
      merged = true;
    } else {
      ++i;
    }
  }
  return merged;
}

// The link's list through its handle; a handle that names nothing of this process (a record
// left from another run) counts as no list.
CommRtBlkList* linkBlocks(const CommRtLink* link) { return CommRtLink_Blocks(link); }

int storeBlocks(CommRtLink* link, CommRtBlkList* list) {
  if (link->blocks != 0 && CommRtHandle_Get(link->blocks) != nullptr) {
    CommRtHandle_Replace(link->blocks, list);
    return 0;
  }
  const uint32_t handle = CommRtHandle_Put(list);
  if (handle == 0) {
    std::free(list);
    return insufficientMemory();
  }
  link->blocks = handle;
  return 0;
}

int registerLink(CommRtLinkTable** tableRef, CommRtLink* link, int peer, const CommRtBlkList* blocks) {
  CommRtBlkList* list = linkBlocks(link);
  const uint32_t before = list != nullptr ? list->total : 0;
  const bool hadList = list != nullptr;
  int result = CommRtBlkListAppendList(blocks, &list);
  if (result != 0) return result;
  if (!hadList || list != linkBlocks(link)) {
    result = storeBlocks(link, list);
    if (result != 0) return result;
  }
  link->decimation = 0;
  link->decimationCounter = 0;
  link->peer = static_cast<uint16_t>(peer);

  CommRtLinkTable* table = *tableRef;
  if (table == nullptr) {
    table = static_cast<CommRtLinkTable*>(std::calloc(1, CommRtLinkTable_Size(1)));
    if (table == nullptr) return 12;
    table->count = 1;
    table->total = list->total;
    table->link[0] = link;
    *tableRef = table;
    return 0;
  }
  for (uint16_t i = 0; i < table->count; ++i) {
    const bool same = peer != 0 ? table->link[i]->peer == peer : table->link[i] == link;
    if (same) {
      table->total += list->total - before;
      return 0;
    }
  }
  auto* grown = static_cast<CommRtLinkTable*>(std::realloc(table, CommRtLinkTable_Size(table->count + 1u)));
  if (grown == nullptr) return 12;
  grown->link[grown->count] = link;
  grown->count = static_cast<uint16_t>(grown->count + 1);
  grown->total += list->total;
  *tableRef = grown;
  return 0;
}

// Medium 4 when both subsystems have a host name in the node map and the names are equal.
uint16_t chooseMedium(const CommRtLink* link, uint16_t workingDefault) {
  const char* own = GetHostNameFromLogNode(VornLogicalNode);
  if (own == nullptr) return workingDefault;
  char ownHost[kHostNameMax];
  std::snprintf(ownHost, sizeof ownHost, "%s", own);
  const char* peerHost = GetHostNameFromLogNode(CommRtRealPeer(link->peer));
  if (peerHost == nullptr) return workingDefault;
  return std::strcmp(ownHost, peerHost) == 0 ? COMMRT_MEDIUM_SHMEM : workingDefault;
}

uint8_t monitoringEnabled() { return pMonLogger != nullptr ? pMonLogger->enabled : 0; }

// The processor's truncating conversion to int, then its low 16 bits, without an out-of-range
// conversion: NaN (a zero period over a zero period) and values beyond int give the integer
// indefinite, 0x80000000, as the processor does.
uint16_t cutTo16(double value) {
  const int truncated = value > -2147483649.0 && value < 2147483648.0 ? static_cast<int>(value) : INT_MIN;
  return static_cast<uint16_t>(truncated);
}

void chooseMediaAndDecimations(uint16_t defaultMedium) {
  const uint16_t workingDefault = pUserCommRtLayer != nullptr ? COMMRT_MEDIUM_USER : defaultMedium;
  const double statusPeriod = VornStatusDecimation * subSysSampleTime;
  double h = kNoReferencePeriod;
  if (pRecvs != nullptr) {
    for (uint16_t i = 0; i < pRecvs->count; ++i) {
      CommRtLink* link = pRecvs->link[i];
      if (link->medium == 0) link->medium = chooseMedium(link, workingDefault);
      const double period = link->period;
      if (period >= kMinPeriod && period < h) h = period;
    }
    if (std::fabs(h - kNoReferencePeriod) < 1e-7) h = VornMultiTaskingMode != 0 ? statusPeriod : subSysSampleTime;
    for (uint16_t i = 0; i < pRecvs->count; ++i) {
      CommRtLink* link = pRecvs->link[i];
      const double period = link->period;
      link->decimation = cutTo16(period >= kMinPeriod ? period / h + 0.5 : statusPeriod / h + 0.5);
      link->decimationCounter = link->decimation;
      link->monitoring = monitoringEnabled();
    }
  }
  if (pSends != nullptr) {
    for (uint16_t i = 0; i < pSends->count; ++i) {
      CommRtLink* link = pSends->link[i];
      if (link->medium == 0) link->medium = chooseMedium(link, workingDefault);
      const double period = link->period;
      link->decimation = period >= kMinPeriod ? 1 : cutTo16(statusPeriod / h + 0.5);
      link->decimationCounter = link->decimation;
      link->monitoring = monitoringEnabled();
    }
  }
}

int groupByMedium(const CommRtLinkTable* links, CommRtLinkTable** lists) {
  for (int medium = 0; medium < COMMRT_MEDIUM_SLOTS; ++medium) {
    std::free(lists[medium]);
    lists[medium] = nullptr;
  }
  if (links == nullptr) return 0;
  uint16_t counts[COMMRT_MEDIUM_SLOTS] = {};
  for (uint16_t i = 0; i < links->count; ++i) {
    const uint16_t medium = links->link[i]->medium;
    if (medium >= 1 && medium < COMMRT_MEDIUM_SLOTS) ++counts[medium];
  }
  for (int medium = 1; medium < COMMRT_MEDIUM_SLOTS; ++medium) {
    if (counts[medium] == 0) continue;
    lists[medium] = static_cast<CommRtLinkTable*>(std::calloc(1, CommRtLinkTable_Size(counts[medium])));
    if (lists[medium] == nullptr) return 12;
  }
  for (uint16_t i = 0; i < links->count; ++i) {
    CommRtLink* link = links->link[i];
    if (link->medium < 1 || link->medium >= COMMRT_MEDIUM_SLOTS) continue;
    CommRtLinkTable* table = lists[link->medium];
    table->link[table->count] = link;
    table->count = static_cast<uint16_t>(table->count + 1);
    const CommRtBlkList* blocks = linkBlocks(link);
    table->total += blocks != nullptr ? blocks->total : 0;
  }
  return 0;
}

bool mediumUsed(int medium) { return pSendLists[medium] != nullptr || pRecvLists[medium] != nullptr; }

const char* mediumName(int medium) {
  switch (medium) {
    case COMMRT_MEDIUM_UDP: return "UDP/IP";
    case COMMRT_MEDIUM_OHCI: return "IEEE 1394";
    case COMMRT_MEDIUM_SCI: return "SCI";
    default: return "?";
  }
}

// Configurations that cannot work are refused before any medium is set up.
int refuseImpossibleMedia() {
  if (VornAutoRunMode != 0) {
    for (int medium : {COMMRT_MEDIUM_UDP, COMMRT_MEDIUM_OHCI, COMMRT_MEDIUM_SCI}) {
      if (!mediumUsed(medium)) continue;
      VORN_ERROR(VORN_LEVEL_ALWAYS,
                 "CommRtInit: %s links need the launcher's control process, which auto-run mode does not have",
                 mediumName(medium));
      ERROR_STATUS(35, "CommRtInit");
      return 5;
    }
  }
  if (mediumUsed(COMMRT_MEDIUM_OHCI) && mediumUsed(COMMRT_MEDIUM_SCI)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInit: IEEE 1394 and SCI links cannot be used together in one subsystem");
    ERROR_STATUS(2, "CommRtInit");
    return 5;
  }
  return 0;
}

int setUpMedia(uint16_t* udpPortOut, void** information, CommRtExtraInitFn* extraFunction) {
  for (int medium = 1; medium < COMMRT_MEDIUM_SLOTS; ++medium) {
    if (!mediumUsed(medium)) continue;
    CommRtLinkTable* sendTable = pSendLists[medium];
    CommRtLinkTable* recvTable = pRecvLists[medium];
    int result = 0;
    switch (medium) {
      case COMMRT_MEDIUM_SHMEM: result = CommRtInitShmem(sendTable, recvTable); break;
      case COMMRT_MEDIUM_UDP: result = CommRtInitUdp(sendTable, recvTable, udpPortOut); break;
      case COMMRT_MEDIUM_OHCI: result = CommRtInitOhci(sendTable, recvTable, information, extraFunction); break;
      case COMMRT_MEDIUM_USER:
        result = pUserCommRtLayer != nullptr ? pUserCommRtLayer->init(sendTable, recvTable) : 5;
        break;
      case COMMRT_MEDIUM_SCI: {
        // The later medium's information replaces the earlier one's.
        void* dolphinInformation = nullptr;
        CommRtExtraInitFn dolphinExtra = nullptr;
        result = CommRtInitDolphin(sendTable, recvTable, &dolphinInformation, &dolphinExtra);
        if (dolphinInformation != nullptr || dolphinExtra != nullptr) {
          std::free(*information);
          *information = dolphinInformation;
          *extraFunction = dolphinExtra;
        }
        break;
      }
      default: break;
    }
    if (result != 0) return 5;
  }
  return 0;
}

// Two gathering exchanges and one closing exchange in every subsystem, whatever happens, so
// that all subsystems stay in step with the control process.
int exchangeInformation(void* information, CommRtExtraInitFn extraFunction) {
  bool failed = false;
  uint8_t* reply = nullptr;
  uint32_t replyLength = 0;
  int done = 0;
  if (SendCommrtExtraInfo(COMMRT_INFO_GATHER, information, &reply, &replyLength) != 0) {
    failed = true;
  } else if (extraFunction != nullptr && extraFunction(reply, replyLength, &done) != 0) {
    failed = true;
  }
  if (done == 0) {
    uint8_t* second = nullptr;
    if (SendCommrtExtraInfo(COMMRT_INFO_GATHER, nullptr, &second) != 0) failed = true;
    std::free(second);
  }
  std::free(reply);
  uint8_t* closing = nullptr;
  if (SendCommrtExtraInfo(COMMRT_INFO_DONE, nullptr, &closing) != 0) failed = true;
  std::free(closing);
  return failed ? 5 : 0;
}

struct Preparation {
  int (*recvPrep)(uint16_t, void**, CommRtXferFn*);
  int (*sendPrep)(uint16_t, void**, CommRtXferFn*);
  int (*bufPrep)(void*, CommRtBlkList*, int, void**, void**);
};

bool preparationOf(uint16_t medium, Preparation* out) {
  switch (medium) {
    case COMMRT_MEDIUM_SHMEM: *out = {CommRtRecvPrepShmem, CommRtSendPrepShmem, CommRtBufPrepShmem}; return true;
    case COMMRT_MEDIUM_UDP: *out = {CommRtRecvPrepUdp, CommRtSendPrepUdp, CommRtBufPrepUdp}; return true;
    case COMMRT_MEDIUM_OHCI: *out = {CommRtRecvPrepOhci, CommRtSendPrepOhci, CommRtBufPrepOhci}; return true;
    case COMMRT_MEDIUM_SCI: *out = {CommRtRecvPrepDolphin, CommRtSendPrepDolphin, CommRtBufPrepDolphin}; return true;
    case COMMRT_MEDIUM_USER:
      if (pUserCommRtLayer == nullptr) return false;
      *out = {pUserCommRtLayer->recvPrep, pUserCommRtLayer->sendPrep, pUserCommRtLayer->bufPrep};
      return true;
    default: return false;
  }
}

int prepareLink(CommRtLink* link, int direction) {
  Preparation preparation;
  if (!preparationOf(link->medium, &preparation)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "System error: unsupported RT comm media (%d)", link->medium);
    return 22;
  }
  void* first = nullptr;
  void* second = nullptr;
  void* third = nullptr;
  CommRtXferFn routine = nullptr;
  auto prep = direction == 0 ? preparation.recvPrep : preparation.sendPrep;
  int result = prep(link->peer, &first, &routine);
  if (result != 0) return result;
  result = preparation.bufPrep(first, linkBlocks(link), direction, &second, &third);
  if (result != 0) return result;
  const uint32_t firstHandle = CommRtHandle_Put(first);
  const uint32_t secondHandle = CommRtHandle_Put(second);
  const uint32_t thirdHandle = CommRtHandle_Put(third);
  const uint32_t routineHandle = CommRtRoutine_Put(routine);
  if ((first != nullptr && firstHandle == 0) || (second != nullptr && secondHandle == 0) ||
      (third != nullptr && thirdHandle == 0) || routineHandle == 0) {
    return insufficientMemory();
  }
  link->firstArgument = firstHandle;
  link->secondArgument = secondHandle;
  link->thirdArgument = thirdHandle;
  link->routine = routineHandle;
  return 0;
}

int prepareLinks() {
  for (const auto& [table, direction] : {std::pair{pRecvs, 0}, std::pair{pSends, 1}}) {
    if (table == nullptr) continue;
    for (uint16_t i = 0; i < table->count; ++i) {
      const int result = prepareLink(table->link[i], direction);
      if (result != 0) return result;
    }
  }
  return 0;
}

int initStages(uint16_t defaultMedium, uint16_t* udpPortOut) {
  chooseMediaAndDecimations(defaultMedium);
  if (groupByMedium(pRecvs, pRecvLists) != 0 || groupByMedium(pSends, pSendLists) != 0) return 12;
  int result = refuseImpossibleMedia();
  if (result != 0) return result;

  void* information = nullptr;
  CommRtExtraInitFn extraFunction = nullptr;
  result = setUpMedia(udpPortOut, &information, &extraFunction);
  if (result == 0 && VornAutoRunMode == 0) result = exchangeInformation(information, extraFunction);
  std::free(information);
  if (result != 0) return result;
  return prepareLinks();
}

inline int transfer(const CommRtLink* link) {
  const CommRtXferFn routine = CommRtRoutine_Get(link->routine);
  if (routine == nullptr) return 5;  // never prepared, or closed
  return routine(CommRtHandle_Get(link->firstArgument), CommRtHandle_Get(link->secondArgument),
                 CommRtHandle_Get(link->thirdArgument));
}

inline int decimatedTransfer(CommRtLink* link) {
  if (VornExecState == VORN_EXEC_RUNNING || VornExecState == VORN_EXEC_SINGLE_STEP) {
    const uint16_t next = static_cast<uint16_t>(link->decimationCounter + 1);
    if (next < link->decimation) {
      link->decimationCounter = next;
      return 0;
    }
    link->decimationCounter = 0;
  }
  return transfer(link);
}

void forgetPreparation(CommRtLinkTable* table) {
  if (table == nullptr) return;
  for (uint16_t i = 0; i < table->count; ++i) {
    CommRtLink* link = table->link[i];
    CommRtHandle_Release(link->firstArgument);
    if (link->thirdArgument != link->blocks) CommRtHandle_Release(link->thirdArgument);
    link->firstArgument = 0;
    link->secondArgument = 0;
    link->thirdArgument = 0;
    link->routine = 0;
  }
}

}  // namespace

CommRtBlkList* CommRtBlkList_New(uint16_t count) {
  auto* list = static_cast<CommRtBlkList*>(std::calloc(1, CommRtBlkList_Size(count)));
  if (list != nullptr) list->count = count;
  return list;
}

int CommRtBlkListAppendList(const CommRtBlkList* blocks, CommRtBlkList** listRef) {
  if (blocks == nullptr || listRef == nullptr) return 22;
  CommRtBlkList* list = *listRef;
  const uint32_t oldCount = list != nullptr ? list->count : 0;
  const uint32_t newCount = oldCount + blocks->count;
  if (newCount > UINT16_MAX) return insufficientMemory();
  auto* grown = static_cast<CommRtBlkList*>(std::realloc(list, CommRtBlkList_Size(newCount)));
  if (grown == nullptr) return insufficientMemory();
  if (list == nullptr) std::memset(grown, 0, CommRtBlkList_Size(newCount));
  std::memcpy(&grown->block[oldCount], blocks->block, blocks->count * sizeof(CommRtBlock));
  grown->count = static_cast<uint16_t>(newCount);
  if (mergeNeighbours(grown)) {
    auto* shrunk = static_cast<CommRtBlkList*>(std::realloc(grown, CommRtBlkList_Size(grown->count)));
    if (shrunk != nullptr) grown = shrunk;
  }
  grown->total = 0;
  for (uint16_t i = 0; i < grown->count; ++i) grown->total += grown->block[i].length;
  *listRef = grown;
  return 0;
}

int CommRtSendInit(CommRtLink* link, int peer, const CommRtBlkList* blocks) {
  return registerLink(&pSends, link, peer, blocks);
}

int CommRtRecvInit(CommRtLink* link, int peer, const CommRtBlkList* blocks) {
  return registerLink(&pRecvs, link, peer, blocks);
}

int CommRtInit(uint16_t defaultMedium, uint16_t* udpPortOut) {
  VORN_TRACE_FUNCTION();
  const int result = initStages(defaultMedium, udpPortOut);
  // A failure that raised nothing must still stop the run: its links have no routine.
  if (result != 0) ERROR_STATUS(result == 12 ? 23 : 2, "CommRtInit");
  return result;
}

int CommRtTransfer(const CommRtLink* link) { return transfer(link); }
int CommRtSend(CommRtLink* link) { return decimatedTransfer(link); }
int CommRtRecv(CommRtLink* link) { return decimatedTransfer(link); }

int CommRtMultiRecv(const CommRtMultiRecvList* list) {
  if (list == nullptr) return 0;
  for (uint16_t t = 0; t < list->count; ++t) {
    const CommRtLinkTable* table = list->table[t];
    for (uint16_t j = 0; j < table->count; ++j) {
      CommRtLink* link = table->link[j];
      const int result = decimatedTransfer(link);
      if (result != 0) return result;
      if (link->monitoring == 0 || pMonLogger == nullptr || pMonLogger->enabled == 0) continue;
      if (j == 0) VornMonitoring_Value(36, static_cast<double>(link->waitStartStamp));
      if (j + 1 == table->count) VornMonitoring_Value(37, static_cast<double>(link->dataInStamp));
    }
  }
  return 0;
}

int CommRtSetNodeAddresses(const void* addresses) {
  CommRtUdpSetNodeAddresses(addresses);
  return 0;
}

void CommRtClose() {
  CommRtCloseShmem();
  CommRtCloseOhci();
  CommRtCloseDolphin();
  CommRtCloseUdp();
  if (pUserCommRtLayer != nullptr) pUserCommRtLayer->close();
  forgetPreparation(pRecvs);
  forgetPreparation(pSends);
}

int VnCommRtRegister(const CommRtUserLayer* functions) {
  if (functions == nullptr || functions->init == nullptr || functions->close == nullptr ||
      functions->recvPrep == nullptr || functions->sendPrep == nullptr || functions->bufPrep == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS,
               "VnCommRtRegister: invalid function pointer specified for user-supplied RT comm library");
    return 22;
  }
  auto* layer = static_cast<CommRtUserLayer*>(std::malloc(sizeof(CommRtUserLayer)));
  if (layer == nullptr) return 12;
  *layer = *functions;
  std::free(pUserCommRtLayer);
  pUserCommRtLayer = layer;
  VORN_INFO(VORN_LEVEL_ALWAYS, "User supplied RT communications library has been registered.");
  return 0;
}

int CommRtRealPeer(int peer) {
  const int highest = currentLogNodeMax();
  if (peer > highest && !isNodeOfModel(peer)) return peer - highest;
  return peer;
}

void CommRt_Reset() {
  CommRtClose();
  for (CommRtLinkTable* table : {pSends, pRecvs}) {
    if (table == nullptr) continue;
    for (uint16_t i = 0; i < table->count; ++i) {
      CommRtLink* link = table->link[i];
      std::free(linkBlocks(link));
      CommRtHandle_Release(link->blocks);
      link->blocks = 0;
    }
  }
  std::free(pSends);
  std::free(pRecvs);
  pSends = nullptr;
  pRecvs = nullptr;
  for (int medium = 0; medium < COMMRT_MEDIUM_SLOTS; ++medium) {
    std::free(pSendLists[medium]);
    std::free(pRecvLists[medium]);
    pSendLists[medium] = nullptr;
    pRecvLists[medium] = nullptr;
  }
  std::free(pUserCommRtLayer);
  pUserCommRtLayer = nullptr;
  VornCommrtPollingMode = 0;
  CommRtHandles_Reset();
}
