/*
 * Converts the base value types directly between their own type, String and, for String, binary
 * form. In every pair get copies from instance into value and set copies from value into instance,
 * and the descriptor of value picks the branch before its memory is cast. A String can take in
 * other types by handing the work to their get. The accessors at the end create each descriptor on
 * first use and return the cached one afterwards.
 */
#include "framework/reflection/ValueDescriptors.h"

#include "framework/reflection/UniqueDescriptor.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/Log.h"

// These match the extern template declarations in the header: units that include it rely on the
// instantiations made here, so a new value type needs a line in both places.
template class GenericDescriptor<String, Empty>;
template class GenericDescriptor<Name, Empty>;
template class GenericDescriptor<Path, Empty>;
template class GenericDescriptor<Guid, Empty>;
template class GenericDescriptor<Status, Empty>;
template class GenericDescriptor<DateTime, Empty>;
template class GenericDescriptor<ObjectPtr, Empty>;

namespace {

// Judges value by its descriptor alone, which must not be null. A Path value does not count as a
// String here, since its descriptor has no superclass; code that accepts both has to ask for both.
template <class T>
bool holds(const Instance& value) {
  return value.descriptor->isADescriptor(DescriptorHelper<T>::getDescriptor());
}

// The cast is unchecked: use it on the descriptor's own instance, or on value once holds has
// confirmed the type.
template <class T>
T& at(const Instance& instance) {
  return *static_cast<T*>(instance.instance);
}

}  // namespace

// ---- String ----

Status StringDescriptor::get(const Instance& instance, const Instance& value) const {
  if (!holds<String>(value)) return STATUS_FAILURE;
  at<String>(value) = at<String>(instance);
  return STATUS_SUCCESS;
}

// For a foreign type the roles swap: value becomes the source and this String the target. Storing
// a Status, for example, runs StatusDescriptor::get, which sees a String target and fills it
// through toString. A type whose get refuses a String makes this fail too.
Status StringDescriptor::set(const Instance& instance, const Instance& value) const {
  if (holds<String>(value)) {
    at<String>(instance) = at<String>(value);
    return STATUS_SUCCESS;
  }
  // Every type that can write itself into a String can be stored into one.
  return value.descriptor->get(value, instance);
}

Status StringDescriptor::binarize(const Instance& instance, Writer* writer) const {
  // Whatever status the writer gives, the caller sees only STATUS_FAILURE.
  if (writer->writeItem(at<String>(instance)) == STATUS_SUCCESS) return STATUS_SUCCESS;
  Log::dev("String: binary write failed");
  return STATUS_FAILURE;
}

Status StringDescriptor::unbinarize(Reader* reader, const Instance& instance) const {
  if (reader->readItem(at<String>(instance)) == STATUS_SUCCESS) return STATUS_SUCCESS;
  Log::dev("String: binary read failed (short stream or a count beyond it)");
  return STATUS_FAILURE;
}

// ---- Name ----

Status NameDescriptor::get(const Instance& instance, const Instance& value) const {
  if (holds<Name>(value)) {
    at<Name>(value) = at<Name>(instance);
    return STATUS_SUCCESS;
  }
  if (holds<String>(value)) {
    at<String>(value) = at<Name>(instance).toString();
    return STATUS_SUCCESS;
  }
  return STATUS_FAILURE;
}

// Unlike a String, a Name does not ask a foreign value to convert itself, so anything but a Name
// or String is refused and the instance keeps its content.
Status NameDescriptor::set(const Instance& instance, const Instance& value) const {
  if (holds<Name>(value)) {
    at<Name>(instance) = at<Name>(value);
    return STATUS_SUCCESS;
  }
  if (holds<String>(value)) {
    at<Name>(instance) = Name(at<String>(value));
    return STATUS_SUCCESS;
  }
  return STATUS_FAILURE;
}

// ---- Path ----

Status PathDescriptor::get(const Instance& instance, const Instance& value) const {
  if (!holds<Path>(value) && !holds<String>(value)) return STATUS_FAILURE;
  // Both accepted types are written through at<String>, which relies on a Path being usable as a
  // String at the same address. The text is copied as it stands; separators are converted only in
  // set.
  at<String>(value) = at<String>(instance);
  return STATUS_SUCCESS;
}

Status PathDescriptor::set(const Instance& instance, const Instance& value) const {
  if (!holds<Path>(value) && !holds<String>(value)) return STATUS_FAILURE;
  String& text = at<String>(instance);
  text = at<String>(value);
  // Applied to text from a Path as well as from a String, so "data\maps" is stored as "data/maps"
  // whichever it came from.
  text.replace('\\', '/');
  return STATUS_SUCCESS;
}

