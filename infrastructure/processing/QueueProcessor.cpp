#include "infrastructure/processing/QueueProcessor.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"

namespace Vorn {

const bool QueueProcessor::registrator = QueueProcessor::getClassDescriptor() != nullptr;

const Descriptor* QueueProcessor::getDescriptor() const { return getClassDescriptor(); }

Status QueueProcessor::isValidItem(const ProcessingItem*) { return STATUS_FAILURE; }

Status QueueProcessor::processItem(ProcessingItem*) { return STATUS_FAILURE; }

Status QueueProcessor::onInsert(const Link<ProcessingItem>& link) {
  ProcessingItem* const item = link.get();
  if (item == nullptr || isValidItem(item) != STATUS_SUCCESS) return STATUS_FAILURE;
  (void)processItem(item);  // the insertion itself succeeded; how the work went is the item's
  return STATUS_SUCCESS;
}

const Descriptor* QueueProcessor::getClassDescriptor() {
  return ClassDescriptor<QueueProcessor>::get("Vorn::QueueProcessor", &Service::getClassDescriptor, [](Descriptor& d) {
    d.addField("items", VORN_FIELD_PLACE(QueueProcessor, items))->setInsertCallback(&QueueProcessor::onInsert);
  });
}

}  // namespace Vorn
