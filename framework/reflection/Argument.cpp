#include "framework/reflection/Argument.h"

#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"

namespace {

Instance textInstance(String& text) { return Instance(&text, DescriptorHelper<String>::getDescriptor()); }

}  // namespace

void Argument::serialize(bool, String& text) const {
  const Descriptor* const type = getType();
  if (type == nullptr) return;
  if (type->isPointer()) {
    const ObjectPtr& pointer = *static_cast<const ObjectPtr*>(getData());
    text = pointer ? pointer.ptrInterface->getName().toString() : String();
    return;
  }
  if (type->isLink()) {
    // A link travels as the name of the type it designates; anything else has no name to give.
    const LinkBase& link = *static_cast<const LinkBase*>(getData());
    const Object* target = link.data;
    text = target != nullptr && target->getAs<Descriptor>() != nullptr ? target->getName().getFullName() : String();
    return;
  }
  (void)type->get(Instance(getData(), type), textInstance(text));
}

Status Argument::unserialize(const String& text) const {
  const Descriptor* const type = getType();
  if (type == nullptr) return STATUS_FAILURE;
  if (type->isPointer()) {
    ObjectPtr& pointer = *static_cast<ObjectPtr*>(getData());
    pointer =
        text.isEmpty() ? ObjectPtr() : ObjectPtrsManager::getPointer(Name(text), ObjectPtrsManager::Protocol::ALL);
    return STATUS_SUCCESS;
  }
  if (type->isLink()) {
    LinkBase& link = *static_cast<LinkBase*>(getData());
    link = static_cast<const Object*>(Descriptors::get(text));
    return STATUS_SUCCESS;
  }
  String copy(text);
  return type->set(Instance(getData(), type), textInstance(copy)) == STATUS_FAILURE ? STATUS_FAILURE : STATUS_SUCCESS;
}

void ArgumentPointer::serialize(bool forRequest, String& text) const {
  if (forRequest) {
    text = "__output__";
    return;
  }
  Argument::serialize(forRequest, text);
}

Argument* ArgumentSignature::createArgument(const String& text) const {
  Argument* const argument = createInstance();
  if (argument != nullptr) (void)argument->unserialize(text);
  return argument;
}

namespace ArgumentsInternal {

void deleteAll(List<const Argument*>& arguments) {
  for (Integer i = 0; i < arguments.getCount(); ++i) delete arguments[i];
  arguments.clear();
}

void useStorage(List<const Argument*>& arguments, const Argument** storage, int count) {
  Buffer<const Argument*>::CodeType code(arguments);
  code.useStorage(reinterpret_cast<Byte*>(storage), static_cast<Natural>(count));
}

}  // namespace ArgumentsInternal
