// The registration order of every type pair: one line per pair, (source, destination, array
// kind, extra modifiers), each entered through ConnectionFactoryRegistrator::add. A line of
// CanBeArray enters the five shapes, NoArray the scalar only (the bit pairs, one key per bit
// position); a shape over QuantizedValue<short> or QuantizedValue<unsigned short> stands for the
// six quantizer policies over that word (QuantizedConnectionKeys.h).
//
// Every key comes from one line only, so the factory's content does not depend on the order; a
// key already present keeps its creator, so a second run adds nothing.
//
// The lines are expanded in a few translation units (ConnectionTypes*.cpp), each a range of the
// order; every creator is seen there as an extern template.
#pragma once

#include <tuple>
#include <utility>

#include "exchange/connections/BitConnections.h"
#include "exchange/connections/BooleanAndBytePairs.h"
#include "exchange/connections/FirstNativePairs.h"
#include "exchange/connections/QuantizedConnectionKeys.h"
#include "exchange/connections/QuantizingConnections.h"
#include "exchange/connections/UnquantizingConnections.h"
#include "exchange/connections/WideAndSmallTypedPairs.h"

namespace Vorn {

namespace ConnectionTypes {

template <class S, class D, class ArrayKind, class Extra>
struct Line {};

typedef EmptyModifierList NoExtra;
typedef ModifierList<Modifiers::Scale, EmptyModifierList> WithScale;
typedef ModifierList<Modifiers::Threshold, EmptyModifierList> WithThreshold;

typedef std::tuple<
    Line<F64, F64, CanBeArray, WithScale>,                           // 1
    Line<QuantizedValue<unsigned short>, F64, CanBeArray, WithScale>,  // 2
    Line<QuantizedValue<short>, F64, CanBeArray, WithScale>,           // 3
    Line<F32, F32, CanBeArray, WithScale>,                           // 4
    Line<I32, F64, CanBeArray, WithScale>,                           // 5
    Line<F64, I32, CanBeArray, WithScale>,                           // 6
    Line<U32, F64, CanBeArray, WithScale>,                           // 7
    Line<F64, U32, CanBeArray, WithScale>,                           // 8
    Line<F64, U16, CanBeArray, WithScale>,                           // 9
    Line<U16, F64, CanBeArray, WithScale>,                           // 10
    Line<F64, U8, CanBeArray, WithScale>,                            // 11
    Line<U32, U32, CanBeArray, WithScale>,                           // 12
    Line<U32, U64, CanBeArray, WithScale>,                           // 13
    Line<I32, I32, CanBeArray, WithScale>,                           // 14
    Line<U64, F64, CanBeArray, WithScale>,                           // 15
    Line<F64, U64, CanBeArray, WithScale>,                           // 16
    Line<S64, U64, CanBeArray, WithScale>,                           // 17
    Line<U64, U64, CanBeArray, WithScale>,                           // 18
    Line<U8, U8, CanBeArray, WithScale>,                             // 19
    Line<F64, QuantizedValue<short>, CanBeArray, WithScale>,           // 20
    // Into the Unsigned policies' own word, the type of the points their getDataPoint makes.
    Line<F64, QuantizedValue<unsigned short>, CanBeArray, WithScale>,
    Line<F64, F32, CanBeArray, WithScale>,         // 21
    Line<F32, F64, CanBeArray, WithScale>,         // 22
    Line<Boolean, Boolean, CanBeArray, NoExtra>,   // 23
    Line<Boolean, U8, CanBeArray, NoExtra>,        // 24
    Line<U8, Boolean, CanBeArray, NoExtra>,        // 25
    Line<Bit, Boolean, NoArray, NoExtra>,          // 26
    Line<Boolean, Bit, NoArray, NoExtra>,          // 27
    Line<F64, Bit, NoArray, WithThreshold>,        // 28
    Line<Bit, F64, NoArray, NoExtra>,              // 29
    Line<U16, U16, CanBeArray, WithScale>,         // 30
    Line<I8, I8, CanBeArray, WithScale>,           // 31
    Line<I16, I16, CanBeArray, WithScale>,         // 32
    Line<S64, S64, CanBeArray, WithScale>,         // 33
    Line<F64, I8, CanBeArray, WithScale>,          // 34
    Line<F64, I16, CanBeArray, WithScale>,         // 35
    Line<F64, S64, CanBeArray, WithScale>,         // 36
    Line<U8, F64, CanBeArray, WithScale>,          // 37
    Line<I8, F64, CanBeArray, WithScale>,          // 38
    Line<I16, F64, CanBeArray, WithScale>,         // 39
    Line<S64, F64, CanBeArray, WithScale>>         // 40
    RegistrationOrder;

inline constexpr std::size_t kLineCount = std::tuple_size_v<RegistrationOrder>;

template <class S, class D, class ArrayKind, class Extra>
void addLine(ConnectionFactoryRegistrator& registrator, Line<S, D, ArrayKind, Extra>*) {
  registrator.add<S, D, ArrayKind, Extra>();
}

// The lines begin to end - 1 of the order, in order.
template <std::size_t begin, std::size_t end>
void registerLines(ConnectionFactoryRegistrator& registrator) {
  [&registrator]<std::size_t... I>(std::index_sequence<I...>) {
    (addLine(registrator, static_cast<std::tuple_element_t<begin + I, RegistrationOrder>*>(nullptr)), ...);
  }(std::make_index_sequence<end - begin>());
}

// The ranges of the units.
inline constexpr std::size_t kMiddleLinesBegin = 21;
inline constexpr std::size_t kLastLinesBegin = 30;
extern template void registerLines<0, kMiddleLinesBegin>(ConnectionFactoryRegistrator&);
extern template void registerLines<kMiddleLinesBegin, kLastLinesBegin>(ConnectionFactoryRegistrator&);
extern template void registerLines<kLastLinesBegin, kLineCount>(ConnectionFactoryRegistrator&);

}  // namespace ConnectionTypes

}  // namespace Vorn
