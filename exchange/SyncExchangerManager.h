// SyncExchangerManager: the exchange of one simulation thread. It owns the exchangers of that
// thread (the peers data goes to and comes from), the connections that copy data points to and
// from them, the slave threads that run exchangers in threads of their own, the real-time
// command queue through which all of this changes while the thread runs, and the thread's
// events. It also holds the process-wide registry of the factories that make exchangers
// (exchangers/SyncExchangerFactory.h).
//
// The step, on the manager's stepping thread, in this order:
//
//   waitForNextStep()   runs the queued commands, then waits on the clock exchanger, if any
//   beginNextStep()     every exchanger, in ascending key order
//   executeInputs()     pulls every input connection, in list order
//   (the model computes the step)
//   executeOutputs()    pushes every output connection, in list order
//
// The step reads syncExchangers, mInputConnections and mOutputConnections without a lock, and
// neither allocates, frees nor locks. No other thread changes them once the thread steps:
// every change is a command (commands/SyncExchangerCommands.h) that the stepping thread runs at
// the head of its next step, or that the producer runs itself while the model does not run
// (mRunning 0). Commands that have run come back on a second queue, and the next producer
// deletes them. Producers hold mCommandsLock from building a command to queueing it; at most 11
// commands are outstanding between two reclaims.
//
// One consumer at a time runs the queue: an atomic flag guards it. The stepping thread only tries
// it (when a producer runs the queue at that moment, the commands run next step); a producer
// that runs the queue waits for it, bounded.
//
// Lifecycle: constructed, initialize (once), populated (exchangers and connections, through
// commands), beginSimulation (started), the steps (setRunning pauses and resumes any number of
// times), endSimulation (slaves stopped), destroyed (slaves, connections and exchangers
// deleted, queued commands dropped unrun).
//
// initialize, optimizeAllConnections and beginSimulation run on the thread that starts the
// simulation, before it steps; setRunning is called by the stepping thread or while nobody
// steps; clearAllConnections and the destructor when nobody steps any more.
#pragma once

#include <atomic>

#include "exchange/DriverInterface.h"
#include "exchange/SyncExchangerManagerTranslator.h"
#include "exchange/SyncExchangerTranslator.h"
#include "exchange/ThreadMode.h"
#include "exchange/clocks/OverrunNotifier.h"
#include "exchange/commands/SyncExchangerCommands.h"
#include "exchange/connections/ConnectionsOptimizer.h"
#include "exchange/exchangers/SyncExchangerConfig.h"
#include "exchange/exchangers/SyncExchangerFactory.h"
#include "exchange/modifiers/Modifiers.h"
#include "exchange_types/StepTimings.h"
#include "framework/objects/Object.h"
#include "framework/system/LockFreeQueue.h"
#include "framework/system/Pair.h"
#include "framework/system/SharedPtr.h"
#include "platform/base/Atomic.h"
#include "platform/base/Lock.h"
#include "platform/base/Path.h"

namespace Sim {
class Slave;
}

// The events of a simulation: each name with the type of its payload (void: none).
namespace SimEvents {

struct ModelPaused_t {
  static constexpr const char* key = "ModelPaused";
  typedef void Payload;
};
struct ModelResumed_t {
  static constexpr const char* key = "ModelResumed";
  typedef void Payload;
};
struct TimeStepChanged_t {
  static constexpr const char* key = "TimeStepChanged";
  typedef StepTimings Payload;
};
// Nothing raises it: overruns go under the overrun notifier's own event ("_overrun"), with the
// same payload.
struct StepOverrun_t {
  static constexpr const char* key = "StepOverrun";
  typedef OverrunNotifier::Stats Payload;
};

inline constexpr ModelPaused_t ModelPaused{};
inline constexpr ModelResumed_t ModelResumed{};

}  // namespace SimEvents

class SyncExchangerManager : public Object {
 public:
  // ---- types ----

