#include "links/ohci/ohci_bringup.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "links/ohci/ohci_bus.h"
#include "links/ohci/ohci_cards.h"
#include "links/ohci/ohci_diag.h"
#include "links/ohci/ohci_open.h"

#include "links/ohci/ohci_dma.h"
#include "links/ohci/ohci_recv.h"
#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"

namespace {

constexpr uint32_t kStopMask = OHCI_CONTEXT_RUN | OHCI_CONTEXT_ACTIVE | OHCI_CONTEXT_DEAD;

// Clears run and waits for the context to stop: 100 reads, then 40 more clears; true when stopped.
bool stopContext(OhciDevice* card, uint32_t setRegister) {
  REG_WRITE(card, setRegister + 4, OHCI_CONTEXT_RUN);
  for (int i = 0; i < 100; ++i) {
    if ((REG_READ(card, setRegister) & kStopMask) == 0) return true;
  }
  for (int i = 0; i < 40; ++i) {
    REG_WRITE(card, setRegister + 4, OHCI_CONTEXT_RUN);
    if ((REG_READ(card, setRegister) & kStopMask) == 0) return true;
  }
  return false;
}

void printContextLine(const char* label, uint32_t value) { OhciPrintContextLine(VORN_LEVEL_DEBUG_ALL, label, value); }

// Step 12 of the read: both contexts stopped, both nodes released.
void finishRead(OhciDevice* card, DmaNode* response, DmaNode* request) {
  REG_WRITE(card, OHCI_AR_RESP_CONTEXT_CLEAR, OHCI_CONTEXT_RUN);
  REG_WRITE(card, OHCI_AT_REQ_CONTEXT_CLEAR, OHCI_CONTEXT_RUN);
  card->lastQueuedDescr = nullptr;
  const struct {
    uint32_t setRegister;
    const char* text;
  } contexts[] = {
      {OHCI_AR_RESP_CONTEXT_SET, "ReadQuadlet: (card #%d) couldn't stop resp recv dma ctx (run %d, active %d, dead %d)"},
      {OHCI_AT_REQ_CONTEXT_SET, "ReadQuadlet: (card #%d) couldn't stop req tx dma ctx (run %d, active %d, dead %d)"},
  };
  for (const auto& context : contexts) {
    uint32_t control = 0;
    bool stopped = false;
    for (int i = 0; i < 100 && !stopped; ++i) {
      control = REG_READ(card, context.setRegister);
      stopped = (control & kStopMask) == 0;
    }
    if (!stopped) {
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, context.text, card->cardNumber, (control >> 15) & 1, (control >> 10) & 1,
                (control >> 11) & 1);
      REG_WRITE(card, context.setRegister + 4, OHCI_CONTEXT_RUN);
    }
  }
  // Releasing the nodes would report success; the read's own outcome stays the last error.
  const int error = g_OhciCurrentErr;
  DmaFreeDmaNode(card->recvPool, response);
  DmaFreeDmaNode(card->descrPool, request);
  g_OhciCurrentErr = error;
}

void reportNoNodes(OhciDevice* card) {
  VornPrint("ERROR: Unable to allocate DMA node or descriptor or data\n");
  OHCI_ERROR(VORN_LEVEL_ALWAYS, "ReadQuadlet: (card # %d) Unable to allocate DMA node or descriptor or data",
             card->cardNumber);
}

// The response receive context armed with one input descriptor for the answer.
bool armResponse(OhciDevice* card, DmaNode* response) {
  auto* input = reinterpret_cast<OhciDescriptor*>(response->descr->virtualAddress);
  input->control = 2u << 28 | 1u << 27 | 3u << 18 | 20;  // INPUT_MORE, s 1, i 0, b 3
  input->dataAddress = response->data->physical;
  input->branch = 0;
  input->status = 20;
  if (!stopContext(card, OHCI_AR_RESP_CONTEXT_SET)) {
    VornPrint("ERROR: Receive DMA is not ready\n");
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "ReadQuadlet: (card # %d) Receive DMA is not ready", card->cardNumber);
    return false;
  }
  REG_WRITE(card, OHCI_AR_RESP_COMMAND_PTR, response->descr->physical | 1u);
  REG_WRITE(card, OHCI_AR_RESP_CONTEXT_SET, OHCI_CONTEXT_RUN);
  return true;
}

