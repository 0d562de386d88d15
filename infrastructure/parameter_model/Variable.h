// Variables mirror parameters for values that are read back rather than applied: a Variable
// links to the definition of its field, Variables lists them, and a VariableVisitor takes each
// value out (no visitor of this kind exists yet).
#pragma once

#include "framework/objects/Link.h"
#include "framework/objects/Object.h"
#include "infrastructure/parameter_model/ParameterDefinition.h"
#include "platform/base/List.h"

class VariableVisitor;

class Variable : public Object {
 public:
  Variable() = default;
  Variable(const Variable&) = default;
  Variable& operator=(const Variable&) = default;

  const Descriptor* getDescriptor() const override;
  ~Variable() override = default;
  // -1 here: a plain variable has no value to hand out.
  virtual Status accept(VariableVisitor& visitor) const;

  // The definition's path; the empty text without definition.
  const String& getPath() const;

  // "Variable" (superclass "Object"): "definition".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  Link<ParameterDefinition> definition;
};

class Variables : public Object {
 public:
  typedef List<Link<Variable>> VariableList;

  Variables() = default;
  Variables(const Variables&) = default;
  Variables& operator=(const Variables&) = default;

  const Descriptor* getDescriptor() const override;
  ~Variables() override = default;

  // Appends an entry on the link's target (the entry has no owner object).
  void addItem(const Link<Variable>& link) { variables.pushBackItem(link); }
  const VariableList& getListVariables() const { return variables; }
  VariableList& getListVariables() { return variables; }

  // "Variables" (superclass "Object"): "variables".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  VariableList variables;
};

class VariableVisitor {
 public:
  virtual ~VariableVisitor() = default;
  virtual Status extractValues(F64& value) = 0;
};
