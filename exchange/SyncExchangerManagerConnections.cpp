// The manager's connection registrations: a process point joined to an exchanger point, range
// by range, and undone again; the lookups of process points in the model and in the driver
// interfaces.
#include "exchange/SyncExchangerManager.h"

#include "exchange/datapoints/DataPointResolver.h"
#include "exchange/modifiers/ModifiersFactory.h"
#include "framework/serialization/JsonDecoder.h"
#include "framework/serialization/Loaders.h"
#include "platform/base/Log.h"
#include "platform/base/Stream.h"

namespace {

const char* const kPointNotFound = "SyncExchangerManager : Could not find datapoint %0 (%1) in %2";

const char* directionWord(Vorn::InOrOut::Type io) { return io == Vorn::InOrOut::INPUT ? "INPUT" : "OUTPUT"; }

Vorn::InOrOut::Type opposite(Vorn::InOrOut::Type io) {
  return io == Vorn::InOrOut::INPUT ? Vorn::InOrOut::OUTPUT : Vorn::InOrOut::INPUT;
}

String registrationKey(const Vorn::DataPointId& dataInProcess, const Vorn::ExchangerId& exchangerId,
                       const Vorn::DataPointId& dataInExchanger) {
  String key(dataInProcess);
  key.append(';');
  key.append(SyncExchangerManager::getUniqueID(exchangerId));
  key.append(';');
  key.append(dataInExchanger);
  return key;
}

// The driver point's own id: what follows the first "}" at or after the first "{", less the
// separator right after the brace. False when the id has no such brace, or when the brace is
// one of its last two characters (no name follows).
bool driverPointName(const String& id, String& name) {
  const Integer begin = id.indexOf('{');
  if (begin < 0) return false;
  const Integer end = id.indexOf('}', begin);
  if (end < 0 || end + 2 >= id.getCount()) return false;
  name = id.getSubString(end + 2, id.getCount() - end - 2);
  return true;
}

}  // namespace

String SyncExchangerManager::getUniqueID(const ExchangerId& id) {
  String unique;
  for (Integer i = 0; i < id.getCount(); ++i) {
    if (i != 0) unique.append(';');
    unique.append(id[i]);
  }
  return unique;
}

Vorn::DataPoint::QueryResult SyncExchangerManager::getQueryResultInProcess(const DataPointInfo& info,
                                                                           Vorn::InOrOut::Type direction) {
  if (!mGetDataPointFcn) return Vorn::DataPoint::QueryResult();
  return mGetDataPointFcn(info.mBaseId, direction);
}

Vorn::ConnectionPoint SyncExchangerManager::getDataPointInstance(const DataPointInfo& info,
                                                                Vorn::InOrOut::Type direction) {
  if (info.mPoviderType == DataPointInfo::DataPointProviders::DRIVER_INTERFACE) {
    return getConnectionPointInDriverInterface(info, direction);
  }
  return getConnectionPointInProcess(info, direction);
}

Vorn::ConnectionPoint SyncExchangerManager::getConnectionPointInDriverInterface(const DataPointInfo& dataPointInfo,
                                                                                Vorn::InOrOut::Type io) {
  const String& id = dataPointInfo.mBaseId;
  const Integer begin = id.indexOf('{');
  if (begin < 0) return Vorn::ConnectionPoint();
  const Integer end = id.indexOf('}', begin);
  if (end < 0) return Vorn::ConnectionPoint();
  const ExchangerId exchangerId = getExchangerID(id.getSubString(begin + 1, end - begin - 1));
  String name;
  // Nothing after the brace and its separator: no point is named, and nothing past the text is
  // read.
  if (!driverPointName(id, name)) return Vorn::ConnectionPoint();
  return mDriverInterfaceManager.getConnectionPointInDriverInterface(DataPointInfo(name), exchangerId, io, true);
}

Vorn::ConnectionPoint SyncExchangerManager::getConnectionPointInProcess(const DataPointInfo& dataPointInfo,
                                                                        Vorn::InOrOut::Type io) {
  if (!mGetDataPointFcn) return Vorn::ConnectionPoint();
  const Vorn::DataPoint::QueryResult query = mGetDataPointFcn(dataPointInfo.mBaseId, io);
  if (!query.hasData()) return Vorn::ConnectionPoint();
  return Vorn::ConnectionPoint(dataPointInfo, query);
}

Status SyncExchangerManager::registerConnection(const Vorn::DataPointId& dataInProcess, const ExchangerId& exchangerId,
                                                const Vorn::DataPointId& dataInExchanger,
                                                Vorn::InOrOut::Type direction) {
  const Vorn::Modifiers::None none;
  return registerConnection(dataInProcess, exchangerId, dataInExchanger, direction, none);
}

