/*
 * Gives the items of the board memory their reflection names and the virtual operations that
 * configure, bind and access them. The base item ignores what is set and reads as zero. The
 * template keeps an offset, turns it into an address when the memory is bound, and converts
 * between F64 and its own type on each access. The calls must therefore come in that order:
 * offset, address, values.
 */
#include "blocks/rfm/RfmData.h"

#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"

namespace RFM {

// ---- RFM::Functor: an empty read item ----

const Descriptor* Functor::getDescriptor() const { return getClassDescriptor(); }

void Functor::set_offset(U32) {}

U32 Functor::get_offset() const { return 0; }

void Functor::set_value(F64) {}

F64 Functor::get_value() const { return 0.0; }

void Functor::set_addr(void*) {}

U32 Functor::get_type_size() const { return 0; }

void Functor::set_mode(String) {}

// Makes an empty item count as a read, so it takes one element of the block's output port, which
// reads 0.0.
bool Functor::is_read_mode() const { return true; }

const Descriptor* Functor::getClassDescriptor() {
  return ClassDescriptor<Functor>::get("RFM::Functor", &Object::getClassDescriptor, [](Descriptor&) {});
}

// ---- RFM::Data<T> ----

namespace DataInternal {

String buildName(const Descriptor* element) {
  String name("RFM::Data<");
  // A null element leaves the brackets empty: "RFM::Data<>".
  if (element != nullptr) name.append(element->getClassName());
  name.append('>');
  return name;
}

void bindAlias() {
  Descriptors::addAliasTemplate("RFM::Data", buildName(DescriptorHelper<F64>::getDescriptor()));
}

}  // namespace DataInternal

template <class T>
const Descriptor* Data<T>::getDescriptor() const {
  return getClassDescriptor();
}

template <class T>
void Data<T>::set_offset(U32 newOffset) {
  // Does not move an item already bound: value keeps its address until the next set_addr.
  offset = newOffset;
}

template <class T>
U32 Data<T>::get_offset() const {
  return offset;
}

template <class T>
void Data<T>::set_value(F64 x) {
  store(x);
}

template <class T>
F64 Data<T>::get_value() const {
  return load();
}

template <class T>
void Data<T>::set_addr(void* base) {
  // Counts in bytes whatever the width of T: offset 6 gives base plus 6 for a U16 and for an F64
  // alike.
  value = static_cast<unsigned char*>(base) + offset;
}

template <class T>
U32 Data<T>::get_type_size() const {
  return sizeof(T);
}

template <class T>
void Data<T>::set_mode(String newMode) {
  mode = newMode;
}

template <class T>
bool Data<T>::is_read_mode() const {
  return mode == "r";
}

template <class T>
const Descriptor* Data<T>::getClassDescriptor() {
  // Built once per T and kept static, so the characters passed to get stay alive.
  static const String name = DataInternal::buildName(DescriptorHelper<T>::getDescriptor());
  return ClassDescriptor<Data<T>>::get(name.get(), &Functor::getClassDescriptor, [](Descriptor& d) {
    // Only a descriptor made here binds the alias: one found registered is left as it is.
    DataInternal::bindAlias();
    d.addField("offset", VORN_FIELD_PLACE(Data<T>, offset));
    d.addField("mode", VORN_FIELD_PLACE(Data<T>, mode));
  });
}

// The member bodies are in this source file, so a new item type needs a line here, an extern
// declaration in the header and a call in registerDataTypes.
template class Data<I8>;
template class Data<U8>;
template class Data<I16>;
template class Data<U16>;
template class Data<I32>;
template class Data<U32>;
template class Data<S64>;
template class Data<U64>;
template class Data<F32>;
template class Data<F64>;
template class Data<Boolean>;

void registerDataTypes() {
  // Called for the side effect of making the descriptor; the returned pointer is not needed.
  Data<I8>::getClassDescriptor();
  Data<U8>::getClassDescriptor();
  Data<I16>::getClassDescriptor();
  Data<U16>::getClassDescriptor();
  Data<I32>::getClassDescriptor();
  Data<U32>::getClassDescriptor();
  Data<S64>::getClassDescriptor();
  Data<U64>::getClassDescriptor();
  Data<F32>::getClassDescriptor();
  Data<F64>::getClassDescriptor();
  Data<Boolean>::getClassDescriptor();
}

}  // namespace RFM