  enum RT_EVENT { RT_EVENT_OVERRUN = 0, RT_EVENT_MAX = 1 };
  typedef void (*RT_Callback)(void*);
  // The host's model data-point lookup.
  typedef Delegate<Vorn::DataPoint::QueryResult(const String& id, Vorn::InOrOut::Type)> GetDataPointFcn;
  // The host's offer to drive a new connection itself (addConnection):
  //   0  taken: the host drives it; the manager counts it into its group and lets it go
  //   1  consumed: the host has accounted for it (counted what replaces it, may have destroyed
  //      it); the manager touches nothing
  //   any other answer: the manager runs it in its own list
  typedef Delegate<Status(const Vorn::ConnectionPoint&, Vorn::Connection*, Vorn::InOrOut::Type)>
      ConnectionRegistrationFcn;
  typedef Vorn::ExchangerId ExchangerId;
  typedef ListMap<String, Vorn::SyncExchanger*, LessThan<String>> SyncExchangerMap;
  typedef LockFreeQueue<Vorn::SyncExchangerCommand*> CommandQueue;

  struct SimulationState {
    NanoSeconds stepTime = 0;
    NanoSeconds simulationTime = 0;
  };

  // An event's subscribers, in subscription order, and the type of its payload (null: none).
  class CallbackList : public Vorn::RefCounted {
   public:
    CallbackList() : payload_type(nullptr) {}
    ~CallbackList() override = default;

    List<Vorn::EventCallback> callbacks;
    const Descriptor* payload_type;
  };

  // Bounds of queueRTCommandAsync: more outstanding commands than this make a producer wait, in
  // steps of throttle_timer_micro microseconds.
  static constexpr Integer max_commands_in_queue = 10;
  static constexpr int throttle_timer_micro = 200;
  // How long a producer waits in all for the queue to drain (the stepping thread runs every
  // queued command at the head of each step), and for the consumer flag of a running queue.
  static constexpr int throttle_timeout_ms = 30000;
  static constexpr int consumer_timeout_ms = 5000;

  // The name under which a manager is published in the object tree.
  static const char* const BASE_NAME;

  // ---- lifecycle and step ----

  SyncExchangerManager();
  // It owns exchangers, connections, threads and queues: never copied.
  SyncExchangerManager(const SyncExchangerManager&) = delete;
  SyncExchangerManager& operator=(const SyncExchangerManager&) = delete;
  // clearAllConnections, the translator gone with it, the queued commands dropped unrun.
  ~SyncExchangerManager() override;

  const Descriptor* getDescriptor() const override;

  // Once, before anything else is asked of the manager: the host's two delegates, the thread
  // mode and the name of the simulation core; every data type registered in the global
  // connection factory; the translator made as the child "translator".
  void initialize(const GetDataPointFcn& getDataPointFcn, const ConnectionRegistrationFcn& connectionRegistrationFcn,
                  const ThreadMode& threadMode, const String& simcoreName);
  // Merges like connections of each list (after the connections file is loaded). The queued
  // commands run first, since they were built on the lists before the merge; when they cannot
  // all run, nothing is merged (logged).
  void optimizeAllConnections();
  // Runs the queued commands, marks the manager started, starts every exchanger (key order),
  // then every slave thread (list order).
  void beginSimulation();
  // Runs the queued commands, then waits on the clock exchanger: 0; -1 at once without one.
  Status waitForNextStep();
  // Inline tests of the lists: a subsystem without exchangers or connections steps past them.
  void beginNextStep() {
    if (syncExchangers.getCount() != 0) beginExchangersStep();
  }
  void executeInputs() {
    if (!mInputConnections.isEmpty()) pullInputConnections();
  }
  void executeOutputs() {
    if (!mOutputConnections.isEmpty()) pushOutputConnections();
  }
  // Clears the started mark and stops every slave (list order); exchangers and connections stay.
  void endSimulation();
  // Drops the queued commands unrun (a connection never listed goes with its command, an
  // exchanger never mapped joins the map), then deletes the slaves, the output connections, the
  // input connections and the exchangers, and forgets every registration.
  void clearAllConnections();

