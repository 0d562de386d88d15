/*
 * Registers the reflected fields of a preset and of the list of presets, so that both can be
 * handled by field name.
 */
#include "infrastructure/simulation/Preset.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"

// Builds the descriptor during static initialisation; Presets below does the same.
const bool Preset::registrator = Preset::getClassDescriptor() != nullptr;

const Descriptor* Preset::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* Preset::getClassDescriptor() {
  // Naming Parametrizable's descriptor as the parent is what brings in the inherited fields.
  return ClassDescriptor<Preset>::get("Preset", &Parametrizable::getClassDescriptor, [](Descriptor& d) {
    d.addField("text", VORN_FIELD_PLACE(Preset, text));
    d.addField("parameters", VORN_FIELD_PLACE(Preset, parameters));
  });
}

const bool Presets::registrator = Presets::getClassDescriptor() != nullptr;

const Descriptor* Presets::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* Presets::getClassDescriptor() {
  return ClassDescriptor<Presets>::get("Presets", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("presets", VORN_FIELD_PLACE(Presets, presets));
  });
}
