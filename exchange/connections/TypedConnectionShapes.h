// What the vector and large-array connections share with the scalar ones, per shape:
//
//   Internal::ShapeOf<T>                       the element type of a shape (T itself for an
//                                              element) and whether it is a vector or a run
//   TypedConnectionPoint<Vector<T, N>, M>      an end of either shape: the element's data and
//   TypedConnectionPoint<LargeArray<T>, M>     extra data; the rebuilt end is the element's, which
//                                              the connection widens to the shape by range
//   Setter<Vector<S, N>, Vector<D, N>, M>      the element rule of the pair, element by element
//   Setter<LargeArray<S>, LargeArray<D>, M>
//   Internal::ConnectionVectorData             the record of one vector pair
//   Internal::VectorSetter                     its transfer: set (element by element, ascending)
//                                              and copy (the whole vector's bytes)
//   Internal::RunTransfer                      the transfer of count elements of a run
//
// Element counts of runs are taken once, at construction (commonCount), never in a step.
#pragma once

#include <cstring>
#include <type_traits>

#include "exchange/connections/TypedTransfer.h"
#include "numeric/LargeArray.h"
#include "numeric/Vector.h"

namespace Vorn {

namespace Internal {

template <class T>
struct ShapeOf {
  typedef T Element;
  static constexpr bool isVector = false;
  static constexpr bool isRun = false;
};
template <class T, int N>
struct ShapeOf<Vector<T, N>> {
  typedef T Element;
  static constexpr bool isVector = true;
  static constexpr bool isRun = false;
  static constexpr int size = N;
};
template <class T>
struct ShapeOf<LargeArray<T>> {
  typedef T Element;
  static constexpr bool isVector = false;
  static constexpr bool isRun = true;
};

// An element, a vector or a run of one of the native element types.
template <class T>
inline constexpr bool isNativeShape = isNativeElement<typename ShapeOf<T>::Element>;

// The end rebuilt from the element's query result as the elements 0 to count - 1: a vector
// point for 2 to 4, a large-array point of count elements for more, a scalar point for 1 and a
// point of count 0 for none (the connection point's range rule).
ConnectionPoint rebuiltRange(DataPoint::QueryResult result, Integer count);

// The elements a run connection between from and to moves each step: the smaller of the two
// counts, with one warning when they differ (a longer transfer would write past the shorter
// destination or read past the shorter source); what names the connection in that warning.
Integer commonCount(const ConnectionPoint& from, const ConnectionPoint& to, const char* what);

}  // namespace Internal

template <class T, int N, class M>
struct TypedConnectionPoint<Vector<T, N>, M> : TypedConnectionPoint<T, M> {};

template <class T, class M>
struct TypedConnectionPoint<LargeArray<T>, M> : TypedConnectionPoint<T, M> {};

template <class S, class D, int N, class M>
struct Setter<Vector<S, N>, Vector<D, N>, M> : Setter<S, D, M> {};

template <class S, class D, class M>
struct Setter<LargeArray<S>, LargeArray<D>, M> : Setter<S, D, M> {};

namespace Internal {

// One vector pair: element 0 of each end and what the element rule needs.
template <class S, class D, int N, class M, class Base>
struct ConnectionVectorData {
  typedef TypedConnectionPoint<Vector<S, N>, M> PointFrom;
  typedef TypedConnectionPoint<Vector<D, N>, M> PointTo;
  typedef typename PointFrom::ExtraData ExtraDataFrom;
  typedef typename PointTo::ExtraData ExtraDataTo;
  typedef typename M::Data ModifierData;

  ConnectionVectorData() = default;
  ConnectionVectorData(const ConnectionPoint& from, const ConnectionPoint& to, const ModifierData& modifierData)
      : mDataFrom(from.instance.instance), mDataTo(to.instance.instance), mModifierData(modifierData) {
    PointFrom::retreiveExtraDataFromQueryResult(from, mExtraDataFrom);
    PointTo::retreiveExtraDataFromQueryResult(to, mExtraDataTo);
  }

  void* mDataFrom = nullptr;
  void* mDataTo = nullptr;
  [[no_unique_address]] ExtraDataFrom mExtraDataFrom{};
  [[no_unique_address]] ExtraDataTo mExtraDataTo{};
  [[no_unique_address]] ModifierData mModifierData{};
};

// The copy forms (a BaseCopyConnection or an exchanger-to-exchanger copy): one type, one extra
// data, no modifier data.
template <class S, class D, int N, class Base>
struct ConnectionVectorData<S, D, N, Modifiers::Copy, Base> {
  static_assert(std::is_same_v<S, D>, "a copy joins ends of one type");
  typedef TypedConnectionPoint<Vector<S, N>, Modifiers::Copy> PointFrom;
  typedef typename PointFrom::ExtraData ExtraData;
  typedef NoType ModifierData;

