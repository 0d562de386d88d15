#include "blocks/simulink/BlockRoot.h"

#include <mutex>
#include <new>
#include <utility>

#include "blocks/simulink/Simulink.h"

namespace {

// The owning handle, in storage of its own that no destructor ever runs on.
alignas(Vorn::SharedPtr<BaseGlobalRoot>) unsigned char gOwnedStorage[sizeof(Vorn::SharedPtr<BaseGlobalRoot>)];
Vorn::SharedPtr<BaseGlobalRoot>* gOwned = nullptr;
std::mutex gLock;

bool rootPublished() { return BaseGlobalRoot::getGlobalData()->mHandle.load(std::memory_order_acquire) != nullptr; }

}  // namespace

Vorn::SharedPtr<BaseGlobalRoot> BlockRoot::acquire() {
  std::lock_guard<std::mutex> lock(gLock);
  if (gOwned == nullptr && !rootPublished()) {
    // Nothing published: this handle is the root's only owner.
    gOwned = new (gOwnedStorage) Vorn::SharedPtr<BaseGlobalRoot>(GlobalRoot::initialize());
  }
  return GlobalRoot::initialize();
}

const char BlockRoot::kNoRootText[] = "Cannot initialize Vorn services";

Root* BlockRoot::rootForBlock(Simulink* simulink, Vorn::SharedPtr<BaseGlobalRoot>* handle, String* text) {
  // Without a handle to keep, the root still outlives the blocks (see above).
  Vorn::SharedPtr<BaseGlobalRoot> acquired = acquire();
  Root* const root = GlobalRoot::get();
  if (handle != nullptr) *handle = std::move(acquired);
  if (root != nullptr) return root;
  if (text != nullptr) {
    *text = String(kNoRootText);
    simulink->setErrorStatus(text->get());
  } else {
    simulink->setErrorStatus(kNoRootText);
  }
  return nullptr;
}

bool BlockRoot::release() {
  Vorn::SharedPtr<BaseGlobalRoot> owning;
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (gOwned == nullptr) return false;
    owning = std::move(*gOwned);
    gOwned->~SharedPtr();
    gOwned = nullptr;
  }
  // The root shuts down here, outside the lock: its shutdown may run code that asks for it.
  owning = nullptr;
  return true;
}

bool BlockRoot::ownsRoot() {
  std::lock_guard<std::mutex> lock(gLock);
  return gOwned != nullptr;
}
