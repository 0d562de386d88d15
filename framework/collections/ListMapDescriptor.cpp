#include "framework/collections/ListMapDescriptor.h"

void ListMapBaseDescriptor::writeEntries(const void* first, Integer count, MemSize stride, MemSize valueOffset,
                                         const Descriptor* key, const Descriptor* value, String& text) {
  text.set("[");
  const Byte* entry = static_cast<const Byte*>(first);
  for (Integer k = 0; k < count; ++k, entry += stride) {
    if (k != 0) text.append(' ');
    Collections::appendText(key, entry, text);
    text.append(' ');
    Collections::appendText(value, entry + valueOffset, text);
  }
  text.append(']');
}

bool ListMapBaseDescriptor::splitEntries(const String& text, List<String>& tokens) {
  if (!Collections::splitItems(text, tokens)) return false;
  if (tokens.getCount() % 2 == 0) return true;
  tokens.clear();
  return false;
}