// The quadlet read request, at S100, put on the stopped request transmit context.
bool queueRequest(OhciDevice* card, DmaNode* request, DmaNode* response, uint8_t nodeId, uint16_t offsetHigh,
                  uint32_t offsetLow) {
  const int n = card->cardNumber;
  auto* output = reinterpret_cast<uint32_t*>(request->descr->virtualAddress);
  output[0] = OhciOutputLastImmediate(12);
  output[2] = 0;
  output[4] = static_cast<uint32_t>(OhciNextTLabel()) << 10 | 1u << 8 | 4u << 4;  // S100, rt 1, quadlet read
  output[5] = (OHCI_LOCAL_BUS | nodeId) << 16 | offsetHigh;
  output[6] = offsetLow;
  card->lastQueuedDescr = nullptr;
  if (!stopContext(card, OHCI_AT_REQ_CONTEXT_SET)) {
    VornPrint("ERROR: Transmit DMA is not ready\n");
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "ReadQuadlet: (card # %d) Transmit DMA is not ready", n);
    return false;
  }
  REG_WRITE(card, OHCI_AT_REQ_COMMAND_PTR, request->descr->physical | 2u);
  if ((REG_READ(card, OHCI_AR_RESP_CONTEXT_SET) & OHCI_CONTEXT_ACTIVE) == 0) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "ReadQuadlet: (card # %d)  response receive DMA context was done before request was sent!", n);
    REG_WRITE(card, OHCI_AR_RESP_COMMAND_PTR, response->descr->physical | 1u);
    REG_WRITE(card, OHCI_AR_RESP_CONTEXT_SET, OHCI_CONTEXT_RUN);
  }
  return true;
}

// Runs the request context; false when it died or did not run. A request the node did not ack
// is only logged: its answer may still come.
bool sendRequest(OhciDevice* card, DmaNode* request, uint8_t nodeId) {
  const int n = card->cardNumber;
  const uint32_t before = REG_READ(card, OHCI_AT_REQ_CONTEXT_SET);
  REG_WRITE(card, OHCI_AT_REQ_CONTEXT_SET, OHCI_CONTEXT_RUN);
  const uint32_t control = REG_READ(card, OHCI_AT_REQ_CONTEXT_SET);
  if ((control & OHCI_CONTEXT_DEAD) != 0 || (control & OHCI_CONTEXT_RUN) == 0) {
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN,
              (control & OHCI_CONTEXT_DEAD) != 0 ? "ReadQuadlet (card # %d)  dead sending QUADLET_READ_REQUEST, status 0x%x"
                                                 : "ReadQuadlet (card # %d)  not run sending QUADLET_READ_REQUEST, status 0x%x",
              n, control & OHCI_CONTEXT_EVENT_CODE);
    g_OhciCurrentErr = OHCI_ERR_QUADLET_SEND;
    return false;
  }
  volatile uint32_t* status = &reinterpret_cast<uint32_t*>(request->descr->virtualAddress)[3];
  int loops = 0;
  while (loops < 2000 && (*status & OHCI_DESCR_ACTIVE) == 0) ++loops;
  const uint32_t ack = (*status >> OHCI_DESCR_ACK_SHIFT) & OHCI_CONTEXT_EVENT_CODE;
  if (ack == OHCI_ACK_COMPLETE || ack == OHCI_ACK_PENDING) return true;
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "ReadQuadlet (card # %d)  error sending QUADLET_READ_REQUEST to FW id %d, status 0x%x", n,
            nodeId, *status >> 16);
  if (card->verboseInit != 0) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "ReadQuadlet (card # %d)  sent QUADLET_READ_REQUEST to FW id %d, %d loops", n, nodeId,
              loops);
    printContextLine("orig ctx reg", before);
    printContextLine("curr ctx reg", control);
    printContextLine("txdescriptor", *status >> 16);
    printContextLine("post ctx reg", REG_READ(card, OHCI_AT_REQ_CONTEXT_SET));
  }
  return true;
}

