// A subsystem process of the IEEE 1394 medium on a host of the simulated machine (VORN_SIM_LIBRARY,
// VORN_SIM_WORLD, VORN_SIM_HOST, the node map in the environment), for the tests of the bosses'
// probe and map exchange. Its arguments are steps run in order:
//   node N, instance I, maxtime MS   this subsystem, its model instance, the medium's time limit
//   scale K                          the clock runs K times faster: sleeps last 1/K of their time
//   send P, recv P                   a link of the medium to or from logical node P
//   publish                          the links into the host's subsystem map (the boss creates it)
//   open                             the boss opens the host's cards
//   list HEX                         the collected start-up information (hexadecimal bytes)
//   probe                            the cards' buses probed against the list
//   collect                          master boss: bosses found, their maps collected, cards assigned
//   distribute                       master boss: the completed maps sent back, then the notice
//   answer                           other boss: requests answered until the master's notice
//   sleep MS                         (on the scaled clock)
//   wait-file PATH                   waits until the test creates that file (at most 30 s)
//   maps                             prints the host's card map and this process's view of its subsystem map
//   state                            prints per open card the requests posted, free descriptor bytes
//                                    and transmit completions taken
// Each step prints "step NAME result R error E" (E: the run's error state). The cards are closed
// and the map released at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "links/ohci/ohci_dma.h"
#include "links/ohci/ohci_medium_maps.h"
#include "links/ohci/ohci_open.h"
#include "os/vorn_fpu.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm_util.h"
#include "rtcore/print.h"

namespace {

// Time runs `factor` times faster than the system's: the medium's passes and limits shrink alike
// in every process of a test.
struct ScaledClock {
  uint64_t start = VornClock_SystemNowNs();
  uint64_t factor = 1;
  static uint64_t now(void* context) {
    auto* clock = static_cast<ScaledClock*>(context);
    return clock->start + (VornClock_SystemNowNs() - clock->start) * clock->factor;
  }
  static void sleep(void* context, uint64_t ns) {
    VornClock_SystemSleepNs(ns / static_cast<ScaledClock*>(context)->factor);
  }
};
ScaledClock gClock;
const VornClockOps kScaledClock = {ScaledClock::now, ScaledClock::sleep, &gClock};

std::vector<OhciLinkRec> gSends, gRecvs;
std::vector<uint8_t> gList;

std::vector<uint8_t> fromHex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

void printMaps() {
  for (int c = 0; c < ohciCards.map.count; ++c) {
    const OhciCardRec& card = ohciCards.map.cards[c];
    std::printf("card %d assigned %d remote %d\n", c, card.assignedTo, card.remoteCount);
  }
  if (pOhciLocalMap == nullptr) return;
  for (int r = 0; r < OhciSubsysCount(pOhciLocalMap); ++r) {
    const OhciSubsysRec* record = OhciSubsysAt(pOhciLocalMap, r);
    std::printf("record %d flags %d conns %d\n", record->node, record->flags, record->connCount);
    for (int k = 0; k < record->connCount; ++k) {
      const OhciConnEntry& c = record->conns[k];
      std::printf("conn %d %d %d %d %d %d %d\n", record->node, c.peer, c.flags, c.localSendCard, c.localRecvCard,
                  c.remSendCard, c.remRecvCard);
    }
  }
}

void printState() {
  for (int c = 0; c < OHCI_MAP_CARDS; ++c) {
    OhciHandle card = OhciSlotHandle(c);
    if (card == nullptr) continue;
    int requests = 0;
    for (const OhciRemoteCard& entry : card->remoteCards) requests += entry.request != nullptr;
    std::printf("card %d requests %d free %u txseen %d\n", c, requests, DmaFreeBytes(card->descrPool), card->txCountSeen);
  }
}

int run(const std::string& step, const char* value) {
  if (step == "node") {
    VornLogicalNode = std::atoi(value);
  } else if (step == "instance") {
    VornInstanceId = std::strtoul(value, nullptr, 10);
  } else if (step == "maxtime") {
    maxTime = std::strtoull(value, nullptr, 10);
  } else if (step == "scale") {
    gClock.factor = std::max<uint64_t>(1, std::strtoull(value, nullptr, 10));
    VornClock_Set(&kScaledClock);
  } else if (step == "send" || step == "recv") {
    OhciLinkRec record{};
    record.peer = std::atoi(value);
    (step == "send" ? gSends : gRecvs).push_back(record);
    OhciMedium::pSends = {static_cast<int32_t>(gSends.size()), gSends.data()};
    OhciMedium::pRecvs = {static_cast<int32_t>(gRecvs.size()), gRecvs.data()};
  } else if (step == "publish") {
    return PublishOhciLinks();
  } else if (step == "open") {
    return OpenAllOhciCards();
  } else if (step == "list") {
    gList = fromHex(value);
    pGuidList = gList.data();
    pGuidListSize = static_cast<uint32_t>(gList.size());
  } else if (step == "probe") {
    return ProbeOhciCards(pGuidList, pGuidListSize);
  } else if (step == "collect") {
    int result = InitBossInfo();
    if (result == 0) result = GetAllLocalMaps();
    if (result == 0) result = AssignOhciCards();
    return result;
  } else if (step == "distribute") {
    const int result = SendAllLocalMaps();
    OhciFreeBossMaps();
    return result;
  } else if (step == "answer") {
    return ExchangeLocalMap();
  } else if (step == "sleep") {
    VornClock_SleepMs(std::strtoull(value, nullptr, 10));
  } else if (step == "wait-file") {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (access(value, F_OK) != 0) {
      if (std::chrono::steady_clock::now() > end) return 11;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } else if (step == "maps") {
    printMaps();
  } else if (step == "state") {
    printState();
  } else {
    return -1;
  }
  return 0;
}

bool takesValue(const std::string& step) {
  for (const char* name : {"node", "instance", "maxtime", "scale", "send", "recv", "list", "sleep", "wait-file"}) {
    if (step == name) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  setvbuf(stdout, nullptr, _IOLBF, 0);
  VornRegisterPrints();
  // Start-up: the run's step count is 0 (the done notice counts only then).
  double step = 0;
  VornActualStep_Point(&step);
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    const char* value = nullptr;
    if (takesValue(step)) {
      if (i + 1 >= argc) return 2;
      value = argv[++i];
    }
    const int result = run(step, value);
    if (result == -1) {
      std::printf("unknown step %s\n", step.c_str());
      return 2;
    }
    std::printf("step %s result %d error %d\n", step.c_str(), result, VornErrorStatus);
    std::fflush(stdout);
  }
  for (OhciCardSlot& slot : ohciCards.slots) {
    if (slot.open != 0) OhciClose(slot.handle);
  }
  if (pOhciLocalMap != nullptr) {
    VornCloseMemoryEx(ohciLocalMapShmName, pOhciLocalMap, ohciLocalMapSize, IsBossOfOhci(VornLogicalNode));
  }
  OhciMedium::pSends = {0, nullptr};
  OhciMedium::pRecvs = {0, nullptr};
  return 0;
}
