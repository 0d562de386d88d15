// What the VnInput and VnOutput blocks share: the exchange core's view of them
// (Vorn::ModelBlockPort), their connections, their registry entry and their sample time.
//
// Connections reach a block on the thread that registers them: the main thread before the
// first step, or any thread through the core's connect while the model steps. The step never
// waits for them and never sees a list being changed: addConnection appends to connectionList
// under a lock of its own, copies the whole list into a new step list and publishes it with one
// atomic store; the next output takes it at its start. A replaced step list is freed by a later
// addConnection (or the destructor) once the step has been seen outside the output call that
// may still hold it:
//
//   step:   epoch odd (seq_cst store)  ->  load the step list  ->  drive it  ->  epoch even
//   adder:  exchange the step list     ->  read the epoch: even, or changed since -> free
//
// An output that loaded the old list entered before the exchange, so the adder's read finds
// its odd epoch or a later one; an output that enters later loads the new list. The step takes
// no lock and allocates nothing: one store and one load around its connections.
#pragma once

#include <atomic>
#include <mutex>

#include "blocks/simulink/Simulink.h"
#include "exchange/connections/Connection.h"
#include "exchange/modelblocks/ModelBlockPort.h"
#include "exchange/modelblocks/SimulinkTypes.h"
#include "platform/base/List.h"
#include "platform/base/String.h"

namespace SimulinkBlocks {

// What start reports for a port whose data type id is neither built in nor left to the model.
// One array, so the model's error slot holds one address for it.
extern const char kUnsupportedPortDataType[];

}  // namespace SimulinkBlocks

class VnPortBlock : public Simulink::Function, public Vorn::ModelBlockPort {
 public:
  // Runs the framework's start-up; no port, no connection, in no registry.
  VnPortBlock();
  // Leaves the registry when its entry names this block; frees the step lists and the storage
  // of connectionList. The connections are not the block's: they stay.
  ~VnPortBlock() override;

  // Inherited period, offset 0.
  void initializeSampleTimes() override;
  // Passed to the Simulink interface unchanged.
  void setInputPortWidth(Integer port, Integer width) override;

  // Appends connection (null is ignored) and publishes the new list to the step; logged and
  // dropped when no memory is left for it.
  void addConnection(Vorn::Connection* connection) final;

  // The connections handed to the block, in the order they were added; not owned. Changed only
  // under the adders' lock (and by the size call, before any connection); the step runs its own
  // copy.
  List<Vorn::Connection*> connectionList;

 protected:
  // An immutable copy of connectionList, as one step runs it.
  struct StepList {
    Integer count;
    Vorn::Connection** items;  // count connections, stored right behind the record
    U64 retiredAt;             // the step epoch read when it was replaced
    StepList* nextRetired;
  };

  // Empties connectionList and frees its storage and every step list (the size call: no
  // connection and no step yet).
  void resetConnections();
  // The row of typeId, or null after the model's error status is set to
  // kUnsupportedPortDataType.
  const Vorn::SimulinkTypes::ElementType* acceptType(Integer typeId);
  // Enters the block in list under prefix followed by parameter 0, unless a block already holds
  // that key (nothing is reported then).
  void enterRegistry(Vorn::ModelBlockList* list, const char* prefix);

  // Around the connections of one output call, on the model's thread: the step list to run
  // (null: no connection), then the end of its use.
  const StepList* enterStep() {
    const U64 epoch = mStepEpoch.load(std::memory_order_relaxed);
    mStepEpoch.store(epoch + 1, std::memory_order_seq_cst);
    return mStepList.load(std::memory_order_seq_cst);
  }
  void leaveStep() { mStepEpoch.store(mStepEpoch.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

 private:
  StepList* copyForStep() const;
  // Frees the retired lists that no output call can hold any more; under mAddLock.
  void reclaim();
  void freeAll();

  std::mutex mAddLock;
  std::atomic<StepList*> mStepList;
  // Odd while an output call runs; written only by the model's thread.
  std::atomic<U64> mStepEpoch;
  StepList* mRetired;  // under mAddLock
  Vorn::ModelBlockList* mRegistry;  // the registry the block holds a key of, or null
  String mKey;                     // its key, set at start whether it got it or not
};
