// Matrix<T>: a dense matrix of y rows of x columns, stored row after row, pitch elements per
// stored row. A matrix owns its buffer (Memory::allocateBuffer, released with Memory::release);
// shape() gives it a fresh zeroed buffer of x * y elements with pitch x.
#pragma once

#include <type_traits>

#include <cstring>

#include "platform/base/BasicTypes.h"
#include "platform/base/Memory.h"

template <class T>
class Matrix {
  static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");

 public:
  Matrix() : m(nullptr), pitch(0), x(0), y(0) {}
  // A zeroed matrix of rows by columns (empty when the memory cannot be had).
  Matrix(int columns, int rows) : Matrix() { shape(columns, rows); }
  ~Matrix() { Memory::release(m); }
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;
  Matrix(Matrix&& other) noexcept : m(other.m), pitch(other.pitch), x(other.x), y(other.y) { other.forget(); }
  Matrix& operator=(Matrix&& other) noexcept {
    if (this != &other) {
      Memory::release(m);
      m = other.m;
      pitch = other.pitch;
      x = other.x;
      y = other.y;
      other.forget();
    }
    return *this;
  }

  // Releases the buffer, then takes a zeroed one of columns * rows elements, pitch = columns.
  // False, and an empty matrix, when the memory cannot be had.
  bool shape(int columns, int rows) {
    Memory::release(m);
    m = nullptr;
    pitch = x = y = 0;
    if (columns <= 0 || rows <= 0) return columns >= 0 && rows >= 0;
    const MemSize bytes = static_cast<MemSize>(columns) * static_cast<MemSize>(rows) * sizeof(T);
    m = static_cast<T*>(Memory::allocateBuffer(bytes));
    if (m == nullptr) return false;
    std::memset(static_cast<void*>(m), 0, bytes);
    pitch = x = columns;
    y = rows;
    return true;
  }

  T& at(int row, int column) { return m[row * pitch + column]; }
  const T& at(int row, int column) const { return m[row * pitch + column]; }

  T* m;
  int pitch;  // elements per stored row
  int x;      // columns
  int y;      // rows

 private:
  void forget() {
    m = nullptr;
    pitch = x = y = 0;
  }
};