// The answer, once the response context went idle: 1 with the quadlet, 0 without.
int awaitResponse(OhciDevice* card, const DmaNode* response, uint8_t nodeId, uint32_t* valueOut) {
  const int n = card->cardNumber;
  int tests = 0;
  uint32_t responseControl = REG_READ(card, OHCI_AR_RESP_CONTEXT_SET);
  while (tests < 4000 && (responseControl & OHCI_CONTEXT_ACTIVE) != 0) {
    ++tests;
    responseControl = REG_READ(card, OHCI_AR_RESP_CONTEXT_SET);
  }
  if ((responseControl & OHCI_CONTEXT_ACTIVE) != 0) {
    if (card->verboseInit != 0) {
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "ReadQuadlet (card #%d): NO response from FW id %d after %d tests", n, nodeId, tests);
    }
    g_OhciCurrentErr = OHCI_ERR_QUADLET_NO_RESPONSE;
    return 0;
  }
  if (card->verboseInit != 0) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "ReadQuadlet (card #%d): response from FW id %d after %d tests", n, nodeId, tests);
  }
  if ((responseControl & OHCI_CONTEXT_EVENT_CODE) != OHCI_ACK_COMPLETE) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "ReadQuadlet (card #%d): event_code 0x%x while waiting for answer from FW id %d", n,
              responseControl & OHCI_CONTEXT_EVENT_CODE, nodeId);
    g_OhciCurrentErr = OHCI_ERR_QUADLET_NO_RESPONSE;
    return 0;
  }
  const volatile auto* data = reinterpret_cast<const volatile uint32_t*>(response->data->virtualAddress);
  *valueOut = data[3];
  g_OhciCurrentErr = Ohci_OK;
  return 1;
}

}  // namespace

int ReadQuadlet(OhciDevice* card, uint8_t nodeId, uint16_t offsetHigh, uint32_t offsetLow, uint32_t* valueOut) {
  *valueOut = 0xFFFFFFFF;
  if (card == nullptr) {
    g_OhciCurrentErr = OHCI_ERR_QUADLET_CARD;
    return 0;
  }
  // The read takes the request transmit context over: no block write may be in flight on it.
  // The last one queued stays at the end of the chain once it completed (its status active).
  assert(card->lastQueuedDescr == nullptr ||
         (__atomic_load_n(&static_cast<const uint32_t*>(card->lastQueuedDescr)[3], __ATOMIC_ACQUIRE) & OHCI_DESCR_ACTIVE) != 0);
  DmaNode* response = nullptr;
  DmaNode* request = nullptr;
  int result = 0;
  if (DmaAllocDmaNode(16, 400, &response, card->recvPool) == 0) {
    reportNoNodes(card);
  } else if (armResponse(card, response)) {
    if (DmaAllocDmaNode(32, 0, &request, card->descrPool) == 0) {
      reportNoNodes(card);
    } else if (queueRequest(card, request, response, nodeId, offsetHigh, offsetLow) && sendRequest(card, request, nodeId)) {
      result = awaitResponse(card, response, nodeId, valueOut);
    }
  }
  finishRead(card, response, request);  // the one release, whichever step failed
  return result;
}

// ---- Polls between the medium's waits, probing and reservation ----

namespace {

int pollOnce(OhciHandle handle, int32_t waitMs) {
  OhciSearchArg arg{handle, waitMs};
  return OhciSearchPacket(&arg);
}

bool takePacket(OhciRecvRequest* request) {
  if (request->counters == nullptr || request->counters->count <= 0) return false;
  --request->counters->count;
  return true;
}

uint64_t seconds() { return VornClock_NowNs() / 1000000000ull; }

}  // namespace

int OhciHandleIdle(OhciHandle handle) { return pollOnce(handle, -1) == -1 ? 5 : 0; }

int OhciTestRecvReqAvail(OhciHandle handle, OhciRecvRequest* request, int* availOut) {
  *availOut = 0;
  if (request->counters == nullptr || request->counters->count <= 0) {
    if (pollOnce(handle, -1) == -1) return 5;
  }
  if (takePacket(request)) *availOut = 1;
  return 0;
}

