#include "framework/collections/PairDescriptor.h"

#include <algorithm>

PairDescriptorCode::PairDescriptorCode(const String& name, TypeGetter keyType, TypeGetter valueType, Integer valueOffset)
    : PairBaseDescriptor(name) {
  // Both entries fit before the first goes in, so neither moves while the other is added.
  fields.setCapacity(std::max(2, fields.getCount()));
  addTypedField("key", keyType, 0);
  addTypedField("value", valueType, valueOffset);
  field_key = getField("key");
  field_value = getField("value");
  key_descriptor = keyType();
  value_descriptor = valueType();
}

bool PairDescriptorCode::getKeyInstance(const Instance& pair, Instance& key) const {
  key.set(pair.instance, key_descriptor);
  return true;
}

bool PairDescriptorCode::getValueInstance(const Instance& pair, Instance& value) const {
  value.set(valueOf(pair.instance), value_descriptor);
  return true;
}

void PairDescriptorCode::getSerializableCandidate(const Instance& pair, Instance& key) const {
  key.set(static_cast<Byte*>(pair.instance) + field_key->offset, key_descriptor);
}

Status PairDescriptorCode::getValue(const Field*, void* pair, String& text) const {
  Collections::appendText(key_descriptor, pair, text);
  text.append(' ');
  Collections::appendText(value_descriptor, valueOf(pair), text);
  return STATUS_SUCCESS;
}

Status PairDescriptorCode::setValue(const Field*, void* pair, const String& text) const {
  List<String> parts;
  (void)text.splitString(' ', parts);
  if (parts.getCount() != 2) return STATUS_FAILURE;
  Collections::readText(key_descriptor, pair, parts[0]);
  Collections::readText(value_descriptor, valueOf(pair), parts[1]);
  return STATUS_SUCCESS;
}

Status PairDescriptorCode::getOther(const Instance& pair, const Instance& destination) const {
  if (!Collections::isText(destination)) return STATUS_FAILURE;
  String& text = *static_cast<String*>(destination.instance);
  text.clear();
  return getValue(nullptr, pair.instance, text);
}

Status PairDescriptorCode::setOther(const Instance& pair, const Instance& source) const {
  if (!Collections::isText(source)) return STATUS_FAILURE;
  return setValue(nullptr, pair.instance, *static_cast<const String*>(source.instance));
}

bool PairDescriptorCode::canBinarize() const {
  if (value_descriptor == nullptr || !value_descriptor->canBinarize()) return false;
  return key_descriptor != nullptr && key_descriptor->canBinarize();
}

// A pair with a part that has no binary form writes nothing at all: its key alone would leave a
// stream that no reader can follow.
Status PairDescriptorCode::binarize(const Instance& pair, Writer* writer) const {
  if (!canBinarize()) return STATUS_FAILURE;
  if (pair.instance == nullptr) return STATUS_SUCCESS;
  (void)key_descriptor->binarize(Instance(pair.instance, key_descriptor), writer);
  (void)value_descriptor->binarize(Instance(valueOf(pair.instance), value_descriptor), writer);
  return STATUS_SUCCESS;
}

Status PairDescriptorCode::readParts(Reader* reader, void* pair) const {
  if (key_descriptor->unbinarize(reader, Instance(pair, key_descriptor)) == STATUS_FAILURE) return STATUS_FAILURE;
  return value_descriptor->unbinarize(reader, Instance(valueOf(pair), value_descriptor)) == STATUS_FAILURE
             ? STATUS_FAILURE
             : STATUS_SUCCESS;
}
