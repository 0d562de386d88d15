// LoopbackExchanger, made under the key "self": connects data points of its manager's own
// process with each other. Its exchanger-side points are the manager's own process points. A
// connection registered on it is one process point feeding another through a buffer of the
// exchanger: the manager's outputs write the buffer after a step, its inputs read it before the
// next one, so the receiving point sees the value one step later (zeros before the first
// write).
//
// Each loop is two connections: source into the buffer (the caller's modifier and the type
// conversion act here), buffer into the destination (a plain copy). The half whose process
// point was registered is returned to the registration; the exchanger hands the other half to
// the manager itself, and the registration takes it out of the step with its own.
//
// Nothing is synchronised: the exchanger talks to nobody, and its handshakes do nothing. The
// buffers are packed into 4096-byte pages, never given back while the exchanger lives.
#pragma once

#include "exchange/ExchangedData.h"
#include "exchange/exchangers/SyncExchanger.h"

namespace Vorn {

class LoopbackExchanger : public SyncExchanger {
 public:
  // The id's items after "self" are not used.
  explicit LoopbackExchanger(const ExchangerId& id);
  ~LoopbackExchanger() override;

  void readyToSend(ConnectionGroup* group) override;
  void waitUntilSendDone(ConnectionGroup* group) override;
  void readyToReceive(ConnectionGroup* group) override;
  void waitUntilReceiveDone(ConnectionGroup* group) override;
  // The manager's own process point of that id, asked in the direction given.
  DataPoint::QueryResult getDataPoint(const DataPointId& dataInExchanger, InOrOut::Type io) override;
  Connection* executeCreateConnection(const ConnectionPoint& dataPointInProcess, const DataPointInfo& dataInExchanger,
                                      const DataPoint::QueryResult& dataQueryInExchanger, InOrOut::Type io,
                                      const Modifiers::Modifier& modifier) override;
  // 0; remembers the manager.
  Status initialize(SyncExchangerManager* manager, const SyncExchangerConfig* config) override;

  // The loop from -> buffer -> to: the half of the registered point (from for OUTPUT, to for
  // INPUT) is returned, the other one handed to the manager. Null, with nothing reserved or
  // handed over, when a point has no data or the factory cannot make either half; null when
  // no buffer can be had.
  Connection* executeConnection(const ConnectionPoint& from, const Modifiers::Modifier& fromModifier,
                                const ConnectionPoint& to, const Modifiers::Modifier& toModifier, InOrOut::Type io);

  ExchangedData mExchangedData;
  SyncExchangerManager* mManager;
};

}  // namespace Vorn

// 0, set by the registration of "self" during static initialisation.
extern int LoopbackExchanger_Registration;