Status SyncExchangerManager::remoteRegisterConnection(const Vorn::DataPointId& dataInProcess,
                                                      const ExchangerId& exchangerId,
                                                      const Vorn::DataPointId& dataInExchanger,
                                                      Vorn::InOrOut::ParameterType direction) {
  // Tools send the number: anything else than the two directions would read as OUTPUT.
  if (direction != Vorn::InOrOut::INPUT && direction != Vorn::InOrOut::OUTPUT) {
    Log::error("SyncExchangerManager : register connection impossible, unknown direction %0", direction);
    return STATUS_FAILURE;
  }
  return registerConnection(dataInProcess, exchangerId, dataInExchanger, static_cast<Vorn::InOrOut::Type>(direction));
}

Status SyncExchangerManager::remoteRegisterConnectionWithModifier(const Vorn::DataPointId& dataInProcess,
                                                                  const ExchangerId& exchangerId,
                                                                  const Vorn::DataPointId& dataInExchanger,
                                                                  Vorn::InOrOut::ParameterType direction,
                                                                  const String& modifier) {
  if (modifier.getCount() == 0) return remoteRegisterConnection(dataInProcess, exchangerId, dataInExchanger, direction);
  if (direction != Vorn::InOrOut::INPUT && direction != Vorn::InOrOut::OUTPUT) {
    Log::error("SyncExchangerManager : register connection impossible, unknown direction %0", direction);
    return STATUS_FAILURE;
  }
  StringStream stream(&modifier, 1024);
  const Vorn::Modifiers::Modifier* const loaded =
      InstanceLoader<Vorn::Modifiers::Modifier>::loadFromStream<JsonDecoder>(&stream);
  if (loaded == nullptr) return STATUS_FAILURE;
  // Shared: the connections keep what they need of it; the last reference deletes it.
  const Vorn::SharedPtr<Vorn::Modifiers::Modifier> held(const_cast<Vorn::Modifiers::Modifier*>(loaded));
  return registerConnection(dataInProcess, exchangerId, dataInExchanger, static_cast<Vorn::InOrOut::Type>(direction),
                            *held);
}

Status SyncExchangerManager::registerConnection(const Vorn::DataPointId& dataInProcess, const ExchangerId& exchangerId,
                                                const Vorn::DataPointId& dataInExchanger,
                                                Vorn::InOrOut::Type direction,
                                                const Vorn::Modifiers::Modifier& modifier) {
  const String key = registrationKey(dataInProcess, exchangerId, dataInExchanger);
  if (mConnectionMap.findItem(key) != mConnectionMap.getEnd()) return STATUS_SUCCESS;

  const String uniqueId = getUniqueID(exchangerId);
  Vorn::SyncExchanger* const exchanger = getSyncExchanger(exchangerId);
  if (exchanger == nullptr) {
    Log::error("SyncExchanger : register connection impossible, SyncExchanger not found: %0", uniqueId);
    return STATUS_FAILURE;
  }

  const UsedModifier usedModifier(modifier);
  const DataPointInfo processInfo(dataInProcess);
  const DataPointInfo exchangerInfo(dataInExchanger);

  Vorn::DataPoint::QueryResult processQuery;
  if (processInfo.mPoviderType == DataPointInfo::DataPointProviders::DRIVER_INTERFACE) {
    // The point lives in the interface of the registration's own exchanger.
    String name;
    if (driverPointName(dataInProcess, name)) {
      processQuery = mDriverInterfaceManager.getConnectionPointInDriverInterface(DataPointInfo(name), exchangerId,
                                                                                 direction, true);
    }
  } else {
    processQuery = getQueryResultInProcess(processInfo, direction);
  }
  if (!processQuery.hasData()) {
    Log::error(kPointNotFound, dataInProcess, directionWord(direction), processInfo.mBaseId);
  }

  const Vorn::DataPoint::QueryResult exchangerQuery =
      exchanger->getDataPoint(exchangerInfo.mBaseId, opposite(direction));
  if (!exchangerQuery.hasData()) {
    Log::error(kPointNotFound, exchangerInfo.mBaseId, directionWord(opposite(direction)),
               exchanger->id.getCount() > 0 ? exchanger->id[0] : String());
    return STATUS_FAILURE;
  }

  DataPointsResolver resolver;
  if (resolver.resolve(processInfo, processQuery, exchangerInfo, exchangerQuery) != 0) {
    Log::error("SyncExchangerManager : Register connection failed, impossible resolve DataPoints");
    return STATUS_FAILURE;
  }

  List<Vorn::Connection*> made;
  List<HandedConnection> handed;
  for (Integer i = 0; i < resolver.mItems.getCount(); ++i) {
    const DataPointsResolver::DataPointPair& pair = resolver.mItems[i];
    const Vorn::ConnectionPoint processEnd(pair.masterDataPointInfo, resolver.mMasterDataPointInstance);
    mHandedCapture = &handed;
    Vorn::Connection* const connection =
        exchanger->executeCreateConnection(processEnd, pair.slaveDataPointInfo, resolver.mSlaveDataPointInstance,
                                           direction, usedModifier.getModifier());
    mHandedCapture = nullptr;
    Placement placement = Placement::CONSUMED;
    if (connection == nullptr || putConnection(processEnd, connection, direction, &placement) != STATUS_SUCCESS) {
      // Refused, or lost on the way into the step (logged there): what was made goes again.
      Log::error("SyncExchangerManager : Register connection failed, no connection from %0 to %1 in %2",
                 pair.masterDataPointInfo.mId, pair.slaveDataPointInfo.mId, uniqueId);
      undoRegistration(made, direction, handed);
      return STATUS_FAILURE;
    }
    // A connection the host consumed may be gone: the registration does not name it.
    if (placement != Placement::CONSUMED) made.pushBackItem(connection);
  }
  mConnectionMap[key] = made;
  if (handed.getCount() > 0) mHandedConnections[key] = handed;
  return STATUS_SUCCESS;
}

