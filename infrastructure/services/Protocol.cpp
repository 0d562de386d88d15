#include "infrastructure/services/Protocol.h"

#include "framework/reflection/ClassDescriptor.h"

namespace Vorn {

const bool Protocol::registrator = Protocol::getClassDescriptor() != nullptr;

Status Protocol::start() { return STATUS_FAILURE; }

const Descriptor* Protocol::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* Protocol::getClassDescriptor() {
  return ClassDescriptor<Protocol>::get("Vorn::Protocol", &Service::getClassDescriptor, [](Descriptor&) {});
}

}  // namespace Vorn
