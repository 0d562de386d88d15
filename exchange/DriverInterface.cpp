// The driver interfaces: process-side rooms for the points of driver exchangers.
#include "exchange/DriverInterface.h"

#include <new>

#include "exchange/SyncExchangerManager.h"

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "platform/base/Check.h"
#include "platform/base/Memory.h"

namespace {

bool isNative(const Descriptor* descriptor) { return descriptor != nullptr && descriptor->isNative(); }

}  // namespace

DriverInterface::DriverInterface(Vorn::SyncExchanger* syncExchanger) : mSyncExanger(syncExchanger) {
  VORN_ASSERT(mSyncExanger, "Common/SimCoreLib/DriverInterface");
}

// The points' map is swapped, not copied: the points stay where the pages went.
DriverInterface::DriverInterface(DriverInterface&& other) noexcept
    : mInput(static_cast<ExchangedData&&>(other.mInput)),
      mOutput(static_cast<ExchangedData&&>(other.mOutput)),
      mSyncExanger(other.mSyncExanger) {
  mDataPoints.swap(other.mDataPoints);
}

DriverInterface& DriverInterface::operator=(DriverInterface&& other) noexcept {
  if (this == &other) return *this;
  mInput = static_cast<ExchangedData&&>(other.mInput);
  mOutput = static_cast<ExchangedData&&>(other.mOutput);
  // The points of the released pages go with this scope; the source keeps none.
  MapType released;
  mDataPoints.swap(other.mDataPoints);
  other.mDataPoints.swap(released);
  mSyncExanger = other.mSyncExanger;
  return *this;
}

Vorn::ConnectionPoint DriverInterface::getDataInInterface(const DataPointInfo& dataPointId, Vorn::InOrOut::Type io,
                                                          bool canCreate) {
  const MapType::Iterator found = mDataPoints.findItem(dataPointId.mId);
  if (found != mDataPoints.getEnd()) return found->value;
  return canCreate ? createDataPoint(dataPointId, io) : Vorn::ConnectionPoint();
}

Vorn::ConnectionPoint DriverInterface::createDataPoint(const DataPointInfo& dataPointId, Vorn::InOrOut::Type io) {
  Vorn::ConnectionPoint point(dataPointId, mSyncExanger->getDataPoint(dataPointId.mBaseId, io));
  if (!point.hasData()) return Vorn::ConnectionPoint();
  ExchangedData& storage = io == Vorn::InOrOut::INPUT ? mInput : mOutput;
  // The room holds plain numbers only: a point of any other element type (a structure, a
  // text) is kept as doubles, as many as the exchanger serves. A vector or a large array of
  // numbers keeps its regrouped type.
  if (!isNative(point.itemDescriptor)) {
    point.instance.descriptor = DescriptorHelper<F64>::getDescriptor();
    point.itemDescriptor = point.instance.descriptor;
  }
  void* const room = storage.addData(point.instance.descriptor, point.numDataPoint);
  if (room == nullptr) return Vorn::ConnectionPoint();
  const Vorn::ConnectionPoint result(point, room);
  mDataPoints.insertItem(dataPointId.mId, result);
  return result;
}

DriverInterfaceManager::DriverInterfaceManager(const SynExchangerGetterType& syncExchangerGetter)
    : getSyncEnchangerFnc(syncExchangerGetter) {
  VORN_ASSERT(getSyncEnchangerFnc, "Common/SimCoreLib/DriverInterfaceManager");
}

DriverInterfaceManager::~DriverInterfaceManager() {
  for (DriverMap::Iterator entry = mDriverMap.getBegin(); entry != mDriverMap.getEnd(); ++entry) {
    DriverInterface* const driver = entry->value;
    entry->value = nullptr;
    if (driver != nullptr) {
      driver->~DriverInterface();
      Memory::release(driver);
    }
  }
}

Vorn::ConnectionPoint DriverInterfaceManager::getConnectionPointInDriverInterface(const DataPointInfo& dataPointId,
                                                                                  const Vorn::ExchangerId& exchangerId,
                                                                                  Vorn::InOrOut::Type io,
                                                                                  bool canCreate) {
  const String id = SyncExchangerManager::getUniqueID(exchangerId);
  const Integer found = mDriverMap.data.indexOf(id);
  if (found >= 0) return mDriverMap.data.list[found].value->getDataInInterface(dataPointId, io, canCreate);
  if (!canCreate) return Vorn::ConnectionPoint();
  Vorn::SyncExchanger* const exchanger = getSyncEnchangerFnc(exchangerId);
  if (exchanger == nullptr) return Vorn::ConnectionPoint();
  void* const memory =
      createNew(sizeof(DriverInterface), 1, "Driver Interface", "Common/SimCoreLib/DriverInterfaceManager", __LINE__);
  if (memory == nullptr) return Vorn::ConnectionPoint();
  DriverInterface* const driver = new (memory) DriverInterface(exchanger);
  mDriverMap.insertItem(id, driver);
  return driver->getDataInInterface(dataPointId, io, canCreate);
}
