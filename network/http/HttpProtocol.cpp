#include "network/http/HttpProtocol.h"

#include "framework/system/Global.h"
#include "network/http/HttpText.h"
#include "platform/base/List.h"

namespace {

Global<HttpProtocol::ProtocolVersion>& clientVersion() {
  static Global<HttpProtocol::ProtocolVersion> holder("RemoteCommunicationUsedProtocol");
  return holder;
}

std::atomic<bool> gSkipProtocolCheck{false};

}  // namespace

HttpProtocol::Version HttpProtocol::getClientVersion() {
  return static_cast<Version>(clientVersion().get()->version.load(std::memory_order_acquire));
}

void HttpProtocol::forceClientVersion(Version version) {
  clientVersion().get()->version.store(version, std::memory_order_release);
}

bool HttpProtocol::getSkipProtocolCheck() { return gSkipProtocolCheck.load(std::memory_order_acquire); }

void HttpProtocol::setSkipProtocolCheck(bool skip) { gSkipProtocolCheck.store(skip, std::memory_order_release); }

Integer getVersionNumber(const String& line) {
  List<String> parts;
  if (line.splitString(':', parts) != STATUS_SUCCESS || parts.getCount() != 2) return -1;
  long long value = 0;
  if (!HttpText::parseDecimal(parts[1], value) || value > 0x7fffffff) return -1;
  return static_cast<Integer>(value);
}