  // The exchanger of that id (its items joined by ";"), also one queued for the map and not in
  // it yet; null when there is none. Takes mCommandsLock.
  Vorn::SyncExchanger* getSyncExchanger(const ExchangerId& exchangerId);
  const String& getSimCoreName() const { return mSimcoreName; }

  // ---- real-time commands ----

  // Commands run on the stepping thread, or on a producer: an event's callback must not call
  // the producers of the same manager (raiseEvent, addConnection, ...), which may hold
  // mCommandsLock while they run the queue.
  //
  // Reclaims, waits while more than max_commands_in_queue are outstanding (running the queue
  // itself while the model does not run), then queues command. The caller holds mCommandsLock
  // (or is the only producer). Takes ownership: -1 (logged, command deleted) when the wait times
  // out or no queue node can be had.
  Status queueRTCommandAsync(Vorn::SyncExchangerCommand* command);
  // Runs every queued command when no other thread runs them now (the stepping thread's way).
  void processRTCommands();
  // Deletes every command that has run; takes mCommandsLock.
  void cleanupRTCommands();

  // Puts connection into the step: the host may take it (see ConnectionRegistrationFcn);
  // otherwise it joins mInputConnections (INPUT) or mOutputConnections (OUTPUT), at once while
  // the model does not run, from the next step while it runs. Takes ownership of a connection
  // the host does not take: -1 (logged, connection deleted) when it cannot be queued. A null
  // connection does nothing.
  Status addConnection(const Vorn::ConnectionPoint& dataPoint, Vorn::Connection* connection, Vorn::InOrOut::Type io);
  // Takes connection out of the step of that direction: it is not touched after the step in
  // which the removal ran, and a later reclaim deletes it. -1 (logged, nothing changed) when the
  // list of that direction does not hold it, or when the removal cannot be queued. A null
  // connection does nothing.
  Status removeConnection(Vorn::Connection* connection, Vorn::InOrOut::Type io);
  // Puts exchanger into syncExchangers under key (at once while the model does not run, from the
  // next step while it runs); the map owns it from then on. -1 (logged) when the key is taken or
  // the insertion cannot be queued: the caller keeps the exchanger.
  Status addSyncExchanger(const String& key, Vorn::SyncExchanger* exchanger);
  // ---- connection registration (SyncExchangerManagerConnections.cpp) ----
  //
  // A registration joins a process point (a model signal, or a point of a driver interface:
  // "DriverInterface{<exchanger id>}.<point>") to a point of an exchanger, in direction (seen
  // from the process), with a modifier on the way. It is known by its key,
  // "<process point>;<exchanger unique id>;<exchanger point>", the ids as given; the same key
  // registered again does nothing and answers 0. Both ids are resolved against each other range
  // by range; the exchanger makes one connection per pair, and each goes into the step
  // (addConnection). A pair the exchanger refuses undoes the pairs made before it: -1, no key.
  // Runs on the thread that sets connections up, never on two threads at once.
  Status registerConnection(const Vorn::DataPointId& dataInProcess, const ExchangerId& exchangerId,
                            const Vorn::DataPointId& dataInExchanger, Vorn::InOrOut::Type direction,
                            const Vorn::Modifiers::Modifier& modifier);
  Status registerConnection(const Vorn::DataPointId& dataInProcess, const ExchangerId& exchangerId,
                            const Vorn::DataPointId& dataInExchanger, Vorn::InOrOut::Type direction);
  // The direction as a number (0 INPUT, 1 OUTPUT; any other number is refused, logged).
  Status remoteRegisterConnection(const Vorn::DataPointId& dataInProcess, const ExchangerId& exchangerId,
                                  const Vorn::DataPointId& dataInExchanger, Vorn::InOrOut::ParameterType direction);
  // The modifier as JSON text; an empty text is no modifier. -1 when the text makes no modifier.
  Status remoteRegisterConnectionWithModifier(const Vorn::DataPointId& dataInProcess, const ExchangerId& exchangerId,
                                              const Vorn::DataPointId& dataInExchanger,
                                              Vorn::InOrOut::ParameterType direction, const String& modifier);
  // Takes every connection of the registration out of the step of direction (the direction it
  // was registered with), with the connections the exchanger handed over beside them, and
  // forgets the key at once. -1 and nothing removed when the key is unknown, when a connection
  // is not in the list of its direction (a wrong direction, or one the host drives), or when one
  // of them, merged by optimizeAllConnections, also carries other connections.
  Status unregisterConnection(const Vorn::DataPointId& dataInProcess, const ExchangerId& exchangerId,
                              const Vorn::DataPointId& dataInExchanger, Vorn::InOrOut::Type direction);
  // The items of id joined by ";".
  static String getUniqueID(const ExchangerId& id);
  // The host's answer for the info's base id; a result without data when there is no host.
  Vorn::DataPoint::QueryResult getQueryResultInProcess(const DataPointInfo& info, Vorn::InOrOut::Type direction);
  // The process-side connection point of an id: from its driver interface or from the model.
  Vorn::ConnectionPoint getDataPointInstance(const DataPointInfo& info, Vorn::InOrOut::Type direction);
  // A driver point "DriverInterface{a;b}.point": the room of point in the interface of the
  // exchanger a;b, made on first request. The empty point for ids without the two braces.
  Vorn::ConnectionPoint getConnectionPointInDriverInterface(const DataPointInfo& dataPointInfo,
                                                            Vorn::InOrOut::Type io);
  // A model point, through the host's delegate; the empty point without one.
  Vorn::ConnectionPoint getConnectionPointInProcess(const DataPointInfo& dataPointInfo, Vorn::InOrOut::Type io);

