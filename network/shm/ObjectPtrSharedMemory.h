// ObjectPtrSharedMemory: an object pointer whose object lives in another process of this machine,
// reached over the command channel of the shared SharedMemoryCommunication to that process. A
// field read is "get <name> <field>" (its JSON reply decoded into the value), a write "set <name>
// <field> <text>" without reply, a call "run <name> <method> <argument texts...>" whose answer is
// read as over HTTP (CallAnswer.h).
//
// No lock of its own: the channel serialises the exchanges of every pointer that shares it.
#pragma once

#include "framework/pointers/ObjectPtr.h"
#include "framework/system/SharedPtr.h"
#include "network/shm/SharedMemoryCommunication.h"

class ObjectPtrSharedMemory : public ObjectPtr::Interface {
 public:
  ObjectPtrSharedMemory(const Vorn::SharedPtr<SharedMemoryCommunication>& communication, const Name& fullName);
  ~ObjectPtrSharedMemory() override = default;

  const Name& getName() const override { return mFullName; }
  // 0, or -1 (reported) when the exchange failed, the command failed there or the reply is not
  // the value's JSON.
  Status getValue(const String& name, const Instance& value) override;
  // 0 once sent, -1 (reported) when it could not be sent; the other side's verdict is not seen.
  Status setValue(const String& name, const Instance& value) override;
  PushConnection* openPushConnection(const String& name, const Descriptor* type) override;
  // Calls the selector's onSharedMemory().
  void selectInterface(ObjectPtr::SelectorInterface* selector) override;
  // The method's status from the answer's first line; the outputs from the lines after it.
  Status callMethod(const String& name, const List<const Argument*>& arguments) override;
  // Sent without waiting for the method; 0 whatever came of it.
  Status callMethodAsync(const String& name, const List<const Argument*>& arguments) override;

  const Vorn::SharedPtr<SharedMemoryCommunication>& getCommunication() const { return mRemoteComm; }

 private:
  Status getRemoteValue(const String& name, const Instance& value);
  Status setRemoteValue(const String& name, const Instance& value);
  Status doRemoteCall(const String& method, const List<String>& arguments, String& result, bool noResult);
  static void prepareArguments(const List<const Argument*>& arguments, List<String>& texts);
  static void serializeArgument(const Argument* argument, List<String>& texts);

  Name mFullName;
  Vorn::SharedPtr<SharedMemoryCommunication> mRemoteComm;
};

// The push connection of a shared-memory pointer's field (PushConnectionSharedMemory.cpp); null for a
// type without binary form, when the other process opens none, or when the push channel fails.
PushConnection* openSharedMemoryPushConnection(ObjectPtrSharedMemory& pointer, const String& name,
                                               const Descriptor* type);
