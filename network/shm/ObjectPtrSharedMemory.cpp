#include "network/shm/ObjectPtrSharedMemory.h"

#include "framework/reflection/DescriptorHelper.h"
#include "framework/serialization/JsonDecoder.h"
#include "framework/serialization/Loaders.h"
#include "network/remote/CallAnswer.h"
#include "platform/base/Log.h"

namespace {

constexpr const char* kSourcePath = "Common/Network/SharedMemory/ObjectPtrSharedMemory";

// The server's byte for a failed command.
const int kServerFailure = 255;

List<String> commandOf(const char* verb, const Name& object, const String& member) {
  List<String> command;
  command.pushBackItem(String(verb));
  command.pushBackItem(object.getFullName());
  command.pushBackItem(member);
  return command;
}

}  // namespace

ObjectPtrSharedMemory::ObjectPtrSharedMemory(const Vorn::SharedPtr<SharedMemoryCommunication>& communication,
                                             const Name& fullName)
    : mFullName(fullName), mRemoteComm(communication) {}

// The reports of a failed read or write keep one fixed function text and line, which tools that
// read the log match on.
Status ObjectPtrSharedMemory::getValue(const String& name, const Instance& value) {
  const Status status = getRemoteValue(name, value);
  if (status == STATUS_SUCCESS) return STATUS_SUCCESS;
  return Log::report(status, "getRemoteValue(name, value)",
                     "Status ObjectPtrSharedMemory::getValue(const String &, const Instance &)", kSourcePath, 74);
}

Status ObjectPtrSharedMemory::setValue(const String& name, const Instance& value) {
  const Status status = setRemoteValue(name, value);
  if (status == STATUS_SUCCESS) return STATUS_SUCCESS;
  return Log::report(status, "setRemoteValue(name, value)",
                     "Status ObjectPtrSharedMemory::setValue(const String &, const Instance &)", kSourcePath, 79);
}

Status ObjectPtrSharedMemory::getRemoteValue(const String& name, const Instance& value) {
  String reply;
  const Status status = mRemoteComm->getClient().callCommand(commandOf("get", mFullName, name), reply);
  // The reply of a failed command is its error text, never the value.
  if (status == STATUS_FAILURE || status == kServerFailure) return STATUS_FAILURE;
  return SingleValueLoader::loadInto<JsonDecoder>(reply, value) == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_FAILURE;
}

Status ObjectPtrSharedMemory::setRemoteValue(const String& name, const Instance& value) {
  const Descriptor* const type = value.getType();
  if (type == nullptr) return STATUS_FAILURE;
  String text;
  if (type->get(value, Instance(&text, DescriptorHelper<String>::getDescriptor())) != STATUS_SUCCESS) {
    return STATUS_FAILURE;
  }
  List<String> command = commandOf("set", mFullName, name);
  command.pushBackItem(text);
  return mRemoteComm->getClient().callCommand(command) == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_FAILURE;
}

PushConnection* ObjectPtrSharedMemory::openPushConnection(const String& name, const Descriptor* type) {
  return openSharedMemoryPushConnection(*this, name, type);
}

void ObjectPtrSharedMemory::selectInterface(ObjectPtr::SelectorInterface* selector) {
  if (selector != nullptr) selector->onSharedMemory();
}

void ObjectPtrSharedMemory::serializeArgument(const Argument* argument, List<String>& texts) {
  texts.pushBackItem(String());
  argument->serialize(true, texts.getBackItem());
}

void ObjectPtrSharedMemory::prepareArguments(const List<const Argument*>& arguments, List<String>& texts) {
  for (Integer i = 0; i < arguments.getCount(); ++i) serializeArgument(arguments[i], texts);
}

Status ObjectPtrSharedMemory::doRemoteCall(const String& method, const List<String>& arguments, String& result,
                                           bool noResult) {
  List<String> command = commandOf("run", mFullName, method);
  for (Integer i = 0; i < arguments.getCount(); ++i) command.pushBackItem(arguments[i]);
  SharedMemoryClient& client = mRemoteComm->getClient();
  // A failed method still answers its status line: only the transport's -1 fails here.
  return noResult ? client.callCommand(command) : (client.callCommand(command, result) == STATUS_FAILURE
                                                       ? STATUS_FAILURE
                                                       : STATUS_SUCCESS);
}

Status ObjectPtrSharedMemory::callMethod(const String& name, const List<const Argument*>& arguments) {
  List<String> texts;
  prepareArguments(arguments, texts);
  String answer;
  if (doRemoteCall(name, texts, answer, false) != STATUS_SUCCESS) return STATUS_FAILURE;
  return CallAnswer::apply(answer, arguments);
}

Status ObjectPtrSharedMemory::callMethodAsync(const String& name, const List<const Argument*>& arguments) {
  List<String> texts;
  prepareArguments(arguments, texts);
  String scratch;
  (void)doRemoteCall(name, texts, scratch, true);
  return STATUS_SUCCESS;
}