  // ---- exchangers: creation, initialisation, start (SyncExchangerManagerExchangers.cpp) ----
  //
  // The callers' order: createSyncExchanger; when it gives one, initializeSyncExchanger with the
  // same pointer variable; when that answers 0, startSyncExchanger with what the variable now
  // points to. An exchanger belongs to its caller until startSyncExchanger puts it in the map.
  // An exchanger refused on the way (no configuration, a failed initialize, a second clock
  // exchanger, a link that cannot be made) is deleted with its translator and the caller's
  // pointer left null. Runs on the thread that sets exchangers up.

  // The exchanger of id's unique id (also one queued for the map), else a new one from
  // createNewSyncExchanger.
  Vorn::SyncExchanger* createSyncExchanger(const ExchangerId& id);
  // A new exchanger from the factory of id's key, with its translator, the child
  // "<unique id>/translator"; neither initialised, started nor in the map. Null when no factory
  // serves the key (logged) or the factory makes nothing.
  Vorn::SyncExchanger* createNewSyncExchanger(const ExchangerId& id);
  // The configuration decoded from the text file (the first Vorn::SyncExchangerConfig of it),
  // then the other form. An empty path is no configuration. A file that is missing, does not
  // read or holds no configuration refuses the exchanger: -1 (level 8).
  Status initializeSyncExchanger(Vorn::SyncExchanger*& exchanger, const Path& configFile);
  // Places the exchanger by its configuration's execution mode (none: in this thread) and calls
  // its initialize. RUN_IN_SEPARATE_TASK gives it a slave thread of its own: the exchanger runs
  // in the slave's manager, and the caller's pointer then holds the link to it. -1 refuses it.
  Status initializeSyncExchanger(Vorn::SyncExchanger*& exchanger, const Vorn::SyncExchangerConfig* config);
  // Calls its start and puts it in the map under its own id's unique id (at once while the model
  // does not run, from the next step while it runs). The same exchanger under its key already:
  // only started again, 0. Another exchanger under the key: -1 (logged), the caller keeps it.
  Status startSyncExchanger(Vorn::SyncExchanger& exchanger);
  // A peer's request ("requestSyncExchanger"): the exchanger of that id, made, started and put
  // in the map when there is none yet. 0, or -1 when none can be had.
  Status requestSyncExchanger(const List<String>& exchangerId);

  // Appends (cb, ud) to the handlers of what.
  void registerRTHandler(RT_EVENT what, RT_Callback cb, void* ud);

  // ---- events ----

