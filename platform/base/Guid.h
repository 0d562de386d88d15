// Guid: a 128-bit identifier held as its text, 36 characters in upper case
// ("0D3B8F2E-6C1A-4F7B-9E2D-5A4C3B2A1F0E"); a new Guid is all zeros.
#pragma once

#include "platform/base/String.h"

class Guid {
 public:
  Guid();
  explicit Guid(const String& text) : uuid(text) { uuid.setUpperCase(); }

  // A random (version 4) Guid from the kernel's random source.
  static Guid getNew();

  const String& toString() const { return uuid; }
  bool isNull() const;
  // Whether the text has the 8-4-4-4-12 hexadecimal form.
  bool isWellFormed() const;

  bool operator==(const Guid& other) const { return uuid == other.uuid; }
  bool operator!=(const Guid& other) const { return uuid != other.uuid; }
  bool operator<(const Guid& other) const { return uuid < other.uuid; }

  String uuid;
};

int valueToString(const Guid& value, String& text);
// Takes the text upper-cased; STATUS_FAILURE (value unchanged) when it is not a well-formed Guid.
Status stringToValue(const String& text, Guid& value);
int RTvalueToString(const Guid& value, unsigned size, char* buffer);

class GuidStringizer : public Stringizer {
 public:
  explicit GuidStringizer(const Guid& item) : item(item) {}
  void append(String& text) const override { text.append(item.uuid); }
  int rtappend(char* buffer, unsigned size) const override { return RTvalueToString(item, size, buffer); }
  const Guid& item;
};

template <>
struct StringizerFor<Guid> {
  typedef GuidStringizer Type;
};
