// LessThan<T>: the stateless comparison of the sorted containers, `a < b` with the operator of
// the item type. Mixed arguments are allowed so that a set can be searched by a key of another
// type that the item's operator accepts on both sides.
#pragma once

#include <cstdint>

template <class T>
struct LessThan {
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return a < b;
  }
};

// Pointers in numeric order: the built-in < is unspecified between unrelated objects.
template <class T>
struct LessThan<T*> {
  bool operator()(const T* a, const T* b) const {
    return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
  }
};
