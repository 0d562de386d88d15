#include "links/ohci/ohci_recv.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "links/ohci/ohci_open.h"
#include "links/pci/pci_port.h"
#include "links/pci/vorn_pci.h"
#include "runtime/print.h"

double OhciNanoSleepDuration = 1000;

namespace {

bool gSleepDurationWarned = false;

// The system's own IEEE 1394 stack would drive the same controllers.
bool linuxStackLoaded(bool* couldOpen) {
  FILE* modules = OhciHost()->openProcModules();
  *couldOpen = modules != nullptr;
  if (modules == nullptr) return true;
  bool loaded = false;
  bool lineStart = true;
  char chunk[100];
  while (std::fgets(chunk, sizeof chunk, modules) != nullptr) {
    if (lineStart && (std::strncmp(chunk, "ohci1394", 8) == 0 || std::strncmp(chunk, "ieee1394", 8) == 0)) {
      loaded = true;
    }
    lineStart = std::strchr(chunk, '\n') != nullptr;
  }
  std::fclose(modules);
  return loaded;
}

void readSleepDuration() {
  const char* text = std::getenv("OHCI_RECV_SLEEP_DURATION");
  OhciNanoSleepDuration = 1000;
  if (text == nullptr) return;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') {
    if (!gSleepDurationWarned) {
      OHCI_WARNING(VORN_LEVEL_ALWAYS, "OhciInitHandler: OHCI_RECV_SLEEP_DURATION (%s) is not a number, using 1000",
                   text);
      gSleepDurationWarned = true;
    }
    return;
  }
  OhciNanoSleepDuration = static_cast<double>(value);
  OHCI_INFO(VORN_LEVEL_DEBUG_INIT, "OhciInitHandler: nanosleep duration has been set to %.f", OhciNanoSleepDuration);
}

}  // namespace

int OhciInitHandler(OhciDevice* card) {
  if (card == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciHandler: Invalid handle");
    return 19;
  }
  card->isrInfo->writeIndex = 0;
  card->eventReadIdx = 0;
  bool couldOpen = true;
  if (linuxStackLoaded(&couldOpen)) {
    if (!couldOpen) {
      OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciInitHandler: could not open /proc/modules to check the 1394 modules.");
    }
    OHCI_WARNING(VORN_LEVEL_ALWAYS, "OhciInitHandler: Linux 1394 modules are loaded.");
    OHCI_WARNING(VORN_LEVEL_ALWAYS, "OhciInitHandler: This might interfere with this model's OHCI 1394 driver.");
  }
  const uint8_t irq = card->isrInfo->pci.irqLine;
  uint32_t id = vn_irq_pci_attach(&card->isrInfo->pci, "OhciIsr", "Ohci_irq_handler", irq);
  card->isrInfo->attachId = id;
  card->isrInfo->attachIdCopy = id;
  if (id == 0 || id == 0xFFFFFFFFu) {
    card->isrInfo->attachId = 0;
    card->isrInfo->attachIdCopy = 0;
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciHandler : Unable to attach interrupt %d.", irq);
    return 19;
  }
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciInitHandler: attached handler to interrupt %d for card # %d (ID = %d)", irq,
            card->cardNumber, static_cast<int>(id));
  vn_unmask_irq(id);
  readSleepDuration();
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciInitHandler done");
  return 0;
}

void OhciCloseHandler(OhciDevice* card) {
  if (card == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciCloseHandler: Invalid handle (%d)", 0);
    return;
  }
  const uint32_t id = card->isrInfo->attachId;
  uint32_t record = id;
  if (VnPci_Port()->ioctl(VnPciDriverHandle, VNPCI_DETACH, &record) != 0) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "Ohci: Cannot Release irq handler (ID = %d), errno = %d", static_cast<int>(id), errno);
  }
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciCloseHandler done (card # %d).", card->cardNumber);
}

int VN_WAIT_IRQ_TIME(uint32_t id, int32_t timeoutMs) {
  int32_t record[2] = {static_cast<int32_t>(id), timeoutMs};
  return VnPci_Port()->ioctl(VnPciDriverHandle, VNPCI_WAIT_IRQ, record);
}

void OhciRecv_ResetForTests() { gSleepDurationWarned = false; }
