// Who may connect to a listening socket of the process, the one rule of the base library's
// servers and of the operating-system layer's accepts: loopback, the launcher's host, and the
// addresses listed in VORN_ALLOWED_PEERS (comma-separated; "*" allows any). Addresses in
// network order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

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

// Refused peers are logged at most once a second per listener, with the count of the refusals
// held back since the last line: a peer that connects in a loop must not flood the log. One
// gate per listener (a static of the accepting code); any thread may pass it.
struct VornPeerRefusalGate {
  std::atomic<uint64_t> lastNs{0};  // monotonic time of the last line; 0 before the first
  std::atomic<uint32_t> heldBack{0};
};
// Whether the refusal at nowNs (monotonic nanoseconds) is to be logged now; then *heldBack is the
// count of refusals held back since the previous line. VornPeer_RefusalDue takes the clock itself.
bool VornPeer_RefusalDueAt(VornPeerRefusalGate* gate, uint64_t nowNs, uint32_t* heldBack);
bool VornPeer_RefusalDue(VornPeerRefusalGate* gate, uint32_t* heldBack);
// The log line of a refused peer: "<what> from <address> refused: peer not allowed (see
// VORN_ALLOWED_PEERS)" (what: "Connection", "RECV: connection", ...) and, when refusals were held
// back, their count.
void VornPeer_FormatRefusal(char* text, size_t size, const char* what, const char* address, uint32_t heldBack);
