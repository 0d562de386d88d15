#include "exchange/SyncExchangerTranslator.h"

#include "exchange/exchangers/SyncExchanger.h"
#include "framework/reflection/ClassDescriptor.h"

namespace Vorn {

SyncExchangerTranslator::~SyncExchangerTranslator() {
  if (exchanger != nullptr && exchanger->translator.get() == this) exchanger->translator.detach();
}

const Descriptor* SyncExchangerTranslator::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* SyncExchangerTranslator::getClassDescriptor() {
  return ClassDescriptor<SyncExchangerTranslator>::get("Vorn::SyncExchangerTranslator", &Object::getClassDescriptor,
                                                       [](Descriptor&) {});
}

// Registered during static initialisation, so that tools find the class by name.
const bool SyncExchangerTranslator::registrator = SyncExchangerTranslator::getClassDescriptor() != nullptr;

}  // namespace Vorn
