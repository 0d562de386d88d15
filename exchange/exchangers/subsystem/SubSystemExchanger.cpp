// The subsystem exchanger's data point query, connection making and link-up, and its client.
#include "exchange/exchangers/subsystem/SubSystemExchanger.h"

#include "exchange/SyncExchangerManager.h"
#include "exchange/connections/ConnectionFactory.h"
#include "exchange/modifiers/Modifiers.h"
#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Objects.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/InstanceText.h"
#include "framework/reflection/TypedMethod.h"
#include "framework/serialization/JsonDecoder.h"
#include "framework/serialization/Loaders.h"
#include "platform/base/Log.h"
#include "platform/base/Stream.h"

namespace {

// The two ends see a data point from opposite sides: what this process takes in as INPUT, the peer
// gives as OUTPUT. Requests to the remote client therefore mostly carry the turned direction.
Vorn::InOrOut::Type opposite(Vorn::InOrOut::Type io) {
  return io == Vorn::InOrOut::INPUT ? Vorn::InOrOut::OUTPUT : Vorn::InOrOut::INPUT;
}

// A direction from the wire: only 0 and 1 name one.
bool readDirection(Vorn::InOrOut::ParameterType ioParam, Vorn::InOrOut::Type& io) {
  // The value arrives from another process as a plain number, so it is checked before the cast; io
  // is left unset on false, and callers must return without reading it.
  if (ioParam != Vorn::InOrOut::INPUT && ioParam != Vorn::InOrOut::OUTPUT) return false;
  io = static_cast<Vorn::InOrOut::Type>(ioParam);
  return true;
}

}  // namespace

// ---- SubSystemExchanger ----

SubSystemExchanger::SubSystemExchanger(const Vorn::ExchangerId& id)
    : SyncExchanger(id), mMainInputGroup(this), mMainOutputGroup(this), mClient(nullptr) {}

// The published client goes first, because it holds a pointer to this exchanger and peers can
// reach it by name. A derived class may already have called deleteClient; the second call then
// finds mClient null and does nothing.
SubSystemExchanger::~SubSystemExchanger() {
  deleteClient();
  mRemoteClient = ObjectPtr();
}

// Clears mClient before deleting, so the member never points at an object that is going away, and
// repeated calls are harmless.
void SubSystemExchanger::deleteClient() {
  Client* const client = mClient;
  mClient = nullptr;
  if (client == nullptr) return;
  // A client that has a root was entered in an object tree and must be removed through it; one
  // whose naming failed before that has no root and is deleted directly.
  if (Objects* const root = client->getRoot()) {
    root->deleteObject(client);
  } else {
    delete client;
  }
}

