// The runtime adapter's model side: how the process's main manager reaches the model. Its two
// callbacks answer a model data point by id and offer each new connection to the model's input
// and output blocks first.
//
//   id                 direction   answered from
//   "VnInput:" name    INPUT       the VnInput block's output port (the exchange writes it)
//   "VnOutput:" name   OUTPUT      the VnOutput block's input port (the exchange reads it)
//   any other text     INPUT       the model's parameter table
//                      OUTPUT      the model's signal table
//
// A block's data point carries a BlockId as extra data, so that the connection made over it can
// be handed back to the very block, which then drives it from its own step.
//
// The adapter is also the process's host of the exchange core (the run time's entry points,
// exchange/sync_exchanger_manager.h, work on the one in gSyncExchangerManager):
//
//   initialize      the framework started, the process root held (made or shared), the model
//                   tables attached, the main manager "sync_exchanger_manager" made under the
//                   root with the two callbacks above, the master root's running flag
//                   subscribed to the manager's "ModelResumed" and "ModelPaused"
//   beginSimulation the connections files, the merge of like connections, the exchangers and
//                   slaves started
//   onBeforeStep    queued commands and clock, every exchanger's step begun, inputs pulled
//   onAfterStep     outputs pushed
//   uninitialize    the connections the blocks took deleted (neither the blocks nor the manager
//                   own them; the model has ended), the root released; the tree under it owns
//                   the manager, so the adapter forgets it: later steps reach nothing, a later
//                   initialize makes a new one
//
// Threads: initialize, beginSimulation and uninitialize on the main thread during start-up and
// shutdown; the step calls on the stepping thread; setRunning on the thread that merges the
// status words. The adapter takes no lock of its own.
#pragma once

#include "exchange/adapter/SyncExchangerConnections.h"
#include <mutex>

#include "exchange/SyncExchangerManager.h"
#include "exchange/adapter/VornRtModel.h"
#include "exchange_types/QueryResult.h"
#include "framework/system/SharedPtr.h"
#include "infrastructure/acquisition/InOrOut.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"

class BaseGlobalRoot;
class MasterRoot;

namespace Vorn {
class Connection;
class ConnectionPoint;
}  // namespace Vorn

class VornSyncExchangerManager : public BaseSimCoreAdapter {
 public:
  // Marks a data point as a block's: the whole id the block is registered under. Reflected
  // "VornSyncExchangerManager::BlockId" (base "Vorn::DataPoint::ExtraData", field "dataPointId"),
  // so that a peer can name it; its text form is its JSON object.
  class BlockId : public Vorn::DataPoint::ExtraData {
   public:
    BlockId() = default;
    explicit BlockId(const String& id) : dataPointId(id) {}
    BlockId(const BlockId& other) : Vorn::DataPoint::ExtraData(), dataPointId(other.dataPointId) {}
    BlockId& operator=(const BlockId& other) {
      dataPointId = other.dataPointId;
      return *this;
    }
    ~BlockId() override = default;

    const Descriptor* getDescriptor() const override;
    static const Descriptor* getClassDescriptor();
    static const bool registrator;

    // Makes a new BlockId of id the result's extra data, releasing what it held.
    static void setDataPointBlockId(Vorn::DataPoint::QueryResult& result, const String& id);
    // instance, no group, a new BlockId of id, one element.
    static Vorn::DataPoint::QueryResult getDataPoint(const Instance& instance, const String& id);

    String dataPointId;
  };

  // The model tables, or (null) the process's, taken by initialize.
  explicit VornSyncExchangerManager(VornRtModel* model = nullptr);
  VornSyncExchangerManager(const VornSyncExchangerManager&) = delete;
  VornSyncExchangerManager& operator=(const VornSyncExchangerManager&) = delete;
  ~VornSyncExchangerManager() override;

  // The start-up above; always 0 (a root that cannot start ends the process). A second call
  // while the root is held keeps the root and the manager it has: a new handle would merely
  // share the root, and the owning one would shut it down as it went.
  Status initialize();
  // Releases the root (it shuts down, with the manager, when the handle was the owning one) and
  // forgets the manager.
  void uninitialize();
  // "connections.vorn" (text), then "connections.json" (JSON), from the working folder; a
  // missing file is skipped, a failed one does not stop the start.
  void initializeConnections();
  // initializeConnections, optimizeAllConnections, the manager's beginSimulation. 0; nothing
  // without a manager.
  int beginSimulation();
  // The step's halves; nothing without a manager. onBeforeStep: 0; onAfterStep: 0.
  int onBeforeStep();
  int onAfterStep();
  void setRunning(bool running);

  SyncExchangerManager* getManager() const { return mManager; }
  bool holdsRoot() const;

  // The model data point of id in direction (table above). An unknown "VnInput:" block is a
  // level-4 message; every other miss is silent. Empty: no instance, count 1.
  Vorn::DataPoint::QueryResult getDataPoint(const String& id, Vorn::InOrOut::Type direction);
  // 0 when the block named by the point's BlockId took the connection (it drives it from then
  // on; the adapter deletes it at uninitialize, after the model's end); -1 when the manager must
  // drive it itself: no BlockId, no such block of the direction.
  Status connectionRegistration(const Vorn::ConnectionPoint& point, Vorn::Connection* connection,
                                Vorn::InOrOut::Type direction);

  // The process root, held from initialize to uninitialize.
  Vorn::SharedPtr<BaseGlobalRoot> mGlobalRoot;
  // Not owned: the process's model tables.
  VornRtModel* mModel;

 private:
  // The manager's events, on the master root's running flag.
  void onModelResumed(void* payload);
  void onModelPaused(void* payload);
  void subscribe(MasterRoot* master);
  void unsubscribe();

  // The root object seen as a master root, while the root is held (null otherwise), and the
  // manager's event lists that carry the two handlers.
  MasterRoot* mMasterRoot;
  Vorn::SharedPtr<SyncExchangerManager::CallbackList> mResumedList;
  Vorn::SharedPtr<SyncExchangerManager::CallbackList> mPausedList;
  // The connections the blocks took; registrations may come from any thread.
  std::mutex mBlockConnectionsLock;
  List<Vorn::Connection*> mBlockConnections;
};

// The process's adapter, made by VornSyncExchangerManager_SystemInitialize; null before, or when
// it could not be allocated.
extern VornSyncExchangerManager* gSyncExchangerManager;
VornSyncExchangerManager* getVornSyncExchangerManager();
