// Delegate<R (A...)>: a bound callback, either an object with one of its member functions or a
// plain function. The binding is kept in the platform's DelegateHelper (an object and a member
// function, both under FakeClass); calling the delegate calls that member on that object.
//
// A plain function is bound through a context kept inside the delegate: the context holds the
// function pointer and its member makeCall, the trampoline, calls it. So no function pointer is
// ever stored as an object pointer; copies re-point the binding at their own context.
#pragma once

#include <utility>

#include "platform/base/Check.h"
#include "platform/base/DelegateHelper.h"

template <class Signature>
class Delegate;

template <class R, class... A>
class Delegate<R(A...)> : public DelegateBase {
 public:
  typedef R (*FunctionType)(A...);
  typedef R (FakeClass::*MemberType)(A...);

  Delegate() = default;
  template <class C>
  Delegate(C* object, R (C::*member)(A...)) {
    bindTo(object, member);
  }
  template <class C>
  Delegate(const C* object, R (C::*member)(A...) const) {
    bindTo(object, member);
  }
  Delegate(FunctionType function) { bindTo(function); }
  Delegate(const Delegate& other) : DelegateBase() { copyFrom(other); }
  Delegate& operator=(const Delegate& other) {
    if (this != &other) copyFrom(other);
    return *this;
  }

  template <class C>
  void bindTo(C* object, R (C::*member)(A...)) {
    mCall.function = nullptr;
    data.bind(object, member);
  }
  template <class C>
  void bindTo(const C* object, R (C::*member)(A...) const) {
    mCall.function = nullptr;
    data.bind(object, member);
  }
  // A null function leaves the delegate unbound.
  void bindTo(FunctionType function) {
    if (function == nullptr) {
      reset();
      return;
    }
    mCall.function = function;
    data.bind(&mCall, &FunctionCall::makeCall);
  }
  void reset() {
    data.reset();
    mCall.function = nullptr;
  }

  // Calling an unbound delegate is a broken precondition.
  R operator()(A... arguments) const {
    VORN_ASSERT(data.isBound(), "Common/System/Delegate");
    const MemberType code = data.getCode<MemberType>();
    return (data.instance->*code)(std::forward<A>(arguments)...);
  }

 private:
  struct FunctionCall {
    R makeCall(A... arguments) { return function(std::forward<A>(arguments)...); }
    FunctionType function;
  };

  bool isFunctionBinding() const {
    return data.isBound() && data.instance == reinterpret_cast<const FakeClass*>(&mCall);
  }
  void copyFrom(const Delegate& other) {
    data = other.data;
    mCall = other.mCall;
    if (other.isFunctionBinding()) data.instance = reinterpret_cast<FakeClass*>(&mCall);
  }

  FunctionCall mCall{nullptr};
};
