#include "network/remote/RemoteObjectsManager.h"

#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/serialization/InstanceTranslator.h"
#include "framework/serialization/JsonDecoder.h"
#include "network/remote/ObjectPtrRemote.h"

namespace {

// The server's answer of a name: a value of type Name, or a String. Another value (a number, an
// object) would otherwise be converted into a name and taken as one.
class NameAnswerTranslator : public SingleValueTranslatorBase {
 public:
  explicit NameAnswerTranslator(Name& name) : SingleValueTranslatorBase(Instance(&name, DescriptorHelper<Name>::getDescriptor())) {}
  Status postOnValue(DecoderContext& context, const String& type, const String& value) override {
    if (type != "Name" && type != "String") return STATUS_FAILURE;
    return SingleValueTranslatorBase::postOnValue(context, type, value);
  }
};

}  // namespace

bool RemoteObjectsManager::decodeNameAnswer(const String& answer, Name& name) {
  NameAnswerTranslator translator(name);
  JsonDecoder decoder(&translator);
  StringStream stream(&answer, 1024);
  return decoder.parse(&stream) == STATUS_SUCCESS;
}

Global<RemoteObjectsManager>& RemoteObjectsManager::remoteObjectsManager() {
  static Global<RemoteObjectsManager> global("RemoteObjectsManager");
  return global;
}

bool RemoteObjectsManager::remotePointerSearch(const Name& name, ObjectPtr& pointer) {
  return remoteObjectsManager().get()->getRemotePtr(name, pointer);
}

void RemoteObjectsManager::registerSearch() {
  if (ObjectPtrsManager::hasCallback(ObjectPtrsManager::Protocol::REMOTE)) return;
  ObjectPtrsManager::registerSearchCallback(ObjectPtrsManager::SearchCallback(&RemoteObjectsManager::remotePointerSearch),
                                            ObjectPtrsManager::Protocol::REMOTE);
}

bool RemoteObjectsManager::askName(RemoteCommunication& client, const String& path, String& output) {
  output = String();
  return client.getHttpClient().sendCommand("GET", String(path).append("&name"), output) == STATUS_SUCCESS;
}

bool RemoteObjectsManager::hasKey(const String& owner) {
  LockHolder hold(mLock);
  return clients.findIndexOf(owner) >= 0;
}

bool RemoteObjectsManager::getRemotePtr(const Name& name, ObjectPtr& pointer) {
  LockHolder hold(mLock);
  const String owner = name.getOwnerName();
  const String path = name.getObjectPath();
  if (owner.getCount() == 0 || path.getCount() == 0 || path.get()[0] != '/') return false;

  Vorn::SharedPtr<RemoteCommunication> client;
  const Integer index = clients.findIndexOf(owner);
  if (index >= 0) client = clients.getValueAt(index).lock();
  String output;
  // A cached connection that no longer answers is replaced by a new one below.
  if (client && !askName(*client, path, output)) client = nullptr;

  if (!client) {
    Vorn::SharedPtr<RemoteCommunication> fresh(new RemoteCommunication());
    if (fresh->connectWithResult(name.getOwnerHost(), name.getOwnerHostPort()) != HttpClient::ConnectionResult::CONNECTED) {
      return false;
    }
    clients[owner] = fresh;
    if (!askName(*fresh, path, output)) {
      clients[owner] = Vorn::WeakPtr<RemoteCommunication>();
      return false;
    }
    client = fresh;
  }

  Name fullName;
  if (!decodeNameAnswer(output, fullName) || fullName.getFullName().getCount() == 0) return false;
  pointer = ObjectPtr(new ObjectPtrRemote(client, path, fullName));
  return true;
}
