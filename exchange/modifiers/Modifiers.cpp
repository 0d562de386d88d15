#include "exchange/modifiers/Modifiers.h"

#include <cstring>
#include <new>

#include "framework/reflection/ClassDescriptor.h"
#include "platform/base/Hashing.h"
#include "platform/base/Memory.h"

namespace Vorn {
namespace Modifiers {

namespace {

constexpr const char* kSource = "Common/SimCoreLib/Modifiers";

// A new T through the tracked allocator under tag, shared; empty when no memory is left.
template <class T>
SharedPtr<Modifier> make(const char* tag) {
  void* memory = createNew(sizeof(T), 1, tag, kSource, __LINE__);
  if (memory == nullptr) return SharedPtr<Modifier>();
  return SharedPtr<Modifier>(new (memory) T());
}

// The same with its one parameter set.
template <class T>
SharedPtr<Modifier> make(const char* tag, F64 T::*parameter, F64 value) {
  SharedPtr<Modifier> modifier = make<T>(tag);
  if (modifier) static_cast<T*>(modifier.get())->*parameter = value;
  return modifier;
}

}  // namespace

const Descriptor* Modifier::getDescriptor() const { return getClassDescriptor(); }
U32 Modifier::getUniqueKey() const { return 0; }
const Descriptor* Modifier::getClassDescriptor() {
  return ClassDescriptor<Modifier>::get("Vorn::Modifiers::Modifier", nullptr, nullptr);
}

const Descriptor* None::getDescriptor() const { return getClassDescriptor(); }
SharedPtr<Modifier> None::rebuild(const NoType&) { return make<None>("None"); }
const Descriptor* None::getClassDescriptor() {
  return ClassDescriptor<None>::get("Vorn::Modifiers::None", &Modifier::getClassDescriptor, nullptr);
}

const Descriptor* Copy::getDescriptor() const { return getClassDescriptor(); }
SharedPtr<Modifier> Copy::rebuild(const NoType&) { return make<Copy>("Copy"); }
const Descriptor* Copy::getClassDescriptor() {
  return ClassDescriptor<Copy>::get("Vorn::Modifiers::Copy", &Modifier::getClassDescriptor, nullptr);
}

const Descriptor* ModifierList::getDescriptor() const { return getClassDescriptor(); }
void ModifierList::insert(const SharedPtr<Modifier>& modifier) { mItems.pushBackItem(modifier); }
const Descriptor* ModifierList::getClassDescriptor() {
  return ClassDescriptor<ModifierList>::get("Vorn::Modifiers::ModifierList", &Modifier::getClassDescriptor, nullptr);
}

const Descriptor* Scale::getDescriptor() const { return getClassDescriptor(); }
U32 Scale::getUniqueKey() const { return Hashing::computeCRC32(&factor, sizeof factor); }
SharedPtr<Modifier> Scale::rebuild(const Data& data) { return make<Scale>("Scale", &Scale::factor, data.scale); }
const Descriptor* Scale::getClassDescriptor() {
  return ClassDescriptor<Scale>::get("Vorn::Modifiers::Scale", &Modifier::getClassDescriptor,
                                     [](Descriptor& d) { d.addField("factor", VORN_FIELD_PLACE(Scale, factor)); });
}

const Descriptor* Threshold::getDescriptor() const { return getClassDescriptor(); }
U32 Threshold::getUniqueKey() const { return Hashing::computeCRC32(&threshold, sizeof threshold); }
SharedPtr<Modifier> Threshold::rebuild(const Data& data) {
  return make<Threshold>("Threshold", &Threshold::threshold, data.threshold);
}
const Descriptor* Threshold::getClassDescriptor() {
  return ClassDescriptor<Threshold>::get("Vorn::Modifiers::Threshold", &Modifier::getClassDescriptor, [](Descriptor& d) {
    d.addField("threshold", VORN_FIELD_PLACE(Threshold, threshold));
  });
}

const Descriptor* Saturation::getDescriptor() const { return getClassDescriptor(); }
U32 Saturation::getUniqueKey() const {
  unsigned char bytes[2 * sizeof(F64)];
  std::memcpy(bytes, &minimum, sizeof minimum);
  std::memcpy(bytes + sizeof minimum, &maximum, sizeof maximum);
  return Hashing::computeCRC32(bytes, sizeof bytes);
}
const Descriptor* Saturation::getClassDescriptor() {
  return ClassDescriptor<Saturation>::get("Vorn::Modifiers::Saturation", &Modifier::getClassDescriptor,
                                          [](Descriptor& d) {
                                            d.addField("minimum", VORN_FIELD_PLACE(Saturation, minimum));
                                            d.addField("maximum", VORN_FIELD_PLACE(Saturation, maximum));
                                          });
}

// Registered during static initialisation, so that connections files and peers find them by name.
const bool Modifier::registrator = Modifier::getClassDescriptor() != nullptr;
const bool None::registrator = None::getClassDescriptor() != nullptr;
const bool Copy::registrator = Copy::getClassDescriptor() != nullptr;
const bool ModifierList::registrator = ModifierList::getClassDescriptor() != nullptr;
const bool Scale::registrator = Scale::getClassDescriptor() != nullptr;
const bool Threshold::registrator = Threshold::getClassDescriptor() != nullptr;
const bool Saturation::registrator = Saturation::getClassDescriptor() != nullptr;

}  // namespace Modifiers
}  // namespace Vorn
