/*
 * Keeps the process's root pointer in one shared record and makes the handles through which
 * callers reach it. An owning handle runs publish before its root is initialised, and withdraw
 * when that fails or after the root has shut down. initializeAs takes shareRoot when a root is
 * published; otherwise it builds a handle in memory from allocateHandle, and adoptHandle decides
 * whether the process goes on.
 */
#include "infrastructure/GlobalRoot.h"

#include <cstring>

#include "framework/system/Global.h"
#include "platform/base/Check.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "platform/base/Posix.h"

namespace {

const char* const kSourcePath = "Common/Infrastructure/GlobalRoot";

}  // namespace

BaseGlobalRoot::Data* BaseGlobalRoot::makeGlobalData() {
  // At exit the Global frees only its key: the record stays for handles that outlive it.
  static Global<Data> data("GlobalRoot");
  Data* const record = data.get();
  // Pairs with the acquire load in getGlobalData, so a thread that takes the cached pointer also
  // sees the record constructed.
  sData.store(record, std::memory_order_release);
  return record;
}

Root* BaseGlobalRoot::reportNoRoot() {
  Log::debug("FATAL ERROR : global root not initialized");
  return nullptr;
}

void BaseGlobalRoot::publish(BaseMasterRoot* root) {
  Data* const data = getGlobalData();
  if (data->mHandle.load(std::memory_order_acquire) != nullptr) {
    Log::debug("FATAL ERROR : Another global root is already initialized");
    VornPlatform::assertionFailed("!data->mHandle", __PRETTY_FUNCTION__, kSourcePath, __LINE__);
  }
  data->mHandle.store(root, std::memory_order_release);
}

void BaseGlobalRoot::checkPublished() {
  if (getGlobalData()->mHandle.load(std::memory_order_acquire) == nullptr)
    VornPlatform::assertionFailed("data->mHandle", __PRETTY_FUNCTION__, kSourcePath, __LINE__);
}

void BaseGlobalRoot::withdraw() { getGlobalData()->mHandle.store(nullptr, std::memory_order_release); }

Vorn::SharedPtr<BaseGlobalRoot> BaseGlobalRoot::shareRoot(BaseMasterRoot* root) {
  void* const memory = createNew(sizeof(DummyGlobalRoot), 1, "GlobalRoot", kSourcePath, __LINE__);
  if (memory == nullptr) return Vorn::SharedPtr<BaseGlobalRoot>();
  return Vorn::SharedPtr<BaseGlobalRoot>(new (memory) DummyGlobalRoot(root));
}

void* BaseGlobalRoot::allocateHandle(unsigned size) {
  void* const memory = createNew(size, 1, "GlobalRoot", kSourcePath, __LINE__);
  if (memory != nullptr) std::memset(memory, 0, size);
  return memory;
}

Vorn::SharedPtr<BaseGlobalRoot> BaseGlobalRoot::adoptHandle(BaseGlobalRoot* handle, bool initialized) {
  if (!initialized) {
    Log::debug("FATAL ERROR : Unable to initialize global root");
    // The handle is null when allocation failed, which delete accepts. A TypedGlobalRoot that
    // failed has already withdrawn its root, and its destructor's shutdown returns at once because
    // mInitialized is false.
    delete handle;
    Posix::quitApplication(-1);
  }
  return Vorn::SharedPtr<BaseGlobalRoot>(handle);
}
