// Arguments of reflected method calls. An Argument carries one parameter without static type:
// the address of the value, its descriptor, whether it is passed as a value or as a pointer (an
// output), and its text form. An ArgumentSignature describes one parameter and makes a matching
// argument that owns a default value, to be filled from text.
//
//   TypedArgumentValue<T>              refers to a caller's T (not owned); isValue() true
//   TypedArgumentValueInstanced<T>     owns a T (value-initialised: a new number is 0)
//   TypedArgumentPointer<T>            refers to a caller's T, through which a method returns a
//                                      result; isValue() false; written "__output__" in requests
//   TypedArgumentPointerInstanced<T>   owns a T; reading it from text leaves it as it is
//
// Text forms, by the kind of the type's descriptor:
//   object pointers    the object's name, "" for an empty or invalid pointer; read back by
//                      searching the name through every protocol (empty text: empty pointer)
//   links              the full name of the linked descriptor, "" for an empty link or one to
//                      another object; read back as a registered type name (unknown: empty)
//   any other type     the descriptor's own conversion to and from String
//
// Arguments are not shared between threads; signatures are stateless and live for the process.
#pragma once

#include <type_traits>

#include "framework/reflection/DescriptorHelper.h"
#include "platform/base/List.h"
#include "platform/base/String.h"

class Argument {
 public:
  virtual ~Argument() = default;
  virtual bool isValue() const = 0;
  // The address of the value.
  virtual void* getData() const = 0;
  // Replaces text by the value's text (see above); forRequest marks a call request being written.
  virtual void serialize(bool forRequest, String& text) const;
  // Reads the value from text, writing through getData(). STATUS_FAILURE when the type's
  // conversion refuses the text; a pointer or link whose name finds nothing is emptied, which
  // counts as read.
  virtual Status unserialize(const String& text) const;
  virtual const Descriptor* getType() const = 0;

  bool isPointer() const { return !isValue(); }
};

class ArgumentValue : public Argument {
 public:
  bool isValue() const override { return true; }
};

class ArgumentPointer : public Argument {
 public:
  bool isValue() const override { return false; }
  // "__output__" in a request: the value is the method's to give.
  void serialize(bool forRequest, String& text) const override;
};

template <class T>
class TypedArgumentValue : public ArgumentValue {
 public:
  explicit TypedArgumentValue(const T* value) : data(value) {}
  void* getData() const override { return const_cast<T*>(data); }
  const Descriptor* getType() const override { return DescriptorHelper<T>::getDescriptor(); }

  const T* data;
};

template <class T>
class TypedArgumentValueInstanced : public TypedArgumentValue<T> {
 public:
  TypedArgumentValueInstanced() : TypedArgumentValue<T>(nullptr), instanceData() { this->data = &instanceData; }
  TypedArgumentValueInstanced(const TypedArgumentValueInstanced&) = delete;
  TypedArgumentValueInstanced& operator=(const TypedArgumentValueInstanced&) = delete;

  T instanceData;
};

template <class T>
class TypedArgumentPointer : public ArgumentPointer {
 public:
  explicit TypedArgumentPointer(const T* value) : data(value) {}
  void* getData() const override { return const_cast<T*>(data); }
  const Descriptor* getType() const override { return DescriptorHelper<T>::getDescriptor(); }

  const T* data;
};

template <class T>
class TypedArgumentPointerInstanced : public TypedArgumentPointer<T> {
 public:
  TypedArgumentPointerInstanced() : TypedArgumentPointer<T>(nullptr), instanceData() { this->data = &instanceData; }
  TypedArgumentPointerInstanced(const TypedArgumentPointerInstanced&) = delete;
  TypedArgumentPointerInstanced& operator=(const TypedArgumentPointerInstanced&) = delete;

  // An output starts as its default, whatever the text says.
  Status unserialize(const String&) const override { return STATUS_SUCCESS; }

  T instanceData;
};

class ArgumentSignature {
 public:
  virtual ~ArgumentSignature() = default;
  // A new argument of the parameter's kind owning a default value; the caller deletes it.
  virtual Argument* createInstance() const = 0;
  // createInstance, then the value read from text; null only when nothing could be made.
  Argument* createArgument(const String& text) const;
};

namespace ArgumentsInternal {

// The value type of a parameter form: T for T, const T&, T& and T*.
template <class P>
using ValueType = std::remove_cv_t<std::remove_pointer_t<std::remove_cvref_t<P>>>;

// A new argument over a caller's variable: a pointer argument for a pointer (through which the
// method writes), a value argument referring to anything else (no copy: it must outlive the call).
template <class P>
const Argument* wrap(const P& value) {
  if constexpr (std::is_pointer_v<P>) {
    return new TypedArgumentPointer<std::remove_cv_t<std::remove_pointer_t<P>>>(value);
  } else {
    return new TypedArgumentValue<P>(&value);
  }
}

// Deletes every argument of the list and empties it, releasing its buffer (a list over a buffer
// it does not own keeps it).
void deleteAll(List<const Argument*>& arguments);
// Gives an empty list the caller's storage for count arguments, so that a typed call builds its
// list without allocating one.
void useStorage(List<const Argument*>& arguments, const Argument** storage, int count);

}  // namespace ArgumentsInternal

// The signature of a parameter of type P. Stateless: one per parameter type serves every method.
template <class P>
class TypedArgumentSignature : public ArgumentSignature {
 public:
  typedef ArgumentsInternal::ValueType<P> ValueType;
  static constexpr bool kPointer = std::is_pointer_v<std::remove_reference_t<P>>;

  Argument* createInstance() const override {
    if constexpr (kPointer) {
      return new TypedArgumentPointerInstanced<ValueType>();
    } else {
      return new TypedArgumentValueInstanced<ValueType>();
    }
  }

  static const TypedArgumentSignature* get() {
    static const TypedArgumentSignature signature;
    return &signature;
  }
};