int OhciWaitRecvReqAvail(OhciHandle handle, OhciRecvRequest* request, OhciAbortFn abortFn, int timeoutMs) {
  if (takePacket(request)) return 0;
  int32_t wait = abortFn != nullptr && timeoutMs != -1 ? 1 : timeoutMs;
  // Measured on the real-time clock: the waits are the helper's, in real time.
  const uint64_t start = VornClock_SystemNowNs();
  while (true) {
    if (pollOnce(handle, wait) == -1) return 5;
    if (takePacket(request)) return 0;
    if (timeoutMs == -1) return abortFn != nullptr && abortFn() != 0 ? 4 : 11;
    if (timeoutMs > 0) {
      const uint64_t elapsedMs = (VornClock_SystemNowNs() - start) / 1000000ull;
      if (elapsedMs >= static_cast<uint64_t>(timeoutMs)) return 11;
      if (abortFn != nullptr) {
        if (abortFn() != 0) return 4;
      } else {
        wait = static_cast<int32_t>(static_cast<uint64_t>(timeoutMs) - elapsedMs);
      }
    } else if (abortFn != nullptr && abortFn() != 0) {
      return 4;
    }
  }
}

int OhciSetRecvReqDone(OhciHandle, OhciRecvRequest* request) {
  request->full[request->readSlot] = 0;
  request->readSlot = 1 - request->readSlot;
  return 0;
}

int OhciProbeConnectedCards(OhciHandle handle, int timeoutMs, OhciAbortFn abortFn) {
  if (handle == nullptr) return 22;
  auto poll = [&]() -> int {
    if (abortFn != nullptr && abortFn() != 0) return 4;
    if (pollOnce(handle, -1) == -1) {
      OHCI_ERROR(VORN_LEVEL_ALWAYS, "Cannot communicate with OHCI card # %d.", handle->cardNumber);
      return 5;
    }
    return 0;
  };
  const uint8_t first = handle->selfIdGeneration;
  const uint64_t start = seconds();
  while (true) {
    if (int result = poll(); result != 0) return result;
    if (handle->selfIdGeneration != first) {
      // Settled once the generation reads alike twice and every event of the handler was read.
      uint8_t previous = handle->selfIdGeneration;
      while (true) {
        if (int result = poll(); result != 0) return result;
        if (handle->selfIdGeneration == previous) break;
        previous = handle->selfIdGeneration;
      }
      while (handle->eventReadIdx != __atomic_load_n(&handle->isrInfo->writeIndex, __ATOMIC_ACQUIRE)) {
        if (int result = poll(); result != 0) return result;
      }
      handle->probed = 1;
      return 0;
    }
    if (timeoutMs <= 0) return 0;
    if (abortFn != nullptr && abortFn() != 0) return 4;
    if (seconds() - start >= static_cast<uint64_t>(timeoutMs / 1000)) return 11;
    VornClock_SleepMs(1);  // the card is polled, not spun on
  }
}

int OhciProbeAllConnectedCards(uint32_t clientMask, int timeoutMs, OhciAbortFn abortFn) {
  const uint64_t start = seconds();
  while (true) {
    if (abortFn != nullptr && abortFn() != 0) return 4;
    int found = 0;
    bool unfinished = false;
    for (int number = 0; number < OHCI_MAX_CARDS; ++number) {
      OhciHandle card = OhciCardDevice[number];
      if (card == nullptr || card->openCount <= 0) continue;
      if ((card->reservedFor & ~clientMask) != 0) {
        OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciProbeAllConnectedCards: card %d reserved for client 0x%x", number,
                  card->reservedFor);
        continue;
      }
      if (int result = OhciProbeConnectedCards(card, 0, abortFn); result != 0) return result;
      ++found;
      if (card->probed == 0) unfinished = true;
    }
    if (found == 0) return 2;
    if (!unfinished) return 0;
    if (abortFn != nullptr && abortFn() != 0) return 4;
    if (timeoutMs > 0 && seconds() - start >= static_cast<uint64_t>(timeoutMs / 1000)) return 11;
    VornClock_SleepMs(1);
  }
}

