// A reflected value seen through its descriptor as one line that names it exactly: texts in
// hexadecimal, the items of a list or map and the two parts of a pair in parentheses. Two
// values of one type give the same line exactly when they are equal, whichever process made
// them; the text-form tests compare lines written here and by value_text_peer.
#pragma once

#include <string>

#include "framework/collections/ListMapDescriptor.h"
#include "framework/collections/PairDescriptor.h"
#include "framework/reflection/Descriptor.h"

namespace VornTest {

inline std::string toHex(const char* text, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

inline std::string fromHex(const std::string& hex) {
  std::string text;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return text;
}

inline std::string describe(const Descriptor* type, const void* value) {
  if (type == nullptr) return "?";
  if (type->isArray()) {
    StoredEnumerator<Instance> items;
    type->getEnumerable(items, Instance(value, type));
    std::string line = "(";
    for (Instance item; items.getNext(item);) {
      if (line.size() > 1) line += ' ';
      line += describe(item.descriptor, item.instance);
    }
    return line + ")";
  }
  if (const PairBaseDescriptor* pair = dynamic_cast<const PairBaseDescriptor*>(type)) {
    Instance key;
    Instance part;
    pair->getKeyInstance(Instance(value, type), key);
    pair->getValueInstance(Instance(value, type), part);
    return "(" + describe(key.descriptor, key.instance) + " " + describe(part.descriptor, part.instance) + ")";
  }
  String text;
  if (type->get(Instance(value, type), Instance(&text, DescriptorHelper<String>::getDescriptor())) != STATUS_SUCCESS) {
    return "!";
  }
  return toHex(text.get(), static_cast<size_t>(text.getCount()));
}

}  // namespace VornTest
