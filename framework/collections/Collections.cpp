#include "framework/collections/Collections.h"

#include "framework/reflection/Descriptor.h"

namespace Collections {

String typeName(const char* word, std::initializer_list<const Descriptor*> parameters) {
  String name(word);
  name.append('<');
  bool first = true;
  for (const Descriptor* parameter : parameters) {
    if (parameter == nullptr) return String();
    if (!first) name.append(',');
    name.append(parameter->getClassName());
    first = false;
  }
  name.append('>');
  return name;
}

const Descriptor* stringDescriptor() { return DescriptorHelper<String>::getDescriptor(); }

bool isText(const Instance& value) { return isOfType(value, stringDescriptor()); }

bool isOfType(const Instance& value, const Descriptor* type) {
  return value.descriptor != nullptr && type != nullptr && value.descriptor->isADescriptor(type);
}

namespace {

// The text of the value, or "[<class name>]" when its descriptor refuses.
String textOf(const Descriptor* type, const void* value) {
  String part;
  if (type == nullptr || type->get(Instance(value, type), Instance(&part, stringDescriptor())) == STATUS_FAILURE) {
    part = String::format("[%0]", type != nullptr ? type->getClassName() : String());
  }
  return part;
}

}  // namespace

Integer appendText(const Descriptor* type, const void* value, String& text) {
  const String part = textOf(type, value);
  text.append(part);
  return part.getCount();
}

Integer writeTextRT(const Descriptor* type, const void* value, unsigned size, char* buffer) {
  Integer count = 0;
  if (type != nullptr && type->getAsStringRT(Instance(value, type), static_cast<Integer>(size), buffer, count) !=
                             STATUS_FAILURE) {
    return count;
  }
  // Room for "[", "]" and the terminator; the name is cut to what is left.
  if (buffer == nullptr || size < 3) return 0;
  buffer[0] = '[';
  Integer name = 0;
  if (type != nullptr) name = RTvalueToString(type->getClassName(), size - 2, buffer + 1, "%s");
  buffer[name + 1] = ']';
  buffer[name + 2] = '\0';
  return name + 2;
}

void readText(const Descriptor* type, void* value, const String& token) {
  if (type != nullptr) (void)type->set(Instance(value, type), Instance(&token, stringDescriptor()));
}

void writeItems(const void* first, Integer count, MemSize stride, const Descriptor* type, String& text,
                ItemTexts form) {
  text.set("[");
  const Byte* item = static_cast<const Byte*>(first);
  for (Integer k = 0; k < count; ++k, item += stride) {
    if (k != 0) text.append(' ');
    if (form == ItemTexts::PLAIN) {
      appendText(type, item, text);
    } else {
      const String part = textOf(type, item);
      text.appendParameter(part.get(), part.getCount());
    }
  }
  text.append(']');
}

bool splitItems(const String& text, List<String>& tokens) {
  if (text.getCount() < 2 || !text.beginsWith('[') || !text.endsWith(']')) return false;
  (void)text.getSubString(1, text.getCount() - 2).parseParameters(tokens);
  return true;
}

}  // namespace Collections
