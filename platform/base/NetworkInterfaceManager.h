// NetworkInterfaceManager: the IPv4 addresses of this machine's interfaces that are up and are
// not loopback ("public" addresses), in the order the system lists them. The list is read once,
// when the process-wide manager is first asked for (edit()), and kept: code that tests names
// against it while holding a lock never waits for an interface query.
//
// Thread-safe: the cached list is guarded by the manager's own mutex.
#pragma once

#include "platform/base/List.h"
#include "platform/base/Mutex.h"
#include "platform/base/String.h"

class NetworkInterfaceManager {
 public:
  // The process-wide manager, with its list read on the first call.
  static NetworkInterfaceManager* edit();

  // A copy of the cached list.
  List<String> getPublicIpList() const;
  // The first public address, "127.0.0.1" when the machine has none.
  String getFirstPublicIp() const;
  // Whether the address is one of the list, compared in list order.
  bool isPublicIp(const String& address) const;

  // Reads the interfaces again.
  void refresh();
  // For tests: the list as given, in place of the machine's.
  void setPublicIpList(const List<String>& addresses);

  NetworkInterfaceManager(const NetworkInterfaceManager&) = delete;
  NetworkInterfaceManager& operator=(const NetworkInterfaceManager&) = delete;

 private:
  NetworkInterfaceManager();
  ~NetworkInterfaceManager() = default;

  mutable Posix::Mutex mLock;
  List<String> mAddresses;
};
