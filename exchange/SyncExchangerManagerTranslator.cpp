#include "exchange/SyncExchangerManagerTranslator.h"

#include "framework/reflection/ClassDescriptor.h"

const Descriptor* SyncExchangerManagerTranslator::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* SyncExchangerManagerTranslator::getClassDescriptor() {
  return ClassDescriptor<SyncExchangerManagerTranslator>::get("SyncExchangerManagerTranslator",
                                                              &Object::getClassDescriptor, [](Descriptor&) {});
}

// Registered during static initialisation, so that tools find the class by name.
const bool SyncExchangerManagerTranslator::registrator = SyncExchangerManagerTranslator::getClassDescriptor() != nullptr;