int OhciReserveCard(OhciHandle handle, uint32_t clientMask) {
  if (handle == nullptr) return 0;
  handle->reservedFor = clientMask;
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciReserveCard (card # %d) reserving for client 0x%x", handle->cardNumber, clientMask);
  return 1;
}

bool OhciIsReserved(OhciHandle handle, uint32_t clientMask) {
  return handle != nullptr && (handle->reservedFor & ~clientMask) != 0;
}

// ---- Bringing cards up ----

OhciBoardSpec g_openOneSpecificBoardModeDescr = {0, 0, 0, 0, -1};

namespace {

std::string gModprobeConf = "/etc/modprobe.conf";
constexpr char kOption[] = "options ohci1394";

// Opens card c and brings it up; 1 with its handle, speed and ports.
int bringUp(int card, OhciHandle* handleOut, int desiredSpeedMb, unsigned long* speedOut, uint32_t* portsOut,
            bool* openedNow) {
  OhciHandle handle = nullptr;
  *openedNow = false;
  if (OhciOpen(card, &handle) == 1) {
    *openedNow = true;
    *handleOut = handle;
    unsigned long speed = 0;
    uint32_t ports = 0;
    if (OhciCheckCardPorts(handle, desiredSpeedMb, &speed, &ports) != 0 || BufPrepInt(handle) != 1 ||
        OhciBusReset(handle, 0, OHCI_RESET_LONG) != 1) {
      return 0;
    }
    if (handle->verboseInit != 0) VnOhciDisplayRegister(handle);
    if (speedOut != nullptr) *speedOut = speed;
    if (portsOut != nullptr) *portsOut = ports;
    return 1;
  }
  if (g_OhciCurrentErr == OHCI_ERR_ALREADY_OPEN && handle != nullptr) {
    *handleOut = handle;
    if (speedOut != nullptr) *speedOut = static_cast<unsigned long>(code2speed[handle->txSpeedCode & 7]);
    if (portsOut != nullptr) *portsOut = handle->connectedPorts;
    return 1;
  }
  return 0;
}

// The value after the first "=" that follows the option's name in the line; false without one.
bool optionValue(const char* line, const char* name, int base, long* value) {
  const char* at = std::strstr(line, name);
  if (at == nullptr) return false;
  const char* equals = std::strchr(at + std::strlen(name), '=');
  if (equals == nullptr) return false;
  *value = std::strtol(equals + 1, nullptr, base);
  return true;
}

// Step 2 of the all-cards bring-up; true when it decided the result.
bool openSpecifiedBoard(int desiredSpeedMb, int* countOut, OhciHandle* handlesOut, int* result) {
  OhciBoardSpec& spec = g_openOneSpecificBoardModeDescr;
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OHCI_ENABLE_BOARD_NUM_SPECIFICATION enabled");
  FILE* file = std::fopen(gModprobeConf.c_str(), "r");
  if (file == nullptr) return false;
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "opening file %s", gModprobeConf.c_str());
  char line[1025];
  bool found = false;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, kOption, sizeof kOption - 1) != 0) continue;
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "\t line %s", line);
    const bool named = std::strstr(line, "vendor") != nullptr && std::strstr(line, "device") != nullptr &&
                       std::strstr(line, "slot") != nullptr;
    if (!named) {
      OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "\"%s\" directive ignored in %s file (invalid options).", kOption,
                gModprobeConf.c_str());
    }
    long vendor = 0, device = 0, slot = 0;
    const bool hasVendor = optionValue(line, "vendor", 16, &vendor);
    const bool hasDevice = optionValue(line, "device", 16, &device);
    const bool hasSlot = optionValue(line, "slot", 10, &slot);
    if (named) {
      if (hasVendor) {
        OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "\t\t vendor_id 0x%04X", static_cast<unsigned>(vendor));
      } else {
        OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "\"%s\" directive ignored in %s file (invalid options: \"vendor\").", kOption,
                  gModprobeConf.c_str());
      }
      if (hasDevice) {
        OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "\t\t device_id 0x%04X", static_cast<unsigned>(device));
      } else {
        OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "\"%s\" directive ignored in %s file (invalid options: \"device\").", kOption,
                  gModprobeConf.c_str());
      }
      if (hasSlot) {
        OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "\t\t slot %d", static_cast<int>(slot));
      } else {
        OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "\"%s\" directive ignored in %s file (invalid options: \"slot\").", kOption,
                  gModprobeConf.c_str());
      }
    }
    found = named && hasVendor && hasDevice && hasSlot;
    if (found) {
      spec.vendorId = static_cast<uint16_t>(vendor);
      spec.deviceId = static_cast<uint16_t>(device);
      spec.slot = static_cast<uint8_t>(slot);
    }
    break;
  }
  std::fclose(file);
  if (!found) {
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "No OHCI 1394 board information found in configuration file \"%s\".",
              gModprobeConf.c_str());
    return false;
  }
  OhciHost()->initIOAccess();
  VnInitPciFunc();
  VnVerifyPciBus();
  const int card = GetOhciCardNumber(spec.vendorId, spec.deviceId, spec.slot);
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "\t\t cardnumber %d", card);
  if (card < 0) {
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "Board 0x%08x-0x%08x-%d not found", spec.vendorId, spec.deviceId, spec.slot);
    *result = 0;
    return true;
  }
  if (card >= OHCI_MAX_CARDS) {  // the table has four slots, 0 to 3
    *result = 0;
    return true;
  }
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "Trying to open board %d", card);
  OhciHandle handle = nullptr;
  bool openedNow = false;
  if (bringUp(card, &handle, desiredSpeedMb, nullptr, nullptr, &openedNow) == 1) {
    if (handlesOut != nullptr) handlesOut[0] = handle;
    *countOut = 1;
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "Board 0x%08x-0x%08x-%d (cardnumber %d) opened", spec.vendorId, spec.deviceId,
              spec.slot, card);
    spec.chosenCard = card;
  } else {
    *countOut = 0;
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "Board 0x%08x-0x%08x-%d (cardnumber %d) NOT opened", spec.vendorId, spec.deviceId,
              spec.slot, card);
    spec.chosenCard = -1;
  }
  *result = 1;
  return true;
}

}  // namespace

