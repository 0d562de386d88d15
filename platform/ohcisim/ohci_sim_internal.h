// Pieces the controller model and the bus model share.
#pragma once

#include "platform/ohcisim/ohci_sim.h"

namespace VornSim {

class CardLock {
 public:
  explicit CardLock(OhciCardState* card) : mLock(&card->lock) { takeSharedLock(mLock); }
  ~CardLock() { pthread_mutex_unlock(mLock); }
  CardLock(const CardLock&) = delete;
  CardLock& operator=(const CardLock&) = delete;

 private:
  pthread_mutex_t* mLock;
};

inline uint32_t& reg(OhciCardState* card, uint32_t offset) { return card->regs[offset / 4]; }

inline constexpr uint32_t kEventReqTxComplete = 0x00000001;
inline constexpr uint32_t kEventARRS = 0x00000008;
inline constexpr uint32_t kEventRSPkt = 0x00000020;
inline constexpr uint32_t kEventSelfIdComplete = 0x00010000;
inline constexpr uint32_t kEventBusReset = 0x00020000;
inline constexpr uint32_t kHCLinkEnable = 0x00020000;

// Raises interrupt events on a card whose lock is held; with the master bit and the event in
// IntMask the kernel handler takes them (its ring in the shared record, its wake-up).
void raiseEvents(OhciCardState* card, uint32_t events);
void evaluateInterrupt(OhciCardState* card);

// The work a register write left for after the card's lock is released: bus resets and
// transmit programs touch other cards.
void runPendingWork(World& world, OhciCardState* card);

}  // namespace VornSim
