/*
 * Judges IPv4 peers by address and words the log line for those turned away.
 * VornPeer_IsAllowedSocket reads the peer from the socket and passes it to VornPeer_IsAllowed,
 * which tries the cheap tests first: loopback, the stored launcher address, then the environment
 * list. The launcher address is the one piece of shared state; it sits behind a mutex, with 0
 * meaning that none is known.
 */
#include "platform/base/PeerRule.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>

namespace {

struct PeerSettings {
  std::mutex mutex;
  uint32_t launcher = 0;
};

PeerSettings& peerSettings() {
  static PeerSettings settings;
  return settings;
}

}  // namespace

bool VornAddress_Split(const char* address, char* host, size_t hostSize, const char** port) {
  const char* colon = address != nullptr ? std::strchr(address, ':') : nullptr;
  if (colon == nullptr) return false;
  size_t length = static_cast<size_t>(colon - address);
  // A host too long for the buffer is cut, leaving room for the terminator; hostSize must be at
  // least 1.
  if (length >= hostSize) length = hostSize - 1;
  std::memcpy(host, address, length);
  host[length] = '\0';
  *port = colon + 1;
  return true;
}

bool VornAddress_Resolve(const char* host, in_addr* out) {
  // A numeric address is taken directly, without asking the resolver.
  if (inet_aton(host, out) != 0) return true;
  addrinfo hints = {};
  // Asking for IPv4 results is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) return false;
  *out = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
  freeaddrinfo(result);
  return true;
}

void VornPeer_SetLauncherAddress(const char* address) {
  char host[256] = "";
  const char* port = nullptr;
  if (address == nullptr) return;
  if (!VornAddress_Split(address, host, sizeof host, &port)) std::snprintf(host, sizeof host, "%s", address);
  in_addr resolved = {};
  // Resolved before the lock is taken, so a slow lookup does not hold up threads in
  // VornPeer_IsAllowed. A failed lookup stores 0, which drops any earlier launcher.
  uint32_t value = VornAddress_Resolve(host, &resolved) ? resolved.s_addr : 0;
  std::lock_guard<std::mutex> lock(peerSettings().mutex);
  peerSettings().launcher = value;
}

int VornPeer_IsAllowed(uint32_t address) {
  if ((ntohl(address) >> 24) == 127) return 1;
  {
    std::lock_guard<std::mutex> lock(peerSettings().mutex);
    if (peerSettings().launcher != 0 && peerSettings().launcher == address) return 1;
  }
  const char* allowed = std::getenv("VORN_ALLOWED_PEERS");
  if (allowed == nullptr) return 0;
  const char* cursor = allowed;
  while (*cursor != '\0') {
    const char* end = std::strchr(cursor, ',');
    size_t length = end != nullptr ? static_cast<size_t>(end - cursor) : std::strlen(cursor);
    char entry[256];
    if (length >= sizeof entry) length = sizeof entry - 1;
    std::memcpy(entry, cursor, length);
    entry[length] = '\0';
    char* text = entry;
    while (*text == ' ') ++text;
    char* last = text + std::strlen(text);
    while (last > text && last[-1] == ' ') *--last = '\0';
    if (std::strcmp(text, "*") == 0) return 1;
    in_addr resolved;
    // An empty entry, as between two commas, matches nothing.
    if (text[0] != '\0' && VornAddress_Resolve(text, &resolved) && resolved.s_addr == address) return 1;
    if (end == nullptr) break;
    cursor = end + 1;
  }
  return 0;
}

int VornPeer_IsAllowedSocket(int socket, uint32_t* peerAddress) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (peerAddress != nullptr) *peerAddress = 0;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) return 0;
  if (peerAddress != nullptr) *peerAddress = peer.sin_addr.s_addr;
  if (VornPeer_IsAllowed(peer.sin_addr.s_addr) != 0) return 1;
  sockaddr_in local{};
  // getpeername has overwritten length, so it is set again for the second call.
  length = sizeof local;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) return 0;
  return local.sin_addr.s_addr == peer.sin_addr.s_addr ? 1 : 0;
}

void VornPeer_FormatRefusal(char* text, size_t size, const char* what, const char* address, uint32_t heldBack) {
  // With heldBack 3 the line ends in "3 more refused since the last such line"; with 0 that part
  // is left out.
  if (heldBack == 0) {
    std::snprintf(text, size, "%s from %s refused: peer not allowed (see VORN_ALLOWED_PEERS)", what, address);
  } else {
    std::snprintf(text, size,
                  "%s from %s refused: peer not allowed (see VORN_ALLOWED_PEERS); %u more refused since the last "
                  "such line",
                  what, address, heldBack);
  }
}
