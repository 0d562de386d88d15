#include "exchange/SimCore.h"

#include "exchange/SyncExchangerManager.h"
#include "infrastructure/GlobalRoot.h"
#include "platform/base/Log.h"
#include "platform/base/Thread.h"

// ---- ScopedSimCoreThread ----

SimCore::ScopedSimCoreThread::ScopedSimCoreThread(ThreadMode& threadMode) : mThreadMode(threadMode) {
  if (mThreadMode.mMode == ThreadModes::UNKNOWN) {
    Log::error("SimCore : the thread mode is UNKNOWN: the core does not run");
    return;
  }
  // A processor that cannot be had leaves the thread as it is; the run goes on.
  if (mThreadMode.mMode == ThreadModes::UHP &&
      Thread::enterHighPerformanceMode(static_cast<int>(mThreadMode.mCpu)) != STATUS_SUCCESS) {
    Log::warning(String::format("SimCore : processor %0 cannot be had; the thread runs unpinned", mThreadMode.mCpu).get());
  }
}

SimCore::ScopedSimCoreThread::~ScopedSimCoreThread() {
  if (mThreadMode.mMode == ThreadModes::UHP) Thread::leaveHighPerformanceMode();
}

// ---- SimCore ----

SimCore::SimCore() : mModel(nullptr), mThreadMode(ThreadModes::UNKNOWN, 0), mSyncExchangerManager(nullptr) {}

SimCore::~SimCore() { delete mSyncExchangerManager; }

Status SimCore::initialize(Sim::Model* model, const ThreadMode& threadMode, const String& name) {
  mModel = model;
  mThreadMode = threadMode;
  Object* const root = GlobalRoot::get();
  String managerName;
  if (!name.isEmpty()) {
    managerName = name;
    managerName.append("/");
  }
  managerName.append(SyncExchangerManager::BASE_NAME);
  delete mSyncExchangerManager;
  mSyncExchangerManager = new SyncExchangerManager();
  mSyncExchangerManager->parent = root;
  // A name that another object holds already keeps the manager out of the tree (logged there).
  (void)mSyncExchangerManager->setName(Name(managerName));
  mSyncExchangerManager->initialize(SyncExchangerManager::GetDataPointFcn(this, &SimCore::getDataPointFromModel),
                                    SyncExchangerManager::ConnectionRegistrationFcn(
                                        this, &SimCore::connectionRegistrationFromModel),
                                    mThreadMode, name);
  return STATUS_SUCCESS;
}

void SimCore::initializeRun() {
  SyncExchangerManager& manager = *mSyncExchangerManager;
  manager.beginSimulation();
  manager.mRunning = 1;
  (void)manager.raiseEvent(String(SimEvents::ModelResumed_t::key), String());  // a failure is logged there
  Vorn::Connection* const* const end = manager.mOutputConnections.getEnd();
  for (Vorn::Connection* const* c = manager.mOutputConnections.getBegin(); c != end; ++c) (*c)->pushToSyncExchanger();
}

void SimCore::executeLoop() {
  SyncExchangerManager& manager = *mSyncExchangerManager;
  // The queued commands, then the clock exchanger when there is one.
  (void)manager.waitForNextStep();
  manager.beginNextStep();
  manager.executeInputs();
  stepModel();
  manager.executeOutputs();
}

Status SimCore::run() {
  ScopedSimCoreThread guard(mThreadMode);
  if (guard.isRefused()) return STATUS_FAILURE;
  initializeRun();
  for (;;) executeLoop();
}

void SimCore::stepModel() {
  if (mModel != nullptr) mModel->step();
}

Vorn::DataPoint::QueryResult SimCore::getDataPointFromModel(const String& id, Vorn::InOrOut::Type direction) {
  if (mModel == nullptr) return Vorn::DataPoint::QueryResult();
  return mModel->getDataPoint(id, direction);
}

Status SimCore::connectionRegistrationFromModel(const Vorn::ConnectionPoint&, Vorn::Connection*, Vorn::InOrOut::Type) {
  return STATUS_FAILURE;
}
