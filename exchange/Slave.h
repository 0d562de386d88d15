// Sim::Slave: a thread that runs one exchanger, its target, in a simulation core of its own.
// When an exchanger asks to run in a separate task its manager makes a slave for it and links
// itself to the slave's manager through a pair of link exchangers; the slave's model is the list
// of exchanger-to-exchanger connections that copy each data point between the target and the
// link, and each pass of the slave thread runs them inside the handshakes of both.
//
// Threads: the creating manager's thread builds the slave, registers its connections and stops
// it; the slave thread runs the core. A connection registered on the slave's manager reaches the
// model through that manager's command queue, so the list the slave thread reads never changes
// under it: before the slave runs, a command appends it (run by the registering thread); while
// it runs, a command parks the slave thread at the head of a pass, and the registering thread
// makes the connection (which counts it into both exchangers' groups) and appends it meanwhile.
// mRunning is the only state both threads read for stopping.
//
// Lifecycle: constructed (its manager named "SimCoreSlave<guid>/sync_exchanger_manager" under
// the process root, not started) -> started by the creating manager's beginSimulation -> waiting
// for its first connection (it looks every few milliseconds, and ends when stopped) -> running ->
// stopped (stop or the destructor; the loop ends after the current pass) -> destroyed (joined,
// its connections deleted, then its manager with the exchangers it holds).
#pragma once

#include "exchange/SimCore.h"
#include "exchange/exchangers/SyncExchangerConfig.h"
#include "platform/base/Atomic.h"
#include "platform/base/List.h"
#include "platform/base/Thread.h"

namespace Vorn {
class Connection;
class SyncExchangerCommand;
class ConnectionPoint;
class ExchangerToExchangerConnection;
class SyncExchanger;
}  // namespace Vorn

namespace Sim {

class Slave : public Thread {
 public:
  // The slave's model: the exchanger-to-exchanger connections, in registration order.
  class SlaveModel : public Model {
   public:
    SlaveModel() = default;
    SlaveModel(const SlaveModel&) = delete;
    SlaveModel& operator=(const SlaveModel&) = delete;
    // The lists only: the slave deletes the connections while their exchangers live.
    ~SlaveModel() override = default;

    // One transfer of every connection inside the handshakes of its two groups: the first of a
    // group in a step waits for the group's exchanger, the one that completes it releases it.
    void step() override;

    // Read by the slave thread; replaced only by the commands the slave's manager runs.
    List<Vorn::ExchangerToExchangerConnection*> mConnections;
    // What mConnections holds once every queued command has run; under the slave manager's
    // commands lock.
    List<Vorn::ExchangerToExchangerConnection*> mNewestConnections;
  };

  // The slave's run-loop hooks and its stop flag.
  class SimCoreActions {
   public:
    explicit SimCoreActions(SlaveModel& model) : mRunning(1), mModel(model) {}
    void beforeLoop() {}
    void afterLoop() {}
    void afterRun() {}
    bool nextLoop() { return mRunning.get() != 0; }

    // 1 from construction; 0 asks the slave to stop.
    Atomic mRunning;
    SimCore::Default defaultActions;
    SlaveModel& mModel;
  };

  // The slave and its manager for target (not owned), in the thread mode given; the thread is
  // not started.
  Slave(Vorn::SyncExchanger* target, const Vorn::ExecutionMode& mode, const ThreadMode& threadMode);
  Slave(const Slave&) = delete;
  Slave& operator=(const Slave&) = delete;
  // Ends the slave's simulation, stops and joins the thread, deletes its connections, then the
  // core with the slave's manager.
  ~Slave() override;

  // Ends the slave's simulation; the thread leaves its loop after the current pass.
  void stop();
  // The target's point of that id, in the opposite direction: an input of the slave's manager
  // is an output of the target. The slave's manager's model data-point callback.
  Vorn::DataPoint::QueryResult requestDataPoint(const String& id, Vorn::InOrOut::Type direction);
  // The slave's manager's offer of a connection between a point of the target (point) and one of
  // the link: replaced by an exchanger-to-exchanger connection between the two exchangers, which
  // joins the model. Always 1, consumed: the offered connection is gone. When the target or
  // the connection factory makes no connection for it, nothing joins the model (level 8).
  Status newConnectionMade(const Vorn::ConnectionPoint& point, Vorn::Connection* connection,
                           Vorn::InOrOut::Type direction);

  SyncExchangerManager* getSyncExchangerManager() const { return mSimCore.getSyncExchangerManager(); }
  Vorn::SyncExchanger* getTarget() const { return mTarget; }
  bool isStopRequested() const { return mSimCoreActions.mRunning.get() == 0; }

  SimCore mSimCore;
  Vorn::SyncExchanger* mTarget;
  Vorn::ExecutionMode mMode;
  // Kept empty.
  List<Vorn::Connection*> connections;
  SlaveModel mModel;
  SimCoreActions mSimCoreActions;

  // How often the wait for the first connection looks at the model and at mRunning: often
  // enough that a stop before the first connection ends the thread at once.
  static constexpr int wait_poll_ms = 5;

 protected:
  // The core's run: the high-performance mode for UHP, initializeRun, the wait for the first
  // connection, the passes until stopped, the end of the slave's simulation. -1 (level 8, no
  // pass) when the thread mode is UNKNOWN.
  int body() override;

 private:
  // Waits until the model has a connection or the slave is stopped, running the manager's
  // queue meanwhile.
  void waitForFirstConnection();
  // Parks the slave thread while this thread counts a new connection into groups it may be
  // running; null when it needs no parking (or cannot be parked: then it reads no group).
  Vorn::SyncExchangerCommand* holdSlaveThread();
  // Puts the connection into the model while the slave thread is parked.
  void appendWhileHeld(Vorn::ExchangerToExchangerConnection* connection);
  // Queues the connection's entry into the model; deletes it when it cannot.
  void addToModel(Vorn::ExchangerToExchangerConnection* connection);
};

}  // namespace Sim
