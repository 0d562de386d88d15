/*
 * Reads the machine's IPv4 addresses through getifaddrs and answers from a cached list. The
 * constructor and refresh run the query, setPublicIpList replaces the list by hand, and the
 * readers copy or search it under mLock. Results are returned by value, so callers hold no
 * reference into the guarded list.
 */
#include "platform/base/NetworkInterfaceManager.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

// The up, non-loopback IPv4 addresses, in the order getifaddrs gives them, each once.
List<String> readPublicAddresses() {
  List<String> addresses;
  ifaddrs* interfaces = nullptr;
  // A failed query gives the same empty list as a machine without such addresses.
  if (getifaddrs(&interfaces) != 0) return addresses;
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    // An entry can come without an address, and the family must be known before the cast to
    // sockaddr_in.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    if ((ntohl(address.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) continue;
    const String found(text);
    bool listed = false;
    for (Integer i = 0; i < addresses.getCount() && !listed; ++i) listed = addresses[i] == found;
    if (!listed) addresses.pushBackItem(found);
  }
  freeifaddrs(interfaces);
  return addresses;
}

}  // namespace

NetworkInterfaceManager::NetworkInterfaceManager() : mAddresses(readPublicAddresses()) {}

NetworkInterfaceManager* NetworkInterfaceManager::edit() {
  // Never destroyed: names may be tested against it until the process ends.
  static NetworkInterfaceManager* const manager = new NetworkInterfaceManager();
  return manager;
}

List<String> NetworkInterfaceManager::getPublicIpList() const {
  (void)mLock.acquire();
  List<String> copy(mAddresses);
  mLock.release();
  return copy;
}

String NetworkInterfaceManager::getFirstPublicIp() const {
  (void)mLock.acquire();
  String first = mAddresses.isEmpty() ? String("127.0.0.1") : mAddresses[0];
  mLock.release();
  return first;
}

bool NetworkInterfaceManager::isPublicIp(const String& address) const {
  (void)mLock.acquire();
  bool found = false;
  for (Integer i = 0; i < mAddresses.getCount() && !found; ++i) found = mAddresses[i] == address;
  mLock.release();
  return found;
}

void NetworkInterfaceManager::refresh() {
  // Queried before the lock is taken, so readers wait only for the move.
  List<String> addresses = readPublicAddresses();
  (void)mLock.acquire();
  mAddresses = static_cast<List<String>&&>(addresses);
  mLock.release();
}

void NetworkInterfaceManager::setPublicIpList(const List<String>& addresses) {
  (void)mLock.acquire();
  mAddresses = addresses;
  mLock.release();
}
