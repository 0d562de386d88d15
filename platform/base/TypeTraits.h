// Element-type descriptions consulted by the container templates. Native elements (integers,
// float, double, pointers to non-const objects or functions) are raw bytes: never constructed or
// destroyed, relocated with memmove. Every other element (classes, enumerations, bool, pointers to
// const) is generic: constructed, copied and destroyed item by item.
//
// How a buffer relocates its items is a separate choice, by kind:
// - relocatable (native, trivially copyable, or declared so: String, List, Pair of relocatable
//   members): the bytes move with memmove and the source is not destroyed;
// - move-constructible (declared by hasMoveConstructor): move-construct, then destroy the source;
// - every other generic type: copy-construct, then destroy the source, so that a type whose
//   copy must re-hook (links, whose rings point back at the item's address) is re-hooked.
#pragma once

#include <type_traits>

#include "platform/base/BasicTypes.h"

namespace Meta {

// Overload tag: element templates are chosen by the kind of element.
template <int N>
struct ID {
  static constexpr int value = N;
};

typedef ID<0> GenericTag;            // constructed, copied and destroyed item by item
typedef ID<1> NativeTag;             // raw bytes
typedef ID<2> MoveConstructibleTag;  // generic, and its traits declare hasMoveConstructor: moved

}  // namespace Meta

template <class T>
struct NativeTypeTraits {
  static constexpr bool isNative = true;
  static constexpr bool isRelocatable = true;
  typedef T ParameterType;
  typedef T ReturnType;
  typedef T KeyType;
};

template <class T>
struct GenericTypeTraits {
  static constexpr MemSize alignment = alignof(T);
  static constexpr bool isGeneric = true;
  static constexpr bool isPlain = std::is_trivially_copyable_v<T>;
  static constexpr bool isNative = false;
  static constexpr bool isPointer = std::is_pointer_v<T>;
  static constexpr bool isArray = std::is_array_v<T>;
  static constexpr bool hasConstructor = !std::is_trivially_default_constructible_v<T>;
  static constexpr bool hasCopyConstructor = !std::is_trivially_copy_constructible_v<T>;
  static constexpr bool hasMoveConstructor = false;
  // Its bytes may be moved to another address without running a constructor or destructor.
  static constexpr bool isRelocatable = std::is_trivially_copyable_v<T>;
  static constexpr bool hasMove = false;
  static constexpr bool hasDestructor = !std::is_trivially_destructible_v<T>;
  static constexpr bool hasSwap = false;
  static constexpr bool hasDistance = false;
  typedef const T& ParameterType;
  typedef const T& ReturnType;
  typedef T KeyType;  // what lookups by key take (String for object links)
};

namespace Meta {

template <class T>
inline constexpr bool isNativeElement =
    (std::is_integral_v<T> && !std::is_same_v<std::remove_cv_t<T>, bool>) || std::is_same_v<T, float> ||
    std::is_same_v<T, double> || (std::is_pointer_v<T> && !std::is_const_v<std::remove_pointer_t<T>>);

}  // namespace Meta

// Specialise for a type that needs other flags (String, List and Pair declare how they relocate).
template <class T>
struct TypeTraits : std::conditional_t<Meta::isNativeElement<T>, NativeTypeTraits<T>, GenericTypeTraits<T>> {};

namespace Meta {

template <class T>
inline constexpr bool hasNativeTraits = std::is_base_of_v<NativeTypeTraits<T>, TypeTraits<T>>;

template <class T, bool native = hasNativeTraits<T>>
struct ElementTagOf {
  typedef NativeTag Type;
};
template <class T>
struct ElementTagOf<T, false> {
  typedef std::conditional_t<TypeTraits<T>::hasMoveConstructor, MoveConstructibleTag, GenericTag> Type;
};

template <class T>
using ElementTag = typename ElementTagOf<T>::Type;

template <class T>
inline constexpr bool isRelocatable = TypeTraits<T>::isRelocatable;

// The relocation of an item: NativeTag moves bytes, MoveConstructibleTag moves the item,
// GenericTag copies it (then the source is destroyed, in both latter cases).
template <class T, bool bytes = isRelocatable<T>>
struct RelocationTagOf {
  typedef NativeTag Type;
};
template <class T>
struct RelocationTagOf<T, false> {
  typedef typename ElementTagOf<T>::Type Type;
};

template <class T>
using RelocationTag = typename RelocationTagOf<T>::Type;

}  // namespace Meta
