// SparseMatrix<T>: a square matrix of order n in the compressed form that KLU reads: rows holds
// n + 1 offsets, columns the index of each entry and values its value. The solver hands rows,
// columns and values to KLU as its Ap, Ai and Ax, so for column j the entries lie at offsets
// rows[j] to rows[j + 1] - 1 (compressed columns).
#pragma once

#include "platform/base/BasicTypes.h"
#include "platform/base/List.h"

template <class T>
class SparseMatrix {
 public:
  SparseMatrix() : n(0) {}

  I32 getSize() const { return n; }
  const I32* getRows() const { return rows.getBegin(); }
  const I32* getColumns() const { return columns.getBegin(); }
  const T* getValues() const { return values.getBegin(); }

  List<I32> rows;
  List<I32> columns;
  List<T> values;
  I32 n;
};
