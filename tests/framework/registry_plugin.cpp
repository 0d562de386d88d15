// A plug-in that registers a reflected class while it is loaded. It links no framework library:
// every framework symbol it uses comes from the executable that loads it, so both share one
// registry and one "Object" descriptor.
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/GenericDescriptor.h"

class PluginGadget : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  F64 weight = 0;
};

const Descriptor* PluginGadget::getClassDescriptor() {
  static Descriptor* descriptor = nullptr;
  if (descriptor != nullptr) return descriptor;
  descriptor = Descriptors::get("PluginGadget");
  if (descriptor != nullptr) return descriptor;
  descriptor = new GenericDescriptor<PluginGadget, Empty>("PluginGadget", Object::getClassDescriptor());
  descriptor->structureType = 1;
  descriptor->addField("weight", VORN_FIELD_PLACE(PluginGadget, weight));
  return descriptor;
}

const bool PluginGadget::registrator = PluginGadget::getClassDescriptor() != nullptr;

// What the plug-in sees as the registry's "Object" descriptor.
extern "C" const Descriptor* vornTestPluginObjectDescriptor() { return Descriptors::get("Object"); }
