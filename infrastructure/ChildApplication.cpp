#include "infrastructure/ChildApplication.h"

#include <cstring>
#include <new>

#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "infrastructure/debugger/SharedDebugger.h"
#include "platform/base/Memory.h"
#include "platform/base/Values.h"
#include "platform/base/WallClock.h"

#define VORN_CHILD_APPLICATION_SOURCE "Common/Infrastructure/ChildApplication"

namespace {

constexpr int kStopperStack = 0x100000;

template <class T, class... Arguments>
T* createTracked(const char* tag, Arguments&&... arguments) {
  void* const memory = createNew(sizeof(T), 1, tag, VORN_CHILD_APPLICATION_SOURCE, __LINE__);
  return memory != nullptr ? new (memory) T(std::forward<Arguments>(arguments)...) : nullptr;
}

static_assert(sizeof(std::atomic<bool>) == sizeof(bool) && std::atomic<bool>::is_always_lock_free,
              "the running flag is reflected as a plain Boolean");

}  // namespace

String ChildApplication::getNamedEventName(const Guid& id) { return String::format("%0-event", id.toString()); }

int ChildApplication::runMain(Server* server) {
  while (server->getIsRunning()) WallClock::get().sleep(1000);
  delete server;
  return 0;
}

// ---- Server ----

ChildApplication::Server::Stopper::~Stopper() { (void)join(); }

int ChildApplication::Server::Stopper::body() {
  mRunning.store(false);
  return 0;
}

ChildApplication::Server::Server() = default;

ChildApplication::Server::Server(int ownerProcessId) { (void)mOwnerProcess.open(ownerProcessId); }

ChildApplication::Server& ChildApplication::Server::operator=(const Server& other) {
  if (this == &other) return *this;
  Object::operator=(other);
  mRunning.store(other.mRunning.load());
  mOwnerProcessId = other.mOwnerProcessId;
  mOwnerProcess = other.mOwnerProcess;
  return *this;
}

ChildApplication::Server::~Server() {
  std::lock_guard<std::mutex> hold(mStopLock);
  if (mStopper != nullptr) {
    (void)mStopper->join();
    delete mStopper;
    mStopper = nullptr;
  }
}

bool ChildApplication::Server::getIsRunning() const { return mOwnerProcess.getIsRunning() && mRunning.load(); }

Status ChildApplication::Server::stop() {
  std::lock_guard<std::mutex> hold(mStopLock);
  // An earlier stopper is ended before the next one takes its place.
  if (mStopper != nullptr) {
    (void)mStopper->join();
    delete mStopper;
    mStopper = nullptr;
  }
  Stopper* const stopper = createTracked<Stopper>("Server stopper", mRunning);
  if (stopper == nullptr) return STATUS_FAILURE;
  if (stopper->start(kStopperStack) != STATUS_SUCCESS) {
    delete stopper;
    return STATUS_FAILURE;
  }
  mStopper = stopper;
  return STATUS_SUCCESS;
}

const Descriptor* ChildApplication::Server::getClassDescriptor() {
  return ClassDescriptor<Server>::get("ChildApplication::Server", &Object::getClassDescriptor, [](Descriptor& d) {
    const auto runningPlace = reinterpret_cast<std::uintptr_t>(VORN_FIELD_PLACE(Server, mRunning));
    d.addFieldOfType("mRunning", DescriptorHelper<Boolean>::getDescriptor(), static_cast<Integer>(runningPlace));
    d.addField("mOwnerProcessId", VORN_FIELD_PLACE(Server, mOwnerProcessId));
    MethodBuilder stop;
    stop.create(&Server::stop);
    d.addMethod("stop", stop);
  });
}

const Descriptor* ChildApplication::Client::getClassDescriptor() {
  return ClassDescriptor<Client>::get("ChildApplication::Client", &Object::getClassDescriptor, [](Descriptor&) {});
}

// ---- Owner ----

ChildApplication::Owner::NeedToStart::NeedToStart(const Guid& id)
    : mNamedEvent(std::make_unique<NamedEventPosix>(getNamedEventName(id), true)) {
  mMemory.createName(id);
}

Status ChildApplication::Owner::NeedToStart::waitRemoteServer(String& address) {
  if (mMemory.getBuffer() == nullptr) return STATUS_FAILURE;
  WallClock& clock = WallClock::get();
  const long long start = clock.getMonotonicMilliseconds();
  for (;;) {
    if (mNamedEvent->waitForSignal(kPollMs) == STATUS_SUCCESS) break;
    // A child that signalled and ended between two looks still counts.
    if (!mChild.getIsRunning()) {
      if (mNamedEvent->waitForSignal(0) == STATUS_SUCCESS) break;
      return STATUS_FAILURE;
    }
    if (clock.getMonotonicMilliseconds() - start >= kAnswerMs) return STATUS_FAILURE;
  }
  const char* const bytes = static_cast<const char*>(mMemory.getBuffer());
  std::int32_t length = 0;
  std::memcpy(&length, bytes, sizeof length);
  // The length comes from another process: nothing is read past the segment.
  Status status = STATUS_FAILURE;
  if (length >= 0 && length <= kHandOverTextMax) {
    address = String(bytes + 4, static_cast<int>(length));
    status = STATUS_SUCCESS;
  }
  mMemory.close();
  return status;
}

Status ChildApplication::Owner::AlreadyStarted::waitRemoteServer(String& address) {
  String value;
  if (Debugger::InternalSharedDebugger::getInstance().getSharedValue("ChildApplication::Server", value, kWaitMs) !=
      STATUS_SUCCESS) {
    return STATUS_FAILURE;
  }
  address = value;
  return STATUS_SUCCESS;
}

Vorn::SharedPtr<ChildApplication::Owner::Remote> ChildApplication::Owner::start(const Path& program,
                                                                                const String& arguments,
                                                                                int ownerProcessId) {
  const Guid id = Guid::getNew();
  Vorn::SharedPtr<NeedToStart> remote = createTracked<NeedToStart>("Owner::RemoteStarter NeedToStart", id);
  if (!remote || !remote->mNamedEvent->isValid() || remote->mMemory.doCreate(kHandOverSize) != STATUS_SUCCESS) {
    return nullptr;
  }
  if (ownerProcessId == 0) ownerProcessId = Posix::getProcessId();
  Process owner;
  (void)owner.open(ownerProcessId);
  WallClock& clock = WallClock::get();
  const long long since = clock.getMonotonicMilliseconds();
  while (!owner.getIsRunning()) {
    if (clock.getMonotonicMilliseconds() - since >= NeedToStart::kOwnerSeenMs) return nullptr;
    clock.sleep(10);
    (void)owner.open(ownerProcessId);
  }
  const String text = String::format("%0 %1 %2", arguments, ownerProcessId, id.toString());
  if (remote->mChild.start(program, text) != STATUS_SUCCESS) return nullptr;
  return remote;
}

Vorn::SharedPtr<ChildApplication::Owner::Remote> ChildApplication::Owner::start() {
  String ownerId;
  valueToString(static_cast<I32>(Posix::getProcessId()), ownerId);
  Debugger::InternalSharedDebugger::getInstance().shareValue("ChildApplication::Client", ownerId);
  return createTracked<AlreadyStarted>("Owner::RemoteStarter AlreadyStarted");
}
