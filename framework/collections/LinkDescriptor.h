// LinkDescriptor<T>: the descriptor of Link<T>, registered as "Link<" + T's class name + ">",
// with `child` and the child type "link" set to T's class descriptor.
//
//   createInstance / deleteInstance   an empty link without owner / the link leaves its ring
//   get(link, destination)            a link of this type: re-pointed at the link's target
//                                     (nothing for the link itself); a T or a class derived
//                                     from it (the destination is the address of a pointer of
//                                     that class): the target when it is of the destination's
//                                     class, else null (also for an empty link or a
//                                     placeholder); else -1
//   set(link, source)                 a T (or derived): the link points at it; else -1
//   setInstance(link, object)         the link points at the Object (null empties it)
//   getReferencedItem(link)           the cached target with its own descriptor, or empty
//
// Links are not converted to or from text by their descriptor. The conversions are the same
// for every T (a link holds its target as an Object*), compiled once in LinkBasedCode.
#pragma once

#include <new>

#include "framework/collections/CollectionHelpers.h"
#include "framework/collections/ReferencedItemBaseDescriptor.h"
#include "framework/objects/Link.h"

// The type-independent half of LinkDescriptor<T>.
class LinkBasedCode : public LinkBasedDescriptor {
 public:
  Status get(const Instance& link, const Instance& destination) const override;
  Status set(const Instance& link, const Instance& source) const override;
  void* setInstance(void* link, void* object) const override;
  Instance getReferencedItem(void* link) const override;

 protected:
  // The T* of an object of T's class (or a derived one), from the Object* that a link holds.
  typedef void* (*Downcast)(Object* object);
  // The Object* of a T given by its address.
  typedef Object* (*Upcast)(void* object);

  LinkBasedCode(const String& name, const Descriptor* referenced, Downcast downcast, Upcast upcast)
      : LinkBasedDescriptor(name, referenced), mDowncast(downcast), mUpcast(upcast) {
    addChildType("link", referenced);
  }

 private:
  Downcast mDowncast;
  Upcast mUpcast;
};

template <class T>
class LinkDescriptor : public LinkBasedCode {
 public:
  explicit LinkDescriptor(const String& name)
      : LinkBasedCode(name, DescriptorHelper<T>::getDescriptor(), &downcast, &upcast) {}
  ~LinkDescriptor() override = default;

  void* createInstance() const override { return new (std::nothrow) Link<T>(); }
  void deleteInstance(void* link) const override { delete static_cast<Link<T>*>(link); }

 private:
  static void* downcast(Object* object) { return static_cast<T*>(object); }
  static Object* upcast(void* object) { return static_cast<T*>(object); }
};

template <class T>
struct DescriptorHelper<Link<T>> {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() { return CollectionsInternal::uniqueDescriptor<LinkDescriptor<T>, T>("Link"); }
};

// The text of a link: its descriptor's refusal, "[Link<T>]". The length appended.
template <class T>
Integer valueToString(const Link<T>& link, String& text) {
  return Collections::appendText(DescriptorHelper<Link<T>>::getDescriptor(), &link, text);
}

extern template class LinkDescriptor<Object>;
extern template class LinkDescriptor<Descriptor>;
