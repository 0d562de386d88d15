// The loopback exchanger "self" and its registration.
#include "exchange/exchangers/LoopbackExchanger.h"

#include "exchange/SyncExchangerManager.h"
#include "exchange/connections/ConnectionFactory.h"
#include "exchange/exchangers/SyncExchangerFactory.h"
#include "exchange/modifiers/Modifiers.h"

namespace Vorn {

// Until initialize supplies the manager, getDataPoint finds nothing and executeConnection returns
// null.
LoopbackExchanger::LoopbackExchanger(const ExchangerId& id) : SyncExchanger(id), mManager(nullptr) {}

// The pages go with mExchangedData; the manager has deleted the connections that used them.
LoopbackExchanger::~LoopbackExchanger() = default;

void LoopbackExchanger::readyToSend(ConnectionGroup*) {}
void LoopbackExchanger::waitUntilSendDone(ConnectionGroup*) {}
void LoopbackExchanger::readyToReceive(ConnectionGroup*) {}
void LoopbackExchanger::waitUntilReceiveDone(ConnectionGroup*) {}

// The configuration is ignored, so a null one is fine.
Status LoopbackExchanger::initialize(SyncExchangerManager* manager, const SyncExchangerConfig*) {
  mManager = manager;
  return STATUS_SUCCESS;
}

DataPoint::QueryResult LoopbackExchanger::getDataPoint(const DataPointId& dataInExchanger, InOrOut::Type io) {
  if (mManager == nullptr) return DataPoint::QueryResult();
  return mManager->getQueryResultInProcess(DataPointInfo(dataInExchanger), io);
}

// Decides which point is the source. For OUTPUT the process point feeds the exchanger's point, for
// INPUT the exchanger's point feeds the process point. The caller's modifier goes with the source
// in both cases, so it is applied once, on the way into the buffer.
Connection* LoopbackExchanger::executeCreateConnection(const ConnectionPoint& dataPointInProcess,
                                                       const DataPointInfo& dataInExchanger,
                                                       const DataPoint::QueryResult& dataQueryInExchanger,
                                                       InOrOut::Type io, const Modifiers::Modifier& modifier) {
  const ConnectionPoint dataPointInExchanger(dataInExchanger, dataQueryInExchanger);
  const Modifiers::Copy copyModifier;
  if (io == InOrOut::OUTPUT) {
    return executeConnection(dataPointInProcess, modifier, dataPointInExchanger, copyModifier, InOrOut::OUTPUT);
  }
  return executeConnection(dataPointInExchanger, modifier, dataPointInProcess, copyModifier, InOrOut::INPUT);
}

Connection* LoopbackExchanger::executeConnection(const ConnectionPoint& from, const Modifiers::Modifier& fromModifier,
                                                 const ConnectionPoint& to, const Modifiers::Modifier& toModifier,
                                                 InOrOut::Type io) {
  if (!from.hasData() || !to.hasData() || mManager == nullptr) return nullptr;
  ConnectionFactory* const factory = ConnectionFactory::getFactory();
  const Descriptor* const fromType = from.instance.descriptor;
  const Descriptor* const toType = to.instance.descriptor;
  // Both halves are checked before a buffer is reserved.
  if (factory->getCreator(fromType, toType, fromModifier.getDescriptor()) == nullptr ||
      factory->getCreator(toType, toType, toModifier.getDescriptor()) == nullptr) {
    return nullptr;
  }
  // The destination's type, as many elements as the source has.
  void* const buffer = mExchangedData.addData(toType, from.numDataPoint);
  if (buffer == nullptr) return nullptr;
  // Both halves share this one buffer end. It is built from the destination, so the first half
  // converts to the destination's type and the second copies between equal types, matching the two
  // creators checked above.
  const ConnectionPoint bufferData(to, buffer);
  // The groups follow the half and not io: the source half is an output and the destination half
  // an input in both cases. io only decides which half is returned.
  Connection* const fromConnection = mDefaultOutputGroup.addConnection(from, bufferData, fromModifier, InOrOut::OUTPUT);
  Connection* const toConnection = mDefaultInputGroup.addConnection(to, bufferData, toModifier, InOrOut::INPUT);
  // One half may exist without the other; deleting the null one does nothing. The buffer space
  // stays reserved in mExchangedData.
  if (fromConnection == nullptr || toConnection == nullptr) {
    delete fromConnection;
    delete toConnection;
    return nullptr;
  }
  // The half that is not returned goes to the manager first, so a failure can still cancel the
  // whole loop. After a failed addConnection only the half kept here may be deleted, because a
  // second delete of the other would free it twice.
  if (io == InOrOut::OUTPUT) {
    if (mManager->addConnection(to, toConnection, InOrOut::INPUT) != STATUS_SUCCESS) {
      delete fromConnection;  // the manager has deleted the other half
      return nullptr;
    }
    return fromConnection;
  }
  if (mManager->addConnection(from, fromConnection, InOrOut::OUTPUT) != STATUS_SUCCESS) {
    delete toConnection;
    return nullptr;
  }
  return toConnection;
}

}  // namespace Vorn

// Initialising this variable is what runs the registration, so the key "self" is known only in a
// program that links this object file.
int LoopbackExchanger_Registration =
    registerSyncExchangerFactory<SyncExchangerFactory<Vorn::LoopbackExchanger>>("self");