void OhciSetModprobeConfPath(const char* path) { gModprobeConf = path != nullptr ? path : "/etc/modprobe.conf"; }

int OhciOpenAndInitAllCards(int desiredSpeedMb, int* countOut, OhciHandle* handlesOut) {
  OhciBoardSpec& spec = g_openOneSpecificBoardModeDescr;
  if (const char* mode = std::getenv("OHCI_ENABLE_BOARD_NUM_SPECIFICATION")) spec.enabled = std::strcmp(mode, "ON") == 0;
  *countOut = 0;
  if (spec.enabled != 0) {
    int result = 1;
    if (openSpecifiedBoard(desiredSpeedMb, countOut, handlesOut, &result)) return result;
  }
  g_OhciCurrentErr = 2;
  const bool chosen = spec.enabled != 0 && spec.chosenCard >= 0;
  // A remembered board is brought up once, not once per index.
  const int indices = chosen ? 1 : OHCI_MAX_CARDS;
  for (int i = 0; i < indices; ++i) {
    OhciHandle handle = nullptr;
    bool openedNow = false;
    if (bringUp(chosen ? spec.chosenCard : i, &handle, desiredSpeedMb, nullptr, nullptr, &openedNow) == 1) {
      if (handlesOut != nullptr) handlesOut[i] = handle;
      continue;
    }
    *countOut = i;
    return 1;
  }
  *countOut = indices;
  return 1;
}

int OhciOpenAndInitCard(int cardNumber, OhciHandle* handleOut, int desiredSpeedMb, unsigned long* speedMbOut,
                        uint32_t* connectedPortsOut) {
  g_OhciCurrentErr = 2;
  const OhciBoardSpec& spec = g_openOneSpecificBoardModeDescr;
  if (spec.enabled != 0 && spec.chosenCard >= 0) cardNumber = spec.chosenCard;
  bool openedNow = false;
  return bringUp(cardNumber, handleOut, desiredSpeedMb, speedMbOut, connectedPortsOut, &openedNow);
}

int OhciGetCardInfo(int cardNumber, PciDevice* pciDeviceOut) {
  const OhciBoardSpec& spec = g_openOneSpecificBoardModeDescr;
  if (spec.enabled != 0 && spec.chosenCard >= 0) cardNumber = spec.chosenCard;
  FindOhciID(&pciDeviceOut->vendorId, &pciDeviceOut->deviceId, cardNumber, &pciDeviceOut->index);
  return 1;
}
