// Placeholder until the real-time link layer is built: the set-up and close entry points of the
// link layer that the main-loop start-up and the shutdown call. Without a link layer no link is
// prepared: a lone subsystem needs none.
#pragma once

#include <cstdint>

// The shared-memory links poll flags instead of waiting on semaphores.
extern int VornCommrtPollingMode;

// 0 with no link registered; 22 (with its message) when links are registered.
int CommRtInit(uint16_t defaultMedium, uint16_t* udpPortOut);
void CommRtClose();
