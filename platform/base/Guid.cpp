#include "platform/base/Guid.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <sys/random.h>

#include "platform/base/Check.h"

Guid::Guid() : uuid("00000000-0000-0000-0000-000000000000") {}

Guid Guid::getNew() {
  unsigned char bytes[16];
  MemSize got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<MemSize>(n);
    // EINTR retries; anything else means the kernel cannot give randomness, which nothing survives.
    else VORN_ASSERT(n < 0 && errno == EINTR, "Platform/Guid");
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 1
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  Guid guid;
  guid.uuid = text;
  return guid;
}

bool Guid::isNull() const { return uuid == "00000000-0000-0000-0000-000000000000"; }

bool Guid::isWellFormed() const {
  if (uuid.getCount() != 36) return false;
  for (int i = 0; i < 36; ++i) {
    const char c = uuid[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

int valueToString(const Guid& value, String& text) {
  text.append(value.uuid);
  return value.uuid.getCount();
}

Status stringToValue(const String& text, Guid& value) {
  Guid parsed(text);
  if (!parsed.isWellFormed()) return STATUS_FAILURE;
  value = parsed;
  return STATUS_SUCCESS;
}

int RTvalueToString(const Guid& value, unsigned size, char* buffer) { return RTvalueToString(value.uuid, size, buffer); }