// Owns client from the call on: every failure path deletes it, so the caller must not touch it
// after STATUS_FAILURE. An exchanger holds at most one client, and a second one is refused without
// disturbing the first.
Status SubSystemExchanger::publishClient(SyncExchangerManager* manager, const Guid& clientId, Client* client) {
  if (manager == nullptr || !clientId.isWellFormed() || mClient != nullptr) {
    delete client;
    return STATUS_FAILURE;
  }
  // The pointers are set before setName, since from the moment the name exists a peer can call the
  // client, and its methods need the manager and the exchanger.
  client->initialize(manager, this);
  client->parent = manager;
  // Stored before the naming so that deleteClient can undo a failed publication.
  mClient = client;
  if (client->setName(Name(clientId.toString())) != STATUS_SUCCESS || client->getRoot() == nullptr) {
    Log::error("SubSystemExchanger : the client %0 cannot be published", clientId.toString());
    deleteClient();
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

// Asks the peer's client for the type and count of the point, then for its extra data. An empty
// result stands for every failure: no link-up yet, a refused call, a type that does not resolve
// here, or a count below 1.
Vorn::DataPoint::QueryResult SubSystemExchanger::getDataPoint(const Vorn::DataPointId& dataInExchanger,
                                                              Vorn::InOrOut::Type io) {
  const Vorn::InOrOut::Type remoteIo = opposite(io);
  if (!mRemoteClient) return Vorn::DataPoint::QueryResult();
  Link<Descriptor> linkType;
  int remoteNumDataPoint = 1;
  const ObjectRef client = *mRemoteClient;
  // The last two arguments are filled in by Client::getDataPoint on the other side; the direction
  // travels as ParameterType, which readDirection checks there.
  if (client.call(String(SubSystemProtocol::kGetDataPoint), dataInExchanger,
                  static_cast<Vorn::InOrOut::ParameterType>(remoteIo), &linkType, &remoteNumDataPoint) != STATUS_SUCCESS) {
    return Vorn::DataPoint::QueryResult();
  }
  const Descriptor* const type = linkType.get();
  if (type == nullptr || remoteNumDataPoint < 1) return Vorn::DataPoint::QueryResult();
  Vorn::SharedPtr<Vorn::DataPoint::ExtraData> remoteExtraData;
  if (getRemoteExtraData(dataInExchanger, io, remoteExtraData) != STATUS_SUCCESS) return Vorn::DataPoint::QueryResult();
  // This exchanger's own address marks the point as found; nothing reads or writes it there.
  return Vorn::DataPoint::QueryResult(Instance(this, type), nullptr, remoteExtraData, remoteNumDataPoint);
}

Status SubSystemExchanger::getRemoteExtraData(Vorn::DataPointId remoteDataPoint, Vorn::InOrOut::Type io,
                                              Vorn::SharedPtr<Vorn::DataPoint::ExtraData>& remoteExtraData) {
  if (!mRemoteClient) return STATUS_FAILURE;
  String extraDataStr;
  const ObjectRef client = *mRemoteClient;
  if (client.call(String(SubSystemProtocol::kGetSerializedExtraData), remoteDataPoint,
                  static_cast<Vorn::InOrOut::ParameterType>(io), &extraDataStr) != STATUS_SUCCESS) {
    return STATUS_FAILURE;
  }
  // An empty text means that the point has no extra data, which is a success: remoteExtraData
  // keeps what the caller put in, a null pointer in the case of getDataPoint.
  if (extraDataStr.isEmpty()) return STATUS_SUCCESS;
  StringStream stream(&extraDataStr, 1024);
  const Vorn::DataPoint::ExtraData* const loaded =
      InstanceLoader<Vorn::DataPoint::ExtraData>::loadFromStream<JsonDecoder>(&stream);
  remoteExtraData = Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(const_cast<Vorn::DataPoint::ExtraData*>(loaded));
  return STATUS_SUCCESS;
}

// Builds both halves of one connection around a shared buffer. The order is validate, reserve the
// buffer, make the local half, register the remote half; a failure at any step returns null. For
// an INPUT here the peer copies its point into the buffer as OUTPUT, and this side copies the
// buffer into its own point.
Vorn::Connection* SubSystemExchanger::executeCreateConnection(const Vorn::ConnectionPoint& dataPointInProcess,
                                                              const DataPointInfo& dataInExchanger,
                                                              const Vorn::DataPoint::QueryResult& dataQueryInExchanger,
                                                              Vorn::InOrOut::Type io,
                                                              const Vorn::Modifiers::Modifier& modifier) {
  if (!mRemoteClient) return nullptr;
  const Vorn::InOrOut::Type remoteIo = opposite(io);
  const Descriptor* const remoteType = dataQueryInExchanger.instance.descriptor;
  const Integer remoteNumDataPoint = dataQueryInExchanger.numDataPoint;
  const Vorn::SharedPtr<Vorn::DataPoint::ExtraData> remoteExtraData = dataQueryInExchanger.instanceExtraData;
  // Stands in for the peer's point during validation: it carries the right type, count and extra
  // data, but its address is only the marker set by getDataPoint and must not be read or written.
  const Vorn::ConnectionPoint fakeRemoteData(dataInExchanger, dataQueryInExchanger);
  if (validateRemoteDataPoint(dataPointInProcess, dataInExchanger.mId, fakeRemoteData, io, modifier) != STATUS_SUCCESS) {
    return nullptr;
  }
  Instance bufferData;
  List<String> connectionData;
  // Gives the buffer's address in this process and, in connectionData, the text by which the peer
  // finds the same place, such as a page Guid and an offset for shared memory.
  if (getBufferData(remoteType, remoteNumDataPoint, bufferData, connectionData) != STATUS_SUCCESS) return nullptr;
  const Vorn::ConnectionPoint bufferPoint(fakeRemoteData, bufferData.instance);
  // This side's half first: a half that cannot be made leaves the peer untouched.
  Vorn::Connection* const connection = addConnection(dataPointInProcess, bufferPoint, io, modifier);
  if (connection == nullptr) return nullptr;
  // The peer refused its half, so the local one is deleted; otherwise it would go on exchanging
  // with a buffer that nobody serves at the other end.
  if (registerRemoteDataPoint(dataInExchanger.mId, remoteIo, connectionData) != STATUS_SUCCESS) {
    delete connection;
    return nullptr;
  }
  return connection;
}

// Two checks before anything is reserved: the peer confirms that it has the point and can copy its
// type, then the local factory must know a connection between the two types with this modifier.
Status SubSystemExchanger::validateRemoteDataPoint(const Vorn::ConnectionPoint& localData,
                                                   const Vorn::DataPointId& remoteDataId,
                                                   const Vorn::ConnectionPoint& fakeRemoteData, Vorn::InOrOut::Type io,
                                                   const Vorn::Modifiers::Modifier& modifier) {
  if (!mRemoteClient) return STATUS_FAILURE;
  const ObjectRef client = *mRemoteClient;
  if (client.call(String(SubSystemProtocol::kValidateDataPoint), remoteDataId,
                  static_cast<Vorn::InOrOut::ParameterType>(opposite(io))) != STATUS_SUCCESS) {
    return STATUS_FAILURE;
  }
  // The connection that will be built: the buffer into the process for an input, the process
  // into the buffer for an output.
  const Descriptor* const localType = localData.instance.descriptor;
  const Descriptor* const remoteType = fakeRemoteData.instance.descriptor;
  // The direction matters because a creator is looked up for an ordered pair. With a remote type A
  // and a local type B, an INPUT needs A to B, an OUTPUT needs B to A.
  const Descriptor* const from = io == Vorn::InOrOut::INPUT ? remoteType : localType;
  const Descriptor* const to = io == Vorn::InOrOut::INPUT ? localType : remoteType;
  if (from == nullptr || to == nullptr) return STATUS_FAILURE;
  return Vorn::ConnectionFactory::getFactory()->getCreator(from, to, modifier.getDescriptor()) != nullptr
             ? STATUS_SUCCESS
             : STATUS_FAILURE;
}

// The direction given here is already the peer's own, so it is passed on unturned. The peer's
// client answers by building its half in registerDataPoint.
Status SubSystemExchanger::registerRemoteDataPoint(Vorn::DataPointId remoteDataPoint, Vorn::InOrOut::Type io,
                                                   const List<String>& connectionData) {
  if (!mRemoteClient) return STATUS_FAILURE;
  const ObjectRef client = *mRemoteClient;
  return client.call(String(SubSystemProtocol::kRegisterDataPoint), remoteDataPoint,
                     static_cast<Vorn::InOrOut::ParameterType>(io), connectionData) == STATUS_SUCCESS
             ? STATUS_SUCCESS
             : STATUS_FAILURE;
}

// Used for both halves: by executeCreateConnection on the connecting side and by the client's
// registerDataPoint on the other. The point in the process is the destination for INPUT and the
// source for OUTPUT, and each direction has its own group.
Vorn::Connection* SubSystemExchanger::addConnection(const Vorn::ConnectionPoint& dataPointInProcess,
                                                    const Vorn::ConnectionPoint& dataPointInExchanger,
                                                    Vorn::InOrOut::Type io, const Vorn::Modifiers::Modifier& modifier) {
  if (io == Vorn::InOrOut::INPUT) return mMainInputGroup.addConnectionFromTo(dataPointInExchanger, dataPointInProcess, modifier);
  return mMainOutputGroup.addConnectionFromTo(dataPointInProcess, dataPointInExchanger, modifier);
}

// Asks the remote manager to make the matching exchanger, then finds the client which that
// exchanger publishes. mRemoteClient is set only at the end, so after a failure the other methods
// still see an unlinked exchanger.
Status SubSystemExchanger::connectToRemote(SyncExchangerManager* manager, const ObjectRef& remoteManager,
                                           const Vorn::ExchangerId& localExchangerId) {
  // The first three parts of the id are read below, so a shorter id is refused.
  if (manager == nullptr || localExchangerId.getCount() < 3) return STATUS_FAILURE;
  // A new Guid for each link-up keeps the client's name unique under the remote manager, where
  // several exchangers may publish one.
  const Guid remoteClientId = Guid::getNew();
  List<String> remoteExchangerId;
  remoteExchangerId.pushBackItem(localExchangerId[0]);
  remoteExchangerId.pushBackItem(localExchangerId[1]);
  remoteExchangerId.pushBackItem(localExchangerId[2]);
  remoteExchangerId.pushBackItem(remoteClientId.toString());
  // The request has five parts: three copied from the local id, the client Guid, and this
  // manager's thread mode as text.
  remoteExchangerId.pushBackItem(String::format("%0", manager->mThreadMode.mMode));
  if (remoteManager.call(String("requestSyncExchanger"), remoteExchangerId) != STATUS_SUCCESS) return STATUS_FAILURE;
  // Must match the name made by publishClient, which puts the Guid text under the manager as
  // parent. The lookup can only succeed after requestSyncExchanger has returned, since that call
  // creates the client.
  const String clientName = String::format("%0/%1", remoteManager.getName().getFullName(), remoteClientId.toString());
  const ObjectPtr remoteClient = findPeerObject(Name(clientName));
  if (!remoteClient) return STATUS_FAILURE;
  mRemoteClient = remoteClient;
  return STATUS_SUCCESS;
}

// Tries the protocols one after the other and takes the first hit, so ALL is used only when
// neither LOCAL nor MEMORY finds the name. A null pointer means that none did.
ObjectPtr SubSystemExchanger::findPeerObject(const Name& name) {
  for (ObjectPtrsManager::Protocol::Type protocols :
       {ObjectPtrsManager::Protocol::LOCAL, ObjectPtrsManager::Protocol::MEMORY, ObjectPtrsManager::Protocol::ALL}) {
    ObjectPtr found = ObjectPtrsManager::getPointer(name, protocols);
    if (found) return found;
  }
  return ObjectPtr();
}

// ---- SubSystemExchanger::Client ----

SubSystemExchanger::Client::Client() : mManager(nullptr), mSyncExchanger(nullptr) {}

SubSystemExchanger::Client::~Client() = default;

const Descriptor* SubSystemExchanger::Client::getDescriptor() const { return getClassDescriptor(); }

// The base client has no buffers, so registerDataPoint fails unless a derived client overrides
// this lookup or the sized one.
void* SubSystemExchanger::Client::getExchangedDataPoint(const List<String>&) { return nullptr; }

// The size is ignored here; a client whose buffers have bounds overrides this one to check that
// the whole item fits.
void* SubSystemExchanger::Client::getExchangedDataPointFor(const List<String>& connectionData, MemSize) {
  return getExchangedDataPoint(connectionData);
}

void SubSystemExchanger::Client::initialize(SyncExchangerManager* manager, SubSystemExchanger* syncExchanger) {
  mManager = manager;
  mSyncExchanger = syncExchanger;
}

// Before initialize there is no manager, and the result is an empty point, the same as for an id
// that is not found; hasData tells callers apart from a real point.
Vorn::ConnectionPoint SubSystemExchanger::Client::lookUp(const Vorn::DataPointId& dataPoint, Vorn::InOrOut::Type io) {
  if (mManager == nullptr) return Vorn::ConnectionPoint();
  return mManager->getConnectionPointInProcess(DataPointInfo(dataPoint), io);
}

Status SubSystemExchanger::Client::getDataPoint(const Vorn::DataPointId& dataPoint, Vorn::InOrOut::ParameterType ioParam,
                                                Link<Descriptor>* dataPointType, int* numDataPoint) {
  Vorn::InOrOut::Type io;
  if (dataPointType == nullptr || numDataPoint == nullptr || !readDirection(ioParam, io)) return STATUS_FAILURE;
  const Vorn::ConnectionPoint point = lookUp(dataPoint, io);
  // Both outputs are written only past this check, so a failed call leaves the caller's values
  // alone.
  if (!point.hasData()) return STATUS_FAILURE;
  *dataPointType = Link<Descriptor>(point.instance.descriptor);
  *numDataPoint = point.numDataPoint;
  return STATUS_SUCCESS;
}

// The question is whether the type can be copied to itself, because registerDataPoint links the
// point and a buffer of the same type with a plain Copy. Conversions and other modifiers are
// applied on the connecting side only.
Status SubSystemExchanger::Client::validateDataPoint(const Vorn::DataPointId& dataPoint,
                                                     Vorn::InOrOut::ParameterType ioParam) {
  Vorn::InOrOut::Type io;
  if (!readDirection(ioParam, io)) return STATUS_FAILURE;
  const Vorn::ConnectionPoint point = lookUp(dataPoint, io);
  if (!point.hasData()) return STATUS_FAILURE;
  const Descriptor* const type = point.instance.descriptor;
  return Vorn::ConnectionFactory::getFactory()->getCreator(type, type, Vorn::Modifiers::Copy::getClassDescriptor()) !=
                 nullptr
             ? STATUS_SUCCESS
             : STATUS_FAILURE;
}

Status SubSystemExchanger::Client::getSerializedExtraData(const Vorn::DataPointId& dataPoint,
                                                          Vorn::InOrOut::ParameterType ioParam, String* serializedData) {
  Vorn::InOrOut::Type io;
  if (serializedData == nullptr || !readDirection(ioParam, io)) return STATUS_SUCCESS;
  const Vorn::ConnectionPoint point = lookUp(dataPoint, io);
  const Vorn::DataPoint::ExtraData* const extra = point.instanceExtraData.get();
  // Without extra data the string is not touched, and getRemoteExtraData reads an empty string as
  // none.
  if (extra != nullptr) instanceToString(Instance(const_cast<Vorn::DataPoint::ExtraData*>(extra), extra->getDescriptor()), *serializedData);
  return STATUS_SUCCESS;
}

// The peer's half of executeCreateConnection: finds the local point again, turns connectionData
// into an address in this process, and links the two with a Copy.
Status SubSystemExchanger::Client::registerDataPoint(const Vorn::DataPointId& dataPoint,
                                                     Vorn::InOrOut::ParameterType ioParam,
                                                     const List<String>& connectionData) {
  Vorn::InOrOut::Type io;
  if (!readDirection(ioParam, io) || mManager == nullptr || mSyncExchanger == nullptr) return STATUS_FAILURE;
  const Vorn::ConnectionPoint pointInProcess = lookUp(dataPoint, io);
  if (!pointInProcess.hasData() || pointInProcess.instance.descriptor == nullptr) return STATUS_FAILURE;
  // The size comes from this process's own point, not from the message. Three values of 8 bytes
  // make 24, so a shared-memory offset of 4080 would end at 4104, past the 4096-byte page, and the
  // lookup returns null.
  const MemSize byteSize =
      pointInProcess.instance.descriptor->getTypeSize() * static_cast<MemSize>(pointInProcess.numDataPoint);
  void* const dataInExchanger = getExchangedDataPointFor(connectionData, byteSize);
  if (dataInExchanger == nullptr) return STATUS_FAILURE;
  // The buffer takes over the point's type and count, and only the address differs.
  const Vorn::ConnectionPoint pointInExchanger(pointInProcess, dataInExchanger);
  const Vorn::Modifiers::Copy copy;
  Vorn::Connection* const connection = mSyncExchanger->addConnection(pointInProcess, pointInExchanger, io, copy);
  if (connection == nullptr) return STATUS_FAILURE;
  return mManager->addConnection(pointInProcess, connection, io) == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_FAILURE;
}

Vorn::DataPoint::QueryResult SubSystemExchanger::Client::getDataPointInProcess(const Vorn::DataPointId& dataPoint,
                                                                               Vorn::InOrOut::Type io) {
  const Vorn::ConnectionPoint point = lookUp(dataPoint, io);
  return Vorn::DataPoint::QueryResult(point.instance, point.group, point.instanceExtraData, point.numDataPoint);
}

// The names come from the same SubSystemProtocol constants that the exchanger passes to call, so a
// method and its callers must change together, including argument order and types, in both
// processes.
const Descriptor* SubSystemExchanger::Client::getClassDescriptor() {
  return ClassDescriptor<Client>::get("SubSystemExchanger::Client", &Object::getClassDescriptor, [](Descriptor& d) {
    MethodBuilder builder;
    builder.create(&Client::getDataPoint);
    d.addMethod(SubSystemProtocol::kGetDataPoint, builder);
    builder.create(&Client::validateDataPoint);
    d.addMethod(SubSystemProtocol::kValidateDataPoint, builder);
    builder.create(&Client::getSerializedExtraData);
    d.addMethod(SubSystemProtocol::kGetSerializedExtraData, builder);
    builder.create(&Client::registerDataPoint);
    d.addMethod(SubSystemProtocol::kRegisterDataPoint, builder);
  });
}

// Registered during static initialisation: peers call the methods by name.
const bool SubSystemExchanger::Client::registrator = SubSystemExchanger::Client::getClassDescriptor() != nullptr;

// Accepts digits only, so an empty text, a sign or a space is refused and the result is never
// negative. Nine digits give at most 999999999, which fits a signed 32-bit integer, so the sum
// cannot overflow. The output is written only on success.
bool SubSystemProtocol::readDecimal(const String& text, Integer& value) {
  if (text.getCount() < 1 || text.getCount() > 9) return false;
  Integer parsed = 0;
  for (Integer i = 0; i < text.getCount(); ++i) {
    const char c = text.get()[i];
    if (c < '0' || c > '9') return false;
    // For "4080" the value grows as 4, 40, 408, 4080; leading zeros change nothing, so "0016"
    // gives 16.
    parsed = parsed * 10 + (c - '0');
  }
  value = parsed;
  return true;
}
