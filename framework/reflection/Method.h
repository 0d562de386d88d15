// Method: a member function of a reflected class that can be called by name with its arguments
// as a list of type-erased Arguments (Argument.h). A descriptor keeps its methods in its sorted
// map `methods`; a class registers one while it builds its class descriptor:
//
//   MethodBuilder builder;
//   builder.create(&Pump::setSpeed);        // TypedMethod.h
//   descriptor.addMethod("setSpeed", builder);
//
// The builder pairs a signature builder (one ArgumentSignature per parameter) with a caller that
// unpacks the arguments and calls the member function. A reflected method returns a Status;
// results come back through pointer parameters.
//
// Methods, their signatures and callers are made during registration and only read afterwards,
// from any thread; copies share the signatures and, by reference count, the caller.
#pragma once

#include "framework/system/SharedPtr.h"
#include "platform/base/List.h"
#include "platform/base/String.h"

class Argument;
class ArgumentSignature;
class Descriptor;
class Method;
class Object;

// Describes a method's parameters: appends one signature per parameter, in order, to the list
// (which it does not clear first).
class MethodSignatureBuilder : public Vorn::RefCounted {
 public:
  virtual void fillArguments(List<const ArgumentSignature*>& arguments) const = 0;
};

// Unpacks the arguments and calls the member function; the base calls nothing and answers -1.
class MethodCaller : public Vorn::RefCounted {
 public:
  virtual Status call(const Method* method, const Object* object, const List<const Argument*>& arguments) const;
};

struct MethodBuilder {
  // Fills the builder for Status (C::*)(P...): a signature of the parameters and a typed caller.
  // Defined in TypedMethod.h.
  template <class C, class... P>
  void create(Status (C::*function)(P...));

  Vorn::SharedPtr<MethodSignatureBuilder> signature;
  Vorn::SharedPtr<MethodCaller> caller;
};

class Method {
 public:
  Method() : parent(nullptr) {}
  // Shares caller and lets signature fill the argument list.
  Method(const String& name, Vorn::SharedPtr<MethodSignatureBuilder> signature, Vorn::SharedPtr<MethodCaller> caller,
         const Descriptor* parent);
  // The same signatures; one more share of the caller (none when it is being destroyed).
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
