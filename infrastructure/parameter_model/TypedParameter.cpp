#include "infrastructure/parameter_model/TypedParameter.h"

#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/FieldInstance.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/obsolete/Parameter_V1.h"
#include "platform/base/Log.h"

namespace TypedParameterInternal {

namespace {

constexpr const char* kSource = "Common/Infrastructure/TypedParameter";

// The cursor of apply, one per thread, so that the walk reuses its copy of the path instead of
// making one per call. A setter that applies another parameter on the same thread gets a
// cursor of its own.
struct ApplyCursor {
  FieldInstance cursor{static_cast<const Object*>(nullptr)};
  bool busy = false;
};

Status applyWith(FieldInstance& cursor, const String& path, Object* target, const Instance& value) {
  cursor.set(target);
  if (!cursor.moveToField(path)) return STATUS_FAILURE;
  const Field* field = cursor.getField();
  const Instance parent = cursor.getParent();
  const Instance reached = cursor.getInstance();
  // The field itself (not a list item or map entry inside it): through the field, so that its
  // setter runs.
  if (field != nullptr && parent.instance != nullptr && reached.instance == field->getInstance(parent.instance)) {
    return field->setInstance(parent, value);
  }
  if (reached.descriptor == nullptr || reached.descriptor->set(reached, value) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "instance.setValue(instanceValue)",
                       "Status TypedParameter<T>::apply(Object *) const", kSource, 35);
  }
  return STATUS_SUCCESS;
}

}  // namespace

Status apply(const String& path, Object* target, const Instance& value) {
  if (target == nullptr || path.isEmpty()) return STATUS_FAILURE;
  thread_local ApplyCursor own;
  if (own.busy) {
    FieldInstance nested(static_cast<const Object*>(nullptr));
    return applyWith(nested, path, target, value);
  }
  own.busy = true;
  const Status status = applyWith(own.cursor, path, target, value);
  own.busy = false;
  return status;
}

String buildName(const char* family, const Descriptor* element) {
  String name(family);
  name.append('<');
  if (element != nullptr) name.append(element->getClassName());
  name.append('>');
  return name;
}

void enterAliases(const char* family, const String& elementName) {
  struct Alias {
    const char* element;  // null: the bare family name
    const char* target;   // null: the element of the member being made
  };
  static const Alias aliases[] = {
      {nullptr, nullptr},
      {"Integer", "I32"},
      {"List<Integer>", "List<I32>"},
      {"Boolean", "U8"},
      {"List<Boolean>", "List<I32>"},
  };
  for (const Alias& alias : aliases) {
    String name(family);
    if (alias.element != nullptr) {
      name.append('<').append(alias.element).append('>');
    }
    // "TypedParameter<Boolean>" is also the registered name of the bool member: its entry stays.
    const Descriptor* present = Descriptors::get(name);
    if (present != nullptr && present->getClassName() == name) continue;
    String target(family);
    target.append('<').append(alias.target != nullptr ? String(alias.target) : elementName).append('>');
    Descriptors::addAliasTemplate(name, target);
  }
}

const Descriptor* OlderVersion<double>::get() { return V1::TypedParameter<double>::getClassDescriptor(); }

}  // namespace TypedParameterInternal

template <class T>
const Descriptor* TypedParameter<T>::getClassDescriptor() {
  static const String name = TypedParameterInternal::buildName("TypedParameter", DescriptorHelper<T>::getDescriptor());
  return ClassDescriptor<TypedParameter<T>>::get(name.get(), &Parameter::getClassDescriptor, [](Descriptor& d) {
    d.addObsoleteVersion(TypedParameterInternal::OlderVersion<T>::get());
    TypedParameterInternal::enterAliases("TypedParameter", DescriptorHelper<T>::getDescriptor()->getClassName());
    d.addField("value", VORN_FIELD_PLACE(TypedParameter<T>, value));
  });
}

template class TypedParameter<double>;
template class TypedParameter<float>;
template class TypedParameter<int>;
template class TypedParameter<String>;
template class TypedParameter<unsigned char>;
template class TypedParameter<bool>;
template class TypedParameter<List<double>>;
template class TypedParameter<List<float>>;
template class TypedParameter<List<int>>;
template class TypedParameter<List<String>>;
template class TypedParameter<List<unsigned char>>;
template class TypedParameter<List<bool>>;
