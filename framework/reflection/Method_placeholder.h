// Placeholder until reflected methods are built: the method record as descriptors store it
// (parent, name, argument signatures, shared caller), the caller and signature-builder bases
// and the builder that Descriptor::addMethod takes. The typed signature builders and callers,
// MethodBuilder::create, the class descriptor of Method and its text form come with them.
#pragma once

#include "platform/base/List.h"
#include "framework/system/SharedPtr.h"
#include "platform/base/String.h"

class Argument;
class ArgumentSignature;
class Descriptor;
class Method;
class Object;

// Describes a method's parameters: appends one signature per parameter, in order.
class MethodSignatureBuilder : public Vorn::RefCounted {
 public:
  virtual void fillArguments(List<const ArgumentSignature*>& arguments) const = 0;
};

// Unpacks the arguments and calls the member function; the base calls nothing.
class MethodCaller : public Vorn::RefCounted {
 public:
  virtual Status call(const Method* method, const Object* object, const List<const Argument*>& arguments) const;
};

struct MethodBuilder {
  Vorn::SharedPtr<MethodSignatureBuilder> signature;
  Vorn::SharedPtr<MethodCaller> caller;
};

class Method {
 public:
  Method() : parent(nullptr) {}
  // Shares caller and lets signature fill the argument list.
  Method(const String& name, Vorn::SharedPtr<MethodSignatureBuilder> signature, Vorn::SharedPtr<MethodCaller> caller,
         const Descriptor* parent);
  Method(const Method& other) = default;
  Method& operator=(const Method& other) = default;
  ~Method() = default;

  const String& getName() const { return name; }
  const List<const ArgumentSignature*>& getArguments() const { return arguments; }
  const Descriptor* getParent() const { return parent; }

  // The caller's result; STATUS_FAILURE (and a developer log line) without a caller.
  Status call(const Object* object, const List<const Argument*>& callArguments) const;

  // "Method": its field "name"; parent, arguments and caller are not reflected.
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  const Descriptor* parent;
  String name;
  List<const ArgumentSignature*> arguments;  // shared by every copy, never deleted
  Vorn::SharedPtr<MethodCaller> methodCall;
};

// The method's reflected text appended to text; "[Method]" when it cannot be produced. The
// length of the appended part.
Integer valueToString(const Method& method, String& text);
