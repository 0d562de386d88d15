// The complex sparse LU solver over KLU and AMD, which the process loads once, by the name
// "libKLU.so", on the first construction of a KLU record or an AMD object. The build makes that
// file (numeric/klu) and gives the executables a RUNPATH to it.
//
// A library that is missing, or lacks one of the eight entry points, is not used: the error
// "Failed To Load KLU Library" is logged once for the process and every entry keeps a fall-back
// that does no work and refuses (a null or 0 result, AMD_INVALID for amd_order, and KLU's
// invalid status in common). The loading is tried once per process and never repeated.
//
//   SparseSolver  factorize (analysis and factorization of a SparseMatrix), refactorize (new
//                 values on the factorized pattern), solve (one right-hand side, a row or a
//                 column vector); KLU's status is checked after each step and a failure is
//                 logged with the step's name
//   KLUWrapper    the same steps on raw compressed arrays, KLU's answers passed on
//   AMD           the fill-reducing ordering
//
// The klu_common record is held by value and handed to the loaded library, so the KLU header
// that this is compiled against and the library loaded must be of one version: both come from
// the same Debian package.
//
// Threads: a solver, wrapper or record is used by one thread at a time; the first loading is
// guarded, so first constructions may race.
#pragma once

#include <suitesparse/klu.h>

#include <memory>

#include "platform/base/BasicTypes.h"
#include "numeric/Complex.h"
#include "numeric/Matrix.h"
#include "numeric/SparseMatrix.h"

// Loads "libKLU.so" and fills the entry table, once per process.
void loadKLULib();

// What a solver or wrapper owns: KLU's control record, the analysis and the factorization.
struct KLU {
  KLU();
  // Frees the factorization, then the analysis.
  ~KLU();
  KLU(const KLU&) = delete;
  KLU& operator=(const KLU&) = delete;

  // A new analysis (and no factorization) in place of the held ones.
  void analyze(int n, const int* ap, const int* ai);
  // A new factorization in place of the held one.
  void factorize(const int* ap, const int* ai, const Complex<double>* ax);
  // KLU's answer: 1 when done.
  int refactorize(const int* ap, const int* ai, const Complex<double>* ax);
  // Solves nrhs right-hand sides of ldim elements each, one after the other in b; KLU's answer.
  int solve(int ldim, int nrhs, Complex<double>* b) const;

  // KLU updates its statistics on every call, solve included.
  mutable klu_common common;
  klu_symbolic* symbolic;
  klu_numeric* numeric;

 private:
  void freeNumeric();
  void freeSymbolic();
};

class SparseSolver {
 public:
  typedef Complex<double> T;

  SparseSolver();
  ~SparseSolver();
  SparseSolver(const SparseSolver&) = delete;
  SparseSolver& operator=(const SparseSolver&) = delete;

  void factorize(const SparseMatrix<T>& a);
  // The matrix must have the pattern that was factorized.
  void refactorize(const SparseMatrix<T>& a);
  // x becomes the solution of a x = b; x may be b (solved in place), else x is first made a copy
  // of b (reshaped to b's shape, pitch = columns, when its shape differs). The length of the
  // right-hand side is the rows of a column vector, the columns of a row vector; a matrix of
  // several rows and several columns is refused with an error (x then holds the copy of b).
  void solve(Matrix<T>& x, const Matrix<T>& b);

  // The held record, for its status and statistics.
  const KLU& getKLU() const { return *klu; }

 private:
  std::unique_ptr<KLU> klu;
};

class KLUWrapper {
 public:
  KLUWrapper();
  ~KLUWrapper();
  KLUWrapper(const KLUWrapper&) = delete;
  KLUWrapper& operator=(const KLUWrapper&) = delete;

  void analyze(int n, const int* ap, const int* ai);
  void factorize(const int* ap, const int* ai, const Complex<double>* ax);
  Integer refactorize(const int* ap, const int* ai, const Complex<double>* ax);
  // ncols right-hand sides of n elements each, one after the other in x, overwritten by the
  // solutions.
  Integer solve(int n, int ncols, Complex<double>* x) const;

  const KLU& getKLU() const { return *klu; }

 private:
  std::unique_ptr<KLU> klu;
};

class AMD {
 public:
  AMD();
  Integer amd_order(int n, const int* Ap, const int* Ai, int* P, double* Control, double* Info);
};
