// The first version of the parameter model, kept readable so that trees written with it still
// load, and its conversion to the current model.
//
// A first-version parameter carries its field path inline (V1::Parameter's "path"); the
// current one links to a ParameterDefinition holding it. The migrate script "Parameters V1"
// replaces every old parameter directly under a container by a TypedParameter<double> of the
// same name and value, linked to the definition of the same path among the container's direct
// children. It converts nothing unless every old path has exactly one definition; a parameter
// that cannot be converted ends the run, and the ones converted before it stay converted.
#pragma once

#include "framework/objects/Migrator.h"
#include "framework/objects/MigrateScript.h"
#include "framework/objects/Object.h"
#include "framework/system/ListMap.h"
#include "infrastructure/parameter_model/TypedParameter.h"
#include "platform/base/List.h"
#include "platform/base/String.h"

namespace V1 {

class Parameter : public Object {
 public:
  Parameter() = default;
  Parameter(const Parameter&) = default;
  Parameter& operator=(const Parameter&) = default;

  // ---- virtual operations, in slot order after Object's ----

  const Descriptor* getDescriptor() const override;
  ~Parameter() override = default;
  // A new upgrader to the current class (the caller deletes it); null here: an untyped old
  // parameter has no current form.
  virtual ObjectUpgradorBase* getUpgrador() const;

  // "V1::Parameter" (superclass "Object"): "path".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  String path;
};

template <class T>
class TypedParameter;

template <>
class TypedParameter<double> : public Parameter {
 public:
  class Upgrador : public ObjectUpgrador<TypedParameter<double>, ::TypedParameter<double>> {
   protected:
    // The value passes to the new parameter.
    void upgrade(const TypedParameter<double>* old, ::TypedParameter<double>* item) override;
  };

  // A new value is zero.
  TypedParameter() = default;
  TypedParameter(const TypedParameter&) = default;
  TypedParameter& operator=(const TypedParameter&) = default;

  const Descriptor* getDescriptor() const override;
  ~TypedParameter() override = default;
  ObjectUpgradorBase* getUpgrador() const override;

  // "V1::TypedParameter<F64>" (superclass "V1::Parameter"): "value". Made on first use; it
  // points the names "V1::TypedParameter", "V1::TypedParameter<Integer>" and the other aliases
  // of the family as TypedParameter does.
  static const Descriptor* getClassDescriptor();

  F64 value = 0;
};

class ParameterMigrator : public Migrator {
 public:
  explicit ParameterMigrator(Objects* root) : Migrator(root) {}
  ~ParameterMigrator() override;

  Status migrate() override;

 private:
  // The old parameters of one path, in the order met.
  struct Data {
    String path;
    const ParameterDefinition* definition = nullptr;
    List<const Parameter*> parameters;
  };
  typedef ListMap<String, const ParameterDefinition*, LessThan<String>> DefinitionsMap;

  // The root's direct children of class V1::Parameter (or derived), in the root's item order.
  void getAllParameters(List<const Parameter*>& parameters) const;
  // The root's direct children of class ParameterDefinition by path; -1 (logged with the path)
  // when two of them share a path.
  Status getDefinitionsMap(DefinitionsMap& definitions) const;
  Status sortParameters(const List<const Parameter*>& parameters, List<Data*>& datas);
  void fillDefinitions(const DefinitionsMap& definitions);
  Status updateParameters(const Data& data);
  void releaseDatas();

  List<Data*> mDatas;
};

}  // namespace V1

class ParameterV1Migration : public MigrateScript {
 public:
  ParameterV1Migration() : MigrateScript("Parameters V1") {}
  ~ParameterV1Migration() override = default;

  // The registrar: the script returned before, else the one registered as "Parameters V1",
  // else a new one; it is kept for the later calls.
  static MigrateScript* getInstance();

 protected:
  void registerClasses() override;
  Status main(Objects* root) override;
};
