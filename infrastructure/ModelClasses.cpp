// Every listed class is made by its descriptor and copied from an instance: a class that gains
// a member which cannot be copied must not lose its copy unnoticed. The member list names every
// data member of each class: a member added without its row after the first listed one, or to a
// class with none, stops the build (unless it fits in the padding before the next member or at
// the end, which a one-byte flag after another may).
#include "infrastructure/ModelClasses.h"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "infrastructure/ModelClassMembers.h"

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

namespace {

#define VORN_CHECK_MODEL_CLASS(Type, name, superclass, made)                              \
  static_assert(std::is_copy_assignable_v<Type>, "the descriptor of " name " copies it"); \
  static_assert(std::is_default_constructible_v<Type>, name " is made by its descriptor");
VORN_MODEL_CLASSES(VORN_CHECK_MODEL_CLASS)
#undef VORN_CHECK_MODEL_CLASS

using ModelClasses::kClasses;
using ModelClasses::kMembers;
using MemberRows = std::remove_const_t<decltype(kMembers)>;
using ClassTags = std::remove_const_t<decltype(kClasses)>;
constexpr std::size_t kMemberCount = std::tuple_size_v<MemberRows>;

template <std::size_t I>
using RowAt = std::tuple_element_t<I, MemberRows>;

constexpr std::size_t roundUp(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

template <class T, std::size_t... I>
constexpr bool isListedClass(std::index_sequence<I...>) {
  return (std::is_same_v<typename std::tuple_element_t<I, ClassTags>::Type, T> || ...);
}

// Whether row I + 1 is of class T.
template <class T, std::size_t I>
constexpr bool nextIsOf() {
  if constexpr (I + 1 >= kMemberCount) {
    return false;
  } else {
    return std::is_same_v<typename RowAt<I + 1>::Class, T>;
  }
}

// Whether a row of class T follows row I.
template <class T, std::size_t I>
constexpr bool appearsAfter() {
  if constexpr (I + 1 >= kMemberCount) {
    return false;
  } else {
    return nextIsOf<T, I>() || appearsAfter<T, I + 1>();
  }
}

template <std::size_t I>
constexpr bool rowFits() {
  using Row = RowAt<I>;
  using T = typename Row::Class;
  static_assert(isListedClass<T>(std::make_index_sequence<std::tuple_size_v<ClassTags>>()),
                "a member of a class of the class list");
  constexpr std::size_t end = std::get<I>(kMembers).offset + sizeof(typename Row::Type);
  if constexpr (nextIsOf<T, I>()) {
    static_assert(std::get<I + 1>(kMembers).offset == roundUp(end, alignof(typename RowAt<I + 1>::Type)),
                  "the rows of a class follow its members in declaration order, none left out");
  } else {
    static_assert(sizeof(T) == roundUp(end, alignof(T)), "the last row of a class is its last member");
    static_assert(!appearsAfter<T, I>(), "the rows of one class stand together");
  }
  return true;
}

template <std::size_t... I>
constexpr bool rowsFit(std::index_sequence<I...>) {
  return (rowFits<I>() && ...);
}
static_assert(rowsFit(std::make_index_sequence<kMemberCount>()));

// The classes without rows add nothing to their base.
static_assert(sizeof(Vorn::ProcessingItem) == sizeof(Object) && sizeof(Vorn::Board) == sizeof(Object) &&
                  sizeof(ISolver) == sizeof(Object) && sizeof(EmptyMeasurement) == sizeof(Measurement),
              "a class with members of its own has their rows");

}  // namespace
