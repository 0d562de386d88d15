// Vorn::SyncExchanger: the peer that a manager exchanges data with at every step (another
// subsystem, a slave thread, a software clock, the manager itself, a driver of a plug-in). The
// manager knows nothing else of it and drives it through these operations, each class accepting
// them in this order:
//
//   initialize(manager, config)   once, after its factory made it; -1 refuses the exchanger.
//                                 config may be null and lives only during the call
//   start()                       before it enters the manager's map and again when the
//                                 simulation begins: it must tolerate repeated calls
//   waitUntilNextStep()           once per step, before anything else of the step, and only on
//                                 the manager's clock exchanger
//   beginNextStep()               once per step on every exchanger, before the inputs
//   waitUntilReceiveDone(group)   before the first input transfer of group in a step
//   readyToReceive(group)         after the input transfer that completes group
//   waitUntilSendDone(group)      before the first output transfer of group in a step
//   readyToSend(group)            after the output transfer that completes group
//   getDataPoint(id, direction)   when a connection is registered or a point looked up; a
//                                 result without data: no such point
//   executeCreateConnection(...)  once per resolved element pair of a registration
//
// initialize, the first start, getDataPoint and executeCreateConnection run on the thread that
// creates exchangers and registers connections; the step and handshake operations on the
// thread that steps the manager. An exchanger whose two sides are stepped by different threads
// synchronises them itself in its handshakes. The manager that created an exchanger owns it and
// deletes it through the virtual destructor.
#pragma once

#include "exchange/connections/ConnectionGroup.h"
#include "exchange/datapoints/DataPointInfo.h"
#include "exchange_types/QueryResult.h"
#include "framework/objects/Link.h"
#include "infrastructure/acquisition/InOrOut.h"
#include "platform/base/List.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"

class SyncExchangerManager;

namespace Vorn {

// The name of an exchanger: item 0 is the key of the factory that makes it, the other items
// belong to that factory. A manager knows an exchanger by its items joined by ";".
typedef List<String> ExchangerId;
// The id of a data point: a path, optionally followed by a bracketed selection of elements.
typedef String DataPointId;

class SyncExchangerConfig;
class SyncExchangerTranslator;

class SyncExchanger {
 public:
  // A copy of id; both default groups empty and driving this exchanger; no translator.
  explicit SyncExchanger(const ExchangerId& id);
  // The groups point at this exchanger and connections at the groups: never copied.
  SyncExchanger(const SyncExchanger&) = delete;
  SyncExchanger& operator=(const SyncExchanger&) = delete;

  // ---- virtual operations, in slot order; the base does nothing unless said ----

  // Unlinks the translator (the translator object is not deleted).
  virtual ~SyncExchanger();
  virtual void readyToSend(ConnectionGroup* group);
  virtual void waitUntilSendDone(ConnectionGroup* group);
  virtual void readyToReceive(ConnectionGroup* group);
  virtual void waitUntilReceiveDone(ConnectionGroup* group);
  virtual void start();
  virtual void waitUntilNextStep();
  virtual void beginNextStep();
  // A result that finds nothing: no instance, no group, no extra data, one element. An
  // exchanger that moves no data keeps it, so that nothing can be connected to it.
  virtual DataPoint::QueryResult getDataPoint(const DataPointId& id, InOrOut::Type direction);
  // The connection between the process's point and this exchanger's point, in the group the
  // exchanger's point names or else in the default group of the direction; null when the group
  // can make none for the two ends and the modifier.
  virtual Connection* executeCreateConnection(const ConnectionPoint& dataPointInProcess,
                                              const DataPointInfo& dataInExchanger,
                                              const DataPoint::QueryResult& dataQueryInExchanger,
                                              InOrOut::Type direction, const Modifiers::Modifier& modifier);
  // 0.
  virtual Status initialize(SyncExchangerManager* manager, const SyncExchangerConfig* config);

  // ---- members, in this order ----

  // The groups that connections join when the exchanger's point names no group of its own.
  InputGroup mDefaultInputGroup;
  OutputGroup mDefaultOutputGroup;
  // The exchanger's face in the property tree, set by the manager that creates it; a link, not
  // ownership.
  Link<SyncExchangerTranslator> translator;
  ExchangerId id;
};

}  // namespace Vorn