  // The event's callback list, made by the first registration of the name; an empty pointer
  // (level-8 message) when the name is registered with another payload type.
  Vorn::SharedPtr<CallbackList> registerEvent(const String& event_name, const Descriptor* payload_type);
  // Queues the delivery of the event (payload in text form; empty without payload) to its
  // subscribers, then passes it on to the managers of the slaves. 0 also when nobody registered
  // the name; -1 (logged) when the payload text does not make a payload of the event's type or
  // the delivery cannot be queued.
  Status raiseEvent(const String& evt, const String& payload);
  // Sets the run state and raises "ModelResumed" or "ModelPaused"; a pause then runs the queue,
  // so that the pause reaches its subscribers before this returns.
  void setRunning(bool running);
  // Records the step time and raises "TimeStepChanged" with it as payload; while the model does
  // not run, the queue runs at once.
  void setStepTime(NanoSeconds stepTime);
  void setStepTime(NanoSeconds stepTime, NanoSeconds simulationTime);
  // *mode = the mode of the manager's thread (the processor is not reported): 0; -1 for null.
  Status getCurrentThreadMode(ThreadModes* mode);
  // The items of id between its ";" separators.
  static ExchangerId getExchangerID(const String& id);

  // ---- exchanger factories ----

  // The process-wide registry, made on the first call (during static initialisation); never
  // null.
  static SyncExchangerFactoryList* smFactories();
  // The factory registered under id's first item, after loading the plug-in library of that key
  // when none is; null for an empty id and for a key that neither the registry nor a plug-in
  // serves. Nothing is logged for a missing factory: the caller reports it.
  static SyncExchangerAbstractFactory* getSyncExchangerFactory(const Vorn::ExchangerId& id);

  // "SyncExchangerManager" (superclass "Object"): the methods "getCurrentThreadMode",
  // "requestSyncExchanger" and "raiseEvent".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // ---- members, in this order ----
  //
  // syncExchangers and the two connection lists change only through addSyncExchanger,
  // addConnection, removeConnection, optimizeAllConnections and clearAllConnections, which keep
  // the newest copies at the end in step.

  List<Pair<RT_Callback, void*>> mRTCallbacks[RT_EVENT_MAX];
  GetDataPointFcn mGetDataPointFcn;
  ConnectionRegistrationFcn mConnectionRegistrationFcn;
  String mSimcoreName;
  ThreadMode mThreadMode;
  // Owned; ascending key order.
  SyncExchangerMap syncExchangers;
  // The clock exchanger, one of syncExchangers; null without one.
  Vorn::SyncExchanger* mSyncExchangerMaster;
  // Set between beginSimulation and endSimulation. Atomic: a slave's stop ends its manager's
  // simulation from the creating thread, while the slave's thread began it.
  std::atomic<bool> mStarted;
  SimulationState mSimulationState;
  // 1 while the model runs; 0 while it is paused or not started.
  Atomic mRunning;
  // Owned.
  List<Vorn::Connection*> mInputConnections;
  List<Vorn::Connection*> mOutputConnections;
  // Registrations by "<process point>;<exchanger unique id>;<exchanger point>"; the connections
  // are owned through the two lists (or by the host). After optimizeAllConnections an entry
  // names the connection that replaced a merged one.
  ListMap<String, List<Vorn::Connection*>, LessThan<String>> mConnectionMap;
  // Owned.
  List<Sim::Slave*> mSlaveTasks;
  ListMap<String, Vorn::SharedPtr<CallbackList>, LessThan<String>> mCallbacks;
  // Queued and not reclaimed yet; changed only under mCommandsLock.
  Integer mQueuedCommands;
  CommandQueue mRTQueue;
  CommandQueue mCleanupQueue;
  Lock mCommandsLock;
  // The manager's face in the property tree; it goes with the manager.
  Link<SyncExchangerManagerTranslator> mTranslator;

  // What the three step containers hold once every queued command has run; the producers build
  // their commands on these, under mCommandsLock.
  List<Vorn::Connection*> mNewestInputConnections;
  List<Vorn::Connection*> mNewestOutputConnections;
  SyncExchangerMap mNewestSyncExchangers;

