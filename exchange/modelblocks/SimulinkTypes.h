// The model's built-in data types as the exchange sees them: for each data type id of a block's
// port, the element type, the name of its native descriptor and the element size. The data
// points of the model's input and output blocks, their pass-through copy and the signal blocks
// all take their types from this one table.
//
// Ids 0 to 8 are the built-in types. -1 (a type the block left to the model and the model never
// resolved) is taken as double. Any other id is a type of the model's own that nothing here
// knows: find() answers null for it, and the caller refuses the port rather than guess a size.
#pragma once

#include "framework/reflection/DescriptorHelper.h"
#include "platform/base/BasicTypes.h"

// X(id, element type, native descriptor name), in id order.
#define VORN_SIMULINK_ELEMENT_TYPES(X) \
  X(0, F64, "F64")                     \
  X(1, F32, "F32")                     \
  X(2, I8, "I8")                       \
  X(3, U8, "U8")                       \
  X(4, I16, "I16")                     \
  X(5, U16, "U16")                     \
  X(6, I32, "I32")                     \
  X(7, U32, "U32")                     \
  X(8, Boolean, "Boolean")

namespace Vorn {
namespace SimulinkTypes {

// The id a block gives a port whose type the model decides.
inline constexpr Integer kLeftToModel = -1;

struct ElementType {
  Integer id;
  const char* descriptorName;
  Integer size;  // bytes of one element, what the native descriptor's getTypeSize gives
  // The process-wide native descriptor of the element type, made on the first call.
  const Descriptor* (*descriptor)();
};

#define VORN_SIMULINK_ELEMENT_ROW(number, Type, name) \
  ElementType{number, name, static_cast<Integer>(sizeof(Type)), &DescriptorHelper<Type>::getDescriptor},
inline constexpr ElementType kElementTypes[] = {VORN_SIMULINK_ELEMENT_TYPES(VORN_SIMULINK_ELEMENT_ROW)};
#undef VORN_SIMULINK_ELEMENT_ROW

inline constexpr Integer kElementTypeCount = static_cast<Integer>(sizeof(kElementTypes) / sizeof(kElementTypes[0]));

// The row of a data type id: 0 to 8 their own, -1 the double row, anything else null.
constexpr const ElementType* find(Integer id) {
  if (id == kLeftToModel) return &kElementTypes[0];
  if (id < 0 || id >= kElementTypeCount) return nullptr;
  return &kElementTypes[id];
}

// The element type of id as a C++ type, for code generated over the table.
template <Integer id>
struct Element;
#define VORN_SIMULINK_ELEMENT_SPECIALISATION(number, Type, name) \
  template <>                                                   \
  struct Element<number> {                                      \
    typedef Type type;                                          \
  };
VORN_SIMULINK_ELEMENT_TYPES(VORN_SIMULINK_ELEMENT_SPECIALISATION)
#undef VORN_SIMULINK_ELEMENT_SPECIALISATION

#define VORN_SIMULINK_ELEMENT_CHECK(number, Type, name) \
  static_assert(kElementTypes[number].id == number && kElementTypes[number].size == sizeof(Element<number>::type));
VORN_SIMULINK_ELEMENT_TYPES(VORN_SIMULINK_ELEMENT_CHECK)
#undef VORN_SIMULINK_ELEMENT_CHECK
static_assert(kElementTypeCount == 9 && find(-1) == &kElementTypes[0] && find(9) == nullptr && find(-2) == nullptr);

}  // namespace SimulinkTypes
}  // namespace Vorn
