#include "network/remote/ObjectPtrRemote.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/serialization/JsonDecoder.h"
#include "framework/serialization/JsonEncoder.h"
#include "framework/serialization/Loaders.h"
#include "framework/serialization/Serializer.h"
#include "network/remote/CallAnswer.h"
#include "network/remote/PushConnectionRemote.h"
#include "platform/base/Log.h"

namespace {

constexpr const char* kSourcePath = "Common/Network/Remote/ObjectPtrRemote";

}  // namespace

ObjectPtrRemote::ObjectPtrRemote(const Vorn::SharedPtr<RemoteCommunication>& remoteComm, String path,
                                 const Name& fullName)
    : mObjectPath(std::move(path)), mFullName(fullName), mRemoteComm(remoteComm) {}

Status ObjectPtrRemote::getValue(const String& name, const Instance& value) {
  VORN_CHECK_STATUS(getRemoteValue(name, value), kSourcePath);
  return STATUS_SUCCESS;
}

Status ObjectPtrRemote::setValue(const String& name, const Instance& value) {
  VORN_CHECK_STATUS(setRemoteValue(name, value), kSourcePath);
  return STATUS_SUCCESS;
}

Status ObjectPtrRemote::getRemoteValue(const String& name, const Instance& value) {
  String answer;
  const String url = String::format("%0&%1", mObjectPath, name);
  if (mRemoteComm->getHttpClient().sendCommand("GET", url, answer) != STATUS_SUCCESS) return STATUS_FAILURE;
  return SingleValueLoader::loadInto<JsonDecoder>(answer, value);
}

Status ObjectPtrRemote::setRemoteValue(const String& name, const Instance& value) {
  const Descriptor* const type = value.getType();
  if (type == nullptr) return STATUS_FAILURE;
  // A version-1 server reads values without the version header; the thread's own version is
  // put back afterwards, whatever it was.
  const bool withoutHeader =
      !HttpProtocol::getSkipProtocolCheck() && mRemoteComm->getProtocolVersion() <= HttpProtocol::V1;
  const JsonFileFormat::Version before = JsonFileFormat::getThreadEncoderVersionToUse();
  if (withoutHeader) JsonFileFormat::forceThreadEncoderVersion(JsonFileFormat::V0);
  String text;
  const Status converted = type->get(value, Instance(&text, DescriptorHelper<String>::getDescriptor()));
  if (withoutHeader) JsonFileFormat::forceThreadEncoderVersion(before);
  if (converted != STATUS_SUCCESS) return STATUS_FAILURE;

  String answer;
  const String url = String::format("%0&%1", mObjectPath, name);
  return mRemoteComm->getHttpClient().sendCommand("PUT", url, text, answer);
}

PushConnection* ObjectPtrRemote::openPushConnection(const String& name, const Descriptor* descriptor) {
  // Values without a binary form cannot travel on the stream: refused before the server is asked.
  if (descriptor == nullptr || !descriptor->canBinarize()) return nullptr;
  const String managerName = String::format("%0/resources/root/push_connections_manager", mFullName.getOwnerName());
  const ObjectPtr manager = ObjectPtrsManager::getPointer(Name(managerName), ObjectPtrsManager::Protocol::ALL);
  if (!manager) return nullptr;
  ObjectPtr connection;
  Natural pushId = 0;
  const Status opened =
      (*manager).call("openConnection", mFullName, name, Link<Descriptor>(descriptor), &connection, &pushId);
  if (opened == STATUS_FAILURE || !connection) return nullptr;
  if (mRemoteComm->connectPushCommunication() != STATUS_SUCCESS) {
    // Nothing will push into the server's connection: it is closed rather than left open there.
    (void)(*connection).call("close");
    return nullptr;
  }
  return new PushConnectionRemote(connection, pushId, mRemoteComm, descriptor);
}

void ObjectPtrRemote::selectInterface(ObjectPtr::SelectorInterface* selector) {
  if (selector != nullptr) selector->onHttp();
}

void ObjectPtrRemote::serializeArgument(const Argument* arg, List<String>& arguments) {
  arguments.pushBackItem(String());
  arg->serialize(true, arguments.getBackItem());
}

void ObjectPtrRemote::prepareArguments(const List<const Argument*>& arguments, List<String>& list) {
  for (Integer i = 0; i < arguments.getCount(); ++i) serializeArgument(arguments[i], list);
}

Status ObjectPtrRemote::doRemoteCall(const String& n, const List<String>& arguments, String& output, bool) {
  String list;
  {
    StringStream stream(&list, 1024);
    Serializer serializer;
    serializer.setFormat(mRemoteComm->getProtocolVersion() >= HttpProtocol::V2 ? Serializer::Format::JSON
                                                                              : Serializer::Format::JSON_NOVERSION);
    serializer.setLinkedObjects(Serializer::LinkedObjects::DONT_EXPORT);
    serializer.setNewLine(Serializer::NewLine::LINUX);
    serializer.setIndentation(Serializer::Indentation::NONE);
    if (serializer.save(&arguments, &stream, nullptr) != STATUS_SUCCESS) return STATUS_FAILURE;
  }
  const String body = String("json:").append(list);
  const String url = String::format("%0!%1", mObjectPath, n);
  return mRemoteComm->getHttpClient().sendCommand("PATCH", url, body, output);
}

Status ObjectPtrRemote::callMethod(const String& name, const List<const Argument*>& arguments) {
  List<String> texts;
  prepareArguments(arguments, texts);
  String answer;
  if (doRemoteCall(name, texts, answer, false) != STATUS_SUCCESS) return STATUS_FAILURE;
  return CallAnswer::apply(answer, arguments);
}

Status ObjectPtrRemote::callMethodAsync(const String& name, const List<const Argument*>& arguments) {
  List<String> texts;
  prepareArguments(arguments, texts);
  String answer;
  (void)doRemoteCall(name, texts, answer, true);
  return STATUS_SUCCESS;
}
