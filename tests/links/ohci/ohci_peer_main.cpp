// A process of the simulated machine that drives the cards of its host (VORN_SIM_LIBRARY,
// VORN_SIM_WORLD, VORN_SIM_HOST) for the multi-process bus tests. Its arguments are steps run in order:
//   open N        open card N and start its request receive context
//   serve S       for S seconds, handle every bus reset of the open cards and print their tables
// Output lines: "opened N GUID hhhhhhhhllllllll", "table N result R count C generation G" and
// one "entry N I GUID hhhhhhhhllllllll node K" per known card.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "links/ohci/ohci_bus.h"
#include "links/ohci/ohci_open.h"
#include "links/ohci/ohci_recv.h"
#include "os/vorn_fpu.h"
#include "rtcore/print.h"

namespace {

void printTable(const OhciDevice* card, int result) {
  std::printf("table %d result %d count %d generation %d\n", card->cardNumber, result, card->selfIdCount,
              card->selfIdGeneration);
  for (int i = 0; i < OHCI_MAX_NODES; ++i) {
    const OhciRemoteCard& entry = card->remoteCards[i];
    if ((entry.guidHi | entry.guidLo) == 0) continue;
    std::printf("entry %d %d GUID %08x%08x node %d\n", card->cardNumber, i, entry.guidHi, entry.guidLo,
                entry.nodeNumber);
  }
  std::fflush(stdout);
}

// What a table says: a new one is printed whenever it changes.
uint64_t fingerprint(const OhciDevice* card) {
  uint64_t hash = 1469598103934665603ull ^ card->selfIdGeneration ^ (uint64_t{card->selfIdCount} << 8) ^
                  (uint64_t{card->localNodeId} << 16);
  for (const OhciRemoteCard& entry : card->remoteCards) {
    hash = (hash ^ entry.guidLo ^ (uint64_t{entry.nodeNumber} << 40)) * 1099511628211ull;
  }
  return hash;
}

// The cards are searched as the medium does; each bus reset a search handled prints the table
// (a reset may come while an earlier one is handled: the table is printed again once it changes).
void serve(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t printed[OHCI_MAX_CARDS] = {};
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < OHCI_MAX_CARDS; ++i) {
      OhciHandle card = OhciCardDevice[i];
      if (card == nullptr) continue;
      OhciSearchArg arg{card, 2};
      OhciSearchPacket(&arg);
      if (card->busResetRetries == 0 && card->selfIdCount > 0 && fingerprint(card) != printed[i]) {
        printed[i] = fingerprint(card);
        printTable(card, 1);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  VornRegisterPrints();
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    if (step == "open" && i + 1 < argc) {
      const int number = std::atoi(argv[++i]);
      OhciHandle card = nullptr;
      if (OhciOpen(number, &card) != 1 || BufPrepInt(card) != 1) {
        std::printf("open %d failed with error %d\n", number, OhciGetLastError());
        return 2;
      }
      std::printf("opened %d GUID %08x%08x\n", number, card->guidHi, card->guidLo);
      std::fflush(stdout);
    } else if (step == "serve" && i + 1 < argc) {
      serve(std::atof(argv[++i]));
    } else {
      std::printf("unknown step %s\n", step.c_str());
      return 2;
    }
  }
  for (OhciHandle& card : OhciCardDevice) {
    while (card != nullptr && OhciClose(card) == 1) {
    }
  }
  return 0;
}
