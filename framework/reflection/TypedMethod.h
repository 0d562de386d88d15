// The typed half of reflected methods: the signature builder and the caller of a member function
// Status (C::*)(P...), MethodArgument (one Argument as the parameter type P) and
// MethodBuilder::create, which pairs the two. Include it where a class registers its methods.
//
// The caller takes the arguments by position: a value parameter (T, const T&, T&) needs a value
// argument, a pointer parameter (T*) a pointer argument. A list shorter than the parameters, a
// null entry or one of the wrong kind is refused with -1 before anything is called (the lists
// come from commands and remote peers). The owner must be of C's class or derive from it, by
// type name (Object::getAsObject); otherwise -1 and nothing is called. The four-parameter form
// also writes its steps to the developer log.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "framework/objects/Object.h"
#include "framework/reflection/Argument.h"
#include "framework/reflection/Method.h"
#include "platform/base/Check.h"
#include "platform/base/Log.h"

#define VORN_METHOD_SOURCE "Common/Framework/Method"

// One argument as the parameter type P.
template <class P>
struct MethodArgument {
  static constexpr bool kValue = true;
  static P cast(const Argument& arg) {
    VORN_ASSERT(arg.isValue(), VORN_METHOD_SOURCE);
    return *static_cast<const P*>(arg.getData());
  }
};

template <class T>
struct MethodArgument<const T&> {
  static constexpr bool kValue = true;
  static const T& cast(const Argument& arg) {
    VORN_ASSERT(arg.isValue(), VORN_METHOD_SOURCE);
    return *static_cast<const T*>(arg.getData());
  }
};

template <class T>
struct MethodArgument<T&> {
  static constexpr bool kValue = true;
  static T& cast(const Argument& arg) {
    VORN_ASSERT(arg.isValue(), VORN_METHOD_SOURCE);
    return *static_cast<T*>(arg.getData());
  }
};

template <class T>
struct MethodArgument<T*> {
  static constexpr bool kValue = false;
  static T* cast(const Argument& arg) {
    VORN_ASSERT(arg.isPointer(), VORN_METHOD_SOURCE);
    return static_cast<T*>(arg.getData());
  }
};

namespace MethodsInternal {

// Whether the list holds at least count arguments, none null, each of the kind given (true for a
// value) in values.
bool argumentsFit(const List<const Argument*>& arguments, const bool* values, int count);
// The owner as an object of the method's class, or null; with log, the four-parameter form's lines.
Object* castOwner(const Object* object, const Descriptor* type, bool log);

}  // namespace MethodsInternal

template <class C, class F>
class TypedMethodSignatureBuilder;

template <class C, class... P>
class TypedMethodSignatureBuilder<C, Status(P...)> : public MethodSignatureBuilder {
 public:
  void fillArguments(List<const ArgumentSignature*>& arguments) const override {
    (arguments.pushBackItem(TypedArgumentSignature<P>::get()), ...);
  }
};

template <class C, class F>
class TypedMethodCaller;

template <class C, class... P>
class TypedMethodCaller<C, Status(P...)> : public MethodCaller {
 public:
  typedef Status (C::*Callback)(P...);

  explicit TypedMethodCaller(Callback function) : callback(function) {}

  Status call(const Method*, const Object* object, const List<const Argument*>& arguments) const override {
    if constexpr (sizeof...(P) != 0) {
      static constexpr bool values[] = {MethodArgument<P>::kValue...};
      if (!MethodsInternal::argumentsFit(arguments, values, static_cast<int>(sizeof...(P)))) return STATUS_FAILURE;
    }
    Object* const owner = MethodsInternal::castOwner(object, C::getClassDescriptor(), sizeof...(P) == 4);
    if (owner == nullptr) return STATUS_FAILURE;
    return invoke(static_cast<C*>(owner), arguments, std::index_sequence_for<P...>());
  }

  Callback callback;

 private:
  template <std::size_t... I>
  Status invoke(C* owner, [[maybe_unused]] const List<const Argument*>& arguments, std::index_sequence<I...>) const {
    return (owner->*callback)(MethodArgument<P>::cast(*arguments[static_cast<int>(I)])...);
  }
};

template <class C, class... P>
void MethodBuilder::create(Status (C::*function)(P...)) {
  signature = new TypedMethodSignatureBuilder<C, Status(P...)>();
  caller = new TypedMethodCaller<C, Status(P...)>(function);
}
