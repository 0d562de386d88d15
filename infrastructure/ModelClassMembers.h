// The rows of VORN_MODEL_MEMBERS as typed values: for each member its class, its type, its kind,
// whether it is reflected, a pointer to it and its byte offset in the class. The classes
// themselves as a list of tags, in the order of VORN_MODEL_CLASSES. Both are tuples, walked
// with std::apply; they drive the compile-time checks of ModelClasses.cpp and the tests of the
// classes' descriptors.
//
// A row is made only for a member of the class itself (not of a base) whose type is of the row's
// kind: a row that names anything else does not compile.
#pragma once

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>

#include "framework/objects/Link.h"
#include "framework/system/ListMap.h"
#include "framework/system/ListSet.h"
#include "infrastructure/ModelClasses.h"
#include "infrastructure/controls/Categories.h"
#include "infrastructure/controls/CommandControl.h"
#include "infrastructure/controls/Control.h"
#include "infrastructure/controls/DescriptorLink.h"
#include "infrastructure/controls/ListControl.h"
#include "infrastructure/controls/Measurements.h"
#include "infrastructure/controls/Parametrizable.h"
#include "infrastructure/controls/ValueControls.h"
#include "infrastructure/parameter_model/Order.h"
#include "infrastructure/parameter_model/Parameter.h"
#include "infrastructure/parameter_model/Parameters.h"
#include "infrastructure/parameter_model/Variable.h"
#include "infrastructure/processing/Board.h"
#include "infrastructure/processing/ISolver.h"
#include "infrastructure/processing/ProcessingItem.h"
#include "infrastructure/processing/QueueProcessor.h"
#include "infrastructure/services/MainExecution.h"
#include "infrastructure/simulation/Preset.h"
#include "infrastructure/simulation/Result.h"
#include "infrastructure/simulation/Run.h"
#include "platform/base/Atomic.h"
#include "platform/base/List.h"
#include "platform/base/Lock.h"
#include "platform/base/Path.h"

namespace ModelClasses {

// ---- the types of each kind ----

template <class M>
struct IsLink : std::false_type {};
template <class T>
struct IsLink<Link<T>> : std::true_type {};

template <class M>
struct IsLinkList : std::false_type {};
template <class T>
struct IsLinkList<List<Link<T>>> : std::true_type {};

template <class M>
struct IsLinkMap : std::false_type {};
template <class K, class V, class Less>
struct IsLinkMap<ListMap<Link<K>, Link<V>, Less>> : std::true_type {};

template <class M>
inline constexpr bool isValue = std::is_arithmetic_v<M> || std::is_same_v<M, String>;
template <class M>
inline constexpr bool isSet =
    std::is_same_v<M, ListSet<String, LessThan<String>>> || std::is_same_v<M, ListSet<Path, LessThan<Path>>>;
// The resources an object keeps for itself.
template <class M>
inline constexpr bool isOwn = std::is_same_v<M, Lock> || std::is_same_v<M, Atomic> ||
                              std::is_same_v<M, std::unique_ptr<ResultAnalyzer>>;

template <Kind K, class M>
constexpr bool isOfKind() {
  switch (K) {
    case Kind::Value: return isValue<M>;
    case Kind::Link: return IsLink<M>::value;
    case Kind::Links: return IsLinkList<M>::value;
    case Kind::Set: return isSet<M>;
    case Kind::Integers: return std::is_same_v<M, List<I32>>;
    case Kind::LinkMap: return IsLinkMap<M>::value;
    case Kind::Own: return isOwn<M>;
    case Kind::Scratch: return std::is_same_v<M, String>;
  }
  return false;
}

// ---- the rows ----

template <class T, class M, Kind K, Reflection R>
struct Member {
  using Class = T;
  using Type = M;
  static constexpr Kind kind = K;
  static constexpr bool reflected = R == Reflection::Reflected;
  // Whether a set from a text can change it.
  static constexpr bool readFromText = R != Reflection::Unreflected;

  M T::*pointer;
  const char* name;
  std::size_t offset;
};

template <class T, Kind K, Reflection R, class C, class M>
constexpr std::tuple<Member<T, M, K, R>> row(M C::*pointer, const char* name, std::size_t offset) {
  static_assert(std::is_same_v<C, T>, "a member of the class itself, not one of its base");
  static_assert(isOfKind<K, M>(), "the member's type is of the kind listed");
  static_assert(R != Reflection::Reflected || (K != Kind::Own && K != Kind::Scratch),
                "an object's own resources and scratch room are in no text form");
  return {Member<T, M, K, R>{pointer, name, offset}};
}

// Made a friend by the listed classes that have private members, so that the rows can point at
// those too.
struct Members {
// The listed classes are not standard-layout; the compiler supports offsetof for classes
// without virtual bases.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define VORN_MODEL_MEMBER_ROW(Type, member, kind, reflection)                                         \
  ::ModelClasses::row<Type, ::ModelClasses::Kind::kind, ::ModelClasses::Reflection::reflection>(      \
      &Type::member, #member, offsetof(Type, member)),
  static constexpr auto all() { return std::tuple_cat(VORN_MODEL_MEMBERS(VORN_MODEL_MEMBER_ROW) std::tuple<>{}); }
#undef VORN_MODEL_MEMBER_ROW
#pragma GCC diagnostic pop
};

inline constexpr auto kMembers = Members::all();

// ---- the classes ----

template <class T>
struct Class {
  using Type = T;
  const char* name;
};

#define VORN_MODEL_CLASS_TAG(Type, name, superclass, made) std::tuple<::ModelClasses::Class<Type>>{{name}},
inline constexpr auto kClasses = std::tuple_cat(VORN_MODEL_CLASSES(VORN_MODEL_CLASS_TAG) std::tuple<>{});
#undef VORN_MODEL_CLASS_TAG

}  // namespace ModelClasses
