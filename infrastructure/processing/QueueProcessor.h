// Vorn::QueueProcessor: a service that processes each item as soon as it is inserted into its
// reflected list "items" (a remote "create", a load): the list's insert callback is onInsert.
#pragma once

#include "framework/objects/Link.h"
#include "infrastructure/processing/ProcessingItem.h"
#include "infrastructure/services/Service.h"
#include "platform/base/List.h"

namespace Vorn {

class QueueProcessor : public Service {
 public:
  QueueProcessor() = default;

  // ---- virtual operations, in slot order after Service's ----

  const Descriptor* getDescriptor() const override;
  ~QueueProcessor() override = default;
  // 0 when the item is one this service processes; -1 here.
  virtual Status isValidItem(const ProcessingItem* item);
  // Processes one valid item; -1 here.
  virtual Status processItem(ProcessingItem* item);

  List<Link<ProcessingItem>>& getItems() { return items; }
  // Processes the linked item when it is valid (its status dropped) and answers 0; -1 for an
  // empty link or an item this service does not take.
  Status onInsert(const Link<ProcessingItem>& link);

  // "Vorn::QueueProcessor" (superclass "Service"): "items", inserting calls onInsert.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  List<Link<ProcessingItem>> items;
};

}  // namespace Vorn