// ---- Guid ----

Status GuidDescriptor::get(const Instance& instance, const Instance& value) const {
  if (holds<Guid>(value)) {
    at<Guid>(value) = at<Guid>(instance);
    return STATUS_SUCCESS;
  }
  if (holds<String>(value)) {
    String& text = at<String>(value);
    // Emptied first, so that nothing the target held before remains beside the guid's text.
    text.clear();
    valueToString(at<Guid>(instance), text);
    return STATUS_SUCCESS;
  }
  return STATUS_FAILURE;
}

Status GuidDescriptor::set(const Instance& instance, const Instance& value) const {
  if (holds<Guid>(value)) {
    at<Guid>(instance) = at<Guid>(value);
    return STATUS_SUCCESS;
  }
  if (holds<String>(value)) {
    Guid& guid = at<Guid>(instance);
    guid.uuid = at<String>(value);
    // Upper case gives guids that differ only in letter case the same text: "ab12f" is stored as
    // "AB12F".
    guid.uuid.setUpperCase();
    return STATUS_SUCCESS;
  }
  return STATUS_FAILURE;
}

// ---- Status ----

Status StatusDescriptor::get(const Instance& instance, const Instance& value) const {
  if (holds<Status>(value)) {
    at<Status>(value) = at<Status>(instance);
    return STATUS_SUCCESS;
  }
  if (holds<String>(value)) {
    at<Status>(instance).toString(at<String>(value));
    return STATUS_SUCCESS;
  }
  return STATUS_FAILURE;
}

// The result tells whether the conversion took place, not what was stored: storing a failed status
// still returns STATUS_SUCCESS.
Status StatusDescriptor::set(const Instance& instance, const Instance& value) const {
  if (holds<Status>(value)) {
    at<Status>(instance) = at<Status>(value);
    return STATUS_SUCCESS;
  }
  if (holds<String>(value)) {
    at<Status>(instance) = Status::fromString(at<String>(value));
    return STATUS_SUCCESS;
  }
  return STATUS_FAILURE;
}

// ---- DateTime ----

Status DateTimeDescriptor::get(const Instance& instance, const Instance& value) const {
  if (holds<DateTime>(value)) {
    at<DateTime>(value) = at<DateTime>(instance);
    return STATUS_SUCCESS;
  }
  if (holds<String>(value)) {
    at<DateTime>(instance).toString(at<String>(value));
    return STATUS_SUCCESS;
  }
  return STATUS_FAILURE;
}

Status DateTimeDescriptor::set(const Instance& instance, const Instance& value) const {
  if (holds<DateTime>(value)) {
    at<DateTime>(instance) = at<DateTime>(value);
    return STATUS_SUCCESS;
  }
  if (!holds<String>(value)) return STATUS_FAILURE;
  // The one text conversion here whose own outcome decides the result.
  if (at<DateTime>(instance).set(at<String>(value)) == STATUS_SUCCESS) return STATUS_SUCCESS;
  // At most the first 64 characters are quoted, which keeps an overlong text out of the log.
  Log::warning(String::format("DateTime: the text \"%0\" is not a date; the value is left unchanged",
                              at<String>(value).getSubString(0, 64))
                   .get());
  return STATUS_FAILURE;
}

// ---- the accessors of DescriptorHelper ----

namespace DescriptorsInternal {

// Specialises the accessor for one type. The name is built once, on the first call, and the
// descriptor is cached per DescriptorClass, so two types must not share a class: the second would
// get the first one's descriptor.
#define VORN_VALUE_DESCRIPTOR(Type, DescriptorClass, literal)  \
  template <>                                                  \
  const Descriptor* findOrCreateValue<Type>() {                \
    static const String name(literal);                         \
    return getUniqueDescriptor<DescriptorClass>(name);         \
  }

VORN_VALUE_DESCRIPTOR(String, StringDescriptor, "String")
VORN_VALUE_DESCRIPTOR(Name, NameDescriptor, "Name")
VORN_VALUE_DESCRIPTOR(Path, PathDescriptor, "Path")
VORN_VALUE_DESCRIPTOR(Guid, GuidDescriptor, "Guid")
VORN_VALUE_DESCRIPTOR(Status, StatusDescriptor, "Status")
VORN_VALUE_DESCRIPTOR(DateTime, DateTimeDescriptor, "DateTime")
VORN_VALUE_DESCRIPTOR(ObjectPtr, ObjectPtrDescriptor, "ObjectPtr")
#undef VORN_VALUE_DESCRIPTOR

}  // namespace DescriptorsInternal
