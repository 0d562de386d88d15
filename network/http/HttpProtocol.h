// The versions of the HTTP API that a connection settles once: version 1 answers JSON without the
// version header object, version 2 with it. New client connections announce the process-wide
// client version, kept in the named global "RemoteCommunicationUsedProtocol" (2 until a call of
// forceClientVersion changes it for the connections made after).
#pragma once

#include <atomic>

#include "platform/base/String.h"

struct HttpProtocol {
  enum Version : int { UNKNOWN = 0, V1 = 1, V2 = 2, CURRENT_VERSION = 2 };

  // The holder of the client version in the process registry.
  struct ProtocolVersion {
    std::atomic<int> version{V2};
  };

  static Version getClientVersion();
  static void forceClientVersion(Version version);
  // A process-wide switch, false at start.
  static bool getSkipProtocolCheck();
  static void setSkipProtocolCheck(bool skip);
};

// The number after the one ':' of a line of the server's version range ("minimum:1" gives 1); -1
// for a line without exactly one ':' or whose second part is no decimal number.
Integer getVersionNumber(const String& line);
