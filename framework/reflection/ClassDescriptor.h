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
// ("Outer::Name"). The cache is a plain static: first calls are made during start-up, on one
// thread (the classes' registrators run during static initialisation).
#pragma once

#include "framework/reflection/GenericDescriptor.h"

namespace ClassDescriptorsInternal {

typedef Descriptor* (*Create)(const String& name, const Descriptor* superclass);
typedef const Descriptor* (*Superclass)();
typedef void (*Describe)(Descriptor& descriptor);

// Steps 2 to 4 of the pattern; the cache is set as soon as the descriptor exists.
Descriptor* build(Descriptor*& cache, const String& name, Create create, Superclass superclass, Describe describe,
                  bool structure);

}  // namespace ClassDescriptorsInternal

template <class T, class Outer = Empty, class D = GenericDescriptor<T, Outer>>
class ClassDescriptor {
 public:
  static const Descriptor* get(const char* typeName, ClassDescriptorsInternal::Superclass superclass,
                               ClassDescriptorsInternal::Describe describe, bool structure = true) {
    static Descriptor* cache = nullptr;
    if (cache != nullptr) [[likely]] return cache;
    return ClassDescriptorsInternal::build(cache, D::buildName(typeName), &create, superclass, describe, structure);
  }

 private:
  static Descriptor* create(const String& name, const Descriptor* superclass) { return new D(name, superclass); }
};
