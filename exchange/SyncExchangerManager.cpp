// The manager's lifecycle and step, its exchanger lookup and its reflected class.
#include "exchange/SyncExchangerManager.h"

#include "exchange/connections/ConnectionFactory.h"
#include "exchange/connections/ConnectionsOptimizer.h"
#include "framework/collections/CollectionDescriptors.h"
#include "exchange/Slave.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/System.h"
#include "framework/reflection/TypedMethod.h"
#include "platform/base/Log.h"

namespace {

// Attempts of optimizeAllConnections to find the queue empty once it has run it: producers that
// queue in between make it run again.
constexpr int kOptimizeAttempts = 3;

// list's items copied into newest, whose room was reserved beforehand.
void copyInto(List<Vorn::Connection*>& newest, const List<Vorn::Connection*>& list) {
  newest.setEmpty();
  newest.pushBackItems(list);
}

}  // namespace

const char* const SyncExchangerManager::BASE_NAME = "sync_exchanger_manager";

SyncExchangerManager::SyncExchangerManager()
    : mSyncExchangerMaster(nullptr),
      mStarted(false),
      mRunning(0),
      mQueuedCommands(0),
      mDriverInterfaceManager(DriverInterfaceManager::SynExchangerGetterType(this, &SyncExchangerManager::getSyncExchanger)),
      mQueueConsumer(false) {
  if (System::initialize() != STATUS_SUCCESS) Log::error("SyncExchangerManager : the framework did not start");
}

SyncExchangerManager::~SyncExchangerManager() {
  clearAllConnections();
  releaseTranslator();
  // The exchangers' faces go with the manager that made them.
  for (Link<Vorn::SyncExchangerTranslator>* face = mExchangerTranslators.getBegin(); face != mExchangerTranslators.getEnd();
       ++face) {
    Vorn::SyncExchangerTranslator* const translator = face->get();
    face->detach();
    deleteTreeObject(translator);
  }
  mExchangerTranslators.clear();
}

const Descriptor* SyncExchangerManager::getDescriptor() const { return getClassDescriptor(); }

void SyncExchangerManager::initialize(const GetDataPointFcn& getDataPointFcn,
                                      const ConnectionRegistrationFcn& connectionRegistrationFcn,
                                      const ThreadMode& threadMode, const String& simcoreName) {
  mGetDataPointFcn = getDataPointFcn;
  mConnectionRegistrationFcn = connectionRegistrationFcn;
  mSimcoreName = simcoreName;
  mThreadMode = threadMode;
  Vorn::ConnectionFactory::registerAllDataTypes();
  if (!mTranslator) {
    SyncExchangerManagerTranslator* const translator =
        createChildObject<SyncExchangerManagerTranslator>(Name("translator"));
    translator->manager = this;
    mTranslator = translator;
  }
}

void SyncExchangerManager::optimizeAllConnections() {
  for (int attempt = 0; attempt < kOptimizeAttempts; ++attempt) {
    {
      LockHolder held(mCommandsLock);
      if (mRTQueue.isEmpty()) {
        // The newest lists follow the merge; the merged lists are never longer, so the room
        // reserved first makes the copies without allocating.
        if (!mNewestInputConnections.setCapacity(mInputConnections.getCount()) ||
            !mNewestOutputConnections.setCapacity(mOutputConnections.getCount())) {
          Log::error("SyncExchangerManager : no memory to optimize the connections");
          return;
        }
        // The registrations then name what replaced their merged connections: none of them
        // points at a deleted one.
        Vorn::ConnectionsOptimizer::Replacements replacements;
        Vorn::ConnectionsOptimizer::optimize(mInputConnections, &replacements);
        Vorn::ConnectionsOptimizer::optimize(mOutputConnections, &replacements);
        followReplacements(replacements);
        copyInto(mNewestInputConnections, mInputConnections);
        copyInto(mNewestOutputConnections, mOutputConnections);
        return;
      }
    }
    // Commands built on the lists before the merge would bring merged connections back: they
    // land first. Outside the lock, since event callbacks may raise events.
    if (!runQueue()) break;
  }
  Log::error("SyncExchangerManager : the connections are not optimized: commands are still queued");
}

void SyncExchangerManager::beginSimulation() {
  (void)runQueue();  // a queue it cannot run now is logged there and runs at the first step
  mStarted = true;
  for (SyncExchangerMap::Iterator entry = syncExchangers.getBegin(); entry != syncExchangers.getEnd(); ++entry) {
    entry->value->start();
  }
  for (Sim::Slave** slave = mSlaveTasks.getBegin(); slave != mSlaveTasks.getEnd(); ++slave) {
    if ((*slave)->start(0x100000) != STATUS_SUCCESS) Log::error("SyncExchangerManager : a slave thread did not start");
  }
}

Status SyncExchangerManager::waitForNextStep() {
  processRTCommands();
  if (mSyncExchangerMaster == nullptr) return STATUS_FAILURE;
  mSyncExchangerMaster->waitUntilNextStep();
  return STATUS_SUCCESS;
}