void SyncExchangerManager::undoRegistration(const List<Vorn::Connection*>& made, Vorn::InOrOut::Type direction,
                                            const List<HandedConnection>& handed) {
  for (Integer i = 0; i < made.getCount(); ++i) {
    // One the host took is the host's.
    if (isListed(made[i], direction)) (void)removeConnection(made[i], direction);
  }
  for (Integer i = 0; i < handed.getCount(); ++i) {
    if (isListed(handed[i].connection, handed[i].direction)) {
      (void)removeConnection(handed[i].connection, handed[i].direction);
    }
  }
}

Status SyncExchangerManager::unregisterConnection(const Vorn::DataPointId& dataInProcess,
                                                  const ExchangerId& exchangerId,
                                                  const Vorn::DataPointId& dataInExchanger,
                                                  Vorn::InOrOut::Type direction) {
  const String key = registrationKey(dataInProcess, exchangerId, dataInExchanger);
  const auto entry = mConnectionMap.findItem(key);
  if (entry == mConnectionMap.getEnd()) return STATUS_FAILURE;
  const List<Vorn::Connection*>& connections = entry->value;
  const auto handedEntry = mHandedConnections.findItem(key);
  const List<HandedConnection> handed =
      handedEntry != mHandedConnections.getEnd() ? handedEntry->value : List<HandedConnection>();

  // Everything is checked before anything is removed: a registration goes whole or stays whole.
  List<HandedConnection> removals;
  for (Integer i = 0; i < connections.getCount(); ++i) removals.pushBackItem(HandedConnection{connections[i], direction});
  for (Integer i = 0; i < handed.getCount(); ++i) removals.pushBackItem(handed[i]);
  List<HandedConnection> unique;
  for (Integer i = 0; i < removals.getCount(); ++i) {
    const HandedConnection& removal = removals[i];
    Integer occurrences = 0;
    bool seen = false;
    for (Integer j = 0; j < removals.getCount(); ++j) {
      if (removals[j].connection != removal.connection) continue;
      ++occurrences;
      if (j < i) seen = true;
    }
    if (seen) continue;
    if (!isListed(removal.connection, removal.direction)) {
      Log::error("SyncExchangerManager : %0 is not disconnected: a connection of it is not in the %1 list",
                 key, directionWord(removal.direction));
      return STATUS_FAILURE;
    }
    const auto merged = mMergedCounts.findItem(removal.connection);
    if (merged != mMergedCounts.getEnd() && merged->value > occurrences) {
      Log::error("SyncExchangerManager : %0 is not disconnected: its connection also moves other values", key);
      return STATUS_FAILURE;
    }
    unique.pushBackItem(removal);
  }
  for (Integer i = 0; i < unique.getCount(); ++i) {
    (void)removeConnection(unique[i].connection, unique[i].direction);
    mMergedCounts.removeValue(unique[i].connection);
  }
  mConnectionMap.removeValue(key);
  mHandedConnections.removeValue(key);
  return STATUS_SUCCESS;
}

void SyncExchangerManager::followReplacements(const Vorn::ConnectionsOptimizer::Replacements& replacements) {
  if (replacements.getCount() == 0) return;
  for (auto r = replacements.getBegin(); r != replacements.getEnd(); ++r) {
    // A connection merged twice (a consolidated one merged again) counts its members.
    const auto before = mMergedCounts.findItem(r->index);
    const Integer members = before != mMergedCounts.getEnd() ? before->value : 1;
    if (before != mMergedCounts.getEnd()) mMergedCounts.removeValue(r->index);
    mMergedCounts[r->value] += members;
  }
  for (auto entry = mConnectionMap.getBegin(); entry != mConnectionMap.getEnd(); ++entry) {
    for (Integer i = 0; i < entry->value.getCount(); ++i) {
      const auto found = replacements.findItem(entry->value[i]);
      if (found != replacements.getEnd()) entry->value[i] = found->value;
    }
  }
  for (auto entry = mHandedConnections.getBegin(); entry != mHandedConnections.getEnd(); ++entry) {
    for (Integer i = 0; i < entry->value.getCount(); ++i) {
      const auto found = replacements.findItem(entry->value[i].connection);
      if (found != replacements.getEnd()) entry->value[i].connection = found->value;
    }
  }
}
