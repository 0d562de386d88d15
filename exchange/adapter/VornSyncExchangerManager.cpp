#include "exchange/adapter/VornSyncExchangerManager.h"

#include <new>

#include "exchange/connections/Connection.h"

#include "exchange/datapoints/ConnectionPoint.h"
#include "exchange/modelblocks/ModelBlockPort.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/System.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/MasterRoot.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"

VornSyncExchangerManager* gSyncExchangerManager = nullptr;

VornSyncExchangerManager* getVornSyncExchangerManager() { return gSyncExchangerManager; }

const Descriptor* VornSyncExchangerManager::BlockId::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* VornSyncExchangerManager::BlockId::getClassDescriptor() {
  return ClassDescriptor<BlockId>::get("VornSyncExchangerManager::BlockId",
                                       &Vorn::DataPoint::ExtraData::getClassDescriptor, [](Descriptor& d) {
                                         d.addField("dataPointId", VORN_FIELD_PLACE(BlockId, dataPointId));
                                       });
}

// Registered when the program loads: peers name the class in the data points they send.
const bool VornSyncExchangerManager::BlockId::registrator = getClassDescriptor() != nullptr;

void VornSyncExchangerManager::BlockId::setDataPointBlockId(Vorn::DataPoint::QueryResult& result, const String& id) {
  result.instanceExtraData = new (std::nothrow) BlockId(id);
}

Vorn::DataPoint::QueryResult VornSyncExchangerManager::BlockId::getDataPoint(const Instance& instance,
                                                                            const String& id) {
  Vorn::DataPoint::QueryResult result(instance, nullptr, Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), 1);
  setDataPointBlockId(result, id);
  return result;
}

Vorn::DataPoint::QueryResult VornSyncExchangerManager::getDataPoint(const String& id, Vorn::InOrOut::Type direction) {
  if (direction == Vorn::InOrOut::INPUT && id.beginsWith(Vorn::ModelBlocks::kInputPrefix)) {
    Vorn::DataPoint::QueryResult result = VornRtModel::getVnInputDataPoint(id);
    if (!result.hasData() && Vorn::ModelBlocks::find(*getVnInputList(), id) == nullptr) {
      Log::warning(String::format("failed to find expected vnInput s-function: \"%0\"", id).get());
    }
    BlockId::setDataPointBlockId(result, id);
    return result;
  }
  if (direction == Vorn::InOrOut::OUTPUT && id.beginsWith(Vorn::ModelBlocks::kOutputPrefix)) {
    Vorn::DataPoint::QueryResult result = VornRtModel::getVnOutputDataPoint(id);
    BlockId::setDataPointBlockId(result, id);
    return result;
  }
  if (mModel == nullptr) return Vorn::DataPoint::QueryResult();
  return direction == Vorn::InOrOut::INPUT ? mModel->getParameterDataPoint(id) : mModel->getAcquisitionSourceDataPoint(id);
}

Status VornSyncExchangerManager::connectionRegistration(const Vorn::ConnectionPoint& point,
                                                        Vorn::Connection* connection, Vorn::InOrOut::Type direction) {
  const Vorn::DataPoint::ExtraData* extra = point.instanceExtraData.get();
  const PolymorphicClass* asBlock = extra != nullptr ? extra->getAsClass(BlockId::getClassDescriptor()) : nullptr;
  if (asBlock == nullptr) return STATUS_FAILURE;
  const String& id = static_cast<const BlockId*>(asBlock)->dataPointId;
  Vorn::ModelBlockList* list = nullptr;
  if (direction == Vorn::InOrOut::OUTPUT) {
    list = getVnOutputList();
  } else if (direction == Vorn::InOrOut::INPUT) {
    list = getVnInputList();
  }
  Vorn::ModelBlockPort* port = list != nullptr ? Vorn::ModelBlocks::find(*list, id) : nullptr;
  if (port == nullptr) return STATUS_FAILURE;
  {
    const std::lock_guard<std::mutex> held(mBlockConnectionsLock);
    // Without room to remember it, the manager keeps it instead.
    if (!mBlockConnections.setCapacity(mBlockConnections.getCount() + 1)) return STATUS_FAILURE;
    mBlockConnections.pushBackItem(connection);
  }
  port->addConnection(connection);
  return STATUS_SUCCESS;
}

// ---- the host of the exchange core ----

VornSyncExchangerManager::VornSyncExchangerManager(VornRtModel* model)
    : BaseSimCoreAdapter(nullptr), mModel(model), mMasterRoot(nullptr) {}

VornSyncExchangerManager::~VornSyncExchangerManager() { uninitialize(); }

bool VornSyncExchangerManager::holdsRoot() const { return static_cast<bool>(mGlobalRoot); }

