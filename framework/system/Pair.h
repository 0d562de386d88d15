// Pair<K, V>: the entry of the maps, a key (`index`) then a value.
#pragma once

#include "platform/base/TypeTraits.h"

template <class K, class V>
class Pair {
 public:
  typedef K IndexType;
  typedef V ValueType;

  // Containers default-construct entries when they grow in place; pointers and numbers start at zero.
  Pair() : index(), value() {}
  Pair(const K& index, const V& value) : index(index), value(value) {}
  Pair(const K& index, V&& value) : index(index), value(static_cast<V&&>(value)) {}
  Pair(const Pair&) = default;
  // Member-wise: a member without a move of its own (a link) is copied, so it re-hooks.
  Pair(Pair&&) = default;
  Pair& operator=(const Pair&) = default;
  Pair& operator=(Pair&&) = default;
  ~Pair() = default;

  K index;
  V value;
};

// Moved member-wise when relocated, or as bytes when both members may be.
template <class K, class V>
struct TypeTraits<Pair<K, V>> : GenericTypeTraits<Pair<K, V>> {
  static constexpr bool hasMoveConstructor = true;
  static constexpr bool isRelocatable = TypeTraits<K>::isRelocatable && TypeTraits<V>::isRelocatable;
};
