// A manager pointer that leads out of this process: it reports shared memory and reaches
// nothing, so an exchanger factory picks the variant for another process and no call gets
// through.
#pragma once

#include "framework/pointers/ObjectPtr.h"

namespace ExchangeTest {

class ElsewhereManager : public ObjectPtr::Interface {
 public:
  const Name& getName() const override { return mName; }
  Status getValue(const String&, const Instance&) override { return STATUS_FAILURE; }
  Status setValue(const String&, const Instance&) override { return STATUS_FAILURE; }
  PushConnection* openPushConnection(const String&, const Descriptor*) override { return nullptr; }
  void selectInterface(ObjectPtr::SelectorInterface* selector) override { selector->onSharedMemory(); }
  Status callMethod(const String&, const List<const Argument*>&) override { return STATUS_FAILURE; }
  Status callMethodAsync(const String&, const List<const Argument*>&) override { return STATUS_FAILURE; }

 private:
  Name mName{String("127.0.0.1:24681/resources/root/sync_exchanger_manager")};
};

}  // namespace ExchangeTest
