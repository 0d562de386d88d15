#include "network/http/HttpText.h"

bool HttpText::parseDecimal(const String& text, long long& value) {
  int i = 0;
  int end = text.getCount();
  while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
  while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (i == end || end - i > 10) return false;
  value = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}
