// Who may connect to a listening socket of the process, the one rule of the base library's
// servers and of the operating-system layer's accepts: loopback, the launcher's host, and the
// addresses listed in VORN_ALLOWED_PEERS (comma-separated; "*" allows any). Addresses in
// network order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

#include "platform/base/LogGate.h"

void VornPeer_SetLauncherAddress(const char* address);  // "host:port" or "host"
int VornPeer_IsAllowed(uint32_t address);
// The rule for an accepted connection: also allowed when the peer's address is the very address
// it reached (a process of this machine that connected to one of the machine's own addresses,
// as subsystems do to the master root, which names itself by its first public address).
int VornPeer_IsAllowedSocket(int socket, uint32_t* peerAddress);

// The address helpers the rule shares with the sockets. "host:port" into host (cut to hostSize)
// and port (pointing into address); either part may be empty; false when there is no ':'.
bool VornAddress_Split(const char* address, char* host, size_t hostSize, const char** port);
// A dotted address or a host name (IPv4); false when it cannot be resolved.
bool VornAddress_Resolve(const char* host, in_addr* out);

// Refused peers are logged at most once a second per listener (a VornLogGate in the listener's
// record, or a static of the accepting code where the listener has none), with the count of the
// refusals held back: a peer that connects in a loop must not flood the log.
// The log line of a refused peer: "<what> from <address> refused: peer not allowed (see
// VORN_ALLOWED_PEERS)" (what: "Connection", "RECV: connection", ...) and, when refusals were held
// back, their count.
void VornPeer_FormatRefusal(char* text, size_t size, const char* what, const char* address, uint32_t heldBack);
