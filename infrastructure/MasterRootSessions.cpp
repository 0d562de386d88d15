// The master root's node-session methods, called remotely by the machine's other processes.
#include "framework/pointers/ObjectPtr.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "framework/serialization/Serializer.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/MasterRoot.h"
#include "platform/base/Stream.h"

void MasterRoot::describeSessionMethods(Descriptor& descriptor) {
  MethodBuilder registration;
  registration.create(&MasterRoot::registerNodeSession);
  descriptor.addMethod("registerNodeSession", registration);
  MethodBuilder search;
  search.create(&MasterRoot::searchObjectOverSessions);
  descriptor.addMethod("searchObjectOverSessions", search);
}

Status MasterRoot::registerNodeSession(const Path& processPath, int processId, ObjectPtr* session,
                                       String* description) {
  NodeSession* const created = nodeSessions.createNew(this, processPath, processId);
  if (created == nullptr) return STATUS_FAILURE;
  *session = ObjectPtr(created);
  Serializer serializer;
  serializer.setFormat(Serializer::Format::JSON);
  serializer.setIndentation(Serializer::Indentation::NONE);
  serializer.setNewLine(Serializer::NewLine::LINUX);
  serializer.setLinkedObjects(Serializer::LinkedObjects::DONT_EXPORT);
  description->clear();
  StringStream stream(description, 1024);
  return serializer.saveIntoStream(created, &stream, nullptr) == STATUS_FAILURE ? STATUS_FAILURE : STATUS_SUCCESS;
}

Status MasterRoot::searchObjectOverSessions(const String& name, List<String>* found) {
  // The sessions' ports, not links to them: the monitor drops sessions meanwhile, and a link
  // copied here would share the dropped session's ring with the monitor's thread.
  List<int> ports;
  {
    LockHolder held(nodeSessions.mLock);
    for (const Link<NodeSession>* each = nodeSessions.activeSessions.getBegin();
         each != nodeSessions.activeSessions.getEnd(); ++each) {
      if (each->get() != nullptr) ports.pushBackItem(each->get()->httpPort);
    }
  }
  const String host = this->name.getOwnerHost();
  const String own = String::format("%0:%1/resources/root/%2", host, MasterNodeHttpPort, name);
  if (ObjectPtrsManager::getPointer(Name(own), ObjectPtrsManager::Protocol::LOCAL)) found->pushBackItem(own);
  for (const int* port = ports.getBegin(); port != ports.getEnd(); ++port) {
    const String owner = String::format("%0:%1", host, *port);
    const String full = String::format("%0/resources/root/%1", owner, name);
    if (ObjectPtrsManager::getPointer(Name(full), ObjectPtrsManager::Protocol::REMOTE)) found->pushBackItem(full);
  }
  return STATUS_SUCCESS;
}