void SyncExchangerManager::beginExchangersStep() {
  const SyncExchangerMap::Iterator end = syncExchangers.getEnd();
  for (SyncExchangerMap::Iterator entry = syncExchangers.getBegin(); entry != end; ++entry) entry->value->beginNextStep();
}

void SyncExchangerManager::pullInputConnections() {
  Vorn::Connection* const* const end = mInputConnections.getEnd();
  for (Vorn::Connection* const* c = mInputConnections.getBegin(); c != end; ++c) (*c)->pullFromSyncExchanger();
}

void SyncExchangerManager::pushOutputConnections() {
  Vorn::Connection* const* const end = mOutputConnections.getEnd();
  for (Vorn::Connection* const* c = mOutputConnections.getBegin(); c != end; ++c) (*c)->pushToSyncExchanger();
}

void SyncExchangerManager::endSimulation() {
  mStarted = false;
  for (Sim::Slave** slave = mSlaveTasks.getBegin(); slave != mSlaveTasks.getEnd(); ++slave) (*slave)->stop();
}

void SyncExchangerManager::clearAllConnections() {
  {
    LockHolder held(mCommandsLock);
    // The commands that have run go first (a removed connection is deleted while its exchanger
    // lives). Those still queued are dropped unrun: built on the containers deleted below, they
    // must never run afterwards. What they hold passes to the containers (an exchanger to the
    // map) or goes with them (a connection that never reached its list).
    reclaim();
    if (!enterQueue(consumer_timeout_ms)) {
      Log::error("SyncExchangerManager : the command queue is still being run; its commands are left");
    } else {
      CommandQueue::Node* node = nullptr;
      while (mRTQueue.dequeue(node)) {
        Vorn::SyncExchangerCommand* const command = node->data.value;
        CommandQueue::destroyNode(node);
        --mQueuedCommands;
        command->discard();
        delete command;
      }
      leaveQueue();
    }
    mNewestInputConnections.clear();
    mNewestOutputConnections.clear();
    mNewestSyncExchangers.clear();
  }
  for (Sim::Slave** slave = mSlaveTasks.getBegin(); slave != mSlaveTasks.getEnd(); ++slave) {
    delete *slave;
    *slave = nullptr;
  }
  mSlaveTasks.clear();
  for (Vorn::Connection** c = mOutputConnections.getBegin(); c != mOutputConnections.getEnd(); ++c) {
    delete *c;
    *c = nullptr;
  }
  mOutputConnections.clear();
  for (Vorn::Connection** c = mInputConnections.getBegin(); c != mInputConnections.getEnd(); ++c) {
    delete *c;
    *c = nullptr;
  }
  mInputConnections.clear();
  for (SyncExchangerMap::Iterator entry = syncExchangers.getBegin(); entry != syncExchangers.getEnd(); ++entry) {
    delete entry->value;
    entry->value = nullptr;
  }
  syncExchangers.clear();
  mSyncExchangerMaster = nullptr;
  // Their connections are gone.
  mConnectionMap.clear();
  mHandedConnections.clear();
  mMergedCounts.clear();
}

Vorn::SyncExchanger* SyncExchangerManager::getSyncExchanger(const ExchangerId& exchangerId) {
  const String key = getUniqueID(exchangerId);
  // The newest map: the live one belongs to the stepping thread, and a caller that has just
  // queued an exchanger finds it.
  LockHolder held(mCommandsLock);
  const SyncExchangerMap::Iterator found = mNewestSyncExchangers.findItem(key);
  return found != mNewestSyncExchangers.getEnd() ? found->value : nullptr;
}

void SyncExchangerManager::releaseTranslator() {
  SyncExchangerManagerTranslator* const translator = mTranslator.get();
  if (translator == nullptr) return;
  mTranslator = nullptr;
  // Exchangers a tool made and never started belong to nobody else.
  translator->deleteUnstartedExchangers();
  translator->manager = nullptr;
  deleteTreeObject(translator);
}

void SyncExchangerManager::deleteTreeObject(Object* object) {
  if (object == nullptr) return;
  // Through the tree it is registered in; a manager outside any tree is its only holder.
  if (Objects* const root = object->getRoot()) {
    root->deleteObject(object);
  } else {
    delete object;
  }
}

const Descriptor* SyncExchangerManager::getClassDescriptor() {
  return ClassDescriptor<SyncExchangerManager>::get("SyncExchangerManager", &Object::getClassDescriptor,
                                                    [](Descriptor& d) {
                                                      MethodBuilder builder;
                                                      builder.create(&SyncExchangerManager::getCurrentThreadMode);
                                                      d.addMethod("getCurrentThreadMode", builder);
                                                      builder.create(&SyncExchangerManager::requestSyncExchanger);
                                                      d.addMethod("requestSyncExchanger", builder);
                                                      builder.create(&SyncExchangerManager::raiseEvent);
                                                      d.addMethod("raiseEvent", builder);
                                                    });
}

// Registered during static initialisation: peers call its methods by name.
const bool SyncExchangerManager::registrator = SyncExchangerManager::getClassDescriptor() != nullptr;
