// The storage of every delegate: an object and a member function of it, both kept under the
// placeholder class FakeClass. A delegate bound to a plain function keeps the function's
// address as the object and, as the member function, a forwarding member of its own class.
// The typed Delegate<Signature> casts both back before it calls.
#pragma once

#include <bit>
#include <type_traits>

class FakeClass {};

class DelegateHelper {
 public:
  typedef void (FakeClass::*Code)();

  DelegateHelper() : instance(nullptr), code(nullptr) {}

  template <class C, class Member>
  void bind(C* object, Member member) {
    static_assert(sizeof(Member) == sizeof(Code), "member function pointers share one size");
    instance = reinterpret_cast<FakeClass*>(const_cast<std::remove_const_t<C>*>(object));
    code = std::bit_cast<Code>(member);
  }
  // A plain function: its address is the object, forwarder a member that calls it.
  template <class Function, class Member>
  void bindFunction(Function* function, Member forwarder) {
    static_assert(std::is_function_v<Function>, "a plain function");
    static_assert(sizeof(Member) == sizeof(Code), "member function pointers share one size");
    instance = reinterpret_cast<FakeClass*>(function);
    code = std::bit_cast<Code>(forwarder);
  }
  // The member function as the type it was bound with.
  template <class Member>
  Member getCode() const {
    return std::bit_cast<Member>(code);
  }
  template <class C>
  C* getInstance() const {
    return reinterpret_cast<C*>(instance);
  }

  void reset() {
    instance = nullptr;
    code = nullptr;
  }

  bool isBound() const { return code != nullptr; }
  bool operator==(const DelegateHelper& other) const { return instance == other.instance && code == other.code; }
  bool operator!=(const DelegateHelper& other) const { return !(*this == other); }

  FakeClass* instance;
  Code code;
};

class DelegateBase {
 public:
  bool operator!() const { return !data.isBound(); }
  explicit operator bool() const { return data.isBound(); }

  DelegateHelper data;
};
