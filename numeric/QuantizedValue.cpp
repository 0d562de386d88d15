/*
 * Serves the quantized value templates with code that needs no template parameter: class names,
 * text conversion through a type's descriptor, and storage for extra data.
 */
#include "numeric/QuantizedValue.h"

#include "framework/reflection/ValueDescriptors.h"
#include "numeric/TypeNames.h"
#include "platform/base/Memory.h"

namespace QuantizedValueCode {

// Neither descriptor may be null here; DescriptorHelper tests both first.
String valueName(const Descriptor* policy, const Descriptor* word) {
  return VornNumeric::composeTypeName({"TypedQuantizedValue<", VornNumeric::viewOf(policy->getClassName()), ",",
                                       VornNumeric::viewOf(word->getClassName()), ">"});
}

String extraDataName(const Descriptor* policy, const Descriptor* word) {
  return VornNumeric::composeTypeName({"TypedQuantizedValueExtraData<", VornNumeric::viewOf(policy->getClassName()), ",",
                                       VornNumeric::viewOf(word->getClassName()), ">"});
}

// Converts into a string of its own, so the count covers only what is added and not what text
// already held.
int appendText(const Descriptor* type, const void* value, String& text) {
  if (type == nullptr) return 0;
  String converted;
  const Instance target(&converted, DescriptorHelper<String>::getDescriptor());
  // A failed conversion is no error to the caller: the bracketed class name replaces whatever
  // converted held.
  if (type->get(Instance(value, type), target) != STATUS_SUCCESS) converted = String::format("[%0]", type->getClassName());
  text.append(converted);
  return converted.getCount();
}

int parseText(const Descriptor* type, void* value, const String& text) {
  if (type == nullptr) return 0;
  const Instance source(&text, DescriptorHelper<String>::getDescriptor());
  return type->set(Instance(value, type), source) == STATUS_FAILURE ? 0 : 1;
}

// Gives raw storage only: getDataPoint tests it for null, then constructs the object in it.
void* allocateExtraData(MemSize size) {
  return createNew(size, 1, "QuantizedValue Extra data", "Common/SimCoreLib/types/QuantizedValue", __LINE__);
}

}  // namespace QuantizedValueCode
