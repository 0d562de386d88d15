// The manager's exchangers: finding or making one by id, configuring and placing it (in this
// thread, as its clock, or in a slave thread of its own), starting it, and a peer's request.
#include "exchange/Slave.h"
#include "exchange/SyncExchangerManager.h"
#include "exchange/SyncExchangerTranslator.h"
#include "exchange/exchangers/subsystem/LocalMemoryExchanger.h"
#include "framework/objects/Objects.h"
#include "framework/serialization/Loaders.h"
#include "framework/serialization/TextDecoder.h"
#include "platform/base/Log.h"

namespace {

String firstItem(const Vorn::ExchangerId& id) { return id.getCount() > 0 ? id[0] : String(); }

}  // namespace

Vorn::SyncExchanger* SyncExchangerManager::createSyncExchanger(const ExchangerId& id) {
  if (Vorn::SyncExchanger* const found = getSyncExchanger(id)) {
    Log::dev("sync exchanger found");
    return found;
  }
  return createNewSyncExchanger(id);
}

Vorn::SyncExchanger* SyncExchangerManager::createNewSyncExchanger(const ExchangerId& id) {
  SyncExchangerAbstractFactory* const factory = getSyncExchangerFactory(id);
  if (factory == nullptr) {
    Log::error("factory has NOT been found");
    return nullptr;
  }
  Log::info("factory has been found");
  Vorn::SyncExchanger* const exchanger = factory->create(this, id);
  if (exchanger == nullptr) return nullptr;
  Log::info("SyncExchangerManager : Exchanger %0 created", firstItem(id));
  String translatorName = getUniqueID(id);
  translatorName.append("/translator");
  Vorn::SyncExchangerTranslator* const translator =
      createChildObject<Vorn::SyncExchangerTranslator>(Name(translatorName));
  translator->exchanger = exchanger;
  exchanger->translator = translator;
  mExchangerTranslators.pushBackItem(Link<Vorn::SyncExchangerTranslator>(translator));
  return exchanger;
}

Status SyncExchangerManager::initializeSyncExchanger(Vorn::SyncExchanger*& exchanger, const Path& configFile) {
  if (exchanger == nullptr) return STATUS_FAILURE;
  if (configFile.isEmpty()) return initializeSyncExchanger(exchanger, static_cast<const Vorn::SyncExchangerConfig*>(nullptr));
  // Read in a container of its own, which goes with the load; the configuration outlives it.
  const Vorn::SyncExchangerConfig* const config =
      InstanceLoader<Vorn::SyncExchangerConfig>::loadFromFile<TextDecoder>(configFile);
  if (config == nullptr) {
    Log::error("SyncExchangerManager : Configuration file (%1) invalid for exchanger %0.", firstItem(exchanger->id),
               static_cast<const String&>(configFile));
    // Started without its initialize, an exchanger would run with nothing set up.
    refuseSyncExchanger(exchanger);
    return STATUS_FAILURE;
  }
  const Status status = initializeSyncExchanger(exchanger, config);
  delete config;
  return status;
}

