#include "framework/system/SharedPtr.h"

#include <new>

#include "platform/base/Check.h"
#include "platform/base/Memory.h"

#define VORN_SHAREDPTR_SOURCE "Common/System/SharedPtr"

namespace Vorn {

bool RefCountedData::increaseDataRefCount() {
  mLock.acquire(-1);
  const bool granted = !mReferenceDestroyed;
  if (granted) ++mReferenceCount;
  mLock.release();
  return granted;
}

int RefCountedData::decreaseDataRefCount() {
  mLock.acquire(-1);
  const int count = --mReferenceCount;
  if (count == 0) {
    mReferenceDestroyed = true;
    mReference = nullptr;
  }
  mLock.release();
  return count;
}

SharedPtr<RefCountedData>& RefCounted::getRefCountedData() {
  if (loadData() == nullptr) {
    mDataLock.acquire(-1);
    if (loadData() == nullptr) {
      void* memory = createNew(sizeof(RefCountedData), 1, "RefCounted's Data", VORN_SHAREDPTR_SOURCE, __LINE__);
      if (memory != nullptr) {
        RefCountedData* block = new (memory) RefCountedData(this);
        block->increaseRefCount();  // held by mData
        // Published last: readers that skip the lock see a fully built block.
        __atomic_store_n(&mData.data, block, __ATOMIC_RELEASE);
      }
    }
    mDataLock.release();
  }
  return mData;
}

bool RefCounted::increaseRefCount() {
  getRefCountedData();
  RefCountedData* block = loadData();
  return block != nullptr && block->increaseDataRefCount();
}

int RefCounted::decreaseRefCount() {
  RefCountedData* block = loadData();
  // Without a block no reference was ever granted, so none is dropped either.
  return block != nullptr ? block->decreaseDataRefCount() : 1;
}

RefCounted::~RefCounted() {
  if (loadData() == nullptr) return;
  mData->mLock.acquire(-1);
  VORN_ASSERT(mData->mReferenceCount == 0, VORN_SHAREDPTR_SOURCE);
  // Also when the object is deleted by hand with a block but no strong reference: no weak
  // pointer may reach it from now on.
  mData->mReferenceDestroyed = true;
  mData->mReference = nullptr;
  mData->mLock.release();
  // mData then releases the block, which lives on while weak pointers hold it.
}

}  // namespace Vorn
