#include "links/ohci/ohci_bus.h"

#include <cstdlib>

#include "runtime/print.h"

const int code2speed[8] = {100, 200, 400, 800, 1600, 3200, 0, 0};
// Code 7 stays 32678, as the table has always been.
const int speedCode2RecSize[8] = {512, 1024, 2048, 4096, 8192, 16384, 32768, 32678};
const int maxRecBytesTable[6] = {2048, 4096, 8192, 16384, 32768, 65536};

namespace {

int lastMsgMaxRecBytes = 0;

bool envInt(const char* name, long* value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  *value = std::strtol(text, nullptr, 10);
  return true;
}

int desiredMaxRecBytes(const OhciDevice* card, uint32_t options) {
  long requested = 0;
  if (envInt("OHCI_MAX_REC_BYTES", &requested)) {
    if (requested != lastMsgMaxRecBytes) {
      OHCI_INFO(VORN_LEVEL_ALWAYS,
                "OhciGetDesiredMaxRecBytes: (card # %d) max # of bytes received requested by user variable "
                "OHCI_MAX_REC_BYTES = %d",
                card->cardNumber, static_cast<int>(requested));
      lastMsgMaxRecBytes = static_cast<int>(requested);
    }
  }
  if (requested <= 0) return speedCode2RecSize[options & 7];
  return static_cast<int>(requested);
}

uint32_t maxRecFor(int bytes) {
  if (bytes < 2048) return 10;
  for (uint32_t i = 0; i < 5; ++i) {
    if (maxRecBytesTable[i] >= bytes) return 10 + i;
  }
  return 15;
}

void setMaxRec(OhciDevice* card) {
  uint32_t options = REG_READ(card, OHCI_BUS_OPTIONS);
  uint32_t maxRec = (options >> 12) & 0xF;
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card # %d) old values max_rec = %d, max_rec_bytes = %d (BusOptions = 0x%x)",
            card->cardNumber, maxRec, 1 << (maxRec + 1), options);
  maxRec = maxRecFor(desiredMaxRecBytes(card, options));
  REG_WRITE(card, OHCI_BUS_OPTIONS, (options & ~0xF000u) | maxRec << 12);
  options = REG_READ(card, OHCI_BUS_OPTIONS);
  maxRec = (options >> 12) & 0xF;
  card->maxRecBytes = 1u << (maxRec + 1);
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card # %d) new values max_rec = %d, max_rec_bytes = %d (BusOptions = 0x%x)",
            card->cardNumber, maxRec, card->maxRecBytes, options);
}

void setFairness(OhciDevice* card) {
  long value = 0;
  if (!envInt("OHCI_FAIRNESS_CONTROL", &value)) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card # %d) Fairness Control is 0x%x", card->cardNumber,
              REG_READ(card, OHCI_FAIRNESS_CONTROL));
    return;
  }
  REG_WRITE(card, OHCI_FAIRNESS_CONTROL, static_cast<uint32_t>(value));
  uint32_t readBack = REG_READ(card, OHCI_FAIRNESS_CONTROL);
  if (readBack == static_cast<uint32_t>(value)) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card # %d) Fairness Control set to 0x%x", card->cardNumber,
              readBack);
  } else {
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciSetOptValues: (card # %d) could not set Fairness Control to 0x%x, value is 0x%x",
              card->cardNumber, static_cast<uint32_t>(value), readBack);
  }
}

void setPriorityBudget(OhciDevice* card) {
  long value = 0;
  if (!envInt("OHCI_PRIORITY_BUDGET", &value)) {
    uint32_t budget = REG_READ(card, OHCI_PRIORITY_BUDGET);
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card %d) prio budget max 0x%x, req 0x%x", card->cardNumber,
              (budget >> 8) & 0x3F, budget & 0x3F);
    return;
  }
  REG_WRITE(card, OHCI_PRIORITY_BUDGET, static_cast<uint32_t>(value));
  uint32_t readBack = REG_READ(card, OHCI_PRIORITY_BUDGET) & 0x3F;
  if (readBack == static_cast<uint32_t>(value)) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card %d) prio budget set to 0x%x", card->cardNumber, readBack);
  } else {
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciSetOptValues: (card %d) could not set prio budget to 0x%x, value is 0x%x",
              card->cardNumber, static_cast<uint32_t>(value), readBack);
  }
}

void setGapCount(OhciDevice* card) {
  long value = 0;
  int gap;
  if (envInt("OHCI_GAP_COUNT", &value)) {
    if (value < 0) {
      int reg1 = OhciReadPHYReg(card, 1);
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card %d) gap count is %d", card->cardNumber, reg1 & 0x3F);
      return;
    }
    gap = static_cast<int>(value & 0x3F);
  } else {
    OhciWritePHYReg(card, 7, 0x20);
    int compliance = OhciReadPHYReg(card, 8);
    gap = compliance >= 0 && compliance <= 1 ? 16 : 63;
  }
  OhciWritePHYReg(card, 1, gap);
  int readBack = OhciReadPHYReg(card, 1);
  if (readBack >= 0 && (readBack & 0x3F) == gap) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card %d) gap count set to %d", card->cardNumber, gap);
  } else {
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciSetOptValues: (card %d) could not set gap count to %d, value is %d",
              card->cardNumber, gap, readBack & 0x3F);
  }
}

}  // namespace

int OhciSetOptValues(OhciDevice* card) {
  REG_WRITE(card, OHCI_REQ_FILTER_HI_SET, 0xFFFFFFFF);
  REG_WRITE(card, OHCI_REQ_FILTER_LO_SET, 0xFFFFFFFF);
  setMaxRec(card);
  setFairness(card);
  setPriorityBudget(card);
  setGapCount(card);
  return 0;
}

uint32_t OhciGetMaxRecBytes(OhciHandle handle) { return handle != nullptr ? handle->maxRecBytes : 0; }

void OhciBus_ResetForTests() { lastMsgMaxRecBytes = 0; }
