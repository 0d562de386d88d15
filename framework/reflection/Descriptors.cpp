/*
 * Keeps the process's sorted map from type name to descriptor and makes each statically known
 * type's descriptor once. Changes to the map take the registry's mutex and go through setEntry,
 * except for removal, which erases entries directly. Making runs under a separate recursive lock
 * in makeOnce, held while the make function runs, and that function can reach the map through
 * findRegistered.
 */
#include "framework/reflection/Descriptors.h"

#include <mutex>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorSlot.h"
#include "framework/reflection/UniqueDescriptor.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"

#define VORN_DESCRIPTORS_SOURCE "Common/Framework/Descriptors"

namespace {

class RegistryLock {
 public:
  explicit RegistryLock(Posix::Mutex& lock) : mLock(lock) { (void)mLock.acquire(); }
  ~RegistryLock() { mLock.release(); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

 private:
  Posix::Mutex& mLock;
};

}  // namespace

Global<Descriptors>* descriptors() {
  static Global<Descriptors> access("descriptors");
  return &access;
}

Descriptors::Descriptors() {
  items.setCapacity(512);
  (void)setCommands();
}

Descriptors& Descriptors::registry() { return *descriptors()->get(); }

const Descriptors::ItemMap& Descriptors::getItems() { return registry().items; }

Descriptor* Descriptors::get(const String& name) {
  // Types are still described on first use while other threads look names up; an insert may
  // move the entries, so lookups take the writers' lock.
  Descriptors& r = registry();
  RegistryLock lock(r.mLock);
  const Integer i = r.items.findIndexOf(name);
  return i >= 0 ? r.items.getValueAt(i) : nullptr;
}

void Descriptors::setEntry(const String& name, Descriptor* descriptor) {
  Integer i = items.findIndexOf(name);
  if (i < 0) {
    // For a missing name the index is the complement of its sorted position: -1 means insert at 0,
    // -4 means insert at 3.
    i = ~i;
    items.data.data.insertItem(items.getIterator(i), Pair<String, Descriptor*>(name, nullptr));
  }
  Descriptor*& entry = items.getValueAt(i);
  // Registering the same pointer again displaces nothing; a null entry, such as a fresh one, has
  // nothing to keep.
  if (entry != nullptr && entry != descriptor) mDisplaced.pushBackItem(entry);
  entry = descriptor;
}

void Descriptors::add(const String& name, Descriptor* descriptor) {
  Descriptors& r = registry();
  RegistryLock lock(r.mLock);
  r.setEntry(name, descriptor);
}

void Descriptors::remove(const String& name) {
  Descriptors& r = registry();
  Descriptor* victim = nullptr;
  {
    RegistryLock lock(r.mLock);
    const Integer i = r.items.findIndexOf(name);
    if (i < 0) return;
    victim = r.items.getValueAt(i);
    r.items.removeItemAt(i);
    if (victim != nullptr) {
      // Runs from the end because each removal moves the later entries down: with aliases at 3 and
      // 4, an upward loop would remove 3 and step over the other.
      for (Integer k = r.items.getCount() - 1; k >= 0; --k) {
        if (r.items.getValueAt(k) == victim) r.items.removeItemAt(k);
      }
      r.mDisplaced.removeValues(victim, r.mDisplaced.getCount());
    }
  }
  // Every allocator of descriptors sits on ::operator new (plain new, createNew), so the
  // virtual deleting destructor releases each one with the allocator that made it.
  delete victim;
}

void Descriptors::addAliasTemplate(String alias, String target) {
  Descriptors& r = registry();
  RegistryLock lock(r.mLock);
  const Integer i = r.items.findIndexOf(target);
  // The pointer is copied now, so registering target again later does not change the alias.
  r.setEntry(alias, i >= 0 ? r.items.getValueAt(i) : nullptr);
}

Status Descriptors::setCommands() {
  if (getCommand.set("type", this, &Descriptors::processGetCommand) != STATUS_SUCCESS) {
    return Log::report(STATUS_FAILURE, "getCommand.set(\"type\", this, &Descriptors::processGetCommand)",
                       "Status Descriptors::setCommands()", VORN_DESCRIPTORS_SOURCE, 54);
  }
  // Reached only when the first command was entered; a failure here leaves that one in place.
  if (searchCommand.set("type_search", this, &Descriptors::processSearchCommand) != STATUS_SUCCESS) {
    return Log::report(STATUS_FAILURE, "searchCommand.set(\"type_search\", this, &Descriptors::processSearchCommand)",
                       "Status Descriptors::setCommands()", VORN_DESCRIPTORS_SOURCE, 55);
  }
  return STATUS_SUCCESS;
}

// ---- unique descriptors ----

namespace DescriptorsInternal {

Descriptor* findRegistered(const String& name) { return Descriptors::get(name); }

void* allocateDescriptor(MemSize size, const String& name) {
  const String tag = String::format("%0's descriptor", name);
  return createNew(static_cast<unsigned>(size), 1, tag.get(), VORN_DESCRIPTORS_SOURCE, 40);
}

// ---- descriptors made once ----

const Descriptor* makeOnce(DescriptorSlot& slot, Make make, const void* argument) {
  // One lock for every type: making one descriptor makes those of its superclass and members.
  static std::recursive_mutex lock;
  std::lock_guard<std::recursive_mutex> held(lock);
  // Relaxed is enough here, since the store to ready happens under this same lock.
  const Descriptor* const ready = slot.ready.load(std::memory_order_relaxed);
  if (ready != nullptr) return ready;  // another thread made it meanwhile
  // Only the making thread can get here, through the recursive lock, while its descriptor is still
  // in progress.
  if (slot.cache != nullptr) return slot.cache;
  ++slot.depth;
  const Descriptor* const made = make(slot.cache, argument);
  // A nested request that comes before cache is written runs make again: depth goes to 2, back to
  // 1 without publishing, and the outer call publishes at 0. The release store pairs with the
  // acquire load in lookUp, so other threads see a finished descriptor.
  if (--slot.depth == 0 && slot.cache != nullptr) slot.ready.store(slot.cache, std::memory_order_release);
  return made;
}

}  // namespace DescriptorsInternal