Status VornSyncExchangerManager::initialize() {
  if (mGlobalRoot) return STATUS_SUCCESS;
  (void)System::initialize();
  Log::initializeMemDumpLogger();
  // Makes and starts the root (the machine's master on 2525, or a node session of it), or shares
  // the one published already; a root that cannot start ends the process.
  mGlobalRoot = GlobalRoot::initialize();
  if (!mGlobalRoot) return STATUS_FAILURE;
  if (mModel == nullptr) mModel = getRtModelInstance();
  Root* const root = mGlobalRoot->getAsRoot();
  if (root == nullptr) return STATUS_SUCCESS;
  root->saveInfosToFile();

  void* const memory =
      createNew(sizeof(SyncExchangerManager), 1, "Vorn Sync Exchanger Manager", "Vorn/VornSyncExchangerManager", __LINE__);
  SyncExchangerManager* const manager = memory != nullptr ? new (memory) SyncExchangerManager() : nullptr;
  if (manager == nullptr) {
    Log::error("VornSyncExchangerManager: no memory for the sync exchanger manager: nothing is exchanged");
    return STATUS_SUCCESS;
  }
  manager->parent = root;
  // A name another object holds already keeps the manager out of the tree (logged there); the
  // manager still steps.
  (void)manager->setName(Name(SyncExchangerManager::BASE_NAME));
  mManager = manager;
  manager->initialize(SyncExchangerManager::GetDataPointFcn(this, &VornSyncExchangerManager::getDataPoint),
                      SyncExchangerManager::ConnectionRegistrationFcn(this, &VornSyncExchangerManager::connectionRegistration),
                      ThreadMode(ThreadModes::NON_UHP, 0), String());
  subscribe(static_cast<MasterRoot*>(root->editAsObject(MasterRoot::getClassDescriptor())));
  return STATUS_SUCCESS;
}

void VornSyncExchangerManager::subscribe(MasterRoot* master) {
  mMasterRoot = master;
  if (master == nullptr) return;
  mResumedList = mManager->registerEvent(String(SimEvents::ModelResumed_t::key), nullptr);
  if (mResumedList) {
    mResumedList->callbacks.pushBackItem(Vorn::EventCallback(this, &VornSyncExchangerManager::onModelResumed));
  }
  mPausedList = mManager->registerEvent(String(SimEvents::ModelPaused_t::key), nullptr);
  if (mPausedList) mPausedList->callbacks.pushBackItem(Vorn::EventCallback(this, &VornSyncExchangerManager::onModelPaused));
}

void VornSyncExchangerManager::unsubscribe() {
  // A manager that stays (a shared root) must not call an adapter that forgot it.
  for (const Vorn::EventCallback& handler : {Vorn::EventCallback(this, &VornSyncExchangerManager::onModelResumed),
                                             Vorn::EventCallback(this, &VornSyncExchangerManager::onModelPaused)}) {
    for (Vorn::SharedPtr<SyncExchangerManager::CallbackList>* list : {&mResumedList, &mPausedList}) {
      if (!*list) continue;
      List<Vorn::EventCallback>& callbacks = (*list)->callbacks;
      for (Vorn::EventCallback* callback = callbacks.getBegin(); callback != callbacks.getEnd();) {
        callback = callback->data == handler.data ? callbacks.lessItems(callback, 1) : callback + 1;
      }
    }
  }
  mResumedList = nullptr;
  mPausedList = nullptr;
  mMasterRoot = nullptr;
}

void VornSyncExchangerManager::onModelResumed(void*) {
  if (mMasterRoot != nullptr) MasterRoot::onModelResume(mMasterRoot);
}

void VornSyncExchangerManager::onModelPaused(void*) {
  if (mMasterRoot != nullptr) MasterRoot::onModelPause(mMasterRoot);
}

void VornSyncExchangerManager::uninitialize() {
  if (!mGlobalRoot) return;
  {
    // The connections the manager made and the blocks took, before the manager and its
    // exchangers go: they stand on the exchangers' groups.
    const std::lock_guard<std::mutex> held(mBlockConnectionsLock);
    for (Vorn::Connection* const* connection = mBlockConnections.getBegin(); connection != mBlockConnections.getEnd();
         ++connection) {
      delete *connection;
    }
    mBlockConnections.clear();
  }
  unsubscribe();
  Root* const root = mGlobalRoot->getAsRoot();
  SyncExchangerManager* const manager = mManager;
  mManager = nullptr;
  mGlobalRoot = nullptr;
  BaseMasterRoot* const published = BaseGlobalRoot::getGlobalData()->mHandle.load(std::memory_order_acquire);
  if (published != nullptr && root == published) {
    // The handle only shared a root that stays: nothing would ever delete the manager, and a
    // later start-up's manager could not take its name.
    if (manager == nullptr) return;
    if (root->getObject(manager->getName()) == manager) {
      root->deleteObject(manager);
    } else {
      delete manager;  // kept out of the tree by a name taken already
    }
    return;
  }
  // The root went with the handle, and with its tree the manager and the parameters made over
  // the model: a later start-up makes them again under the new root.
  if (mModel != nullptr && published == nullptr) {
    for (VornRtModel::DataPoints* entry = mModel->dataPointParameters.getBegin();
         entry != mModel->dataPointParameters.getEnd(); ++entry) {
      entry->loaded = false;
    }
  }
}

void VornSyncExchangerManager::initializeConnections() {
  (void)loadSyncExchangerConnections(Path(kTextFile), String("text"));
  (void)loadSyncExchangerConnections(Path(kJsonFile), String("json"));
}

int VornSyncExchangerManager::beginSimulation() {
  if (mManager == nullptr) return 0;
  initializeConnections();
  mManager->optimizeAllConnections();
  mManager->beginSimulation();
  return 0;
}

int VornSyncExchangerManager::onBeforeStep() {
  SyncExchangerManager* const manager = mManager;
  if (manager == nullptr) return 0;
  (void)manager->waitForNextStep();  // -1 without a clock exchanger: nothing to wait for
  manager->beginNextStep();
  manager->executeInputs();
  return 0;
}

int VornSyncExchangerManager::onAfterStep() {
  if (mManager != nullptr) mManager->executeOutputs();
  return 0;
}

void VornSyncExchangerManager::setRunning(bool running) {
  if (mManager != nullptr) mManager->setRunning(running);
}