Status SyncExchangerManager::initializeSyncExchanger(Vorn::SyncExchanger*& exchanger,
                                                     const Vorn::SyncExchangerConfig* config) {
  if (exchanger == nullptr) return STATUS_FAILURE;
  const Vorn::ExecutionMode mode =
      config != nullptr ? config->getDesiredExecutionMode()
                        : Vorn::ExecutionMode(Vorn::ExecutionMode::RUN_IN_PROCESS_THREAD,
                                              Vorn::ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS,
                                              ThreadMode(ThreadModes::UNKNOWN, 0));
  if (mode.host == Vorn::ExecutionMode::RUN_IN_SEPARATE_TASK) return initializeInSlave(exchanger, config, mode);
  if (exchanger->initialize(this, config) != STATUS_SUCCESS) {
    Log::error("SyncExchangerManager : %0 initialization error. Disabled", firstItem(exchanger->id));
    refuseSyncExchanger(exchanger);
    return STATUS_FAILURE;
  }
  if (mode.host == Vorn::ExecutionMode::DRIVE_PROCESS_THREAD) {
    if (mSyncExchangerMaster != nullptr) {
      Log::debug("SyncExchangerManager : a syncExchanger running in DRIVE_PROCESS_THREAD has been already registered. aborting.");
      refuseSyncExchanger(exchanger);
      return STATUS_FAILURE;
    }
    mSyncExchangerMaster = exchanger;
  }
  if (mStarted && startSyncExchanger(*exchanger) != STATUS_SUCCESS) {
    refuseSyncExchanger(exchanger);
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

Status SyncExchangerManager::initializeInSlave(Vorn::SyncExchanger*& exchanger, const Vorn::SyncExchangerConfig* config,
                                               const Vorn::ExecutionMode& mode) {
  Sim::Slave* const slave = new Sim::Slave(exchanger, mode, mode.threadMode);
  {
    // raiseEvent walks the slaves from any thread.
    LockHolder held(mCommandsLock);
    mSlaveTasks.pushBackItem(slave);
  }
  SyncExchangerManager& slaveManager = *slave->getSyncExchangerManager();
  if (exchanger->initialize(&slaveManager, config) != STATUS_SUCCESS) {
    Log::error("SyncExchangerManager : %0 initialization error. Disabled", firstItem(exchanger->id));
    dropSlave(slave);
    refuseSyncExchanger(exchanger);
    return STATUS_FAILURE;
  }
  ExchangerId linkId;
  linkId.pushBackItem(String(mode.timing == Vorn::ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS ? "slave" : "slave_async"));
  linkId.pushBackItem(slaveManager.name.getOwnerName());
  linkId.pushBackItem(slaveManager.mSimcoreName);
  if (mode.timing == Vorn::ExecutionMode::AS_FAST_AS_POSSIBLE) slaveManager.mSyncExchangerMaster = exchanger;
  Vorn::SyncExchanger* link = slaveManager.createSyncExchanger(linkId);
  if (link == nullptr) {
    Log::debug("SyncExchangerManager : error during a syncExchanger slave creation. aborting.");
    dropSlave(slave);
    refuseSyncExchanger(exchanger);
    return STATUS_FAILURE;
  }
  // The link runs in the slave manager's thread; refused, it is gone with its translator.
  const Vorn::SyncExchangerConfig linkConfig;
  if (slaveManager.initializeSyncExchanger(link, &linkConfig) != STATUS_SUCCESS) {
    dropSlave(slave);
    refuseSyncExchanger(exchanger);
    return STATUS_FAILURE;
  }
  // The target is stepped and owned by the slave's manager; the caller's pointer is the link.
  if (slaveManager.startSyncExchanger(*exchanger) != STATUS_SUCCESS) {
    dropSlave(slave);
    refuseSyncExchanger(exchanger);
    return STATUS_FAILURE;
  }
  // Both ends were made by the slave's manager (the link id names it); this manager steps the
  // end that connected, so its stop and its pauses are what the slave's end must watch.
  if (BaseLocalMemoryExchanger* const end = dynamic_cast<BaseLocalMemoryExchanger*>(link)) end->handOverTo(this);
  exchanger = link;
  return STATUS_SUCCESS;
}

Status SyncExchangerManager::startSyncExchanger(Vorn::SyncExchanger& exchanger) {
  exchanger.start();
  const String key = getUniqueID(exchanger.id);
  if (Vorn::SyncExchanger* const present = getSyncExchanger(exchanger.id)) {
    if (present == &exchanger) return STATUS_SUCCESS;
    // Left out of the map it would belong to nobody: the caller keeps it.
    Log::error("SyncExchangerManager : another exchanger is registered under %0; this one is not started", key);
    return STATUS_FAILURE;
  }
  return addSyncExchanger(key, &exchanger);
}

Status SyncExchangerManager::requestSyncExchanger(const List<String>& exchangerId) {
  if (getSyncExchanger(exchangerId) != nullptr) {
    Log::dev("sync exchanger found");
    return STATUS_SUCCESS;
  }
  Vorn::SyncExchanger* exchanger = createNewSyncExchanger(exchangerId);
  if (exchanger == nullptr) return STATUS_FAILURE;
  // Stepped and owned by this manager from here on.
  if (startSyncExchanger(*exchanger) != STATUS_SUCCESS) {
    refuseSyncExchanger(exchanger);
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

void SyncExchangerManager::refuseSyncExchanger(Vorn::SyncExchanger*& exchanger) {
  if (exchanger == nullptr) return;
  if (mSyncExchangerMaster == exchanger) mSyncExchangerMaster = nullptr;
  Vorn::SyncExchangerTranslator* const translator = exchanger->translator.get();
  delete exchanger;
  exchanger = nullptr;
  deleteTreeObject(translator);
}

void SyncExchangerManager::dropSlave(Sim::Slave* slave) {
  {
    LockHolder held(mCommandsLock);
    (void)mSlaveTasks.removeValues(slave, 1);
  }
  delete slave;
}
