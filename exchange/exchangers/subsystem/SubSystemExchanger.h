// SubSystemExchanger: the exchanger that links the manager of one subsystem (a stepping thread)
// with the manager of another, in this process or in another process of the node. Links come in
// pairs. The master end (made from a configuration id of three items) asks the peer's manager to
// make the other end, keeps a pointer to the client that end publishes, and drives everything
// after: it queries the peer's points, reserves the buffers both sides use in place and has the
// peer connect its half of each connection. The slave end (made with a Guid in its id) publishes
// a SubSystemExchanger::Client named by that Guid under its manager and only answers.
//
// The client's four reflected methods are the protocol between the two ends ("getDataPoint",
// "validateDataPoint", "getSerializedExtraData", "registerDataPoint"); they run while connections
// are set up, never during a step. What carries the data and how the two sides wait for each
// other is the variants' business (connect, activate, getBufferData and the handshakes).
//
// Every connection of either end lies in its two main groups; the default groups stay empty.
// Threads: the link-up and the registrations run on the thread that sets up the master's
// exchangers; a client method of a peer in this process runs on the caller's thread.
#pragma once

#include "exchange/exchangers/SyncExchanger.h"
#include "framework/objects/Object.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/system/SharedPtr.h"
#include "platform/base/Atomic.h"
#include "platform/base/Guid.h"

class SyncExchangerManager;

class SubSystemExchanger : public Vorn::SyncExchanger {
 public:
  // The face one end publishes for its peer: the points of its manager, served by id and
  // direction, and the registration of the peer's half of a connection.
  class Client : public Object {
   public:
    Client();
    ~Client() override;
    const Descriptor* getDescriptor() const override;

    // The address in this side's memory of the buffer that connectionData names; null when it
    // names none. The base names none, so a plain client refuses every registration.
    virtual void* getExchangedDataPoint(const List<String>& connectionData);
    // The same for a point of byteSize bytes, so that a variant can refuse a buffer too small
    // for it; the base ignores the size.
    virtual void* getExchangedDataPointFor(const List<String>& connectionData, MemSize byteSize);

    // ---- the protocol (reflected) ----
    // 0 with the type and element count of this side's point; -1 when there is none.
    Status getDataPoint(const Vorn::DataPointId& dataPoint, Vorn::InOrOut::ParameterType ioParam,
                        Link<Descriptor>* dataPointType, int* numDataPoint);
    // 0 when the point exists and a copy between two values of its type can be made.
    Status validateDataPoint(const Vorn::DataPointId& dataPoint, Vorn::InOrOut::ParameterType ioParam);
    // Always 0: the point's extra data as JSON text, the text left as it was without any.
    Status getSerializedExtraData(const Vorn::DataPointId& dataPoint, Vorn::InOrOut::ParameterType ioParam,
                                  String* serializedData);
    // 0 when this side has connected its point with the buffer that connectionData names.
    Status registerDataPoint(const Vorn::DataPointId& dataPoint, Vorn::InOrOut::ParameterType ioParam,
                             const List<String>& connectionData);

    // The in-process form of the point's lookup: its query result (extra data shared).
    Vorn::DataPoint::QueryResult getDataPointInProcess(const Vorn::DataPointId& dataPoint, Vorn::InOrOut::Type io);
    void initialize(SyncExchangerManager* manager, SubSystemExchanger* syncExchanger);

    static const Descriptor* getClassDescriptor();
    static const bool registrator;

    SyncExchangerManager* mManager;
    SubSystemExchanger* mSyncExchanger;

   private:
    // The point of this side's manager; no address when it has none (or no manager).
    Vorn::ConnectionPoint lookUp(const Vorn::DataPointId& dataPoint, Vorn::InOrOut::Type io);
  };

  explicit SubSystemExchanger(const Vorn::ExchangerId& id);
  // Deletes the published client (it leaves the tree), drops the peer's.
  ~SubSystemExchanger() override;

