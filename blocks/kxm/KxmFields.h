// The fields through which the VnKXM block and the protocol service "KXM/Protocol" meet: the
// configuration fields, and four groups of 21 transmit and 18 receive data fields
// ("kxm/kxm_od<n>" followed by a suffix), each of its own native type. The two tables below are
// the one list of the data fields: the block's copies are unrolled from them at compile time,
// and the service's group structures are generated from them, so the two cannot disagree.
#pragma once

#include <cstddef>
#include <iterator>

#include "numeric/Conversions.h"
#include "platform/base/BasicTypes.h"

namespace KXM {

enum class Kind : U8 { U8_FIELD, U16_FIELD, F32_FIELD };

template <Kind K>
struct NativeOf;
template <>
struct NativeOf<Kind::U8_FIELD> {
  typedef U8 type;
};
template <>
struct NativeOf<Kind::U16_FIELD> {
  typedef U16 type;
};
template <>
struct NativeOf<Kind::F32_FIELD> {
  typedef F32 type;
};
template <Kind K>
using Native = typename NativeOf<K>::type;

struct FieldSpec {
  const char* suffix;  // after the group's path, with its leading '/'
  Kind kind;
};

inline constexpr int kGroups = 4;

// Input element j of a port goes to transmit field j of its group.
inline constexpr FieldSpec kTransmit[] = {
    {"/data0_t1", Kind::U16_FIELD}, {"/data1_t1", Kind::U16_FIELD}, {"/data2_t1", Kind::U8_FIELD},
    {"/data0_t2", Kind::F32_FIELD}, {"/data1_t2", Kind::F32_FIELD}, {"/data0_t3", Kind::F32_FIELD},
    {"/data1_t3", Kind::F32_FIELD}, {"/data0_t4", Kind::F32_FIELD}, {"/data1_t4", Kind::F32_FIELD},
    {"/data0_t5", Kind::F32_FIELD}, {"/data0_t6", Kind::U16_FIELD}, {"/data1_t6", Kind::U16_FIELD},
    {"/data2_t6", Kind::U16_FIELD}, {"/data3_t6", Kind::U16_FIELD}, {"/data0_t7", Kind::U16_FIELD},
    {"/data1_t7", Kind::U16_FIELD}, {"/data2_t7", Kind::U16_FIELD}, {"/data3_t7", Kind::U16_FIELD},
    {"/data0_t8", Kind::U16_FIELD}, {"/data1_t8", Kind::U16_FIELD}, {"/data2_t8", Kind::U16_FIELD},
};

// Receive field j of a group goes to output element j of its port.
inline constexpr FieldSpec kReceive[] = {
    {"/data0_r1", Kind::U16_FIELD}, {"/data1_r1", Kind::U8_FIELD},  {"/data2_r1", Kind::U8_FIELD},
    {"/data0_r2", Kind::F32_FIELD}, {"/data1_r2", Kind::F32_FIELD}, {"/data0_r3", Kind::F32_FIELD},
    {"/data1_r3", Kind::F32_FIELD}, {"/data0_r4", Kind::U16_FIELD}, {"/data1_r4", Kind::U16_FIELD},
    {"/data0_r5", Kind::U16_FIELD}, {"/data0_r6", Kind::F32_FIELD}, {"/data1_r6", Kind::F32_FIELD},
    {"/data0_r7", Kind::F32_FIELD}, {"/data1_r7", Kind::F32_FIELD}, {"/data0_r8", Kind::U16_FIELD},
    {"/data1_r8", Kind::U16_FIELD}, {"/data2_r8", Kind::U16_FIELD}, {"/data3_r8", Kind::U16_FIELD},
};

inline constexpr int kTransmitCount = static_cast<int>(std::size(kTransmit));
inline constexpr int kReceiveCount = static_cast<int>(std::size(kReceive));
static_assert(kTransmitCount == 21 && kReceiveCount == 18);

// The configuration fields, in the order the block locates them.
inline constexpr const char* kTableIndexPath = "kxm/pTableIdx";
inline constexpr const char* kModuleIdPaths[8] = {"kxm/pModId1", "kxm/pModId2", "kxm/pModId3", "kxm/pModId4",
                                                  "kxm/pModId5", "kxm/pModId6", "kxm/pModId7", "kxm/pModId8"};
inline constexpr const char* kQuitPath = "kxm/USR_o_Quit";
inline constexpr const char* kHardwareIndexPath = "kxm/hwidx";
// A group's path: this, then its number 1 to 4.
inline constexpr const char* kGroupPrefix = "kxm/kxm_od";

// A model value into a field of kind K: the low bits of the unsigned conversion, or the nearest
// float. The field is its own object of that type.
template <Kind K>
inline void store(void* field, F64 value) {
  if constexpr (K == Kind::F32_FIELD) {
    *static_cast<F32*>(field) = VornNumeric::Conversions::toF32(value);
  } else if constexpr (K == Kind::U16_FIELD) {
    *static_cast<U16*>(field) = VornNumeric::Conversions::toU16(value);
  } else {
    *static_cast<U8*>(field) = VornNumeric::Conversions::toU8(value);
  }
}

template <Kind K>
inline F64 load(const void* field) {
  return static_cast<F64>(*static_cast<const Native<K>*>(field));
}

}  // namespace KXM
