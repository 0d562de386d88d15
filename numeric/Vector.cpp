/*
 * Implements the text, binary and copy operations of vector descriptors once for all element
 * types, by stepping through raw memory ops.size bytes at a time and calling the element's
 * functions. The VectorDescriptor templates pass in those functions and the item count. get and
 * set compare the other side's descriptor with the vector's own to choose between a raw copy and
 * the text form.
 */
#include "numeric/Vector.h"

#include <charconv>
#include <cstring>

#include "framework/reflection/ValueDescriptors.h"
#include "numeric/TypeNames.h"

BaseVectorDescriptor::BaseVectorDescriptor(const String& name) : Descriptor(name) {}

BaseVectorDescriptor::BaseVectorDescriptor(const String& name, const Descriptor* superclass)
    : Descriptor(name, superclass) {}

BaseVectorDescriptor::~BaseVectorDescriptor() = default;

// -1 and null say that no concrete vector is described; VectorDescriptor overrides both.
Integer BaseVectorDescriptor::getVectorSize() const { return -1; }

const Descriptor* BaseVectorDescriptor::getVectorItemDescriptor() const { return nullptr; }

namespace VectorCode {

namespace {

// The largest vector's items, aligned for any element type.
struct ItemBuffer {
  // Four items of 8 bytes, 32 in all; parseText relies on no element type being wider than 8
  // bytes.
  alignas(8) unsigned char bytes[VornNumeric::kLargestVectorSize * 8];
};

bool isText(const Descriptor* type) { return type->isADescriptor(DescriptorHelper<String>::getDescriptor()); }

}  // namespace

// The text of "%0<%1,%2>" with "Vector", the class name and n.
String composeName(const Descriptor* item, int n) {
  // to_chars writes no terminator, so end bounds the digits: with F64 and 3 the view is one
  // character and the name is Vector<F64,3>. 16 characters hold any 32-bit int.
  char count[16];
  const char* end = std::to_chars(count, count + sizeof count, n).ptr;
  return VornNumeric::composeTypeName(
      {"Vector<", VornNumeric::viewOf(item->getClassName()), ",", std::string_view(count, static_cast<size_t>(end - count)), ">"});
}

const Descriptor* baseDescriptor() { return getUniqueDescriptor<BaseVectorDescriptor>(String("BaseVector")); }

Status appendText(const ElementOps& ops, int n, const void* items, String& text) {
  const unsigned char* item = static_cast<const unsigned char*>(items);
  for (int i = 0; i < n; ++i, item += ops.size) {
    if (i != 0) text.append(' ');
    ops.append(item, text);
  }
  return STATUS_SUCCESS;
}

Status parseText(const ElementOps& ops, int n, void* items, const String& text) {
  List<String> parts;
  (void)text.splitString(' ', parts);
  if (parts.getCount() != n) return STATUS_FAILURE;
  // Parts are parsed aside, so with "1 x 3" the failure at x leaves the 1 unstored and the vector
  // as it was.
  ItemBuffer parsed;
  for (int i = 0; i < n; ++i) {
    if (ops.parse(parts[i], parsed.bytes + static_cast<MemSize>(i) * ops.size) != STATUS_SUCCESS) return STATUS_FAILURE;
  }
  std::memcpy(items, parsed.bytes, static_cast<MemSize>(n) * ops.size);
  return STATUS_SUCCESS;
}

// A writer or reader that fails in the middle is reported: the caller must not take a part of a
// vector for the whole.
Status writeItems(const ElementOps& ops, int n, const void* items, Writer* writer) {
  if (ops.write == nullptr) return STATUS_FAILURE;
  const unsigned char* item = static_cast<const unsigned char*>(items);
  for (int i = 0; i < n; ++i, item += ops.size) {
    if (ops.write(writer, item) != STATUS_SUCCESS) return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

Status readItems(const ElementOps& ops, int n, void* items, Reader* reader) {
  if (ops.read == nullptr) return STATUS_FAILURE;
  // Items are read straight into the vector, unlike in parseText: a failure at item 2 leaves items
  // 0 and 1 already replaced.
  unsigned char* item = static_cast<unsigned char*>(items);
  for (int i = 0; i < n; ++i, item += ops.size) {
    if (ops.read(reader, item) != STATUS_SUCCESS) return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

bool canBinarize(const ElementOps& ops, const Descriptor* item) {
  return ops.write != nullptr && item != nullptr && item->canBinarize();
}

MemSize typeSize(const Descriptor* item, int n) {
  return item != nullptr ? static_cast<MemSize>(n) * item->getTypeSize() : 0;
}

Status get(const ElementOps& ops, int n, const Descriptor* self, const Instance& source, const Instance& target) {
  const Descriptor* type = target.descriptor;
  // A target without a type, or of a type that is neither this vector nor a String, is left
  // unchanged and still gives success; set answers such a source with failure.
  if (type == nullptr) return STATUS_SUCCESS;
  if (self != nullptr && type->isADescriptor(self)) {
    // memmove, since source and target may be the same vector.
    std::memmove(target.instance, source.instance, static_cast<MemSize>(n) * ops.size);
  } else if (isText(type)) {
    (void)appendText(ops, n, source.instance, *static_cast<String*>(target.instance));
  }
  return STATUS_SUCCESS;
}

Status set(const ElementOps& ops, int n, const Descriptor* self, const Instance& target, const Instance& source) {
  const Descriptor* type = source.descriptor;
  if (type == nullptr) return STATUS_FAILURE;
  if (self != nullptr && type->isADescriptor(self)) {
    std::memmove(target.instance, source.instance, static_cast<MemSize>(n) * ops.size);
    return STATUS_SUCCESS;
  }
  if (isText(type)) return parseText(ops, n, target.instance, *static_cast<const String*>(source.instance));
  return STATUS_FAILURE;
}

}  // namespace VectorCode
