// Vorn::Acquisition: the acquisition service, the object through which the real-time step feeds
// the acquisition sources and runs the commands of the service's plug-in. The plug-in's service
// derives from it and is registered as "DataAcquisition/DataAcquisition".
//
// Threads. The step thread calls update (through updateAcquisitionSources) once per step: it
// runs at most one waiting command, then updates every active source, without a lock and
// without allocating. Other threads queue commands in commandQueue (one pusher at a time: the
// pusher takes commandQueueLock) and take the executed ones out of oldCommandQueue. The map of
// active sources has no lock: it changes on the step thread (inside a command) or while no step
// runs, and no lookup from another thread may overlap such a change.
#pragma once

#include "framework/objects/Link.h"
#include "framework/reflection/Instance.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "framework/system/LockFreeQueue.h"
#include "infrastructure/acquisition/AcquisitionCommand.h"
#include "infrastructure/acquisition/AcquisitionSource.h"
#include "infrastructure/acquisition/InOrOut.h"
#include "infrastructure/services/Service.h"
#include "platform/base/Lock.h"

class ObjectPtr;

namespace Vorn {

class AcquisitionSink;
class ProcessingItem;

namespace DataAcquisition {
class Transmitter;
}

class Acquisition : public Service {
 public:
  typedef DataAcquisition::AcquisitionCommand* CommandPointer;
  // Command pointers: a queue never deletes the command it drops or still holds.
  typedef LockFreeQueueRT<CommandPointer, GrowButMissPool<CommandPointer>> CommandQueue;
  typedef ListMap<String, Link<AcquisitionSource>, LessThan<String>> SourceMap;
  typedef ListMap<String, String, LessThan<String>> MementoMap;

  // The free nodes that commandQueue gets when the service is made.
  static constexpr Integer kCommandNodes = 100;

  Acquisition();
  // Object state and the active sources; the copy has queues and a lock of its own, empty, with
  // its kCommandNodes command nodes.
  Acquisition(const Acquisition& other);
  // Object state and the active sources; the queues and the lock stay this service's own.
  Acquisition& operator=(const Acquisition& other);

  // ---- virtual operations, in slot order after Object's ----

  const Descriptor* getDescriptor() const override;
  // Runs when no step runs and no other thread uses the queues: commands still queued are not
  // deleted (they are the plug-in's), every queue node is freed, and the sources still active
  // are marked inactive.
  ~Acquisition() override;
  // Removes the entry of the source's object path, if any; 0.
  virtual Status deactivateSource(const AcquisitionSource& source);
  virtual Status connectSink(AcquisitionSource& source, AcquisitionSink& sink,
                             DataAcquisition::Transmitter* transmitter);  // -1 here
  virtual Status disconnectSink(AcquisitionSink& sink);                   // -1 here
  // Runs one command on the step thread; -1 here, nothing done.
  virtual Status execute(ProcessingItem* item);
  // An empty instance here.
  virtual Instance getDataPointInstance(const String& name, InOrOut::Type direction);
  virtual Status getMemento(MementoMap& memento);                         // -1 here
  virtual Status restoreObject(MementoMap& memento, ObjectPtr* object);  // -1 here
  // Told of every source that the service's creation makes; nothing here.
  virtual void sourceAdded(AcquisitionSource* source);

  // ---- sources ----

  // Active from here on, under the object path of its name; an entry of that key stays as it
  // is. 0.
  Status activateSource(AcquisitionSource& source);
  // Removes the entry whose key is exactly key (not read as a name), if any; 0.
  Status deactivateSource(const String& key);
  bool isActive(const AcquisitionSource& source) const;
  // The active source under the object path of Name(name); else the one registered in the
  // root's acquisition sources under its full name; else an empty link.
  Link<AcquisitionSource> getSource(const String& name) const;
  // The active source under the object path of Name(name), or an empty link.
  Link<AcquisitionSource> getActiveSources(const String& name) const;

  // ---- creation (start-up, one thread at a time, never on the step) ----

  // A new S made from the arguments as the child "acquisitionSources/<path>" of the process
  // root, registered under path with this service's full name as owner, then announced through
  // sourceAdded. Null, nothing made, without a root. A path whose registered source still lives
  // makes nothing: that source is returned when its class is S's, else null (a warning). An
  // unregistered path whose name another object of the tree has makes nothing either (null, a
  // warning).
  template <class S, class... Arguments>
  S* createSource(const String& path, const Arguments&... arguments) {
    AcquisitionSource* existing = nullptr;
    const Object* const root = beginSourceCreation(path, S::getClassDescriptor(), existing);
    if (root == nullptr) return static_cast<S*>(existing);
    S* const made = root->template createChildObject<S>(sourceObjectName(path), arguments...);
    endSourceCreation(path, *made);
    return made;
  }

  // ---- the step ----

  // Notes the step time, runs the oldest waiting command (if any), then updates every active
  // source in key order with time (empty links skipped, statuses not looked at); 0.
  Status update(const U64& time);
  // Pops the oldest waiting command, runs it through execute and records it in oldCommandQueue
  // (a free node there, else the node of the oldest record, else it is not recorded). The
  // status of execute; 0 when no command waits.
  Status executePendingCommand();

  // "Vorn::Acquisition" (superclass "Service"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  SourceMap activeSources;
  CommandQueue commandQueue;     // waiting commands, oldest first
  CommandQueue oldCommandQueue;  // executed commands, oldest first; no node of its own here
  Lock commandQueueLock;         // for the pushers of commandQueue; the service never takes it

 protected:
  // The time of the step being run, for the commands that execute runs. Step thread only.
  U64 getStepTime() const { return mStepTime; }

 private:
  // The source registered under that full name in the root's acquisition sources, or an empty
  // link (logged without a root).
  static Link<AcquisitionSource> getRegisteredSource(const String& fullName);

  // The root to make a source of that class under, or null when nothing is to be made: no root
  // (logged), or a live source already registered under path (existing, when of that class).
  const Object* beginSourceCreation(const String& path, const Descriptor* type, AcquisitionSource*& existing);
  // Registers the new source under path with this service as owner and announces it.
  void endSourceCreation(const String& path, AcquisitionSource& made);
  static Name sourceObjectName(const String& path);

  U64 mStepTime;
};

}  // namespace Vorn
