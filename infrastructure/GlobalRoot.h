// The process's root, reachable from anywhere in the process (plug-ins included).
//
// The root is published in one record kept in the process's Globals table under "GlobalRoot".
// The first GlobalRoot::initialize() makes, publishes and initialises the root and hands out
// the owning handle; later calls hand out non-owning handles on the same root. The root shuts
// down when the last reference to the owning handle goes. GlobalRoot::get() only finds the
// root: it never makes one.
//
// Threads: initialize runs once, during start-up. get() may run on any thread at any time
// (deferred delegates, acquisition); the record's pointer is published and cleared with
// release stores and read with an acquire load, so a reader sees a root whose construction
// happened before it was published.
#pragma once

#include <atomic>
#include <new>

#include "framework/system/SharedPtr.h"
#include "infrastructure/BaseMasterRoot.h"
#include "infrastructure/SessionRoot.h"

// A handle on the process root: the owning one or a dummy that merely shares it.
class BaseGlobalRoot : public Vorn::RefCounted {
 public:
  struct Data {
    std::atomic<BaseMasterRoot*> mHandle{nullptr};  // null while no root is published
  };

  BaseGlobalRoot() = default;
  ~BaseGlobalRoot() override = default;
  BaseGlobalRoot(const BaseGlobalRoot&) = delete;
  BaseGlobalRoot& operator=(const BaseGlobalRoot&) = delete;

  virtual Root* getAsRoot() = 0;

  // The publication record, made on first use; never null.
  static Data* getGlobalData() {
    Data* const data = sData.load(std::memory_order_acquire);
    if (data != nullptr) [[likely]] return data;
    return makeGlobalData();
  }

  // The published root, or null (logged) when there is none.
  static Root* findRoot() {
    BaseMasterRoot* const root = getGlobalData()->mHandle.load(std::memory_order_acquire);
    if (root != nullptr) [[likely]] return root;
    return reportNoRoot();
  }

  // initialize() for an owning handle class Handle (constructed from a port, isInitialized()):
  // a dummy handle when a root is published, else a new Handle. A Handle that fails to
  // initialise ends the process with -1.
  template <class Handle>
  static Vorn::SharedPtr<BaseGlobalRoot> initializeAs() {
    BaseMasterRoot* const published = getGlobalData()->mHandle.load(std::memory_order_acquire);
    if (published != nullptr) return shareRoot(published);
    void* const memory = allocateHandle(sizeof(Handle));
    Handle* const handle = memory != nullptr ? new (memory) Handle(0) : nullptr;
    return adoptHandle(handle, handle != nullptr && handle->isInitialized());
  }

 protected:
  // The steps of an owning handle that do not depend on the root's type.
  static void publish(BaseMasterRoot* root);
  static void checkPublished();
  static void withdraw();

 private:
  // The record as the Globals table keeps it, cached here (each module that reads it may
  // have a cache of its own; all find the one record).
  static inline constinit std::atomic<Data*> sData{nullptr};

  static Data* makeGlobalData();
  static Root* reportNoRoot();
  static Vorn::SharedPtr<BaseGlobalRoot> shareRoot(BaseMasterRoot* root);
  static void* allocateHandle(unsigned size);
  static Vorn::SharedPtr<BaseGlobalRoot> adoptHandle(BaseGlobalRoot* handle, bool initialized);
};

// The owning handle: holds the root T (a BaseMasterRoot) by value, publishes it before it
// initialises it (code run during the initialisation finds it), and shuts it down and
// withdraws it when it goes.
template <class T>
class TypedGlobalRoot : public BaseGlobalRoot {
 public:
  explicit TypedGlobalRoot(int port) : mInstance(), mInitialized(false) {
    publish(&mInstance);
    if (mInstance.initialize(port) == STATUS_FAILURE) {
      withdraw();
    } else {
      mInitialized = true;
    }
  }
  ~TypedGlobalRoot() override { shutdown(); }

  Root* getAsRoot() override { return &mInstance; }
  bool isInitialized() const { return mInitialized; }

  // Shuts the root down and withdraws it; nothing when it is not initialised.
  void shutdown() {
    if (!mInitialized) return;
    checkPublished();
    mInstance.shutdown();
    withdraw();
    mInitialized = false;
  }

 protected:
  T mInstance;
  bool mInitialized;
};

// A handle that shares the published root without owning it.
class DummyGlobalRoot : public BaseGlobalRoot {
 public:
  explicit DummyGlobalRoot(BaseMasterRoot* root) : mHandle(root) {}
  Root* getAsRoot() override { return mHandle; }

 private:
  BaseMasterRoot* mHandle;
};

// The process root of application code: a SessionRoot, master or node session of its machine.
class GlobalRoot : public TypedGlobalRoot<SessionRoot> {
 public:
  explicit GlobalRoot(int port) : TypedGlobalRoot<SessionRoot>(port) {}

  // The owning handle when no root is published (the root made and started; a root that does
  // not start ends the process with -1), else a dummy handle on the published one.
  static Vorn::SharedPtr<BaseGlobalRoot> initialize() { return initializeAs<GlobalRoot>(); }
  static Root* get() { return findRoot(); }
};
