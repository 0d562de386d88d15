// The acquisition service of the plug-in "DataAcquisition" (service "DataAcquisition"): runs each
// queued command on the step thread at the step's time, and gives its users a safe way to queue
// commands and take the executed ones back.
//
// Commands. queueCommand and takeExecuted may be called from any thread but the step thread;
// both take commandQueueLock. The service keeps as many nodes for executed commands as for
// waiting ones (kCommandNodes) and refuses a command while that many are waiting or executed
// and not yet taken back, so the step never gives up a waiting command or an executed record.
// Before each push the executed commands are taken out: those with autoDelete are deleted
// there, the others wait for takeExecuted, which hands them back to the user who queued them.
// A user may delete a command of its own (autoDelete false) only once takeExecuted gave it back.
//
// Code outside this library reaches the users' operations through AcquisitionCommandQueue, a
// class of inline virtual operations only (its type information is in every user), taken from
// the service with dynamic_cast: nothing of this library needs to be linked.
#pragma once

#include <deque>

#include "infrastructure/acquisition/Acquisition.h"

class AcquisitionCommandQueue {
 public:
  virtual ~AcquisitionCommandQueue() = default;
  // Queues command for the step thread, which runs it at its next step after the commands
  // queued before it. False, nothing changed and the command still the caller's, for a null
  // command or while kCommandNodes commands are waiting or executed and not taken back.
  virtual bool queueCommand(Vorn::DataAcquisition::AcquisitionCommand* command) = 0;
  // The oldest executed command without autoDelete, handed back to its user; false when none.
  virtual bool takeExecuted(Vorn::DataAcquisition::AcquisitionCommand*& command) = 0;
};

class DataAcquisitionService : public Vorn::Acquisition, public AcquisitionCommandQueue {
 public:
  DataAcquisitionService();
  // Object state, the active sources and the memento; queues, lock and commands stay each
  // service's own.
  DataAcquisitionService(const DataAcquisitionService& other);
  DataAcquisitionService& operator=(const DataAcquisitionService& other);

  const Descriptor* getDescriptor() const override;
  // Runs when no step runs: executed commands are settled as on a push; commands still waiting
  // are aborted (their waiters released) and deleted when autoDelete.
  ~DataAcquisitionService() override;
  // A Vorn::SynchronousProcessingItem (by its descriptor) is run at the step's time and its
  // status returned; anything else gives -1 and is not run.
  Status execute(Vorn::ProcessingItem* item) override;

  bool queueCommand(Vorn::DataAcquisition::AcquisitionCommand* command) override;
  bool takeExecuted(Vorn::DataAcquisition::AcquisitionCommand*& command) override;

  // The reflected method "getLastSourceValue": the source's current value (getLastSample).
  Status getLastSourceValue(const Vorn::AcquisitionSource& source, double* value);

  // "DataAcquisitionService" (superclass "Vorn::Acquisition"): the field "memento" and the
  // method "getLastSourceValue".
  static const Descriptor* getClassDescriptor();

  MementoMap memento;  // {"type": "acquisition service"}

 private:
  // Takes every executed command out of oldCommandQueue. Under commandQueueLock.
  void settleExecuted();

  // Commands queued and not yet taken out of oldCommandQueue. Under commandQueueLock.
  Integer mInFlight;
  // Executed commands without autoDelete, oldest first. Under commandQueueLock.
  std::deque<Vorn::DataAcquisition::AcquisitionCommand*> mExecuted;
};
