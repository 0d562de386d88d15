// The parameter model: values that are applied to one field of an object of the tree.
//
// A Parameter links to the ParameterDefinition that holds the path of its field; the typed
// subclasses (TypedParameter.h) hold the value; a ParameterGroup nests parameters in order.
// ParameterVisitor dispatches on the value type: a visitor overrides the types it handles and
// refuses the others (the controls of the user interface are built through one).
//
// Links only refer: destroying a parameter or a group releases its links, never their targets,
// which the object tree owns. Nothing here locks; descriptors are made once, then only read.
#pragma once

#include "framework/objects/Link.h"
#include "framework/objects/Object.h"
#include "infrastructure/parameter_model/ParameterDefinition.h"
#include "platform/base/List.h"
#include "platform/base/String.h"

class ParameterVisitor;

class Parameter : public Object {
 public:
  Parameter() = default;
  Parameter(const Parameter&) = default;
  Parameter& operator=(const Parameter&) = default;

  // ---- virtual operations, in slot order after Object's ----

  const Descriptor* getDescriptor() const override;
  ~Parameter() override = default;
  // The parameter handed to the visitor by its value type; -1 here (no value).
  virtual Status accept(ParameterVisitor& visitor) const;
  // The value written into target's field at getPath(); -1 here (no value).
  virtual Status apply(Object* target) const;

  // The definition's path; the empty text without definition.
  const String& getPath() const;

  // "Parameter" (superclass "Object"): "definition"; its older version is "V1::Parameter".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  Link<ParameterDefinition> definition;
};

class ParameterGroup : public Parameter {
 public:
  typedef List<Link<Parameter>> ItemList;

  ParameterGroup() = default;
  ParameterGroup(const ParameterGroup&) = default;
  ParameterGroup& operator=(const ParameterGroup&) = default;

  const Descriptor* getDescriptor() const override;
  ~ParameterGroup() override = default;
  // Each item in order, nested groups depth first (the group itself is not visited); empty
  // links are skipped. The first item the visitor refuses is reported and ends the walk: -1.
  Status accept(ParameterVisitor& visitor) const override;

  const Link<Parameter>* getBegin() const { return items.getBegin(); }
  const Link<Parameter>* getEnd() const { return items.getEnd(); }

  // "ParameterGroup" (superclass "Parameter"): "items".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  ItemList items;
};

template <class T>
class TypedParameter;

// A parameter of array values. It is visited only: no descriptor and no behaviour of its own.
template <class T>
class ArrayTypedParameter : public Parameter {
 public:
  List<T> rawvalues;
  List<T> value;
  I32 arraySize = 0;
};

class ParameterVisitor {
 public:
  virtual ~ParameterVisitor() = default;
  // Every value type is refused here: -1.
  virtual Status aggregateValues(const TypedParameter<double>& parameter);
  virtual Status aggregateValues(const TypedParameter<float>& parameter);
  virtual Status aggregateValues(const TypedParameter<int>& parameter);
  virtual Status aggregateValues(const TypedParameter<String>& parameter);
  virtual Status aggregateValues(const TypedParameter<unsigned char>& parameter);
  virtual Status aggregateValues(const TypedParameter<bool>& parameter);
  virtual Status aggregateValues(const TypedParameter<List<double>>& parameter);
  virtual Status aggregateValues(const TypedParameter<List<float>>& parameter);
  virtual Status aggregateValues(const TypedParameter<List<int>>& parameter);
  virtual Status aggregateValues(const TypedParameter<List<String>>& parameter);
  virtual Status aggregateValues(const TypedParameter<List<unsigned char>>& parameter);
  virtual Status aggregateValues(const TypedParameter<List<bool>>& parameter);
  virtual Status aggregateValues(const ArrayTypedParameter<double>& parameter);
};
