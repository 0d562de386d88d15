// ClassDescriptor<T, Outer, D>::get: the pattern by which every reflected class T describes
// itself once, written in T::getClassDescriptor() as
//
//   return ClassDescriptor<T>::get("T", &Base::getClassDescriptor, [](Descriptor& d) {
//     d.addField("member", VORN_FIELD_PLACE(T, member));
//   });
//
// 1. the cached descriptor, when there is one;
// 2. else the descriptor registered under the class's name (another module may have registered
//    it first): cached and returned unchanged, nothing added to it;
// 3. else a new D (GenericDescriptor<T, Outer> unless the class has a descriptor class of its
//    own) with the superclass's descriptor (made first when it does not exist yet), registered
//    by its constructor and cached at once, so that describing the class's members may ask for
//    T's descriptor again and get it;
// 4. structureType set (every class but Object), then the members described.
//
// Outer is the reflected class that declares a nested T; it only shapes the registered name
// ("Outer::Name"). Steps 2 to 4 run once even when several threads ask first at once; the
// others get the descriptor once it is described whole (DescriptorSlot.h).
#pragma once

#include "framework/reflection/DescriptorSlot.h"
#include "framework/reflection/GenericDescriptor.h"

namespace ClassDescriptorsInternal {

typedef Descriptor* (*Create)(const String& name, const Descriptor* superclass);
typedef const Descriptor* (*Superclass)();
typedef void (*Describe)(Descriptor& descriptor);

struct Request {
  const String& name;
  Create create;
  Superclass superclass;
  Describe describe;
  bool structure;
};

// Steps 2 to 4 of the pattern for a Request, as the Make of a DescriptorSlot; the cache is set as
// soon as the descriptor exists.
const Descriptor* buildOnce(const Descriptor*& cache, const void* request);

}  // namespace ClassDescriptorsInternal

template <class T, class Outer = Empty, class D = GenericDescriptor<T, Outer>>
class ClassDescriptor {
 public:
  static const Descriptor* get(const char* typeName, ClassDescriptorsInternal::Superclass superclass,
                               ClassDescriptorsInternal::Describe describe, bool structure = true) {
    constinit static DescriptorsInternal::DescriptorSlot slot;
    const Descriptor* const ready = slot.ready.load(std::memory_order_acquire);
    if (ready != nullptr) [[likely]] return ready;
    const String name = D::buildName(typeName);
    const ClassDescriptorsInternal::Request request{name, &create, superclass, describe, structure};
    return DescriptorsInternal::makeOnce(slot, &ClassDescriptorsInternal::buildOnce, &request);
  }

 private:
  static Descriptor* create(const String& name, const Descriptor* superclass) { return new D(name, superclass); }
};
