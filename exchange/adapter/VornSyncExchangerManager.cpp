#include "exchange/adapter/VornSyncExchangerManager.h"

#include <new>

#include "exchange/datapoints/ConnectionPoint.h"
#include "exchange/modelblocks/ModelBlockPort.h"
#include "framework/reflection/ClassDescriptor.h"
#include "platform/base/Log.h"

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
  port->addConnection(connection);
  return STATUS_SUCCESS;
}
