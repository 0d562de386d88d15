/*
 * Feeds commands to the real-time step and collects them after it has run them, and registers the
 * service with the plug-in host. Commands go in through commandQueue and come back through
 * oldCommandQueue; settleExecuted empties the latter and keeps mInFlight in step with it. The
 * user-side calls settle first, under commandQueueLock, so finished commands free their places
 * before a new one is judged.
 */
#include "plugins/acquisition/DataAcquisitionService.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "infrastructure/services/Plugin.h"
#include "infrastructure/services/PluginInterface.h"

using Vorn::DataAcquisition::AcquisitionCommand;

DataAcquisitionService::DataAcquisitionService() : mInFlight(0) {
  (void)oldCommandQueue.setCapacity(kCommandNodes);
  memento.insertItem(String("type"), String("acquisition service"));
}

DataAcquisitionService::DataAcquisitionService(const DataAcquisitionService& other)
    : Acquisition(other), memento(other.memento), mInFlight(0) {
  (void)oldCommandQueue.setCapacity(kCommandNodes);
}

// mInFlight and mExecuted are left alone, because they describe this object's own commands, which
// the assignment doesn't change.
DataAcquisitionService& DataAcquisitionService::operator=(const DataAcquisitionService& other) {
  Acquisition::operator=(other);
  memento = other.memento;
  return *this;
}

// Executed commands are settled first, then the waiting ones are aborted before any deletion.
// Commands without autoDelete are never deleted here; they remain their users' to free.
DataAcquisitionService::~DataAcquisitionService() {
  settleExecuted();
  CommandPointer command = nullptr;
  while (commandQueue.popItem(command)) {
    (void)command->abort();
    if (command->autoDelete) delete command;
  }
}

const Descriptor* DataAcquisitionService::getDescriptor() const { return getClassDescriptor(); }

Status DataAcquisitionService::execute(Vorn::ProcessingItem* item) {
  // The descriptor check is what makes the static_cast below valid.
  if (item == nullptr || item->getAsObject(Vorn::SynchronousProcessingItem::getClassDescriptor()) == nullptr) {
    return STATUS_FAILURE;
  }
  return static_cast<Vorn::SynchronousProcessingItem*>(item)->run(getStepTime());
}

bool DataAcquisitionService::queueCommand(AcquisitionCommand* command) {
  if (command == nullptr) return false;
  LockHolder hold(commandQueueLock);
  // Settling comes before the limit check: with kCommandNodes in flight and three of them
  // executed, the count drops by three and the push goes through. Commands parked in mExecuted no
  // longer count.
  settleExecuted();
  if (mInFlight >= kCommandNodes) return false;
  // A free node is certain here: fewer than kCommandNodes commands wait.
  if (!commandQueue.pushItem(command)) return false;
  // The step may already have run the command, but another thread can't settle it before this
  // count is raised, as the lock is still held.
  ++mInFlight;
  return true;
}

// On false, command is left as it was.
bool DataAcquisitionService::takeExecuted(AcquisitionCommand*& command) {
  LockHolder hold(commandQueueLock);
  settleExecuted();
  if (mExecuted.empty()) return false;
  command = mExecuted.front();
  mExecuted.pop_front();
  return true;
}

// Deletion happens here, on the thread that queues, takes or destroys, not in the step.
void DataAcquisitionService::settleExecuted() {
  CommandPointer command = nullptr;
  while (oldCommandQueue.popItem(command)) {
    --mInFlight;
    if (command->autoDelete) {
      delete command;
    } else {
      mExecuted.push_back(command);
    }
  }
}

Status DataAcquisitionService::getLastSourceValue(const Vorn::AcquisitionSource& source, double* value) {
  if (value == nullptr) return STATUS_FAILURE;
  // Sources live in the tree as writable objects; the reflected signature passes them as const.
  return const_cast<Vorn::AcquisitionSource&>(source).getLastSample(*value);
}

const Descriptor* DataAcquisitionService::getClassDescriptor() {
  return ClassDescriptor<DataAcquisitionService>::get(
      "DataAcquisitionService", &Vorn::Acquisition::getClassDescriptor, [](Descriptor& d) {
        d.addField("memento", VORN_FIELD_PLACE(DataAcquisitionService, memento));
        MethodBuilder builder;
        builder.create(&DataAcquisitionService::getLastSourceValue);
        d.addMethod("getLastSourceValue", builder);
      });
}

// ---- the plug-in's entry points ----

extern "C" {

ApiStatus initialize(Plugin*) { return ApiStatus(STATUS_SUCCESS); }

ApiStatus getServicesInfos(Plugin* plugin) {
  plugin->setVersion("1.0");
  // The same name must be accepted by createInstance.
  ServiceInfo info{String("DataAcquisition")};
  info.category = "Acquisition";
  info.description = "acquisition sources and commands on the real-time step";
  plugin->registerService(info);
  return ApiStatus(STATUS_SUCCESS);
}

// An unknown name stores null in service and returns failure.
ApiStatus createInstance(const String& name, Service** service) {
  *service = name == "DataAcquisition" ? new DataAcquisitionService() : nullptr;
  return ApiStatus(*service != nullptr ? STATUS_SUCCESS : STATUS_FAILURE);
}
}
