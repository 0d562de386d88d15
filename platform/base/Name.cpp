/*
 * Splits a name into owner, path and version by two offsets into one text. Each constructor here
 * assembles the text and then calls parse, which sets mOwnerLength and mVersionStart; the getters
 * cut their parts from those offsets on demand. Ordering and hashing read the same text directly,
 * so a change to the text has to be followed by parse.
 */
#include "platform/base/Name.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/base/Hashing.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Name::Name(const char* text) : mText(text), mOwnerLength(0), mVersionStart(0) { parse(); }

Name::Name(const String& text) : mText(text), mOwnerLength(0), mVersionStart(0) { parse(); }

// The joined text is parsed as a whole, so a version that is not all digits stays in the base
// name: "a" with "x1" gives "a;x1", which has no version.
Name::Name(const String& baseName, const String& version) : mText(baseName), mOwnerLength(0), mVersionStart(0) {
  if (!version.isEmpty()) {
    mText.append(';');
    mText.append(version);
  }
  parse();
}

Name::Name(const String& baseName, int version) : mText(baseName), mOwnerLength(0), mVersionStart(0) {
  mText.append(';');
  valueToString(version, mText);
  parse();
}

const Name& Name::getEmptyName() {
  alignas(Name) static unsigned char storage[sizeof(Name)];
  static const Name* empty = new (storage) Name;
  return *empty;
}

void Name::parse() {
  const char* text = mText.get();
  const Natural length = static_cast<Natural>(mText.getCount());

  // Owner: "host:port" up to the first '/' or the end.
  Natural segmentEnd = 0;
  while (segmentEnd < length && text[segmentEnd] != '/') ++segmentEnd;
  mOwnerLength = 0;
  const char* colon = static_cast<const char*>(std::memchr(text, ':', segmentEnd));
  if (colon != nullptr) {
    const Natural portStart = static_cast<Natural>(colon - text) + 1;
    const Natural digits = segmentEnd - portStart;
    bool port = digits >= 1 && digits <= 5;
    for (Natural i = portStart; port && i < segmentEnd; ++i) port = isDigit(text[i]);
    if (port) mOwnerLength = segmentEnd;
  }

  // Version: digits after the last ';' of the last segment.
  mVersionStart = length;
  // The walk back stops at the owner's end, so the last segment cannot reach into "host:port".
  Natural lastSegment = length;
  while (lastSegment > mOwnerLength && text[lastSegment - 1] != '/') --lastSegment;
  for (Natural i = length; i > lastSegment; --i) {
    if (text[i - 1] == ';') {
      // A ';' with nothing after it starts no version. The loop ends at the first ';' found from
      // the end, so "a;3;x" has no version either.
      bool digits = i < length;
      for (Natural k = i; digits && k < length; ++k) digits = isDigit(text[k]);
      if (digits) mVersionStart = i - 1;
      break;
    }
  }
}

String Name::getOwnerHost() const {
  if (mOwnerLength == 0) return String();
  const int colon = mText.indexOf(':');
  return mText.getSubString(0, colon);
}

String Name::getOwnerHostIp() const {
  String host = getOwnerHost();
  if (host == "localhost") return String("127.0.0.1");
  return host;
}

Integer Name::getOwnerHostPort() const {
  if (mOwnerLength == 0) return 0;
  Integer port = 0;
  // parse accepted one to five digits, so the value stays at or below 99999.
  for (Natural i = static_cast<Natural>(mText.indexOf(':')) + 1; i < mOwnerLength; ++i) port = port * 10 + (mText[static_cast<int>(i)] - '0');
  return port;
}

Natural Name::fullPathStart() const {
  Natural start = mOwnerLength;
  const Natural length = static_cast<Natural>(mText.getCount());
  while (start < length && mText[static_cast<int>(start)] == '/') ++start;
  return start;
}

String Name::getObjectFullPath() const { return mText.getSubString(static_cast<int>(fullPathStart())); }

String Name::getVersion() const {
  if (!hasVersion()) return String();
  return mText.getSubString(static_cast<int>(mVersionStart) + 1);
}

String Name::getShortName() const {
  const std::string_view shortName = getShortNameView();
  return mText.getSubString(static_cast<int>(shortName.data() - mText.get()), static_cast<int>(shortName.size()));
}

std::string_view Name::getShortNameView() const {
  Natural start = mVersionStart;
  while (start > mOwnerLength && mText[static_cast<int>(start) - 1] != '/') --start;
  // The view points into mText: it is valid only while this name lives and its text is unchanged.
  return std::string_view(mText.get() + start, mVersionStart - start);
}

// Names that differ only in owner or leading slashes get the same hash although operator== tells
// them apart.
Natural Name::getHash() const {
  const Natural start = fullPathStart();
  return Hashing::computeSimpleKeyOver(mText.get() + start, mText.getCount() - static_cast<int>(start));
}

bool operator<(const Name& one, const Name& other) {
  const char* a = one.mText.get();
  const char* b = other.mText.get();
  const Natural baseA = one.mVersionStart;
  const Natural baseB = other.mVersionStart;
  const int c = std::memcmp(a, b, std::min(baseA, baseB));
  if (c != 0) return c < 0;
  if (baseA != baseB) return baseA < baseB;
  // Same base: no version first, then by number (digit count, then digits).
  const Natural lengthA = static_cast<Natural>(one.mText.getCount()) - baseA;
  const Natural lengthB = static_cast<Natural>(other.mText.getCount()) - baseB;
  // The lengths include the ';': "a;9" has 2 and "a;10" has 3, so 9 comes first, where comparing
  // bytes alone would put 10 first. Without a version the length is 0.
  if (lengthA != lengthB) return lengthA < lengthB;
  return std::memcmp(a + baseA, b + baseB, lengthA) < 0;
}

int valueToString(const Name& value, String& text) {
  text.append(value.toString());
  return value.toString().getCount();
}

Status stringToValue(const String& text, Name& value) {
  value = Name(text);
  return STATUS_SUCCESS;
}

int RTvalueToString(const Name& value, unsigned size, char* buffer) {
  return RTvalueToString(value.toString(), size, buffer);
}
