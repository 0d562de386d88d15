// Small systems of the solver tests.
#pragma once

#include "numeric/Complex.h"
#include "numeric/SparseMatrix.h"

namespace VornTest {

// value times the identity of order n, in compressed columns.
inline SparseMatrix<Complex<double>> diagonalMatrix(int n, Complex<double> value = Complex<double>(1, 0)) {
  SparseMatrix<Complex<double>> a;
  a.n = n;
  for (int j = 0; j < n; ++j) {
    a.rows.pushBackItem(j);
    a.columns.pushBackItem(j);
    a.values.pushBackItem(value);
  }
  a.rows.pushBackItem(n);
  return a;
}

}  // namespace VornTest
