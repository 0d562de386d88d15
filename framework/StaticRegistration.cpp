// The static initialisation of the framework: the class descriptors of the framework's own
// classes, made by their registrators in this order before main runs. An executable links this
// unit whole (vorn_framework_registration); without it the descriptors are made on first use.
// The JSON format versions follow the classes, the empty memento data the memento's class; then
// the collections of values that method arguments carry, and the thread modes, whose text forms
// are also written on real-time threads. (The framework's named globals, "runtime", "autoName"
// and "migrateScripts", are reached through accessors made on first use, so that start-up code
// of any unit may use them whatever the order of units.)
#include "framework/reflection/System.h"
#include "framework/collections/ValueCollections.h"
#include "framework/commands/RootObjects.h"
#include "framework/objects/Memento.h"
#include "framework/objects/ObjectHistory.h"
#include "framework/objects/Objects.h"
#include "framework/objects/PlaceHolder.h"
#include "framework/objects/Procurator.h"
#include "framework/pointers/PushConnectionsManager.h"
#include "framework/reflection/BaseEnumDescriptor.h"
#include "framework/reflection/Field.h"
#include "framework/reflection/InstanceText.h"
#include "framework/reflection/Method.h"
#include "framework/reflection/ThreadModes.h"
#include "framework/serialization/JsonEncoder.h"

const bool Descriptor::registrator = Descriptor::getClassDescriptor() != nullptr;
const bool Field::registrator = Field::getClassDescriptor() != nullptr;
const bool Method::registrator = Method::getClassDescriptor() != nullptr;
const bool ObjectsInternal::ObjectsList::registrator = ObjectsInternal::ObjectsList::getClassDescriptor() != nullptr;
const bool PlaceHolder::registrator = PlaceHolder::getClassDescriptor() != nullptr;
const bool Procurator::registrator = Procurator::getClassDescriptor() != nullptr;
const bool SerializableInstance::registrator = SerializableInstance::getClassDescriptor() != nullptr;
const bool Object::registrator = Object::getClassDescriptor() != nullptr;
const bool Objects::registrator = Objects::getClassDescriptor() != nullptr;
const bool RootObjects::registrator = RootObjects::getClassDescriptor() != nullptr;
const bool ObjectHistory::registrator = ObjectHistory::getClassDescriptor() != nullptr;
const bool ObjectHistory::Entry::registrator = ObjectHistory::Entry::getClassDescriptor() != nullptr;
const bool Commit::registrator = Commit::getClassDescriptor() != nullptr;
const bool BaseEnumDescriptor::registrator = BaseEnumDescriptor::getClassDescriptor() != nullptr;
const bool BaseEnumDescriptor::EnumItem::registrator = BaseEnumDescriptor::EnumItem::getClassDescriptor() != nullptr;
const bool JsonFileFormat::decoderVersionRegistrator = JsonFileFormat::gDecoderFormatVersion() != nullptr;
const bool JsonFileFormat::threadVersionRegistrator = (JsonFileFormat::gThreadEncoderFormatVersion(), true);
const bool Settings::registrator = Settings::getClassDescriptor() != nullptr;
const bool PushConnectionsManager::registrator = PushConnectionsManager::getClassDescriptor() != nullptr;
const bool PushConnectionsManager::Connection::registrator =
    PushConnectionsManager::Connection::getClassDescriptor() != nullptr;
const bool PushConnectionsManager::ConnectionDirect::registrator =
    PushConnectionsManager::ConnectionDirect::getClassDescriptor() != nullptr;
const bool PushConnectionsManager::ConnectionSet::registrator =
    PushConnectionsManager::ConnectionSet::getClassDescriptor() != nullptr;
const bool Vorn::Memento::registrator = Vorn::Memento::getClassDescriptor() != nullptr;
const Vorn::MementoData Vorn::Memento::EMPTY_DATA;
const bool ValueCollections::registrator = ValueCollections::registerAll();
const bool ThreadModes::registrator = ThreadModes::getClassDescriptor() != nullptr;
