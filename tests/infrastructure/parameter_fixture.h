// What the parameter model tests share: a root whose objects go with it, the reflected object
// that parameters are applied to, and documents read back through the loaders.
#pragma once

#include <string>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/serialization/Loaders.h"
#include "infrastructure/parameter_model/TypedParameter.h"

namespace VornTest {

class TreeRoot : public Objects {
 public:
  explicit TreeRoot(const char* rootName = "root") : Objects(String(rootName)) {}
  ~TreeRoot() override { deleteAllObjects(); }
  using Objects::deleteAllObjects;
};

// The object that parameters write into: a plain field, one with a setter that refuses
// negative values, a list, a map keyed by texts and a link to another target.
class Target : public Object {
 public:
  typedef ListMap<String, F64, LessThan<String>> Table;

  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Target>::get("ParameterTarget", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("gain", VORN_FIELD_PLACE(Target, gain));
      d.addField("limit", VORN_FIELD_PLACE(Target, limit))->setCustomSetter(&Target::setLimit);
      d.addField("values", VORN_FIELD_PLACE(Target, values));
      d.addField("table", VORN_FIELD_PLACE(Target, table));
      d.addField("next", VORN_FIELD_PLACE(Target, next));
      d.addField("label", VORN_FIELD_PLACE(Target, label));
    });
  }

  Status setLimit(const F64& value) {
    ++limitCalls;
    if (value < 0) return STATUS_FAILURE;
    limit = value;
    return STATUS_SUCCESS;
  }

  F64 gain = 0;
  F64 limit = 0;
  List<F64> values;
  Table table;
  Link<Target> next;
  String label;
  int limitCalls = 0;
};

// A current parameter of value under root, linked to definition (none for null).
inline TypedParameter<double>* makeParameter(Objects& root, const char* name, double value,
                                             const ParameterDefinition* definition) {
  TypedParameter<double>* parameter = root.createChildObject<TypedParameter<double>>(Name(name));
  parameter->value = value;
  parameter->definition = definition;
  return parameter;
}

inline ParameterDefinition* makeDefinition(Objects& root, const char* name, const char* path) {
  ParameterDefinition* definition = root.createChildObject<ParameterDefinition>(Name(name));
  definition->path = String(path);
  return definition;
}

// The objects of a document loaded into root: the first one, or null.
inline const Object* loadInto(Objects& root, const char* format, const std::string& document) {
  const String bytes(document.c_str(), static_cast<int>(document.size()));
  StringStream stream(&bytes);
  Context context(&root);
  return ObjectLoader::loadWithFormat<StreamProvider*>(&stream, String(format), &context);
}

inline std::string text(const String& value) { return std::string(value.get(), static_cast<size_t>(value.getCount())); }

}  // namespace VornTest
