// ObjectPtrRemote: an object pointer whose object lives in another process reached over the HTTP
// resource API. Each operation is one request on the server's shared connection: a field is
// "<path>&<field>" (GET reads it, PUT writes it), a method "<path>!<method>" (PATCH with the
// argument texts as a JSON list). Values travel in the JSON form of the connection's version.
//
// No lock of its own: the connection's client lets concurrent callers take a temporary
// connection.
#pragma once

#include "framework/pointers/ObjectPtr.h"
#include "network/remote/RemoteCommunication.h"

class ObjectPtrRemote : public ObjectPtr::Interface {
 public:
  ObjectPtrRemote(const Vorn::SharedPtr<RemoteCommunication>& remoteComm, String path, const Name& fullName);
  ~ObjectPtrRemote() override = default;

  // The name the server reported for the object.
  const Name& getName() const override { return mFullName; }
  Status getValue(const String& name, const Instance& value) override;
  Status setValue(const String& name, const Instance& value) override;
  // Through the server's "push_connections_manager" and its "openConnection", over the server's
  // push stream (opened when first needed). Null, before any request, for a type without a
  // binary form; null when the manager is not found, refuses, or the stream does not open.
  PushConnection* openPushConnection(const String& name, const Descriptor* descriptor) override;
  // Calls the selector's onHttp().
  void selectInterface(ObjectPtr::SelectorInterface* selector) override;
  // The method's status from the answer's first line; the outputs from the lines after it.
  Status callMethod(const String& name, const List<const Argument*>& arguments) override;
  // The same request; 0 whatever came of it.
  Status callMethodAsync(const String& name, const List<const Argument*>& arguments) override;

  const String& getObjectPath() const { return mObjectPath; }
  const Vorn::SharedPtr<RemoteCommunication>& getRemoteCommunication() const { return mRemoteComm; }

 private:
  Status getRemoteValue(const String& name, const Instance& value);
  Status setRemoteValue(const String& name, const Instance& value);
  Status doRemoteCall(const String& n, const List<String>& arguments, String& output, bool useAsync);
  static void prepareArguments(const List<const Argument*>& arguments, List<String>& list);
  static void serializeArgument(const Argument* arg, List<String>& arguments);

  String mObjectPath;
  Name mFullName;
  Vorn::SharedPtr<RemoteCommunication> mRemoteComm;
};
