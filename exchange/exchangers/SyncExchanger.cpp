/*
 * Supplies the default behaviour of an exchanger: the step and handshake calls do nothing,
 * getDataPoint finds no point, and executeCreateConnection passes the work to a connection group.
 * Derived classes override what they need.
 */
#include "exchange/exchangers/SyncExchanger.h"

#include "exchange/SyncExchangerTranslator.h"
#include "exchange/connections/Connection.h"

namespace Vorn {

SyncExchanger::SyncExchanger(const ExchangerId& id) : mDefaultInputGroup(this), mDefaultOutputGroup(this), id(id) {}

SyncExchanger::~SyncExchanger() {
  // The translator stays in the tree; it must not point at an exchanger that is gone.
  if (SyncExchangerTranslator* const face = translator.get(); face != nullptr && face->exchanger == this) {
    // Reached only while the translator still refers to this exchanger; one that has since been
    // given another keeps it.
    face->exchanger = nullptr;
  }
  translator.detach();
}

void SyncExchanger::readyToSend(ConnectionGroup*) {}
void SyncExchanger::waitUntilSendDone(ConnectionGroup*) {}
void SyncExchanger::readyToReceive(ConnectionGroup*) {}
void SyncExchanger::waitUntilReceiveDone(ConnectionGroup*) {}
void SyncExchanger::start() {}
void SyncExchanger::waitUntilNextStep() {}
void SyncExchanger::beginNextStep() {}

DataPoint::QueryResult SyncExchanger::getDataPoint(const DataPointId&, InOrOut::Type) {
  return DataPoint::QueryResult();
}

Connection* SyncExchanger::executeCreateConnection(const ConnectionPoint& dataPointInProcess,
                                                   const DataPointInfo& dataInExchanger,
                                                   const DataPoint::QueryResult& dataQueryInExchanger,
                                                   InOrOut::Type direction, const Modifiers::Modifier& modifier) {
  // The argument is const, so the group is filled in on a copy. A group named by the exchanger's
  // point takes precedence; the default group of the direction is used only when there is none.
  DataPoint::QueryResult query(dataQueryInExchanger);
  if (query.group == nullptr) {
    query.group = direction == InOrOut::INPUT ? static_cast<ConnectionGroup*>(&mDefaultInputGroup)
                                              : static_cast<ConnectionGroup*>(&mDefaultOutputGroup);
  }
  const ConnectionPoint exchangerEnd(dataInExchanger, query);
  return query.group->addConnection(dataPointInProcess, exchangerEnd, modifier, direction);
}

Status SyncExchanger::initialize(SyncExchangerManager*, const SyncExchangerConfig*) { return STATUS_SUCCESS; }

}  // namespace Vorn
