// TypedParameter<T>: a parameter holding a value of type T, for the value types of
// ParameterVisitor (double, float, int, String, unsigned char, bool and lists of each; the
// instances are compiled once in TypedParameter.cpp). TypedParameter<double> is the member of
// the family that trees store and that older files migrate to.
//
// Its descriptor, "TypedParameter<element>" ("TypedParameter<F64>" for double), is made on
// first use; making it (re)points the names "TypedParameter", "TypedParameter<Integer>",
// "TypedParameter<List<Integer>>", "TypedParameter<Boolean>" and
// "TypedParameter<List<Boolean>>" at what their targets name at that moment (null when
// nothing), so a stored object whose class is written "TypedParameter" loads as the family
// member made last. An alias never takes the entry of a type registered under that very name.
#pragma once

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Instance.h"
#include "infrastructure/parameter_model/Parameter.h"

namespace TypedParameterInternal {

// value written into target's field at path: through the field (and its setter) when the path
// ends on a field, else through the reached instance's descriptor. -1 without target, on a
// path that leads nowhere (nothing logged, target unchanged), and when the write is refused.
Status apply(const String& path, Object* target, const Instance& value);

// "<family><<element's name>>".
String buildName(const char* family, const Descriptor* element);

// The five aliases of family, for a member whose element is elementName.
void enterAliases(const char* family, const String& elementName);

// The older version of the member of element T: none but for double.
template <class T>
struct OlderVersion {
  static const Descriptor* get() { return nullptr; }
};
template <>
struct OlderVersion<double> {
  static const Descriptor* get();
};

}  // namespace TypedParameterInternal

template <class T>
class TypedParameter : public Parameter {
 public:
  // A new value is zero (empty for texts and lists).
  TypedParameter() : value() {}
  TypedParameter(const TypedParameter&) = default;
  TypedParameter& operator=(const TypedParameter&) = default;

  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  ~TypedParameter() override = default;
  Status accept(ParameterVisitor& visitor) const override { return visitor.aggregateValues(*this); }
  Status apply(Object* target) const override {
    return TypedParameterInternal::apply(getPath(), target, Instance(&value, DescriptorHelper<T>::getDescriptor()));
  }

  const T& getValue() const { return value; }
  void setValue(const T& newValue) { value = newValue; }

  // Superclass "Parameter": "value"; TypedParameter<double>'s older version is
  // "V1::TypedParameter<F64>".
  static const Descriptor* getClassDescriptor();

  T value;
};

extern template class TypedParameter<double>;
extern template class TypedParameter<float>;
extern template class TypedParameter<int>;
extern template class TypedParameter<String>;
extern template class TypedParameter<unsigned char>;
extern template class TypedParameter<bool>;
extern template class TypedParameter<List<double>>;
extern template class TypedParameter<List<float>>;
extern template class TypedParameter<List<int>>;
extern template class TypedParameter<List<String>>;
extern template class TypedParameter<List<unsigned char>>;
extern template class TypedParameter<List<bool>>;
