// DriverInterface: the process-side storage of the data points that a driver exchanger serves.
// A process point named "DriverInterface{<exchanger id>}.<point>" is not a model signal: the
// manager keeps a room for it, and connections read and write that room as they would a model
// signal. The driver exchanger only tells the point's type, element count, group and extra data.
//
// DriverInterfaceManager: one driver interface per exchanger, made on the first request for a
// point of that exchanger, keyed by the exchanger id's items joined by ";".
//
// Each point gets its room once; a later request for the same point (the same id, as written)
// gets the same room, for either direction. Nothing removes a point or an interface: they live
// as long as the manager. Not locked: used by the thread that registers connections.
#pragma once

#include "exchange/ExchangedData.h"
#include "exchange/datapoints/ConnectionPoint.h"
#include "exchange/exchangers/SyncExchanger.h"
#include "framework/system/HashMap.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "platform/base/Delegate.h"

class DriverInterface {
 public:
  // Points by their id as written; a point of several ranges is one point.
  typedef ListMap<String, Vorn::ConnectionPoint, LessThan<String>> MapType;

  // syncExchanger must not be null.
  explicit DriverInterface(Vorn::SyncExchanger* syncExchanger);
  // The rooms of the stored points hold the addresses of its pages, and pages have one owner:
  // never copied. A move hands the pages (and the points into them) over, so the points keep
  // their addresses; a move assignment releases the target's own pages first.
  DriverInterface(const DriverInterface&) = delete;
  DriverInterface& operator=(const DriverInterface&) = delete;
  DriverInterface(DriverInterface&& other) noexcept;
  DriverInterface& operator=(DriverInterface&& other) noexcept;

  // The stored point of that id, whatever io; else, with canCreate, a new one; else the empty
  // point.
  Vorn::ConnectionPoint getDataInInterface(const DataPointInfo& dataPointId, Vorn::InOrOut::Type io, bool canCreate);
  // Asks the exchanger for the point and reserves its room (in the input or the output storage
  // by io); a point of a type that is not a plain number is stored as doubles. The empty point,
  // and nothing stored, when the exchanger does not know the point or no room can be had.
  Vorn::ConnectionPoint createDataPoint(const DataPointInfo& dataPointId, Vorn::InOrOut::Type io);

  ExchangedData mInput;
  ExchangedData mOutput;
  MapType mDataPoints;
  // Not owned: the manager owns its exchangers.
  Vorn::SyncExchanger* mSyncExanger;
};

template <>
struct TypeTraits<DriverInterface> : GenericTypeTraits<DriverInterface> {
  static constexpr bool hasMoveConstructor = true;
};

class DriverInterfaceManager {
 public:
  typedef Delegate<Vorn::SyncExchanger*(const Vorn::ExchangerId&)> SynExchangerGetterType;
  // Owned interfaces.
  typedef HashMap<String, DriverInterface*> DriverMap;

  // syncExchangerGetter must be set.
  explicit DriverInterfaceManager(const SynExchangerGetterType& syncExchangerGetter);
  DriverInterfaceManager(const DriverInterfaceManager&) = delete;
  DriverInterfaceManager& operator=(const DriverInterfaceManager&) = delete;
  ~DriverInterfaceManager();

  // The point of that exchanger's interface (see DriverInterface::getDataInInterface); with
  // canCreate the interface is made when the getter knows the exchanger. The empty point when
  // there is no interface and none can be made.
  Vorn::ConnectionPoint getConnectionPointInDriverInterface(const DataPointInfo& dataPointId,
                                                            const Vorn::ExchangerId& exchangerId,
                                                            Vorn::InOrOut::Type io, bool canCreate);

  DriverMap mDriverMap;
  SynExchangerGetterType getSyncEnchangerFnc;
};