  // The peer's point, seen from here: its type and element count at this exchanger's own
  // address (a mark that the point was found; executeCreateConnection puts a buffer in its
  // place). The empty result without a peer client or when the peer does not know the point.
  Vorn::DataPoint::QueryResult getDataPoint(const Vorn::DataPointId& dataInExchanger, Vorn::InOrOut::Type io) override;
  // One range pair, on the master: checks the pair, reserves the buffer, makes this side's
  // connection, then has the peer connect its point to the same buffer. Null (nothing left
  // half made on either side) when a step fails; a reserved buffer stays reserved.
  Vorn::Connection* executeCreateConnection(const Vorn::ConnectionPoint& dataPointInProcess,
                                            const DataPointInfo& dataInExchanger,
                                            const Vorn::DataPoint::QueryResult& dataQueryInExchanger,
                                            Vorn::InOrOut::Type io, const Vorn::Modifiers::Modifier& modifier) override;

  // ---- the variants' operations ----
  virtual Status connect(SyncExchangerManager* manager, const ObjectRef& remoteManager,
                         const Vorn::ExchangerId& localExchangerId) = 0;
  virtual Status activate(SyncExchangerManager* manager, const Guid& clientId) = 0;
  // Reserves on this side a buffer of count values of type: bufferData is it, connectionData
  // the text by which the peer finds it.
  virtual Status getBufferData(const Descriptor* type, int count, Instance& bufferData,
                               List<String>& connectionData) = 0;
  // The peer's extra data of the point, through "getSerializedExtraData"; remoteExtraData left
  // as it was when the point has none.
  virtual Status getRemoteExtraData(Vorn::DataPointId remoteDataPoint, Vorn::InOrOut::Type io,
                                    Vorn::SharedPtr<Vorn::DataPoint::ExtraData>& remoteExtraData);

  // The master's link-up: has the peer's manager make the other end under a new Guid, then
  // finds the client that end published. localExchangerId has at least three items.
  Status connectToRemote(SyncExchangerManager* manager, const ObjectRef& remoteManager,
                         const Vorn::ExchangerId& localExchangerId);
  // 0 when the peer has its point and the connection this side will build for direction io
  // (this side's direction) can be made.
  Status validateRemoteDataPoint(const Vorn::ConnectionPoint& localData, const Vorn::DataPointId& remoteDataId,
                                 const Vorn::ConnectionPoint& fakeRemoteData, Vorn::InOrOut::Type io,
                                 const Vorn::Modifiers::Modifier& modifier);
  // The peer connects its point (in its direction io) with the buffer of connectionData.
  Status registerRemoteDataPoint(Vorn::DataPointId remoteDataPoint, Vorn::InOrOut::Type io,
                                 const List<String>& connectionData);
  // This side's connection between the process point and the exchanger's point, in the main
  // group of io; not handed to the manager.
  Vorn::Connection* addConnection(const Vorn::ConnectionPoint& dataPointInProcess,
                                  const Vorn::ConnectionPoint& dataPointInExchanger, Vorn::InOrOut::Type io,
                                  const Vorn::Modifiers::Modifier& modifier);
  // The object of that name, searched in this process first, then over shared memory, then
  // through every transport: a peer of this node also serves HTTP, whose search comes before
  // the shared-memory one in the common order, and would give a network pointer.
  static ObjectPtr findPeerObject(const Name& name);
  static void setFlag(Atomic& flag) { (void)flag.exchange(1); }
  static void clearFlag(Atomic& flag) { (void)flag.exchange(0); }

  Vorn::InputGroup mMainInputGroup;
  Vorn::OutputGroup mMainOutputGroup;
  ObjectPtr mRemoteClient;
  Client* mClient;

 protected:
  // The slave's activation: client (new, taken over) becomes mClient, a child of manager named
  // by clientId, which publishes it where the master finds it. -1 (the client deleted) when the
  // Guid text is not well formed (it comes from the peer), a client is there already, or the
  // name cannot be had.
  Status publishClient(SyncExchangerManager* manager, const Guid& clientId, Client* client);
  // The published client, deleted through the tree it is registered in.
  void deleteClient();
};

// The method names of the protocol, also the names of the wire.
namespace SubSystemProtocol {
inline constexpr const char* kGetDataPoint = "getDataPoint";
inline constexpr const char* kValidateDataPoint = "validateDataPoint";
inline constexpr const char* kGetSerializedExtraData = "getSerializedExtraData";
inline constexpr const char* kRegisterDataPoint = "registerDataPoint";
// A number of a peer's connection data: 1 to 9 decimal digits, no sign, no blank. value is left
// alone when the text is not one.
bool readDecimal(const String& text, Integer& value);
}  // namespace SubSystemProtocol
