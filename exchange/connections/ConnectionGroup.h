// Connection groups: the connections of one exchanger in one direction, its input group (data
// from the peer into the process) or its output group (data from the process to the peer).
// The group counts the connections in service and how many of them have run in the current
// step; the first transfer of a step waits for the exchanger and the last one releases it
// (Connection.h).
//
// Threads: mProcessedCount belongs to the one thread that runs the group; mConnectionsCount
// changes when a connection is put in service or taken out of it, never while the group runs.
#pragma once

#include "infrastructure/acquisition/InOrOut.h"
#include "platform/base/BasicTypes.h"

namespace Vorn {

class Connection;
class ConnectionPoint;
class SyncExchanger;

namespace Modifiers {
class Modifier;
}

class ConnectionGroup {
 public:
  // No connection counted, none run; the exchanger whose handshake the group drives.
  explicit ConnectionGroup(SyncExchanger* syncExchanger = nullptr)
      : mConnectionsCount(0), mProcessedCount(0), mSyncExchanger(syncExchanger) {}
  // Connections hold a group by reference and their exchanger by the group: a group is never
  // copied.
  ConnectionGroup(const ConnectionGroup&) = delete;
  ConnectionGroup& operator=(const ConnectionGroup&) = delete;
  virtual ~ConnectionGroup() = default;

  // A new connection of this group, made by the connection factory: for INPUT from the
  // exchanger's point to the process's point, for OUTPUT the other way. Null when either point
  // has no data, or when the factory has no creator for the two types and the modifier. The
  // connection is not counted: the caller puts it in service.
  Connection* addConnection(const ConnectionPoint& dataPointInProcess, const ConnectionPoint& dataPointInExchanger,
                            const Modifiers::Modifier& modifier, InOrOut::Type io);
  // The same from dataPointFrom to dataPointTo, for exchangers that connect two points of
  // their own.
  Connection* addConnectionFromTo(const ConnectionPoint& dataPointFrom, const ConnectionPoint& dataPointTo,
                                  const Modifiers::Modifier& modifier);

  // Connections of this group in service.
  Integer mConnectionsCount;
  // Connections that have run in the current step; back to 0 once all have run.
  Integer mProcessedCount;
  SyncExchanger* mSyncExchanger;
};

// The two kinds of group every exchanger owns one of; they add nothing but their type.
class InputGroup : public ConnectionGroup {
 public:
  using ConnectionGroup::ConnectionGroup;
};

class OutputGroup : public ConnectionGroup {
 public:
  using ConnectionGroup::ConnectionGroup;
};

}  // namespace Vorn
