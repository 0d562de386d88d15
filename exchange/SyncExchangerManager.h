// SyncExchangerManager: the exchange of one simulation thread with its exchangers, and the
// process-wide registry of the factories that make them (exchangers/SyncExchangerFactory.h).
#pragma once

#include "exchange/exchangers/SyncExchangerFactory.h"

class SyncExchangerManager {
 public:
  // The process-wide registry, made on the first call (during static initialisation); never
  // null.
  static SyncExchangerFactoryList* smFactories();
  // The factory registered under id's first item, after loading the plug-in library of that key
  // when none is; null for an empty id and for a key that neither the registry nor a plug-in
  // serves. Nothing is logged for a missing factory: the caller reports it.
  static SyncExchangerAbstractFactory* getSyncExchangerFactory(const Vorn::ExchangerId& id);
};
