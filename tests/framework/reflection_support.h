// Helpers of the reflection tests: the registry as a list of names, the size of an object's
// ring of back-links, a descriptor that tells when it is destroyed, and values seen through
// their descriptors.
#pragma once

#include <string>
#include <vector>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/Instance.h"

namespace VornTest {

inline std::vector<std::string> registeredNames() {
  std::vector<std::string> names;
  const Descriptors::ItemMap& items = Descriptors::getItems();
  for (Integer i = 0; i < items.getCount(); ++i) names.emplace_back(items.getIterator(i)->index.get());
  return names;
}

inline bool isRegistered(const char* name) {
  const Descriptors::ItemMap& items = Descriptors::getItems();
  return items.findIndexOf(String(name)) >= 0;
}

// Links that point at the object.
inline int backLinkCount(const Object& object) {
  int n = 0;
  for (const LinkNode* node = object.links.getNext(); node != &object.links; node = node->getNext()) ++n;
  return n;
}

// Sets the registry's entry under name back to what it names now when it ends, for a test that
// registers a second descriptor under a name in use. A name that was not registered is removed
// again, with the descriptor the test made under it.
class KeptEntry {
 public:
  explicit KeptEntry(const char* name) : mName(name), mDescriptor(Descriptors::get(mName)) {}
  ~KeptEntry() {
    if (mDescriptor != nullptr) {
      Descriptors::add(mName, mDescriptor);
    } else {
      Descriptors::remove(mName);
    }
  }
  KeptEntry(const KeptEntry&) = delete;
  KeptEntry& operator=(const KeptEntry&) = delete;

 private:
  const String mName;
  Descriptor* const mDescriptor;
};

class TracedDescriptor : public Descriptor {
 public:
  TracedDescriptor(const String& name, bool* destroyed, const Descriptor* base = nullptr)
      : Descriptor(name, base), mDestroyed(destroyed) {}
  ~TracedDescriptor() override {
    if (mDestroyed != nullptr) *mDestroyed = true;
  }

 private:
  bool* mDestroyed;
};

// The value as an instance of its type's descriptor.
template <class T>
Instance of(T& value) {
  return Instance(&value, DescriptorHelper<T>::getDescriptor());
}

// set on T's descriptor from a U: the status; the value holds the result.
template <class T, class U>
Status store(T& value, U source) {
  return DescriptorHelper<T>::getDescriptor()->set(of(value), of(source));
}

}  // namespace VornTest
