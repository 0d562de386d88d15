#include "framework/system/SharedPtr.h"

#include <new>

#include "platform/base/Check.h"
#include "platform/base/Memory.h"

#define VORN_SHAREDPTR_SOURCE "Common/System/SharedPtr"

namespace Vorn {

bool RefCountedData::increaseFromZero() {
  (void)mLock.acquire(-1);
  const bool granted = !mReferenceDestroyed;
  // Another taker may have raised the count meanwhile: then this one adds to it.
  if (granted) __atomic_add_fetch(&mReferenceCount, 1, __ATOMIC_ACQ_REL);
  mLock.release();
  return granted;
}

int RefCountedData::decreaseToZero() {
  (void)mLock.acquire(-1);
  // A taker may have raised the count from 1 meanwhile: then it does not reach zero here.
  const int count = __atomic_sub_fetch(&mReferenceCount, 1, __ATOMIC_ACQ_REL);
  if (count == 0) {
    mReferenceDestroyed = true;
    mReference = nullptr;
  }
  mLock.release();
  return count;
}

SharedPtr<RefCountedData>& RefCounted::getRefCountedData() {
  if (loadData() == nullptr) {
    (void)mDataLock.acquire(-1);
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

RefCounted::~RefCounted() {
  if (loadData() == nullptr) return;
  (void)mData->mLock.acquire(-1);
  VORN_ASSERT(mData->mReferenceCount == 0, VORN_SHAREDPTR_SOURCE);
  // Also when the object is deleted by hand with a block but no strong reference: no weak
  // pointer may reach it from now on.
  mData->mReferenceDestroyed = true;
  mData->mReference = nullptr;
  mData->mLock.release();
  // mData then releases the block, which lives on while weak pointers hold it.
}

}  // namespace Vorn