  ConnectionVectorData() = default;
  ConnectionVectorData(const ConnectionPoint& from, const ConnectionPoint& to, const ModifierData& = NoType())
      : mDataFrom(from.instance.instance), mDataTo(to.instance.instance) {
    PointFrom::retreiveExtraDataFromQueryResult(from, mExtraData);
  }

  void* mDataFrom = nullptr;
  void* mDataTo = nullptr;
  [[no_unique_address]] ExtraData mExtraData{};
};

// The bytes between two elements of T in a vector or a run: those of the element's data (a
// quantized value is a tag over its word).
template <class T>
inline constexpr size_t kElementStride = sizeof(typename TypedConnectionPoint<T, Modifiers::None>::Data);

template <class S, class D, int N, class M>
struct VectorSetter {
  typedef Vorn::Setter<Vector<S, N>, Vector<D, N>, M> ElementSetter;
  typedef typename ElementSetter::ModifierToData Value;

  // Element i of the destination from element i of the source, i ascending, each element
  // stored before the next is read.
  template <class Record>
  static void set(const Record& record, const typename M::Data& modifierData) {
    const unsigned char* const from = static_cast<const unsigned char*>(record.mDataFrom);
    unsigned char* const to = static_cast<unsigned char*>(record.mDataTo);
    for (int i = 0; i < N; ++i) {
      Value modified;
      M::template Setter<Value>::apply(ElementSetter::get(from + i * kElementStride<S>, record.mExtraDataFrom), modified,
                                       modifierData);
      ElementSetter::set(modified, to + i * kElementStride<D>, record.mExtraDataTo);
    }
  }

  // The N elements' bytes unchanged: no element is loaded as its type, so NaN payloads, -0.0
  // and Boolean bytes arrive as they are.
  template <class Record>
  static void copy(const Record& record) {
    static_assert(std::is_same_v<S, D>, "a copy joins ends of one type");
    std::memcpy(record.mDataTo, record.mDataFrom, N * sizeof(S));
  }

  // The step of one record: the byte copy for same-type None and Copy, the element rule
  // otherwise.
  template <class Record>
  static void transfer(const Record& record, const typename M::Data& modifierData) {
    if constexpr (movesBytes<S, D, M>) {
      copy(record);
    } else {
      set(record, modifierData);
    }
  }
};

// count elements from the run at from to the run at to (distinct runs, no alignment assumed):
// the result of the element step in ascending order; nothing for a count of 0 or less.
template <class S, class D, class M>
struct RunTransfer {
  typedef Vorn::Setter<LargeArray<S>, LargeArray<D>, M> ElementSetter;
  typedef typename ElementSetter::ModifierToData Value;
  typedef typename TypedConnectionPoint<LargeArray<S>, M>::ExtraData ExtraDataFrom;
  typedef typename TypedConnectionPoint<LargeArray<D>, M>::ExtraData ExtraDataTo;

  static void transfer(const void* from, const ExtraDataFrom& extraFrom, const typename M::Data& modifierData, void* to,
                       const ExtraDataTo& extraTo, Integer count) {
    if (count <= 0) return;
    if constexpr (movesBytes<S, D, M>) {
      std::memcpy(to, from, static_cast<size_t>(count) * sizeof(S));
    } else {
      // The runs are distinct, so the compiler may move several elements at a time.
      const unsigned char* __restrict const source = static_cast<const unsigned char*>(from);
      unsigned char* __restrict const destination = static_cast<unsigned char*>(to);
      // Local copies: the stores through the byte pointers could alias the records, whose
      // fields would then be loaded again for every element.
      const typename M::Data data = modifierData;
      const ExtraDataFrom extraFromCopy = extraFrom;
      const ExtraDataTo extraToCopy = extraTo;
      for (Integer i = 0; i < count; ++i) {
        Value modified;
        M::template Setter<Value>::apply(
            ElementSetter::get(source + static_cast<size_t>(i) * kElementStride<S>, extraFromCopy), modified, data);
        ElementSetter::set(modified, destination + static_cast<size_t>(i) * kElementStride<D>, extraToCopy);
      }
    }
  }
};

}  // namespace Internal
}  // namespace Vorn