  DriverInterfaceManager mDriverInterfaceManager;

  // A connection that an exchanger handed to the manager itself while it made a registration's
  // connection (the loopback's other half), with its direction.
  struct HandedConnection {
    Vorn::Connection* connection;
    Vorn::InOrOut::Type direction;
  };
  // By registration key: they leave the step with the registration.
  ListMap<String, List<HandedConnection>, LessThan<String>> mHandedConnections;
  // For each connection that optimizeAllConnections made of several, how many it replaced.
  ListMap<const Vorn::Connection*, Integer, LessThan<const Vorn::Connection*>> mMergedCounts;

 private:
  // A slave puts its model's connections through this manager's queue (Slave.cpp).
  friend class Sim::Slave;
  friend class ::SyncExchangerManagerTranslator;

  // The loops of beginNextStep, executeInputs and executeOutputs.
  void beginExchangersStep();
  void pullInputConnections();
  void pushOutputConnections();

  // The consumer flag of mRTQueue: tried once, or waited for at most timeoutMs; then left.
  bool tryEnterQueue();
  bool enterQueue(int timeoutMs);
  void leaveQueue();
  // Runs every queued command on this thread, waiting (bounded) while another thread runs them.
  // False when the wait timed out (logged): the commands run later.
  bool runQueue();
  // Moves every command of mRTQueue to mCleanupQueue, running each; the caller holds the flag.
  void runQueuedCommands();
  // Deletes the commands that have run; the caller holds mCommandsLock.
  void reclaim();
  // The end of the queue-and-run sequence, after mCommandsLock is released: the queue runs at
  // once while the model does not run.
  void runWhenPaused();
  // The list of that direction, live and newest.
  List<Vorn::Connection*>& liveList(Vorn::InOrOut::Type io);
  List<Vorn::Connection*>& newestList(Vorn::InOrOut::Type io);
  // Where addConnection put a connection: in the manager's list, with the host that drives it,
  // or with the host that accounted for it (it may be gone).
  enum class Placement { LISTED, TAKEN, CONSUMED };
  // addConnection, telling where the connection went.
  Status putConnection(const Vorn::ConnectionPoint& dataPoint, Vorn::Connection* connection, Vorn::InOrOut::Type io,
                       Placement* placement);
  // Whether the newest list of that direction holds connection; takes mCommandsLock.
  bool isListed(const Vorn::Connection* connection, Vorn::InOrOut::Type io);
  // Takes what a registration made back out of the step (a registration rolled back).
  void undoRegistration(const List<Vorn::Connection*>& made, Vorn::InOrOut::Type direction,
                        const List<HandedConnection>& handed);
  // The map entries follow the merge of optimizeAllConnections.
  void followReplacements(const Vorn::ConnectionsOptimizer::Replacements& replacements);

  // While a registration asks its exchanger for a connection: where addConnection notes what
  // the exchanger hands over. Null otherwise.
  List<HandedConnection>* mHandedCapture = nullptr;

  // The translator handed to the tree it lives in, or deleted without one.
  void releaseTranslator();
  // An object of the manager's (a translator): deleted through the tree it is registered in, or
  // alone outside any tree. Nothing for null.
  static void deleteTreeObject(Object* object);
  // An exchanger refused after its creation: deleted with its translator; the pointer null.
  void refuseSyncExchanger(Vorn::SyncExchanger*& exchanger);
  // The separate-task placement of initializeSyncExchanger.
  Status initializeInSlave(Vorn::SyncExchanger*& exchanger, const Vorn::SyncExchangerConfig* config,
                           const Vorn::ExecutionMode& mode);
  // The slave's entry taken out of mSlaveTasks and the slave deleted.
  void dropSlave(Sim::Slave* slave);

  // The translators of the exchangers this manager made: they go with the manager.
  List<Link<Vorn::SyncExchangerTranslator>> mExchangerTranslators;

  std::atomic<bool> mQueueConsumer;
};
