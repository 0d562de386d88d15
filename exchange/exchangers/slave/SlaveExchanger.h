// SlaveExchanger: the exchangers that link a manager to the manager of a slave thread of its own
// (exchange/Slave.h). Each is the local-memory variant it is made over, in all its behaviour
// (link-up, buffers, handshake); only its factories differ from those of "subsystem".
#pragma once

#include "exchange/exchangers/subsystem/LocalMemoryAsyncExchanger.h"
#include "exchange/exchangers/subsystem/LocalMemoryExchanger.h"

template <class Variant>
class SlaveExchanger : public Variant {
 public:
  explicit SlaveExchanger(const Vorn::ExchangerId& id) : Variant(id) {}
  ~SlaveExchanger() override = default;
};
