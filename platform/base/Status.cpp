/*
 * Converts a Status to decimal text and back, with STATUS_FAILURE preset for text that gives no
 * number.
 */
#include "platform/base/Status.h"

#include "platform/base/String.h"

String Status::toString() const {
  String text;
  valueToString(data, text);
  return text;
}

void Status::toString(String& text) const {
  text.clear();
  valueToString(data, text);
}

Status Status::fromString(const String& text) {
  Integer value = STATUS_FAILURE;
  (void)stringToValue(text, value);
  return Status(value);
}
